// korvalith-sim: a virtual Korvalith unit on a pseudo-terminal.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

#include "tools/common/printable_text.h"
#include "tools/common/standard_streams.h"
#include "tools/sim/fixture_script.h"
#include "tools/sim/fixture_stage.h"
#include "tools/sim/intel_hex_writer.h"
#include "tools/sim/options.h"
#include "tools/sim/pty_line.h"
#include "tools/sim/sim_loop.h"
#include "tools/sim/state_files.h"

namespace {

using namespace korvalith::sim;

volatile std::sig_atomic_t stopRequested = 0;
void OnStopSignal(int) { stopRequested = 1; }

// Every message may quote text from outside (a path from the command line,
// the fixture script's path or lines): its control characters, escape
// sequences among them, never reach the terminal as they are.
void Say(const std::string& message) {
    std::fprintf(stderr, "korvalith-sim: %s\n", korvalith::tools::Printable(message).c_str());
}

int Fail(const std::string& message, int status) {
    Say(message);
    return status;
}

// SIGINT, SIGTERM and SIGHUP stay blocked except while the loop waits, so a
// stop is never missed between a check and the wait. The mask for the wait
// lets them in even if our parent handed them down blocked.
sigset_t SetUpSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stopSignals, signal);
        sigaction(signal, &action, nullptr);
    }
    // Writing to a pipe nobody reads then fails with an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t waitMask;
    // waitMask receives the mask as it was before the block; taking only the three stop signals
    // out of it leaves any other signal the parent blocked still blocked.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waitMask, signal);
    return waitMask;
}

// Writes to stderr only when enabled. Event stamps a line with the seconds since the log was
// built, Write puts an exchange on such a line with its reply in hex, and Note goes through Say
// without a stamp.
class ExchangeLog {
public:
    explicit ExchangeLog(bool enabled) : enabled_(enabled), start_(Clock::now()) {}
    void Write(const Exchange& exchange) const {
        if (!enabled_) return;
        std::string reply;
        for (std::uint8_t byte : exchange.reply) {
            // A space, two hex digits and the ending NUL fill it exactly.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            reply += hex;
        }
        Event(exchange.what + (reply.empty() ? "" : " ->") + reply);
    }
    // A line stamped with the time since the start.
    void Event(const std::string& text) const {
        if (!enabled_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        std::fprintf(stderr, "korvalith-sim [%9.3f] %s\n", seconds,
                     korvalith::tools::Printable(text).c_str());
    }
    void Note(const std::string& text) const {
        if (enabled_) Say(text);
    }

private:
    bool enabled_;
    Clock::time_point start_;
};

// Exit status 2 is for a command line or fixture script that cannot be used, 1 for what fails
// while setting up or running, 0 for help, version and an ordinary end. The record and script
// files are read before the line is opened, so a bad one is refused before a pseudo-terminal or
// link exists.
int Run(int argc, char** argv) {
    const ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.error.empty()) {
        Say(parsed.error);
        std::fputs("Try 'korvalith-sim --help'.\n", stderr);
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("korvalith-sim " KORVALITH_VERSION);
        return 0;
    }

    std::string error;
    UnitRecord record = DefaultRecord();
    if (!options.recordFile.empty()) {
        const auto loaded = LoadRecordFile(options.recordFile, error);
        if (!loaded) return Fail(error, 1);
        record = *loaded;
    }
    std::optional<std::vector<FixtureUnit>> script;
    if (!options.fixtureFile.empty()) {
        script = LoadFixtureScript(options.fixtureFile, !options.linkPath.empty(), error);
        if (!script) return Fail(error, 2);
    }

