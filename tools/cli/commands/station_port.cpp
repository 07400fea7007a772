#include "tools/cli/commands/station_port.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/cli/commands/flash_attempt.h"
#include "tools/cli/commands/record_download.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/limits.h"
#include "tools/cli/output/exchange_trace.h"
#include "tools/cli/output/failure_reason.h"
#include "tools/cli/ports/open_error.h"
#include "tools/cli/stop_signals.h"
#include "unit/service_session.h"

namespace korvalith::cli {
namespace {

ProbeAnswer Classify(const ExchangeResult& handshake) {
    if (handshake.Ok()) return ProbeAnswer::kAnswered;
    if (handshake.io == IoOutcome::kLost) return ProbeAnswer::kLost;
    if (handshake.stop == ExchangeStop::kWrongAnswer || !handshake.answer.empty()) {
        return ProbeAnswer::kRefused;
    }
    return ProbeAnswer::kQuiet;
}

std::string TooFastReason() {
    char swap[16];
    std::snprintf(swap, sizeof swap, "%g", kStationPersonSwapMs / 1000.0);
    return std::to_string(kStationFastUnitsInRow) + " units in a row answered within " + swap +
           " s of the last pass, sooner than a person swaps a unit: a unit that comes back in "
           "its boot loader after JUMP is flashed again; give --quiet-gap more than its "
           "application stays silent";
}

// The download's progress onto the port's line of the board.
class BoardProgress final : public ProgressSink {
public:
    BoardProgress(StationOutput& output, std::size_t index) : output_(output), index_(index) {}
    void SetProgress(int position) override {
        output_.Show(index_, FixturePhase::kFlashing, position);
    }

private:
    StationOutput& output_;
    std::size_t index_;
};

// How one unit's attempt ended.
struct Attempt {
    FlashEnd end = FlashEnd::kFailed;
    int code = kExitDone;
    std::string reason;
};

class FixturePort {
public:
    FixturePort(const StationJob& job, const Console& console, std::size_t index,
                std::string device)
        : job_(job),
          console_(console),
          index_(index),
          device_(std::move(device)),
          trace_(job.invocation.verbose ? &console.err : nullptr),
          machine_(job.timing, StationClock::now()) {
        session_.GetLink().SetObserver(&trace_);
        FollowProgramStop(session_.GetLink());
        session_.State().image = job.image;
    }

    int Run() {
        for (;;) {
            if (StopSignal()) {
                machine_.Stop();
            } else if (FinishRequested() || logFailed_ || LogRecordLost(console_)) {
                machine_.Drain();
            }
            const StationClock::time_point now = StationClock::now();
            const FixtureNext next = machine_.Decide(now);
            ShowPhase(now);
            switch (next.step) {
            case FixtureStep::kFinish:
                session_.ClosePort();
                trace_.FlushVerbose();
                if (logFailed_) return kExitFile;
                if (stoppedCode_) return stoppedCode_;
                return tooFast_ ? kExitUnit : kExitDone;
            case FixtureStep::kWait:
                Wait(next.until);
                break;
            case FixtureStep::kOpen:
                Open();
                break;
            case FixtureStep::kProbe:
                Probe();
                break;
            case FixtureStep::kFlash:
                Flash();
                break;
            }
        }
    }

private:
    // Short naps, so that a stop is never long in coming. (The station's
    // main thread keeps the board's figures moving.)
    void Wait(StationClock::time_point until) {
        const auto nap = std::min<StationClock::duration>(
            until - StationClock::now(), std::chrono::milliseconds(kInputStopCheckMs));
        if (nap > StationClock::duration::zero()) std::this_thread::sleep_for(nap);
    }

    void ShowPhase(StationClock::time_point now) {
        const FixturePhase phase = machine_.Phase(now);
        if (shown_ && *shown_ == phase) return;
        shown_ = phase;
        job_.output.Show(index_, phase, 0);
        if (phase == FixturePhase::kWaiting) Tell(StationEvent(StationEventKind::kWaiting));
    }

    void Tell(StationEvent event) { job_.output.Tell(index_, std::move(event)); }

    void Open() {
        const bool opened = session_.GetLink().Open(device_);
        const StationClock::time_point now = StationClock::now();
        if (!opened) {
            machine_.Opened(false, now);
            GoneFor(DescribeOpenError(device_, session_.GetLink().LastOpenError()));
            return;
        }
        machine_.Opened(true, now);
        // Back once a handshake finds it still there: a device server that
        // takes the connection and closes it at once is not back.
    }

    // Told once per absence, with the reason it began with.
    void GoneFor(const std::string& reason) {
        if (absence_) return;
        absence_ = reason;
        StationEvent gone(StationEventKind::kGone);
        gone.reason = reason;
        Tell(std::move(gone));
    }

