#pragma once

// ScriptedUnit: the unit's side of the serial line on a pseudo-terminal, played
// from a script on a thread of its own, for tests that need the real link
// (time-outs, a lost line, the pause before a record, exclusive open).
//
//     korvalith::test::ScriptedUnit unit;      // opens the pty, slave raw
//     unit.BindToPort(1);                     // KORVALITH_PORT1 = unit.SlavePath()
//     unit.Expect({0x02, 0xEA}).Reply({0x02, 0xEB, '1', '2', '3', '4'});
//     korvalith::ServiceSession session;
//     ASSERT_TRUE(session.OpenPort(1));
//     EXPECT_TRUE(session.ConnectBootLoader().Ok());
//     EXPECT_TRUE(unit.WaitDone());
//     EXPECT_THAT(unit.Failures(), testing::IsEmpty());
//
// Steps run in the order they are added, as soon as they are added, also while
// the PC's side runs. Expect and AnswerBootLoader consume the PC's bytes in
// arrival order, bytes that came before the step was added included. The first
// failed step is recorded in Failures() and ends the script: later steps are
// dropped. Whatever the PC writes is recorded all along (Chunks(), Received()),
// also while no step runs, so the PC never blocks on a full line.
//
// Every wait is bounded and the destructor stops the thread at once. The
// master reads bytes as they arrive, so two quick one-byte writes may show as
// one chunk: where the number of write calls matters, use RecordingDevice.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <termios.h>

#include "tests/support/boot_command_parser.h"

namespace korvalith::test {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Bytes the unit's side got from the line in one read, and when.
struct Chunk {
    Clock::time_point at;
    Bytes bytes;
};

class ScriptedUnit {
public:
    ScriptedUnit();  // throws std::runtime_error when no pseudo-terminal can be had
    ~ScriptedUnit();
    ScriptedUnit(const ScriptedUnit&) = delete;
    ScriptedUnit& operator=(const ScriptedUnit&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

    // Points KORVALITH_PORT1 (port 1) or KORVALITH_PORT2 (any other number) at
    // the slave; the destructor puts the previous value back.
    void BindToPort(int portNumber);

    // The next bytes from the PC must be these; waits up to `timeout` for them.
    ScriptedUnit& Expect(Bytes bytes, Millis timeout = Millis(3000));
    // Sends the bytes in one write, or one at a time with `gap` after each.
    ScriptedUnit& Reply(Bytes bytes, Millis gap = Millis(0));
    // Sends nothing for the duration.
    ScriptedUnit& Silence(Millis duration);
    // Closes the master: from now on the PC's side has lost its device.
    ScriptedUnit& CloseLine();
    // Plays the boot loader through a download: parses each command the PC
    // sends and writes what `answer` gives for it. Ends after JUMP has been
    // answered, or quietly when the PC sends nothing for `idle` between
    // commands (check Commands()). A stray byte or a command cut short fails.
    ScriptedUnit& AnswerBootLoader(BootAnswer answer = AnswerStxAck, Millis idle = Millis(1000));

    // True once every step added so far has ended (or the script failed).
    bool WaitDone(Millis timeout = Millis(5000));
    // True once the PC has written at least `count` bytes in all.
    bool WaitReceived(std::size_t count, Millis timeout = Millis(3000));

    std::vector<std::string> Failures() const;
    std::vector<Chunk> Chunks() const;
    Bytes Received() const;                     // every byte the PC wrote, in order
    std::vector<BootCommand> Commands() const;  // parsed by AnswerBootLoader
    // Bytes the unit sent that wait, unread, in the PC's input queue.
    std::size_t BytesWaitingForPc() const;

    // The slave's terminal settings (the link's own once it has opened the
    // port), and a way to spoil them before it does.
    termios SlaveSettings() const;
    void SetSlaveSettings(const termios& settings);

private:
    struct Step {
        enum class Kind { Expect, Reply, Silence, CloseLine, AnswerBootLoader } kind;
        Bytes bytes;
        Millis time{0};  // Expect: time-out; Reply: gap; Silence: duration; AnswerBootLoader: idle
        BootAnswer answer;
    };

    ScriptedUnit& Add(Step step);
    void Run();
    void RunStep(const Step& step);
    void RunExpect(const Step& step);
    void RunReply(const Step& step);
    void RunBootLoader(const Step& step);
    void RunCloseLine();
    bool Pump(Clock::time_point until);
    bool Send(const Bytes& bytes);
    void Fail(std::string what);

    int master_ = -1;
    int slave_ = -1;          // held open so the line lives between the PC's opens
    int wake_[2] = {-1, -1};  // self-pipe: a new step, or stop
    std::string slavePath_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool busy_ = false;
    bool stop_ = false;
    bool failed_ = false;
    Bytes pending_;  // from the PC, not yet consumed by a step
    std::size_t receivedCount_ = 0;
    std::vector<Chunk> chunks_;
    std::vector<std::string> failures_;
    std::vector<BootCommand> commands_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;

    std::thread thread_;
};

}  // namespace korvalith::test
