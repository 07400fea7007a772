#pragma once

// Ser2netProcess: Debian's ser2net started as a child with a generated
// configuration, listening on a free port of 127.0.0.1 and forwarding it to one
// serial device (the virtual unit's pseudo-terminal), for the tests and the
// benchmarks of the network devices.
//
//     korvalith::test::Ser2netProcess server({.device = sim.SlavePath(),
//                                             .protocol = Ser2netProcess::kRfc2217});
//     ASSERT_TRUE(server.Running()) << server.Error();
//     ... "--port", server.Url() ...
//
// Every wait is bounded; the destructor stops a server still running.

#include <memory>
#include <string>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace korvalith::test {

class Ser2netProcess {
public:
    enum Protocol { kRawTcp, kRfc2217 };
    struct Options {
        std::string device;
        Protocol protocol = kRawTcp;
        // ser2net's default holds bytes from the line up to two characters'
        // time before sending them on; off, each byte goes on at once.
        bool charDelay = false;
    };

    explicit Ser2netProcess(const Options& options);
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;

    // True once it listens.
    bool Running() const { return pid_ > 0 && port_ > 0; }
    // Why it did not come up, with what it printed; empty when it did.
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    // tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
    std::string Url() const;

    // Ends it at once with SIGKILL, as a device server that crashes or loses
    // power: its connections go with it.
    void Kill();
    // SIGTERM, then SIGKILL if it lingers.
    void Stop();

private:
    bool Start(const Options& options, int port);
    bool AwaitListening(int port);
    std::string Output() const;

    pid_t pid_ = -1;
    int port_ = 0;
    Protocol protocol_;
    std::unique_ptr<TempDir> dir_;
    std::string error_;
};

}  // namespace korvalith::test
