// korvalith-cli's limits, in one place: the bounds on what it reads and the
// figures it advises. The README and the man page state them;
// tests/cli/limits_test.cpp holds the documents to these figures. The core's
// are in link/limits.h and unit/limits.h.
#pragma once

#include <cstddef>

#include "line/record/limits.h"

namespace korvalith::cli {

// A record file is an object holding one object holding one array; anything
// nested deeper is refused before it is built.
inline constexpr std::size_t kMaxJsonDepth = 16;
// A record file is a few hundred bytes.
inline constexpr std::size_t kMaxJsonFileSize = 1024 * 1024;

// How long a wait for input runs at most before it looks whether to stop.
inline constexpr int kInputStopCheckMs = 50;

// --log on a pipe, a terminal or a device: how long a record may wait for
// the reader to take it before it counts as not written.
inline constexpr int kLogWriteWaitMs = 2000;

// The lowest latency timer the chip's maker supports for this use: 1 ms is
// allowed but not recommended, being the USB frame itself.
inline constexpr int kAdvisedLatencyTimerMs = 2;

// What a report holds at most, whatever the size of its logs (ReportLimits).
// A line longer than a record may be is not read.
inline constexpr std::size_t kReportMaxLineBytes = line::kMaxRecordLineBytes;
// Hosts and ports told apart; more go into "others".
inline constexpr std::size_t kReportMaxStations = 1000;
// Files and digests told apart; more go into "others".
inline constexpr std::size_t kReportMaxFirmware = 1000;
// 400 days of hours; a longer span gets wider buckets.
inline constexpr std::size_t kReportMaxHourBuckets = 9600;
// The latest failures, in the table of failures.
inline constexpr std::size_t kReportMaxFailuresListed = 500;
// Lines that are not records, named by file and line.
inline constexpr std::size_t kReportMaxNamedLines = 20;

// record push: a line longer than a record may be is not read.
inline constexpr std::size_t kPushMaxLineBytes = line::kMaxRecordLineBytes;
// Lines that are not records, named by log and line; the rest are counted.
inline constexpr std::size_t kPushMaxNamedLines = 20;

// station: how long a port must stay quiet (no answer to the handshake, or
// no device) before the next unit that answers counts as a new one, by
// default and at the bounds --quiet-gap takes. A person swapping a unit takes
// longer than the default; the least is two handshakes on an empty port.
inline constexpr int kStationQuietGapMs = 1500;
inline constexpr int kStationMinQuietGapMs = 600;
inline constexpr int kStationMaxQuietGapMs = 60000;
// station: the pause after each handshake before the next, whether it was
// answered or ran out its 250 ms; and between tries to open a device that is
// not there.
inline constexpr int kStationProbePauseMs = 250;
inline constexpr int kStationReopenPauseMs = 500;
// station: a device that opens and is gone again at the first handshake (a
// device server that accepts and closes, as one does whose serial port is
// missing) is opened again after twice the pause before, from the reopen
// pause up to this.
inline constexpr int kStationMaxReopenPauseMs = 8000;
// station: a port waiting for a new unit takes this many refused handshakes
// in a row as a unit that refuses it (one failed attempt); fewer are a glitch
// on the line (a fixture's contacts bouncing as a unit goes on).
inline constexpr int kStationRefusalsInRow = 3;
// station: the least time a person takes from a unit's pass to the next
// unit's answer (taking one out, putting the next in). The new unit that is
// the kStationFastUnitsInRow-th in a row to answer sooner is not flashed: the
// port takes no more units, for a unit that comes back in its boot loader
// after JUMP (its application silent for longer than the gap) is no new one.
inline constexpr int kStationPersonSwapMs = 2000;
inline constexpr int kStationFastUnitsInRow = 3;
// station: the board is redrawn at most this often while units download.
inline constexpr int kStationBoardRedrawMs = 100;
// A line a unit or a station's port writes, held until its end (WholeLines);
// a longer one goes out in pieces of this size.
inline constexpr std::size_t kMaxHeldLineBytes = 64 * 1024;
// Lines units and a station's ports have put out that stdout and stderr have
// not yet taken (a terminal held with Ctrl-S, a reader that stopped reading):
// beyond this, a line is dropped and counted rather than hold a download.
// Some thousands of events.
inline constexpr std::size_t kMaxQueuedOutputBytes = 1024 * 1024;

}  // namespace korvalith::cli
