#include "tests/support/scripted_unit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "unit/protocol_bytes.h"

namespace korvalith::test {

namespace {

void SetFlags(int fd, int fdFlags, int statusFlags) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | fdFlags);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | statusFlags);
}

// ppoll's time-out for a deadline: null (no limit) for time_point::max().
const timespec* TimeoutUntil(Clock::time_point until, timespec& cell) {
    if (until == Clock::time_point::max()) return nullptr;
    const auto left = std::max(Clock::duration::zero(), until - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    cell.tv_sec = static_cast<time_t>(ns / 1000000000);
    cell.tv_nsec = static_cast<long>(ns % 1000000000);
    return &cell;
}

}  // namespace

ScriptedUnit::ScriptedUnit() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        ::close(slave_);
        throw std::runtime_error("ptsname_r failed");
    }
    slavePath_ = name;

    // Raw before the PC's side opens it: no echo of what the unit sends, no
    // translation of any byte value.
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);

    // Close-on-exec: a child process that inherited the master would keep the
    // line alive after CloseLine.
    SetFlags(master_, FD_CLOEXEC, O_NONBLOCK);
    SetFlags(slave_, FD_CLOEXEC, 0);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(master_);
        ::close(slave_);
        throw std::runtime_error("pipe2 failed");
    }
    thread_ = std::thread([this] { Run(); });
}

ScriptedUnit::~ScriptedUnit() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    [[maybe_unused]] auto ignored = ::write(wake_[1], "s", 1);
    thread_.join();
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
    for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void ScriptedUnit::BindToPort(int portNumber) {
    const std::string name = portNumber == 1 ? "KORVALITH_PORT1" : "KORVALITH_PORT2";
    const bool saved = std::any_of(savedEnv_.begin(), savedEnv_.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    if (!saved) {
        const char* previous = std::getenv(name.c_str());
        savedEnv_.emplace_back(name,
                               previous ? std::optional<std::string>(previous) : std::nullopt);
    }
    ::setenv(name.c_str(), slavePath_.c_str(), 1);
}

ScriptedUnit& ScriptedUnit::Expect(Bytes bytes, Millis timeout) {
    return Add({Step::Kind::Expect, std::move(bytes), timeout, {}});
}

ScriptedUnit& ScriptedUnit::Reply(Bytes bytes, Millis gap) {
    return Add({Step::Kind::Reply, std::move(bytes), gap, {}});
}

ScriptedUnit& ScriptedUnit::Silence(Millis duration) {
    return Add({Step::Kind::Silence, {}, duration, {}});
}

ScriptedUnit& ScriptedUnit::CloseLine() { return Add({Step::Kind::CloseLine, {}, Millis(0), {}}); }

ScriptedUnit& ScriptedUnit::AnswerBootLoader(BootAnswer answer, Millis idle) {
    return Add({Step::Kind::AnswerBootLoader, {}, idle, std::move(answer)});
}

ScriptedUnit& ScriptedUnit::Add(Step step) {
    {
        std::lock_guard lock(mutex_);
        if (!failed_) steps_.push_back(std::move(step));
    }
    [[maybe_unused]] auto ignored = ::write(wake_[1], "n", 1);
    return *this;
}

bool ScriptedUnit::WaitDone(Millis timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return steps_.empty() && !busy_; });
}

bool ScriptedUnit::WaitReceived(std::size_t count, Millis timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return receivedCount_ >= count; });
}

std::vector<std::string> ScriptedUnit::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::vector<Chunk> ScriptedUnit::Chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
}

Bytes ScriptedUnit::Received() const {
    std::lock_guard lock(mutex_);
    Bytes all;
    for (const Chunk& chunk : chunks_)
        all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    return all;
}

std::vector<BootCommand> ScriptedUnit::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::size_t ScriptedUnit::BytesWaitingForPc() const {
    std::lock_guard lock(mutex_);
    int waiting = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &waiting) != 0) return 0;
    return static_cast<std::size_t>(waiting);
}

termios ScriptedUnit::SlaveSettings() const {
    std::lock_guard lock(mutex_);
    termios settings{};
    if (slave_ >= 0) ::tcgetattr(slave_, &settings);
    return settings;
}

void ScriptedUnit::SetSlaveSettings(const termios& settings) {
    std::lock_guard lock(mutex_);
    if (slave_ >= 0) ::tcsetattr(slave_, TCSANOW, &settings);
}

void ScriptedUnit::Run() {
    for (;;) {
        std::optional<Step> step;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            if (!steps_.empty()) {
                step.emplace(std::move(steps_.front()));
                steps_.pop_front();
                busy_ = true;
            }
        }
        if (!step) {
            Pump(Clock::time_point::max());
            continue;
        }
        RunStep(*step);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
}

