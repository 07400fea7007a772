#include "line/database/database_connection.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include <libpq-fe.h>
#include <poll.h>

#include "line/database/database_address.h"
#include "link/limits.h"
#include "link/net/stop_waits.h"

namespace korvalith::line {

// The connection, shared with a connect step still running on a thread of
// its own: whichever lets go of it last closes it.
struct DatabaseConnection::Held {
    PGconn* conn = nullptr;
    // The connect's state after its last step, as that step left it.
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    ConnStatusType status = CONNECTION_BAD;

    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Non-blocking by then, or never connected: PQfinish sends its goodbye if
    // the socket takes it at once and closes. PQcancel is not used to end a
    // statement: in libpq 15 it makes a blocking connect of its own, with no
    // limit; dropping the connection ends the statement as surely.
    ~Held() {
        if (conn != nullptr) PQfinish(conn);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { kReady, kTimedOut, kStopped, kFailed };

// Waits until the socket is ready for `events`, `deadline` passes or `stop`
// is asked for, looking at the stop every kStopCheck.
Wait WaitForSocket(int socket, short events, Clock::time_point deadline, const StopFlag& stop) {
    for (;;) {
        if (stop.Requested()) return Wait::kStopped;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return Wait::kTimedOut;
        if (socket < 0) return Wait::kFailed;
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(
            std::min<Clock::duration>(left, kStopCheck));
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(slice.count()));
        if (ready > 0) return Wait::kReady;
        if (ready < 0 && errno != EINTR) return Wait::kFailed;
    }
}

DatabaseResult Failure(DatabaseOutcome outcome, std::string reason) {
    return {outcome, std::move(reason), {}};
}

DatabaseResult WaitFailure(Wait wait, std::string_view what, std::chrono::milliseconds limit,
                           PGconn* conn) {
    switch (wait) {
    case Wait::kTimedOut:
        return Failure(DatabaseOutcome::kTimedOut, std::string(what) + " took longer than " +
                                                       std::to_string(limit.count()) + " ms");
    case Wait::kStopped:
        return Failure(DatabaseOutcome::kStopped,
                       "stopped while waiting on the database for " + std::string(what));
    case Wait::kReady:
    case Wait::kFailed:
        break;
    }
    return Failure(DatabaseOutcome::kUnreachable,
                   "lost the connection to the database: " + LibpqReason(PQerrorMessage(conn)));
}

void IgnoreNotice(void*, const char*) {}

// Once the server has the connection (TCP made), a failure is the server's no.
bool ServerReached(ConnStatusType status) {
    switch (status) {
    case CONNECTION_BAD:
    case CONNECTION_STARTED:
    case CONNECTION_NEEDED:
    case CONNECTION_OK:
        return false;
    default:
        return true;
    }
}

std::string Field(const PGresult* answer, int code) {
    const char* text = PQresultErrorField(answer, code);
    return text != nullptr ? text : "";
}

}  // namespace

DatabaseConnection::DatabaseConnection(const StopFlag& stop) : stop_(stop) {}

DatabaseConnection::~DatabaseConnection() = default;

bool DatabaseConnection::Connected() const {
    return held_ != nullptr && held_->conn != nullptr && PQstatus(held_->conn) == CONNECTION_OK;
}

void DatabaseConnection::Drop() { held_.reset(); }

DatabaseResult DatabaseConnection::Connect(const std::string& address,
                                           std::chrono::milliseconds limit) {
    Drop();
    std::string why;
    if (!CheckDatabaseAddress(address, why)) return Failure(DatabaseOutcome::kInvalid, why);
    if (stop_.Requested())
        return Failure(DatabaseOutcome::kStopped, "stopped before connecting to the database");
    const auto deadline = Clock::now() + limit;
    auto held = std::make_shared<Held>();

    // libpq looks host names up inside PQconnectStartParams and PQconnectPoll,
    // and no libpq call bounds that lookup: each step runs on a thread of its
    // own, holding the connection, which the thread closes if it finishes
    // after the wait has given up on it.
    auto step = [&](auto call) -> DatabaseResult {
        if (net::FinishesBefore([held, call] { call(*held); }, deadline, &stop_)) return {};
        if (stop_.Requested())
            return Failure(DatabaseOutcome::kStopped, "stopped while connecting to the database");
        if (Clock::now() >= deadline)
            return Failure(DatabaseOutcome::kTimedOut,
                           "connecting to the database took longer than " +
                               std::to_string(limit.count()) + " ms");
        return Failure(DatabaseOutcome::kUnreachable, "could not start the connect");
    };
    const std::string target = address;
    DatabaseResult result = step([target](Held& h) {
        // The address is expanded from dbname; what follows it overrides it.
        // The records are UTF-8 text; sslmode and the rest are the address's.
        const char* const keywords[] = {"dbname", "client_encoding", "fallback_application_name",
                                        nullptr};
        const char* const values[] = {target.c_str(), "UTF8", "korvalith", nullptr};
        h.conn = PQconnectStartParams(keywords, values, 1);
        // libpq writes the server's notices to stderr unless told otherwise;
        // this library never prints.
        if (h.conn != nullptr) PQsetNoticeProcessor(h.conn, IgnoreNotice, nullptr);
        h.status = h.conn != nullptr ? PQstatus(h.conn) : CONNECTION_BAD;
        // libpq's rule: poll as though the last step asked to write.
        h.polled = h.status == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    });
    if (!result.Done()) return result;
    if (held->conn == nullptr)
        return Failure(DatabaseOutcome::kUnreachable, "libpq is out of memory");

    bool reached = ServerReached(held->status);
    while (held->polled != PGRES_POLLING_OK) {
        if (held->polled == PGRES_POLLING_FAILED) {
            return Failure(reached ? DatabaseOutcome::kRefused : DatabaseOutcome::kUnreachable,
                           LibpqReason(PQerrorMessage(held->conn)));
        }
        const short events = held->polled == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        const Wait wait = WaitForSocket(PQsocket(held->conn), events, deadline, stop_);
        if (wait == Wait::kTimedOut || wait == Wait::kStopped)
            return WaitFailure(wait, "connecting to the database", limit, held->conn);
        // A socket that can't be waited on is libpq's to report, in the step.
        result = step([](Held& h) {
            h.polled = PQconnectPoll(h.conn);
            h.status = PQstatus(h.conn);
        });
        if (!result.Done()) return result;
        reached = reached || ServerReached(held->status);
    }
    // From here no libpq call waits on the socket: each wait is this class's.
    if (PQsetnonblocking(held->conn, 1) != 0) {
        return Failure(DatabaseOutcome::kUnreachable, LibpqReason(PQerrorMessage(held->conn)));
    }
    held_ = std::move(held);
    return {};
}

QueryAnswer DatabaseConnection::Query(const std::string& sql, const QueryValues& values,
                                      std::chrono::milliseconds limit) {
    QueryAnswer answer;
    if (!Connected()) {
        answer.result = Failure(DatabaseOutcome::kInvalid, "not connected to the database");
        return answer;
    }
    if (values.size() > kMaxStatementParameters) {
        answer.result = Failure(
            DatabaseOutcome::kInvalid,
            "a statement carries at most " + std::to_string(kMaxStatementParameters) + " values");
        return answer;
    }
    if (stop_.Requested()) {
        answer.result = Failure(DatabaseOutcome::kStopped, "stopped before the statement was sent");
        return answer;
    }
    const auto deadline = Clock::now() + limit;
    PGconn* conn = held_->conn;
    std::vector<const char*> texts;
    texts.reserve(values.size());
    for (const auto& value : values) texts.push_back(value ? value->c_str() : nullptr);

    const auto fail = [&](DatabaseResult why) {
        Drop();
        answer.rows.clear();
        answer.changedRows = 0;
        answer.result = std::move(why);
        return answer;
    };
    const auto lost = [&] {
        return fail(Failure(DatabaseOutcome::kUnreachable, "lost the connection to the database: " +
                                                               LibpqReason(PQerrorMessage(conn))));
    };
    if (PQsendQueryParams(conn, sql.c_str(), static_cast<int>(texts.size()), nullptr, texts.data(),
                          nullptr, nullptr, 0) == 0)
        return lost();
    // What didn't fit the socket at once goes as the server takes it; meanwhile
    // whatever it says is read, so that neither side waits on the other.
    for (int flushed = PQflush(conn); flushed != 0; flushed = PQflush(conn)) {
        if (flushed < 0) return lost();
        const Wait wait = WaitForSocket(PQsocket(conn), POLLIN | POLLOUT, deadline, stop_);
        if (wait != Wait::kReady) return fail(WaitFailure(wait, "the statement", limit, conn));
        if (PQconsumeInput(conn) == 0) return lost();
    }
    bool refused = false;
    for (;;) {
        while (PQisBusy(conn) != 0) {
            const Wait wait = WaitForSocket(PQsocket(conn), POLLIN, deadline, stop_);
            if (wait != Wait::kReady) return fail(WaitFailure(wait, "the statement", limit, conn));
            if (PQconsumeInput(conn) == 0) return lost();
        }
        PGresult* part = PQgetResult(conn);
        if (part == nullptr) break;
        const ExecStatusType status = PQresultStatus(part);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            const int rowCount = PQntuples(part);
            const int columnCount = PQnfields(part);
            if (static_cast<std::size_t>(rowCount) > kMaxAnswerRows) {
                PQclear(part);
                return fail(Failure(DatabaseOutcome::kRefused,
                                    "the database answered with more than " +
                                        std::to_string(kMaxAnswerRows) + " rows"));
            }
            for (int r = 0; r < rowCount; ++r) {
                auto& row = answer.rows.emplace_back();
                for (int c = 0; c < columnCount; ++c) {
                    if (PQgetisnull(part, r, c) != 0) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(
                            std::string(PQgetvalue(part, r, c),
                                        static_cast<std::size_t>(PQgetlength(part, r, c))));
                    }
                }
            }
            const std::string_view changed = PQcmdTuples(part);
            (void)std::from_chars(changed.data(), changed.data() + changed.size(),
                                  answer.changedRows);
        } else if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
            if (!refused) {
                refused = true;
                answer.result.outcome = DatabaseOutcome::kRefused;
                answer.result.sqlState = Field(part, PG_DIAG_SQLSTATE);
                std::string reason = Field(part, PG_DIAG_MESSAGE_PRIMARY);
                answer.result.reason =
                    LibpqReason(reason.empty() ? PQresultErrorMessage(part) : reason.c_str());
            }
        } else {
            // COPY and the like: a statement this library never sends.
            PQclear(part);
            return fail(Failure(DatabaseOutcome::kInvalid,
                                "the statement asked for a data transfer this tool does not make"));
        }
        PQclear(part);
    }
    if (PQstatus(conn) != CONNECTION_OK) return lost();
    if (refused) {
        answer.rows.clear();
        answer.changedRows = 0;
    }
    return answer;
}

}  // namespace korvalith::line
