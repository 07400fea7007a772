#include "link/net/network_kinds.h"
#include "link/port_assignment.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"
#include "tools/cli/ports/adapter_timer.h"

namespace korvalith::cli {
namespace {

#ifdef _WIN32
constexpr const char* kNeedsRights =
    "changing the latency timer takes an administrator: run korvalith-cli ports tune from a "
    "command prompt opened with \"Run as administrator\"; nothing was changed";
constexpr const char* kWhenItTakes =
    "Unplug the adapter and plug it in again: the driver reads the timer then.";
#else
constexpr const char* kNeedsRights =
    "changing the latency timer takes root: run sudo korvalith-cli ports tune; nothing was "
    "changed";
constexpr const char* kWhenItTakes =
    "It holds until the adapter is plugged in again; a udev rule keeps it for good "
    "(korvalith-cli ports shows one).";
#endif

std::string Ms(const std::optional<int>& ms) {
    return ms ? std::to_string(*ms) + " ms" : std::string("unknown");
}

// A device reached over the network has its adapter, if any, on the machine
// that serves it: nothing here to tune.
std::string NetworkRefusal(const std::string& device) {
    const net::NetworkKind* kind = net::NetworkKindOf(device);
    if (kind == nullptr) return "";
    return "is a network device (" + std::string(kind->scheme) +
           "): ports tune sets the latency timer of a USB adapter on this machine; tune the "
           "adapter on the machine that serves it; nothing was changed";
}

}  // namespace

int RunPortsTune(const Invocation& invocation, const Console& console) {
    std::string device = invocation.operands.at(0);
    if (const std::string refusal = NetworkRefusal(device); !refusal.empty()) {
        console.Error(device, refusal);
        return kExitUsage;
    }
    if (device == "1" || device == "2") {
        const PortAssignment port = ResolvePort(device == "1" ? 1 : 2);
        if (port.problem) {
            console.Error(port.problem->file, port.problem->reason);
            return kExitPort;
        }
        device = port.device;
        if (const std::string refusal = NetworkRefusal(device); !refusal.empty()) {
            console.Error(device, refusal);
            return kExitPort;
        }
    }
#ifdef _WIN32
    const TuneResult result = TuneLatencyTimer(device);
#else
    const TuneResult result = TuneLatencyTimer(device, invocation.sysRoot);
#endif
    int code = kExitDone;
    std::string message;
    switch (result.outcome) {
    case TuneOutcome::kDone:
        message = "latency timer set from " + Ms(result.beforeMs) + " to " +
                  std::to_string(kAdvisedLatencyTimerMs) + " ms (" + result.detail + "). " +
                  kWhenItTakes;
        break;
    case TuneOutcome::kAlreadyLow:
        message = "latency timer already " + Ms(result.beforeMs) + " (" + result.detail +
                  "): nothing to change";
        break;
    case TuneOutcome::kNoTimer:
        console.Error(device, result.detail + "; nothing to change");
        code = kExitPort;
        break;
    case TuneOutcome::kNoRights:
        console.Error(device, std::string(kNeedsRights) + " (" + result.detail + ")");
        code = kExitPort;
        break;
    case TuneOutcome::kFailed:
        console.Error(device, "can't set the latency timer: " + result.detail);
        code = kExitPort;
        break;
    }
    if (invocation.json) {
        nlohmann::ordered_json document = {
            {"device", device},
            {"changed", result.outcome == TuneOutcome::kDone},
            {"latencyTimerMsBefore",
             result.beforeMs ? nlohmann::ordered_json(*result.beforeMs) : nullptr},
            {"latencyTimerMs",
             result.outcome == TuneOutcome::kDone
                 ? nlohmann::ordered_json(kAdvisedLatencyTimerMs)
                 : (result.beforeMs ? nlohmann::ordered_json(*result.beforeMs) : nullptr)},
            {"place", result.detail},
        };
        return PrintCommandJson(console, std::move(document), code);
    }
    if (code == kExitDone)
        console.out << Printable(device) << ": " << Printable(message) << '\n' << std::flush;
    return code;
}

}  // namespace korvalith::cli
