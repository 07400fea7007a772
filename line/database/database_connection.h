// One connection to the line's database over libpq, with every wait bounded:
// the connect by its limit, each statement by its own, and both by a stop
// asked for from another thread (seen within kStopCheck). A connection that
// ran out of time or was stopped is dropped, never left half-way through a
// statement. Not for use from two threads at once; the stop may be asked for
// from any.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/database/database_result.h"
#include "line/database/limits.h"
#include "link/stop_flag.h"

namespace korvalith::line {

// A statement's answer: its rows as text (a NULL as nullopt), and how many
// rows it changed (an INSERT: how many it added).
struct QueryAnswer {
    DatabaseResult result;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::uint64_t changedRows = 0;
};

// A statement's values, in text form, $1 onwards; nullopt is SQL NULL.
using QueryValues = std::vector<std::optional<std::string>>;

class DatabaseConnection {
public:
    // Its waits watch `stop`, which must outlive it.
    explicit DatabaseConnection(const StopFlag& stop);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Connects to `address` (checked by CheckDatabaseAddress first: one that
    // holds a password is refused without a connect). A connection held
    // before is dropped first.
    DatabaseResult Connect(const std::string& address,
                           std::chrono::milliseconds limit = kDatabaseConnectTimeout);
    bool Connected() const;
    // Drops the connection, without waiting on the server.
    void Drop();

    // One statement with its values sent apart from its text. No values are
    // ever written into `sql`.
    QueryAnswer Query(const std::string& sql, const QueryValues& values = {},
                      std::chrono::milliseconds limit = kDatabaseQueryTimeout);

private:
    struct Held;

    const StopFlag& stop_;
    std::shared_ptr<Held> held_;
};

}  // namespace korvalith::line