void ScriptedUnit::RunStep(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Expect:
        RunExpect(step);
        break;
    case Step::Kind::Reply:
        RunReply(step);
        break;
    case Step::Kind::Silence: {
        const auto until = Clock::now() + step.time;
        while (Clock::now() < until && Pump(until)) {
        }
        break;
    }
    case Step::Kind::CloseLine:
        RunCloseLine();
        break;
    case Step::Kind::AnswerBootLoader:
        RunBootLoader(step);
        break;
    }
}

void ScriptedUnit::RunExpect(const Step& step) {
    const Bytes& want = step.bytes;
    const auto until = Clock::now() + step.time;
    for (;;) {
        const std::size_t have = std::min(pending_.size(), want.size());
        if (!std::equal(pending_.begin(), pending_.begin() + have, want.begin())) break;
        if (have == want.size()) {
            pending_.erase(pending_.begin(), pending_.begin() + have);
            return;
        }
        if (Clock::now() >= until) {
            Fail("expected " + HexBytes(want) + ", got " + HexBytes(pending_) +
                 " before the time-out");
            pending_.clear();
            return;
        }
        if (!Pump(until)) return;
    }
    const std::size_t shown = std::min(pending_.size(), want.size());
    Fail("expected " + HexBytes(want) + ", got " +
         HexBytes(Bytes(pending_.begin(), pending_.begin() + shown)));
    pending_.erase(pending_.begin(), pending_.begin() + shown);
}

void ScriptedUnit::RunReply(const Step& step) {
    if (step.time == Millis(0)) {
        if (!Send(step.bytes)) Fail("could not send " + HexBytes(step.bytes));
        return;
    }
    for (unsigned char b : step.bytes) {
        if (!Send({b})) {
            Fail("could not send " + HexBytes({b}));
            return;
        }
        const auto until = Clock::now() + step.time;
        while (Clock::now() < until && Pump(until)) {
        }
    }
}

void ScriptedUnit::RunCloseLine() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    std::lock_guard lock(mutex_);
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

void ScriptedUnit::RunBootLoader(const Step& step) {
    BootCommandParser parser;
    auto until = Clock::now() + step.time;
    for (;;) {
        std::size_t used = 0;
        while (used < pending_.size()) {
            const auto done = parser.Feed(&pending_[used], 1);
            ++used;
            if (!parser.Errors().empty()) {
                pending_.erase(pending_.begin(), pending_.begin() + used);
                Fail(parser.Errors().front());
                return;
            }
            if (done.empty()) continue;
            const BootCommand& command = done.front();
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(command);
            }
            const Bytes reply = step.answer(command);
            if (!reply.empty() && !Send(reply)) {
                pending_.erase(pending_.begin(), pending_.begin() + used);
                Fail("could not send " + HexBytes(reply));
                return;
            }
            if (command.code == protocol::JUMP) {
                pending_.erase(pending_.begin(), pending_.begin() + used);
                return;
            }
        }
        if (used > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + used);
            until = Clock::now() + step.time;
        }
        if (Clock::now() >= until) {
            if (parser.Midway()) Fail("boot loader command cut short");
            return;
        }
        if (!Pump(until)) return;
    }
}

bool ScriptedUnit::Pump(Clock::time_point until) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, POLLIN, 0}};
    const nfds_t count = master_ >= 0 ? 2 : 1;
    timespec cell{};
    const int ready = ::ppoll(fds, count, TimeoutUntil(until, cell), nullptr);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
    if (ready > 0 && count == 2 && fds[1].revents != 0) {
        unsigned char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.insert(pending_.end(), buffer, buffer + n);
            {
                std::lock_guard lock(mutex_);
                chunks_.push_back({Clock::now(), Bytes(buffer, buffer + n)});
                receivedCount_ += static_cast<std::size_t>(n);
            }
            changed_.notify_all();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // The master reports an error only while no slave is open, which
            // the held slave rules out; don't spin on it if it happens anyway.
            ::usleep(1000);
        }
    }
    std::lock_guard lock(mutex_);
    return !stop_;
}

bool ScriptedUnit::Send(const Bytes& bytes) {
    const auto until = Clock::now() + Millis(2000);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (master_ < 0) return false;
        const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The PC's input queue is full: keep taking its bytes while it drains.
        if (Clock::now() >= until || !Pump(Clock::now() + Millis(1))) return false;
    }
    return true;
}

void ScriptedUnit::Fail(std::string what) {
    {
        std::lock_guard lock(mutex_);
        failures_.push_back(std::move(what));
        failed_ = true;
        steps_.clear();
    }
    changed_.notify_all();
}

}  // namespace korvalith::test
