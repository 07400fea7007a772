/*
 * Puts a StationEvent into words in two forms, a JSON object for programs and a plain sentence for
 * people. Both switch on the event's kind and read the fields that belong to it, so whoever builds
 * an event must fill those in first. Versions go through UnitJson in both forms, which keeps their
 * spelling the same. Text from outside is escaped by Printable in the plain form, and by the JSON
 * writer in the other.
 */
#include "tools/cli/station/station_events.h"

#include <cstdio>

#include "line/record/utc_time.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {
namespace {

const char* KindWord(StationEventKind kind) {
    switch (kind) {
    case StationEventKind::kStart:
        return "start";
    case StationEventKind::kWaiting:
        return "waiting";
    case StationEventKind::kUnit:
        return "unit";
    case StationEventKind::kResult:
        return "result";
    case StationEventKind::kGone:
        return "gone";
    case StationEventKind::kBack:
        return "back";
    case StationEventKind::kHalted:
        return "halted";
    case StationEventKind::kStopping:
        return "stopping";
    case StationEventKind::kEnd:
        return "end";
    }
    // Reached only by a value outside the enumeration, as every kind returns above.
    return "?";
}

// One decimal, so 12.34 gives "12.3 s".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

void AddVersions(nlohmann::ordered_json& object, const StationEvent& event) {
    // A unit that failed before its versions were known gets no version keys at all, rather than
    // empty ones.
    if (!event.versions) return;
    const nlohmann::ordered_json unit = UnitJson(event.port, *event.versions);
    object["bootLoaderVersion"] = unit["bootLoaderVersion"];
    object["applicationVersion"] = unit["applicationVersion"];
}

void AddCounts(nlohmann::ordered_json& object, const StationCounts& counts) {
    object["passed"] = counts.passed;
    object["failed"] = counts.failed;
}

}  // namespace

std::string VersionsText(const VersionBytes& versions) {
    // The port is left empty because only the two version fields are read from the object.
    const nlohmann::ordered_json unit = UnitJson("", versions);
    return Printable(unit["bootLoaderVersion"].get<std::string>()) + " / " +
           Printable(unit["applicationVersion"].get<std::string>());
}

std::string YieldText(const StationCounts& counts) {
    const int units = counts.passed + counts.failed;
    // Keeps the division below from a zero count. With 12 passed and 1 failed, 100.0 * 12 / 13
    // gives "92.3%".
    if (units == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * counts.passed / units);
    return text;
}

std::string EventJsonLine(const StationEvent& event) {
    // The ordered type writes keys in the order they are added, so the order of the statements
    // below is the order in the output.
    nlohmann::ordered_json object;
    object["time"] = line::RecordTimeText(line::UtcMillisOf(event.time));
    object["event"] = KindWord(event.kind);
    // Station-wide events carry an empty port and so have no "port" key.
    if (!event.port.empty()) object["port"] = event.port;
    switch (event.kind) {
    case StationEventKind::kStart:
        object["file"] = event.file;
        object["sha256"] = event.sha256;
        object["ports"] = event.ports;
        object["quietGapMs"] = event.quietGapMs;
        break;
    case StationEventKind::kUnit:
        AddVersions(object, event);
        break;
    case StationEventKind::kResult:
        object["result"] = event.passed ? "pass" : "fail";
        object["exitCode"] = event.exitCode;
        // A pass has no "reason" key, while "exitCode" is there for both results.
        if (!event.passed) object["reason"] = event.reason;
        AddVersions(object, event);
        object["wordsSent"] = event.words;
        object["packetsSent"] = event.packets;
        object["seconds"] = event.seconds;
        AddCounts(object, event.counts);
        break;
    case StationEventKind::kGone:
    case StationEventKind::kHalted:
        object["reason"] = event.reason;
        break;
    case StationEventKind::kStopping:
        object["cause"] = event.cause;
        break;
    case StationEventKind::kEnd:
        AddCounts(object, event.counts);
        object["exitCode"] = event.exitCode;
        // At the end the reason goes out under the name "error", and only when there is one.
        if (!event.reason.empty()) object["error"] = event.reason;
        break;
    case StationEventKind::kWaiting:
    case StationEventKind::kBack:
        break;
    }
    // The -1 keeps the object on one line, and `false` leaves non-ASCII text as UTF-8. The replace
    // handler puts U+FFFD in place of invalid UTF-8; the default handler would throw, and a badly
    // encoded port name or reason would cost the whole line.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string EventPlainLine(const StationEvent& event) {
    // Built for every kind, but the station-wide sentences leave it out.
    const std::string port = Printable(event.port) + ": ";
    switch (event.kind) {
    case StationEventKind::kStart:
        return "Station: " + Printable(event.file) + " on " + std::to_string(event.ports) +
               (event.ports == 1 ? " port" : " ports");
    case StationEventKind::kWaiting:
        return port + "waiting for a unit";
    case StationEventKind::kUnit:
        return port + "unit " + (event.versions ? VersionsText(*event.versions) : "?") +
               ": flashing";
    case StationEventKind::kResult: {
        // Empty when the unit gave no versions, so the brackets then hold the time alone. A full
        // line reads "COM3: PASS (12.3 s, 1.4 / 3.3); take the unit out [5 passed, 0 failed]".
        const std::string versions =
            event.versions ? ", " + VersionsText(*event.versions) : std::string();
        const std::string counts = " [" + std::to_string(event.counts.passed) + " passed, " +
                                   std::to_string(event.counts.failed) + " failed]";
        if (event.passed) {
            return port + "PASS (" + Seconds(event.seconds) + versions + "); take the unit out" +
                   counts;
        }
        return port + "FAIL: " + Printable(event.reason) + "; take the unit out" + counts;
    }
    case StationEventKind::kGone:
        return port + "no device (" + Printable(event.reason) + "); waiting for it";
    case StationEventKind::kBack:
        return port + "device back";
    case StationEventKind::kHalted:
        return port + "takes no more units: " + Printable(event.reason);
    case StationEventKind::kStopping:
        return "Station: stopping on " + event.cause +
               ": the units being flashed finish, no new one is taken";
    case StationEventKind::kEnd:
        return "Station: " + std::to_string(event.counts.passed) + " passed, " +
               std::to_string(event.counts.failed) + " failed, yield " + YieldText(event.counts);
    }
    return "";
}

}  // namespace korvalith::cli