    void Probe() {
        const auto startedAt = std::chrono::system_clock::now();
        const auto started = StationClock::now();
        // What came in since the last handshake (a stray byte, the rest of
        // an answer that was refused, a device that talks on its own) is
        // not this handshake's answer.
        session_.GetLink().DiscardInput();
        const ExchangeResult handshake = session_.ConnectBootLoader();
        const ProbeAnswer answer = Classify(handshake);
        const ProbeVerdict verdict = machine_.Probed(answer, StationClock::now());
        trace_.FlushVerbose();
        if (answer != ProbeAnswer::kLost && absence_) {
            Tell(StationEvent(StationEventKind::kBack));
            absence_.reset();
        }
        switch (verdict) {
        case ProbeVerdict::kNewUnit:
            attemptStartedAt_ = startedAt;
            attemptStarted_ = started;
            return;  // the flash is next, in this session
        case ProbeVerdict::kNewRefused: {
            const FailureReason why = ExplainFailure(handshake);
            FlashFacts facts;
            facts.device = device_;
            facts.sha256 = job_.sha256;
            Finish(facts, {FlashEnd::kFailed, why.exitCode, why.text}, startedAt, started);
            return;
        }
        case ProbeVerdict::kTooFast: {
            tooFast_ = true;
            StationEvent halted(StationEventKind::kHalted);
            halted.reason = TooFastReason();
            Tell(std::move(halted));
            break;
        }
        case ProbeVerdict::kNothingNew:
            break;
        }
        if (answer == ProbeAnswer::kLost) {
            session_.ClosePort();
            GoneFor("the device went away");
        } else if (answer == ProbeAnswer::kAnswered) {
            // The handshake opened a session: end it as a technician would.
            (void)session_.DisconnectUnit();
        }
    }

    void Flash() {
        FlashFacts facts;
        facts.device = device_;
        facts.sha256 = job_.sha256;
        facts.connected = true;
        facts.versions = session_.State().versions;
        StationEvent unit(StationEventKind::kUnit);
        unit.versions = facts.versions;
        Tell(std::move(unit));
        const Attempt attempt = Download(facts);
        if (attempt.end != FlashEnd::kLost && attempt.end != FlashEnd::kStopped) {
            (void)session_.DisconnectUnit();
        }
        trace_.FlushVerbose();
        Finish(facts, attempt, attemptStartedAt_, attemptStarted_);
    }

    Attempt Download(FlashFacts& facts) {
        BoardProgress progress(job_.output, index_);
        const DownloadResult downloaded = session_.DownloadCode(progress);
        facts.packets = downloaded.packetsSent;
        facts.words = downloaded.wordsSent;
        if (!downloaded.Ok()) return Failed(downloaded.exchange);
        if (!downloaded.ApplicationStarted()) {
            return {FlashEnd::kFailed, kExitUnit, JumpRefusal(downloaded)};
        }
        if (job_.record) {
            const RecordTransfer transfer = DownloadAndReadBack(session_.GetLink(), *job_.record);
            if (!transfer.exchange.Ok()) return Failed(transfer.exchange);
            if (!transfer.problem.empty()) return {FlashEnd::kFailed, kExitUnit, transfer.problem};
        }
        return {FlashEnd::kPassed, kExitDone, ""};
    }

    Attempt Failed(const ExchangeResult& exchange) {
        if (StopSignal()) {
            return {FlashEnd::kStopped, StopExitCode(),
                    "stopped by " + StopCause() +
                        " during the flash: the unit stays in its boot loader; flash it again"};
        }
        const FailureReason why = ExplainFailure(exchange);
        const FlashEnd end = session_.GetLink().Lost() ? FlashEnd::kLost : FlashEnd::kFailed;
        return {end, why.exitCode, why.text};
    }

    // The attempt's record, the machine's next phase and the result event.
    void Finish(const FlashFacts& facts, const Attempt& attempt,
                std::chrono::system_clock::time_point startedAt, StationClock::time_point started) {
        const LoggedAttempt logged =
            LogAttempt(job_.invocation, console_, facts, attempt.code, startedAt, started);
        if (logged.record == RecordFate::kNotWritten) logFailed_ = true;
        const StationClock::time_point now = StationClock::now();
        machine_.Flashed(attempt.end, now);
        if (attempt.end == FlashEnd::kLost) session_.ClosePort();
        if (attempt.end == FlashEnd::kStopped) stoppedCode_ = attempt.code;
        StationEvent result(StationEventKind::kResult);
        if (facts.connected) result.versions = facts.versions;
        result.passed = attempt.end == FlashEnd::kPassed;
        result.exitCode = attempt.code;
        result.reason = attempt.reason;
        result.words = facts.words;
        result.packets = facts.packets;
        result.seconds = std::chrono::duration<double>(now - started).count();
        Tell(std::move(result));
        if (attempt.end == FlashEnd::kLost) GoneFor("the device went away");
    }

    const StationJob& job_;
    const Console& console_;
    std::size_t index_;
    std::string device_;
    ExchangeTrace trace_;
    ServiceSession session_;
    FixtureMachine machine_;
    std::optional<FixturePhase> shown_;
    std::optional<std::string> absence_;
    std::chrono::system_clock::time_point attemptStartedAt_;
    StationClock::time_point attemptStarted_;
    bool logFailed_ = false;
    bool tooFast_ = false;
    int stoppedCode_ = 0;
};

}  // namespace

int RunFixturePort(const StationJob& job, const Console& console, std::size_t index,
                   const std::string& device) {
    FixturePort port(job, console, index, device);
    return port.Run();
}

}  // namespace korvalith::cli
