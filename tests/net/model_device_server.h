#pragma once

// A telnet device server as the RFC 2217 client meets it, played by the tests:
// in memory (ModelServer), and on a socket of 127.0.0.1 (LoopbackServer).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/net/telnet_codec.h"

namespace korvalith::net::test {

// Agrees to the options it is asked for and answers each com port command with
// the value it was given, unless told otherwise. Data from the client is kept.
class ModelServer {
public:
    bool refuseComPort = false;
    bool refuseBinary = false;
    // False: says nothing until the client has spoken, and then only answers,
    // as a server that waits to be asked.
    bool greetFirst = true;
    std::map<std::uint8_t, ByteVector> answerOverride;  // command -> value answered
    std::optional<std::uint8_t> unanswered;             // a command left without answer
    std::vector<ByteVector> commandsSeen;               // com port payloads, in order
    ByteVector data;                                    // the client's data, unescaped

    // What the server sends on connecting, before anything is asked (nothing
    // unless it greets first).
    ByteVector Greeting() const;
    // Takes the client's bytes; gives the server's answers.
    ByteVector Receive(const ByteVector& fromClient);
    // True once every command of the set-up came (the purge is the last).
    bool SetUpSeen() const { return commandsSeen.size() >= 6; }

private:
    void Answer(const TelnetEvent& e, ByteVector& out) const;
    void Command(const ByteVector& payload, ByteVector& out);
    TelnetDecoder decoder_;
};

// One connection accepted on 127.0.0.1, the server's side of it played by the
// script on a thread of its own. The tests listen; the product never does.
class LoopbackServer {
public:
    class Connection {
    public:
        explicit Connection(int fd) : fd_(fd) {}
        void Send(const ByteVector& bytes);
        // What arrives within `wait`, at least `atLeast` bytes if they come.
        ByteVector Receive(std::size_t atLeast, std::chrono::milliseconds wait);
        // Runs the model's side of the set-up until the purge was answered.
        bool SetUp(ModelServer& model, std::chrono::milliseconds wait);
        // Takes the client's data through the model until `count` bytes came.
        bool AwaitData(ModelServer& model, std::size_t count, std::chrono::milliseconds wait);
        // Waits until the client's side has acknowledged every byte sent: they
        // wait in its socket now.
        bool AwaitDelivered(std::chrono::milliseconds wait);
        // Sends `bytes` again and again, reading nothing, until the client has
        // gone or `wait` is over.
        void Flood(const ByteVector& bytes, std::chrono::milliseconds wait);
        // Takes at most about `bytes` into the receive buffer from now on.
        void ShrinkReceiveBuffer(int bytes);
        void Close();

    private:
        int fd_;
    };

    explicit LoopbackServer(std::function<void(Connection&)> script);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace korvalith::net::test
