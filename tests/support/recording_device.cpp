#include "tests/support/recording_device.h"

#include <algorithm>
#include <deque>

namespace korvalith::test {

struct RecordingDevice::State {
    std::deque<unsigned char> input;
    Responder responder;
    int failWritesFrom = -1;
    int writeCount = 0;
    std::vector<Event> events;
    bool released = false;
    bool lost = false;
};

class RecordingDevice::Device final : public PortDevice {
public:
    explicit Device(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Device() override { state_->released = true; }

    IoResult Read(unsigned char* buffer, int n) override {
        const int count = std::min<int>(std::max(n, 0), static_cast<int>(state_->input.size()));
        std::copy_n(state_->input.begin(), count, buffer);
        state_->input.erase(state_->input.begin(), state_->input.begin() + count);
        state_->events.push_back({Event::Kind::Read, Bytes(buffer, buffer + count), n, Now()});
        if (count > 0) return {IoOutcome::kDone, count};
        return {state_->lost ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    }

    IoResult Write(const unsigned char* buffer, int n) override {
        const Bytes bytes(buffer, buffer + std::max(n, 0));
        state_->events.push_back({Event::Kind::Write, bytes, 0, Now()});
        const int index = state_->writeCount++;
        if (state_->failWritesFrom >= 0 && index >= state_->failWritesFrom) {
            return {state_->lost ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
        }
        if (state_->responder) {
            const Bytes reply = state_->responder(bytes);
            state_->input.insert(state_->input.end(), reply.begin(), reply.end());
        }
        return {IoOutcome::kDone, static_cast<int>(bytes.size())};
    }

    void DiscardInput() override {
        Event event{Event::Kind::Discard, {}, 0, Now()};
        event.bytes.assign(state_->input.begin(), state_->input.end());
        state_->events.push_back(std::move(event));
        state_->input.clear();
    }

    bool SetupBuffers() override {
        state_->events.push_back({Event::Kind::SetupBuffers, {}, 0, Now()});
        return true;
    }

    void Pause(std::chrono::microseconds wait) override {
        Event event{Event::Kind::Pause, {}, 0, Now()};
        event.paused = wait;
        state_->events.push_back(event);
    }

    bool Lost() const override { return state_->lost; }

private:
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    std::shared_ptr<State> state_;
};

RecordingDevice::RecordingDevice() : state_(std::make_shared<State>()) {}

void RecordingDevice::AttachTo(Link& link) {
    state_->released = false;
    link.Attach(std::make_unique<Device>(state_));
}

void RecordingDevice::Queue(const Bytes& bytes) {
    state_->input.insert(state_->input.end(), bytes.begin(), bytes.end());
}

void RecordingDevice::SetResponder(Responder responder) {
    state_->responder = std::move(responder);
}

void RecordingDevice::FailWritesFrom(int writeIndex) { state_->failWritesFrom = writeIndex; }

void RecordingDevice::Lose() {
    state_->lost = true;
    FailWritesFrom(state_->writeCount);
}

std::vector<RecordingDevice::Event> RecordingDevice::Events() const { return state_->events; }

std::vector<Bytes> RecordingDevice::Writes() const {
    std::vector<Bytes> writes;
    for (const Event& event : state_->events)
        if (event.kind == Event::Kind::Write) writes.push_back(event.bytes);
    return writes;
}

Bytes RecordingDevice::Written() const {
    Bytes all;
    for (const Event& event : state_->events)
        if (event.kind == Event::Kind::Write)
            all.insert(all.end(), event.bytes.begin(), event.bytes.end());
    return all;
}

int RecordingDevice::ReadCalls() const {
    return static_cast<int>(
        std::count_if(state_->events.begin(), state_->events.end(),
                      [](const Event& e) { return e.kind == Event::Kind::Read; }));
}

bool RecordingDevice::Released() const { return state_->released; }

RecordingDevice::Responder BootLoaderResponder(BootAnswer answer) {
    auto parser = std::make_shared<BootCommandParser>();
    return [parser, answer = std::move(answer)](const Bytes& written) {
        Bytes replies;
        for (const BootCommand& command : parser->Feed(written)) {
            const Bytes reply = answer(command);
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        return replies;
    };
}

}  // namespace korvalith::test
