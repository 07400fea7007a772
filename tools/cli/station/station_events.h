#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "unit/boot_loader.h"

namespace korvalith::cli {

// What happens at a station, as the board, the plain lines and --json tell
// it. The station-wide events have no port.
enum class StationEventKind {
    kStart,     // the station took its ports
    kWaiting,   // a port is ready for a new unit
    kUnit,      // a new unit answered; its flash begins
    kResult,    // a unit passed or failed; it is to be taken out
    kGone,      // a port's device is not there (or can't be opened)
    kBack,      // it is there again
    kHalted,    // a port takes no more units, for a reason of its own
    kStopping,  // the first stop: the units being flashed finish, no new one
    kEnd,       // the station has ended
};

struct StationCounts {
    int passed = 0;
    int failed = 0;
};

struct StationEvent {
    explicit StationEvent(StationEventKind eventKind) : kind(eventKind) {}

    StationEventKind kind;
    std::chrono::system_clock::time_point time;
    std::string port;
    std::optional<VersionBytes> versions;  // kUnit, kResult once the unit answered
    bool passed = false;                   // kResult
    int exitCode = 0;                      // kResult, kEnd
    std::string reason;                    // kResult when failed, kGone, kHalted; kEnd: an error
    int words = 0;                         // kResult
    int packets = 0;                       // kResult
    double seconds = 0;                    // kResult: the attempt, handshake to result
    StationCounts counts;                  // kResult, kEnd: the station's, after it
    std::string cause;                     // kStopping: "SIGINT", "SIGTERM"
    // kStart
    std::string file;
    std::string sha256;
    int ports = 0;
    int quietGapMs = 0;
};

// One JSON object on one line, as --json writes it.
std::string EventJsonLine(const StationEvent& event);

// The plain line a terminal-less station writes for it; control characters
// from outside are escaped.
std::string EventPlainLine(const StationEvent& event);

// "1.4 / 3.3": the boot loader's and the application's versions.
std::string VersionsText(const VersionBytes& versions);

// "92.3%", or "-" before any unit.
std::string YieldText(const StationCounts& counts);

}  // namespace korvalith::cli
