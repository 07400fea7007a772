// What an operation on the line's database came to, typed: a front end makes
// its words and log lines from these and decides nothing by a reason's text.
#pragma once

#include <string>

namespace korvalith::line {

enum class DatabaseOutcome {
    kDone,
    // The server (or libpq on its behalf) said no: a log-in refused, a
    // statement that failed, a schema newer than this tool knows.
    kRefused,
    // No server took the connection: no route, nothing listening, a name that
    // does not resolve, a TLS set-up that failed.
    kUnreachable,
    // The connect or the statement ran past its limit; the connection is dropped.
    kTimedOut,
    // A stop was asked for during the wait; the connection is dropped.
    kStopped,
    // What the caller gave cannot be sent (a column that is no plain SQL name,
    // a row of the wrong width, no connection); nothing reached the server.
    kInvalid,
};

struct DatabaseResult {
    DatabaseOutcome outcome = DatabaseOutcome::kDone;
    // Why, in words: the server's message or libpq's, at most
    // kMaxDatabaseReasonBytes, never holding a password. Text from outside:
    // a front end shows it through Printable.
    std::string reason;
    // The server's SQLSTATE for a refused statement ("42501": no privilege);
    // empty otherwise.
    std::string sqlState;

    bool Done() const { return outcome == DatabaseOutcome::kDone; }
};

// The outcome's word for log lines and JSON ("done", "refused", ...).
const char* OutcomeWord(DatabaseOutcome outcome);

}  // namespace korvalith::line