    // Before the line and link are made: a stop during start-up then stays pending until the loop
    // waits, and Run returns in the normal way with its destructors run.
    const sigset_t waitMask = SetUpSignals();
    auto line = PtyLine::Open(error);
    if (!line) return Fail(error, 1);
    std::unique_ptr<LineLink> link;
    if (!options.linkPath.empty()) {
        link = LineLink::Make(options.linkPath, line->SlavePath(), error);
        if (!link) return Fail(error, 1);
    }
    LoopTiming timing;
    timing.writeTime = options.writeTime;
    timing.adapterLatency = options.adapterLatency;
    if (options.lineRate) {
        timing.byteTime = kByteTimeAt19200;
        // Wake-ups within a microsecond of a byte's deadline, not 50.
        (void)prctl(PR_SET_TIMERSLACK, 1000UL);
    }

    const ExchangeLog log(options.verbose);
    log.Note("line " + line->SlavePath() +
             (options.linkPath.empty() ? "" : " at " + options.linkPath) +
             (script ? ", fixture " + options.fixtureFile + " of " +
                           std::to_string(script->size()) + " units"
                     : ", fault " + DescribeFault(options.fault)));
    // The line is named only once everything that answers on it is built:
    // a PC that opens it at once must not wait on the simulator's start-up.
    const std::string linePath = line->SlavePath();

    // Runs when a session ends and once more after the loop if a unit is still on it; a failed
    // write is reported and does not change the exit status.
    const auto writeMemory = [&](const VirtualUnit& unit) {
        if (options.memoryOut.empty()) return;
        std::string writeError;
        if (!WriteFileAtomically(options.memoryOut, FormatIntelHex(unit.Memory(), unit.Start()),
                                 writeError))
            Say(writeError);
    };
    const auto onExchange = [&](const Exchange& exchange, const VirtualUnit& unit) {
        log.Write(exchange);
        std::string saveError;
        if (exchange.recordChanged && !options.recordFile.empty() &&
            !SaveRecordFile(options.recordFile, unit.Record(), saveError))
            Say(saveError);
        if (exchange.sessionEnded) writeMemory(unit);
    };

    // Built even with a script, but then the loop starts with no unit and the stage supplies them;
    // only without a script does this one go on the line.
    VirtualUnit benchUnit(options.versions, options.fault, record);
    std::unique_ptr<FixtureStage> fixture;
    // The stage takes over the line and link, so `line` is null after this; that is why the path
    // was copied beforehand and why the loop gets its line from the stage.
    if (script) {
        fixture = std::make_unique<FixtureStage>(
            std::move(*script), options.versions, std::move(line), options.linkPath,
            std::move(link), Clock::now(), [&log](const std::string& text) { log.Event(text); });
    }
    SimLoop loop(fixture ? fixture->Line() : line.get(), fixture ? nullptr : &benchUnit, timing,
                 onExchange, fixture.get());

    std::printf("%s\n", linePath.c_str());
    // Stdout is fully buffered when it is not a terminal, so without the flush a program reading
    // the path through a pipe could wait for it until the simulator ends.
    std::fflush(stdout);
    const LoopEnd end = loop.Run(stopRequested, waitMask);
    // A stop can come in mid-session, before onExchange has written the memory; with no unit on
    // the loop there is nothing to write.
    if (loop.Unit()) writeMemory(*loop.Unit());
    switch (end) {
    case LoopEnd::LineDropped:
        Say("the line dropped after packet " + std::to_string(benchUnit.PacketsInSession()));
        return 0;
    case LoopEnd::LineFailed:
        return Fail(fixture && !fixture->Failure().empty() ? fixture->Failure() : "the line failed",
                    1);
    case LoopEnd::Stopped:
        log.Note("stopped");
        return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything else is opened: a new file takes the lowest free descriptor, so with
    // stderr closed, messages could end up in the pseudo-terminal or in a file being written.
    if (!korvalith::tools::OpenMissingStandardStreams("korvalith-sim")) {
        return korvalith::tools::kExitNoNullDevice;
    }
    // Caught here so that the stack unwinds and destructors run; an uncaught exception may end the
    // process without them.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        return Fail(std::string("stopped: ") + e.what(), 1);
    }
}
