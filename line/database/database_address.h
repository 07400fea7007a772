// A database address is what libpq takes: a URI (postgresql://... or
// postgres://...), key=value pairs, or service=NAME with the rest in a
// service file. A station's address never carries a password: its passwords
// live in the files libpq reads on its own.
#pragma once

#include <string>

namespace korvalith::line {

// True when libpq takes `address` and it holds no password. Otherwise false
// with `why` set: a sentence that never repeats a password the address held
// (nor any part of the address libpq quoted in its own complaint), at most
// kMaxDatabaseReasonBytes long.
bool CheckDatabaseAddress(const std::string& address, std::string& why);

// libpq's own words for a failure, made fit for a result's reason: one line,
// at most kMaxDatabaseReasonBytes.
std::string LibpqReason(const char* message);

}  // namespace korvalith::line
