#pragma once

// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, listening on 127.0.0.1 at a free port and on a socket in that
// folder, with the fast settings of a throwaway database (no fsync). Run as
// an unprivileged user when the tests run as root, since the server refuses
// root. Stopped and removed with the object; it can be stopped and started
// again in between, on the same port, for outages.

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace korvalith::test {

class PostgresServer {
public:
    // Makes the cluster and starts it. Throws std::runtime_error saying why
    // when it can't: no server installed (`make setup` installs it), initdb
    // or the start failed (with the server's log).
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Throws std::runtime_error with the server's log when the start fails.
    void Start();
    // Stops it at once, dropping every connection.
    void Stop();
    bool Running() const { return running_; }

    int Port() const { return port_; }
    // A key=value address over TCP to `database` as `user`; the cluster's
    // superuser is "postgres", and every local login is trusted.
    std::string Address(const std::string& database = "postgres",
                        const std::string& user = "postgres") const;
    // Runs SQL as the superuser through psql (for set-up the code under test
    // has no statement for: databases, roles); throws std::runtime_error with
    // psql's words when it fails. What the statement printed, one value a line.
    std::string Run(const std::string& sql, const std::string& database = "postgres") const;

private:
    // Runs one of the server's programs as the server's user.
    std::string RunAsServer(const std::string& program, const std::vector<std::string>& args,
                            const std::string& doing) const;

    TempDir folder_;
    std::string bin_;
    std::string data_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace korvalith::test
