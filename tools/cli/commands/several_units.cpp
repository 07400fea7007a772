#include "tools/cli/commands/several_units.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "link/port_assignment.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/limits.h"
#include "tools/cli/output/attempt_log.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"
#include "tools/cli/output/unit_lines.h"
#include "tools/cli/ports/device_identity.h"

namespace korvalith::cli {
namespace {

struct UnitRun {
    Invocation invocation;
    std::string name;
    std::unique_ptr<UnitLines> lines;
    std::unique_ptr<Console> console;
    int exitCode = kExitInternal;
    nlohmann::ordered_json report;
};

void RunUnit(UnitRun& run, const UnitTask& task) {
    try {
        run.exitCode = task(run.invocation, *run.console, run.report);
    } catch (const std::exception& e) {
        run.console->Error(run.name, std::string("internal error: ") + e.what());
        run.exitCode = kExitInternal;
    }
}

void PrintSummary(const Console& console, const std::vector<std::unique_ptr<UnitRun>>& runs) {
    const auto failed = std::count_if(runs.begin(), runs.end(),
                                      [](const auto& run) { return run->exitCode != kExitDone; });
    console.out << "Summary: " << runs.size() << " units, " << runs.size() - failed << " done, "
                << failed << " failed\n";
    for (const auto& run : runs) {
        console.out << "  " << Printable(run->name) << ": ";
        if (run->exitCode == kExitDone) {
            console.out << "done\n";
        } else {
            console.out << ResultWord(run->exitCode) << " (exit " << run->exitCode << ")";
            if (!run->console->lastError.empty()) {
                console.out << ": " << Printable(run->console->lastError);
            }
            console.out << '\n';
        }
    }
    console.out << std::flush;
}

}  // namespace

std::string UnitName(const PortChoice& port) {
    if (!port.number) return port.path;
    const std::string device = PortDeviceName(port.number);
    return device.empty() ? "Port " + std::to_string(port.number) : device;
}

int RefuseSameDevice(const std::vector<std::string>& devices, const Console& console) {
    const std::optional<SameDevice> same = FindSameDevice(devices);
    if (!same) return kExitDone;
    console.Error(devices[same->second], SameDeviceReason(devices[same->first]));
    return kExitPort;
}

int RefuseSameDevice(const Invocation& invocation, const Console& console) {
    std::vector<std::string> devices;
    for (const PortChoice& port : invocation.ports) {
        const std::string device = port.number ? PortDeviceName(port.number) : port.path;
        if (!device.empty()) devices.push_back(device);
    }
    return RefuseSameDevice(devices, console);
}

int RunOnEveryUnit(const Invocation& invocation, const Console& console, const UnitTask& task) {
    if (const int code = RefuseSameDevice(invocation, console); code != kExitDone) return code;

    const bool board = console.errIsTerminal && !console.quiet && !invocation.verbose;
    SharedLines shared(console.out, console.err, board);
    std::vector<std::unique_ptr<UnitRun>> runs;
    for (const PortChoice& port : invocation.ports) {
        auto run = std::make_unique<UnitRun>();
        run->invocation = invocation;
        run->invocation.port = port;
        run->invocation.ports = {port};
        run->name = UnitName(port);
        const std::string prefix = "[" + Printable(run->name) + "] ";
        const std::size_t progressLine = shared.AddProgressLine(prefix);
        run->lines = std::make_unique<UnitLines>(shared, prefix, progressLine);
        run->console =
            std::make_unique<Console>(run->lines->Out(), run->lines->Err(), console.errIsTerminal);
        run->console->quiet = console.quiet;
        run->console->stdoutTaken = console.stdoutTaken;
        run->console->log = console.log;
        if (board) run->console->progressLine = run->lines.get();
        runs.push_back(std::move(run));
    }

    std::atomic<std::size_t> running{runs.size()};
    std::vector<std::thread> threads;
    for (auto& run : runs) {
        threads.emplace_back([&running, &run = *run, &task] {
            RunUnit(run, task);
            --running;
        });
    }
    // Only this thread writes: the units never wait on a stream.
    while (running > 0) {
        shared.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(kInputStopCheckMs));
    }
    for (std::thread& thread : threads) thread.join();
    for (auto& run : runs) run->lines.reset();  // their last partial lines out
    shared.LeaveBoard();

    int worst = kExitDone;
    for (const auto& run : runs) worst = std::max(worst, run->exitCode);
    if (invocation.json) {
        nlohmann::ordered_json units = nlohmann::ordered_json::array();
        for (const auto& run : runs) {
            nlohmann::ordered_json unit = {{"port", run->name}};
            if (run->report.is_object()) unit.update(run->report);
            unit["result"] = ResultWord(run->exitCode);
            unit["exitCode"] = run->exitCode;
            if (run->exitCode != kExitDone) unit["error"] = run->console->lastError;
            units.push_back(std::move(unit));
        }
        PrintJson(console.out, {{"units", std::move(units)}, {"exitCode", worst}});
        console.resultPrinted = true;
    } else {
        PrintSummary(console, runs);
    }
    return worst;
}

}  // namespace korvalith::cli
