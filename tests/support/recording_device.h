#pragma once

// RecordingDevice: an in-memory port for tests where the link's calls
// themselves matter: how many writes, which bytes each carried, reads asked
// for, SetupBuffers, pauses, discards, in order. It answers from memory, so a read with nothing
// queued gives 0 at once instead of waiting out the 250 ms time-out.
//
//     korvalith::test::RecordingDevice device;
//     device.Queue({0x02, 0xEB, '1', '2', '3', '4'});
//     device.AttachTo(link);
//     EXPECT_TRUE(korvalith::ConnectBootLoader(link, versions).Ok());
//     EXPECT_EQ(device.Writes(), (std::vector<Bytes>{{0x02}, {0xEA}}));
//
// The record lives on after the link has released the device.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "link/link.h"
#include "tests/support/boot_command_parser.h"

namespace korvalith::test {

class RecordingDevice {
public:
    struct Event {
        enum class Kind { Write, Read, SetupBuffers, Pause, Discard } kind;
        Bytes bytes;    // Write: the bytes; Read: the bytes given; Discard: those dropped
        int asked = 0;  // Read: the count asked for
        std::chrono::steady_clock::time_point at;
        std::chrono::microseconds paused{};  // Pause: the wait asked for (none is kept)
    };
    // Called with each write's bytes; what it gives is queued as input.
    using Responder = std::function<Bytes(const Bytes& written)>;

    RecordingDevice();

    // Puts a device that shares this record on the link.
    void AttachTo(Link& link);

    void Queue(const Bytes& bytes);
    void SetResponder(Responder responder);
    // Write calls from this one on (0 = the first) fail as timed out.
    void FailWritesFrom(int writeIndex);
    // The device goes away now: every write from here on gives kLost, and so
    // does every read once what was queued has been read.
    void Lose();

    std::vector<Event> Events() const;
    std::vector<Bytes> Writes() const;  // one entry per Write call
    Bytes Written() const;              // every byte written, in order
    int ReadCalls() const;
    bool Released() const;  // the link has let go of the device (closed)

private:
    struct State;
    class Device;
    std::shared_ptr<State> state_;
};

// A responder that plays the boot loader: parses the written bytes into
// commands, however they are split into writes, and queues `answer`'s reply.
RecordingDevice::Responder BootLoaderResponder(BootAnswer answer = AnswerStxAck);

}  // namespace korvalith::test
