// record init and record push: the line's record in its database.
#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "line/database/attempt_insert.h"
#include "line/database/attempt_row.h"
#include "line/database/database_address.h"
#include "line/database/database_connection.h"
#include "line/database/record_schema.h"
#include "line/record/attempt_fields.h"
#include "line/record/attempt_record.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/input_file.h"
#include "tools/cli/limits.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/report/log_line_reader.h"
#include "tools/cli/stop_signals.h"

namespace korvalith::cli {
namespace {

using line::DatabaseOutcome;
using line::DatabaseResult;

constexpr const char* kDatabase = "the database";

// Handed to InputFile as its stop check and also asked between log lines, so a stop ends a read
// that waits as well as a loop that is busy. The database connection watches ProgramStop()
// instead.
bool Stopped() { return StopSignal() != 0; }

// What a failed step comes to. A connect that runs out of time found no
// server, as one that is refused at once; a statement that runs out of time
// had a server that did not answer.
int FailureCode(const DatabaseResult& result, bool connecting) {
    switch (result.outcome) {
    case DatabaseOutcome::kDone:
        return kExitDone;
    case DatabaseOutcome::kUnreachable:
        return kExitPort;
    case DatabaseOutcome::kTimedOut:
        return connecting ? kExitPort : kExitUnit;
    case DatabaseOutcome::kRefused:
        return kExitUnit;
    case DatabaseOutcome::kStopped:
        return StopExitCode();
    case DatabaseOutcome::kInvalid:
        return kExitInternal;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can name a
    // new outcome. Only a value that is none of those above gets here.
    return kExitInternal;
}

// Gives the words that follow "the database" on the error line. It takes the same two arguments as
// FailureCode, and a new outcome needs a case in both, or the text and the exit code drift apart.
std::string FailureText(const DatabaseResult& result, bool connecting) {
    switch (result.outcome) {
    case DatabaseOutcome::kUnreachable:
        return "can't be reached: " + result.reason;
    case DatabaseOutcome::kTimedOut:
        return connecting ? "did not take the connection in time: " + result.reason
                          : "did not answer in time: " + result.reason;
    case DatabaseOutcome::kRefused:
        return "refused: " + result.reason;
    case DatabaseOutcome::kStopped:
        // The signal is the cause here, so the text comes from StopCause() and result.reason is
        // dropped.
        return "stopped by " + StopCause();
    case DatabaseOutcome::kDone:
    case DatabaseOutcome::kInvalid:
        break;
    }
    return result.reason;
}

// The error line of a failed step, and its exit code.
int Failed(const Console& console, const DatabaseResult& result, bool connecting) {
    console.Error(kDatabase, FailureText(result, connecting));
    return FailureCode(result, connecting);
}

// The address checked before anything is sent: one holding a password is a
// usage error, and the message never repeats the address.
bool AddressUsable(const Invocation& invocation, const std::string& address,
                   const Console& console) {
    std::string why;
    if (line::CheckDatabaseAddress(address, why)) return true;
    console.Error(invocation.command, why);
    return false;
}

// Lines that were no record, each named by its log and line up to a bound.
struct Skipped {
    long long count = 0;
    nlohmann::ordered_json named = nlohmann::ordered_json::array();

    void Add(const Console& console, const std::string& log, long long number,
             const std::string& reason) {
        ++count;
        // The count above goes on past the bound, while the JSON list and the warnings stop
        // together. Were the bound 20, a log with 25 bad lines would give a count of 25, 20
        // entries and 20 warnings.
        if (named.size() >= kPushMaxNamedLines) return;
        named.push_back({{"log", log}, {"line", number}, {"reason", reason}});
        console.Warning(log + ":" + std::to_string(number), "skipped, " + reason);
    }
};

// One instance runs through all logs of a push. A record counts as read when its row is queued and
// as sent when its batch is done, so read - sent is the number of rows still waiting, or left
// behind by a batch that failed.
struct PushCounts {
    long long read = 0;
    long long sent = 0;   // in batches the database took
    long long added = 0;  // of those, the ones it did not hold already
    Skipped skipped;
};

nlohmann::ordered_json PushJson(const Invocation& invocation, const PushCounts& counts) {
    nlohmann::ordered_json logs = nlohmann::ordered_json::array();
    for (const std::string& log : invocation.logs) logs.push_back(FileSubject(log));
    // ordered_json keeps the keys in the order written here. alreadyThere is derived: 500 sent of
    // which 480 were added gives 20.
    return {{"command", "record push"},
            {"logs", logs},
            {"recordsRead", counts.read},
            {"new", counts.added},
            {"alreadyThere", counts.sent - counts.added},
            {"linesSkipped", counts.skipped.count},
            {"skipped", counts.skipped.named}};
}

// Sends the records that wait, as one batch or a few; kExitDone or the
// failure's code after its error line.
int Send(line::DatabaseConnection& db, std::vector<line::AttemptRow>& rows, PushCounts& counts,
         const Console& console) {
    // Nothing waits when the logs held no records, or when the last record filled a batch that has
    // just gone out. No statement is sent then.
    if (rows.empty()) return kExitDone;
    const line::InsertResult inserted = line::InsertAttempts(db, line::AttemptColumns(), rows);
    counts.added += static_cast<long long>(inserted.added);
    // A batch is one statement: it went through whole, or not at all.
    if (!inserted.result.Done()) return Failed(console, inserted.result, false);
    // The size has to be taken before clear() empties the rows. After a failure the rows stay as
    // they are, and the callers end the run with the code returned.
    counts.sent += static_cast<long long>(rows.size());
    rows.clear();
    return kExitDone;
}

// Reads one log, sending its records a batch at a time.
int PushOneLog(const std::string& log, line::DatabaseConnection& db,
               std::vector<line::AttemptRow>& rows, PushCounts& counts, const Console& console) {
    const std::string subject = FileSubject(log);
    InputFile input(Stopped);
    if (std::string error; !input.Open(log, error)) {
        // A stop while opening is no fault of the log. kExitDone leaves it to RunRecordPush, which
        // asks Stopped() itself and tells the stop once.
        if (input.Stopped()) return kExitDone;
        console.Error(subject, error == kIsAFolder ? error : "can't be read: " + error);
        return kExitFile;
    }
    // Each of these reads through the one before it: reader from in, in from buffer, buffer from
    // input. The order of declaration also has them destroyed before what they use.
    InputFileBuffer buffer(input);
    std::istream in(&buffer);
    LogLineReader reader(in, kPushMaxLineBytes);
    LogLineReader::Line text;
    line::AttemptRecord record;
    std::string reason;
    while (!Stopped() && reader.Next(text)) {
        if (text.tooLong) {
            counts.skipped.Add(console, subject, text.number,
                               "longer than " + std::to_string(kPushMaxLineBytes) + " bytes");
            continue;
        }
        // An empty line, or one of spaces and tabs only, is passed over without being counted as
        // skipped.
        if (text.text.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (line::ParseAttemptRecord(text.text, record, reason) != line::LineKind::kRecord) {
            counts.skipped.Add(console, subject, text.number, reason);
            continue;
        }
        // An id the record carries is kept. Otherwise it is computed from the line's text alone,
        // without the log's name or the line number, so a renamed log gives the same input. It
        // must be set before the row is made from the record.
        if (!record.id) record.id = line::LineAttemptId(text.text);
        rows.push_back(line::AttemptRowOf(record));
        ++counts.read;
        // Rows are tested after each one added and emptied by a send that succeeds, so a batch
        // never exceeds the maximum. They carry over from log to log: were the maximum 100, a log
        // of 60 records and one of 70 would send a batch after the second log's 40th, and leave 30
        // for the last Send in RunRecordPush.
        if (rows.size() >= line::kMaxAttemptsPerStatement) {
            if (const int code = Send(db, rows, counts, console); code != kExitDone) return code;
        }
    }
    // Asked before the failure check, so that a read cut short by a stop isn't reported as a log
    // that can't be read.
    if (input.Stopped() || Stopped()) return kExitDone;
    if (reader.Failed() || buffer.Failed()) {
        // Only the buffer holds an errno value. When the reader alone failed, EIO stands in for
        // it.
        const int error = buffer.Failed() ? buffer.Error() : EIO;
        console.Error(subject, "reading it failed: " + std::string(std::strerror(error)));
        return kExitFile;
    }
    return kExitDone;
}

// The text in what is appended straight to the cause, so it brings its own punctuation, as the ":
// " in RunRecordPush's call does.
int StoppedRun(const Console& console, const std::string& what) {
    console.Error(kDatabase, "stopped by " + StopCause() + what);
    return StopExitCode();
}

}  // namespace

// The address and the role's name are both checked before connecting, so a usage error leaves the
// database untouched.
int RunRecordInit(const Invocation& invocation, const Console& console) {
    const std::string& address = invocation.operands.at(0);
    if (!AddressUsable(invocation, address, console)) return kExitUsage;
    std::vector<std::string> grants;
    if (!invocation.stationRole.empty()) {
        grants = line::StationRoleStatements(invocation.stationRole);
        // An empty list means that the name was refused. Past this point grants is empty only when
        // no role was given, which the output below relies on to decide whether to mention one.
        if (grants.empty()) {
            console.Error("--station-role", "'" + invocation.stationRole +
                                                "' is no plain SQL name (a letter or _, then "
                                                "letters, digits or _, at most 63)");
            return kExitUsage;
        }
    }
    line::DatabaseConnection db(ProgramStop());
    if (const DatabaseResult connected = db.Connect(address); !connected.Done()) {
        return Failed(console, connected, true);
    }
    const line::SchemaResult schema = line::CreateRecordSchema(db, line::AttemptColumns());
    if (!schema.result.Done()) return Failed(console, schema.result, false);
    // Run after the schema step, since PostgreSQL grants rights only on tables that exist. They
    // run also when the schema was already there, so a later init can let in another role.
    for (const std::string& grant : grants) {
        if (const line::QueryAnswer granted = db.Query(grant); !granted.result.Done()) {
            return Failed(console, granted.result, false);
        }
    }
    if (invocation.json) {
        nlohmann::ordered_json document = {{"command", "record init"},
                                           {"schema", schema.created ? "created" : "already"},
                                           {"version", schema.version}};
        if (!grants.empty()) document["stationRole"] = invocation.stationRole;
        return PrintCommandJson(console, document, kExitDone);
    }
    console.out << (schema.created ? "created the record's tables, version "
                                   : "the record's tables are already at version ")
                << schema.version << '\n';
    if (!grants.empty()) {
        console.out << Printable(invocation.stationRole)
                    << " may add attempts and read them, and change nothing\n";
    }
    console.out << std::flush;
    return kExitDone;
}

// Connects and checks the schema before any log is opened, then queues records from all logs into
// shared rows. Both counts and rows live here because a batch may span several logs.
int RunRecordPush(const Invocation& invocation, const Console& console) {
    const std::string& address = invocation.databaseAddress;
    if (address.empty()) {
        console.Error(invocation.command, "needs --to URL, the database's address");
        return kExitUsage;
    }
    if (!AddressUsable(invocation, address, console)) return kExitUsage;
    line::DatabaseConnection db(ProgramStop());
    if (const DatabaseResult connected = db.Connect(address); !connected.Done()) {
        return Failed(console, connected, true);
    }
    if (const line::SchemaResult schema = line::CheckRecordSchema(db); !schema.result.Done()) {
        // No version table (undefined_table), or one without a version.
        const std::string& state = schema.result.sqlState;
        // 42P01 is PostgreSQL's code for a table that doesn't exist. Another refusal, such as
        // 42501 for a missing privilege, goes to Failed with the server's own reason. The exit
        // code is kExitUnit either way; only the advice differs.
        if (schema.result.outcome == DatabaseOutcome::kRefused && schema.version == 0 &&
            (state.empty() || state == "42P01")) {
            console.Error(kDatabase,
                          "holds no record schema; korvalith-cli record init ADDRESS creates it "
                          "(as a role that may create tables)");
            return kExitUnit;
        }
        return Failed(console, schema.result, false);
    }

    PushCounts counts;
    std::vector<line::AttemptRow> rows;
    int code = kExitDone;
    for (const std::string& log : invocation.logs) {
        code = PushOneLog(log, db, rows, counts, console);
        if (code != kExitDone || Stopped()) break;
    }
    // Sends the remainder that never filled a batch. Without it, a push of fewer records than one
    // statement holds would store nothing. A stop or a failure leaves the remainder unsent.
    if (code == kExitDone && !Stopped()) code = Send(db, rows, counts, console);
    // Turns a stop that PushOneLog passed on as kExitDone into an error line and the stop's exit
    // code. A stop that ended a database step has been told by Failed, and its code keeps it from
    // being told again here.
    if (code == kExitDone && Stopped()) {
        code = StoppedRun(console, ": what was sent before is stored, the rest is not");
    }
    // The counts are printed after a failure or a stop too, since earlier batches may be stored by
    // then. The code goes out unchanged beside them.
    if (invocation.json) return PrintCommandJson(console, PushJson(invocation, counts), code);
    console.out << "records read   " << counts.read << '\n'
                << "new            " << counts.added << '\n'
                << "already there  " << counts.sent - counts.added << '\n'
                << "lines skipped  " << counts.skipped.count << '\n'
                << std::flush;
    return code;
}

}  // namespace korvalith::cli
