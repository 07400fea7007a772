// The line database's limits, in one place: every wait on the database and
// every buffer kept of its answers is bounded by one of these. A wait looks at
// its stop every kStopCheck (link/limits.h), as the link's waits do.
#pragma once

#include <chrono>
#include <cstddef>

namespace korvalith::line {

// A database on the line's network answers a connect within a second; one
// that takes longer than this is not there. The time covers the name lookup,
// TLS and the log-in.
inline constexpr std::chrono::milliseconds kDatabaseConnectTimeout{5000};
// One statement: a batch of attempts, a look at the schema's version. A
// station forwarding records never waits longer on one.
inline constexpr std::chrono::milliseconds kDatabaseQueryTimeout{5000};

// A database address longer than this is no address (libpq's own are a line).
inline constexpr std::size_t kMaxDatabaseAddressBytes = 4096;
// The most of a server's or libpq's own words kept for a result's reason.
inline constexpr std::size_t kMaxDatabaseReasonBytes = 512;
// The most values one statement may carry: the protocol counts them in 16 bits.
inline constexpr std::size_t kMaxStatementParameters = 65535;
// Attempts sent in one statement; a longer batch goes in several.
inline constexpr std::size_t kMaxAttemptsPerStatement = 500;
// The most rows kept of one answer. Every query of this library answers with
// a row or two (a version); a server that sends more is not the line's.
inline constexpr std::size_t kMaxAnswerRows = 16;

}  // namespace korvalith::line
