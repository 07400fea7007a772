#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "link/port_assignment.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/commands/flash_attempt.h"
#include "tools/cli/commands/several_units.h"
#include "tools/cli/commands/station_port.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/json_input.h"
#include "tools/cli/files/record_fields.h"
#include "tools/cli/limits.h"
#include "tools/cli/output/terminal_columns.h"
#include "tools/cli/output/whole_lines.h"
#include "tools/cli/stop_signals.h"

namespace korvalith::cli {
namespace {

// --config: every field checked before a port is opened.
int LoadStationRecord(const Invocation& invocation, const Console& console,
                      std::optional<ConfigRecord>& record) {
    if (invocation.configFile.empty()) return kExitDone;
    nlohmann::json document;
    if (const int code = ReadJsonFile(invocation.configFile, document, console);
        code != kExitDone) {
        return code;
    }
    const CheckedRecord checked = CheckRecordDocument(document);
    if (!checked.record) {
        for (const std::string& refusal : checked.refusals) {
            console.Error(FileSubject(invocation.configFile), refusal);
        }
        return kExitFile;
    }
    record = checked.record;
    return kExitDone;
}

// Without --port the station serves Port 1. Port 1 and 2 resolve once, at the start: an assignment
// file that can't be used stops the station before it takes a port.
int ResolveStationPorts(const Invocation& invocation, const Console& console,
                        std::vector<std::string>& devices) {
    const std::vector<PortChoice> ports =
        invocation.ports.empty() ? std::vector<PortChoice>{invocation.port} : invocation.ports;
    for (const PortChoice& port : ports) {
        if (port.number) {
            PortAssignment assignment = ResolvePort(port.number);
            if (assignment.problem) {
                console.Error(assignment.problem->file, assignment.problem->reason);
                return kExitPort;
            }
            devices.push_back(assignment.device);
        } else {
            devices.push_back(port.path);
        }
    }
    return kExitDone;
}

StationOutput::Forms FormsFor(const Invocation& invocation, const Console& console) {
    StationOutput::Forms forms;
    forms.board = console.errIsTerminal && !invocation.quiet && !invocation.verbose;
    forms.json = invocation.json;
    // On the terminal the board is drawn on, the board tells it all.
    forms.plain = !forms.json && !(forms.board && console.outIsTerminal);
    forms.bell = invocation.bell;
    forms.quiet = invocation.quiet;
    forms.columns = TerminalColumns();
    return forms;
}

// A failure before the station began: with --json one line, as every event.
int RefusedAtStart(const Invocation& invocation, const Console& console, int code) {
    if (invocation.json) {
        StationEvent end(StationEventKind::kEnd);
        end.exitCode = code;
        end.time = std::chrono::system_clock::now();
        end.reason = console.lastError;
        console.out << EventJsonLine(end) << '\n' << std::flush;
        console.resultPrinted = true;
    }
    return code;
}

}  // namespace

int RunStation(const Invocation& invocation, const Console& console) {
    std::vector<std::string> devices;
    if (const int code = ResolveStationPorts(invocation, console, devices); code != kExitDone) {
        return RefusedAtStart(invocation, console, code);
    }
    // One device under two names would be two fixtures that take each unit twice.
    if (const int code = RefuseSameDevice(devices, console); code != kExitDone) {
        return RefusedAtStart(invocation, console, code);
    }
    std::optional<ConfigRecord> record;
    if (const int code = LoadStationRecord(invocation, console, record); code != kExitDone) {
        return RefusedAtStart(invocation, console, code);
    }
    auto image = std::make_unique<FirmwareImage>();
    std::string sha256;
    if (const int code = LoadForFlash(invocation, console, *image, sha256); code != kExitDone) {
        return RefusedAtStart(invocation, console, code);
    }

    FinishBeforeStopping();
    StationOutput output(console, FormsFor(invocation, console), invocation.file, devices);
    const StationTiming timing{std::chrono::milliseconds(invocation.quietGapMs),
                               std::chrono::milliseconds(kStationProbePauseMs),
                               std::chrono::milliseconds(kStationReopenPauseMs),
                               std::chrono::milliseconds(kStationMaxReopenPauseMs),
                               std::chrono::milliseconds(kStationPersonSwapMs)};
    const StationJob job{invocation, *image, sha256, record, timing, output};
    StationEvent start(StationEventKind::kStart);
    start.file = invocation.file;
    start.sha256 = sha256;
    start.ports = static_cast<int>(devices.size());
    start.quietGapMs = invocation.quietGapMs;
    output.Tell(std::nullopt, std::move(start));

    // Each port's errors and --verbose trace come out prefixed with its
    // device, above the board. A port says nothing on stdout of its own: the
    // events are the station's.
    struct PortRun {
        std::unique_ptr<WholeLines> errLines;
        std::unique_ptr<std::ostream> err;
        std::unique_ptr<Console> console;
        int code = kExitDone;
    };
    std::vector<PortRun> runs(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        runs[i].errLines = std::make_unique<WholeLines>(
            [&output, prefix = "[" + Printable(devices[i]) + "] "](const std::string& line) {
                output.Above(prefix + line);
            });
        runs[i].err = std::make_unique<std::ostream>(runs[i].errLines.get());
        runs[i].console =
            std::make_unique<Console>(*runs[i].err, *runs[i].err, console.errIsTerminal);
        runs[i].console->log = console.log;
    }
    std::vector<std::thread> threads;
    std::atomic<std::size_t> running{devices.size()};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        threads.emplace_back([&job, &runs, &devices, &output, &running, i] {
            try {
                runs[i].code = RunFixturePort(job, *runs[i].console, i, devices[i]);
            } catch (const std::exception& e) {
                output.Error(devices[i], std::string("internal error: ") + e.what());
                runs[i].code = kExitInternal;
            }
            --running;
        });
    }
    // The first stop is told at once, while the units being flashed go on.
    // A record the log could not take stops the station as the first stop does.
    const auto tellStopping = [&] {
        if (const int signal = FinishRequested()) {
            output.Stopping(SignalName(signal));
        } else if (LogRecordLost(console)) {
            output.Stopping("a --log record that could not be written");
        }
    };
    while (running > 0) {
        tellStopping();
        output.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(kInputStopCheckMs));
    }
    for (std::thread& thread : threads) thread.join();
    // The ports may all have ended before the loop saw the stop.
    tellStopping();
    for (PortRun& run : runs) {
        run.err.reset();
        run.errLines.reset();  // its last partial line out
    }

    // A stop at once (130, 143, 141) outranks a log that failed (5).
    int code = kExitDone;
    for (const PortRun& run : runs) code = std::max(code, run.code);
    if (StopSignal()) code = StopExitCode();
    StationEvent end(StationEventKind::kEnd);
    end.exitCode = code;
    output.Tell(std::nullopt, std::move(end));
    output.LeaveBoard();
    console.resultPrinted = true;
    return code;
}

}  // namespace korvalith::cli
