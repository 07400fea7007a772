// An attempt record as the database takes it: one text value per column of
// AttemptColumns(), and the identity of a record written before records had
// one.
#pragma once

#include <string>
#include <string_view>

#include "line/database/attempt_insert.h"
#include "line/record/attempt_record.h"

namespace korvalith::line {

// The record's values in the order of AttemptColumns(): the time as
// "2026-12-15T09:57:33.123Z", numbers as decimal text (seconds in the
// shortest text that reads back as the same double), an absent optional
// field as NULL.
AttemptRow AttemptRowOf(const AttemptRecord& record);

// The identity of a record that has no "id", made from its exact line: the
// SHA-256 of the line, its first 16 bytes as a UUID of version 8 with the
// RFC 4122 variant bits. The same line always gives the same id, so a log
// sent twice is stored once; a record that has an id never gets this one.
std::string LineAttemptId(std::string_view line);

}  // namespace korvalith::line
