/*
 * Shows, restores, saves and loads a unit's configuration record through a UnitSession. Each
 * command first registers what to tell the user if it is stopped, then connects, transfers and
 * disconnects. Transfers return a RecordTransfer with two separate ways to fail, a failed exchange
 * and a problem with the record, and both are checked before the record is used. Save opens its
 * destination and load checks its document before connecting, so trouble with a file leaves the
 * unit untouched.
 */
#include "config/config_record.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/commands/record_download.h"
#include "tools/cli/commands/unit_session.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/json_input.h"
#include "tools/cli/files/record_fields.h"
#include "tools/cli/files/replaced_file.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"
#include "unit/status_lines.h"

namespace korvalith::cli {
namespace {

// Fits show and save, which only read from the unit; restore and load can change it and pass texts
// of their own.
constexpr const char* kUploadStopped = "the unit's configuration is unchanged";

// Upload or restore: kExitDone, or the exit code after the error line.
int RequestRecord(UnitSession& session, RecordRequest request, ConfigRecord& record) {
    const RecordTransfer transfer = RequestWholeRecord(session.GetLink(), request, record);
    // The exchange is judged first, with its own report and exit code. A problem text means that
    // the exchange went through but the record can't be used, which is kExitUnit.
    if (!transfer.exchange.Ok()) return session.ReportFailure(transfer.exchange);
    if (!transfer.problem.empty()) {
        session.ReportError(transfer.problem);
        return kExitUnit;
    }
    return kExitDone;
}

nlohmann::ordered_json RecordDocument(const ConfigRecord& record, UnitSession& session) {
    nlohmann::ordered_json document = RecordToJson(record);
    // The versions come from the session's state, so callers have to connect first; they may
    // already have disconnected, as save does.
    document["unit"] = UnitJson(session.Device(), session.State().versions);
    return document;
}

// The result of save and load with --json.
void PrintTransferJson(const Console& console, UnitSession& session, const std::string& file,
                       const char* result) {
    // The exit code is fixed because this is called only once everything has succeeded; failures
    // return earlier without a document.
    PrintJson(console.out, {{"file", file},
                            {"unit", UnitJson(session.Device(), session.State().versions)},
                            {"result", result},
                            {"exitCode", kExitDone}});
}

// Upload or restore, then show the record as text or JSON.
int FetchAndShow(const Invocation& invocation, const Console& console, RecordRequest request,
                 const char* doneLine, const char* stoppedState) {
    UnitSession session(invocation, console);
    session.WhenStopped("the configuration transfer", stoppedState);
    if (const int code = session.Connect(); code != kExitDone) return code;
    ConfigRecord record{};
    if (const int code = RequestRecord(session, request, record); code != kExitDone) return code;
    // The done line belongs to the text form alone, so the JSON document is not preceded by it.
    if (invocation.json) {
        PrintJson(console.out, RecordDocument(record, session));
    } else {
        console.Say(doneLine);
        PrintRecord(record, console.out);
        console.out << std::flush;
    }
    session.Disconnect();
    return kExitDone;
}

}  // namespace

int RunConfigShow(const Invocation& invocation, const Console& console) {
    return FetchAndShow(invocation, console, UploadConfiguration, status::kConfigurationUploaded,
                        kUploadStopped);
}

int RunConfigRestore(const Invocation& invocation, const Console& console) {
    // A stop can fall on either side of the unit acting on the request, so the text promises
    // neither outcome.
    return FetchAndShow(invocation, console, RestoreConfiguration, status::kConfigurationRestored,
                        "the unit may have restored its defaults; see them with config show");
}

int RunConfigSave(const Invocation& invocation, const Console& console) {
    // The destination is known to be writable before the unit is asked.
    const bool toStdout = IsStandardStream(invocation.file);
    ReplacedFile destination;
    // For standard output the && stops short of Open, and destination stays unused throughout the
    // function.
    if (std::string error; !toStdout && !destination.Open(invocation.file, error)) {
        console.Error(invocation.file, error);
        return kExitFile;
    }

    UnitSession session(invocation, console);
    session.WhenStopped("the configuration transfer", kUploadStopped);
    if (const int code = session.Connect(); code != kExitDone) return code;
    ConfigRecord record{};
    if (const int code = RequestRecord(session, UploadConfiguration, record); code != kExitDone) {
        return code;
    }
    console.Say(status::kConfigurationUploaded);
    // The record is complete by now, so the unit is released before the output is written, and a
    // slow or failing destination does not hold it.
    session.Disconnect();
    const std::string text = JsonText(RecordDocument(record, session)) + "\n";
    if (toStdout) {
        // stdout is the file here: one that takes no more (a full disk, a
        // reader that has gone) is a save that failed.
        console.out << text << std::flush;
        // The flush has to come before this test: a small record may sit in the buffer, and the
        // stream reports the failed write only once it is pushed out.
        if (!console.out) {
            console.Error("stdout", "can't be written; the record is not saved");
            return kExitFile;
        }
        // Returns without the saved line or the JSON result, since either would mix with the
        // record on the same stream.
        return kExitDone;
    }
    // The text is handed over only here, so a failed connection or upload returns without
    // committing anything to the destination.
    if (std::string error; !destination.Commit(text, error)) {
        console.Error(invocation.file, error);
        return kExitFile;
    }
    console.Say("Configuration saved to " + invocation.file);
    if (invocation.json) PrintTransferJson(console, session, invocation.file, "saved");
    return kExitDone;
}

int RunConfigLoad(const Invocation& invocation, const Console& console) {
    // Every field is checked before the port is opened.
    const std::string subject = FileSubject(invocation.file);
    nlohmann::json document;
    if (const int code = ReadJsonFile(invocation.file, document, console); code != kExitDone) {
        return code;
    }
    const CheckedRecord checked = CheckRecordDocument(document);
    if (!checked.record) {
        // Every refusal gets its own line, so all bad fields can be corrected in one go.
        for (const std::string& refusal : checked.refusals) console.Error(subject, refusal);
        return kExitFile;
    }
    // Both references point into checked, which has to stay alive until the transfer is over.
    const ConfigRecord& record = *checked.record;
    const std::optional<std::string>& savedVersion = checked.savedVersion;

    UnitSession session(invocation, console);
    session.WhenStopped("the configuration transfer",
                        "the unit may hold the new record or the old one; see which with "
                        "config show");
    if (const int code = session.Connect(); code != kExitDone) return code;
    // The string is copied out of a temporary document, so it stays valid after this statement.
    const std::string runs =
        UnitJson(session.Device(), session.State().versions)["applicationVersion"];
    // A mismatch only warns and the load goes on: a record saved from 1.2 is still sent to a unit
    // that runs 1.3. A file that names no version gives no warning.
    if (savedVersion && *savedVersion != runs) {
        console.Warning(subject, "saved from application version " + *savedVersion +
                                     "; this unit runs " + runs);
    }
    const RecordTransfer transfer = DownloadAndReadBack(session.GetLink(), record);
    if (!transfer.exchange.Ok()) return session.ReportFailure(transfer.exchange);
    // A problem here comes after a completed exchange, so the download may already have reached
    // the unit although the command fails.
    if (!transfer.problem.empty()) {
        session.ReportError(transfer.problem);
        return kExitUnit;
    }
    // Said only after the read-back has raised no problem, so the line stands for a checked record
    // and not just a sent one.
    console.Say(status::kConfigurationDownloaded);
    session.Disconnect();
    if (invocation.json) PrintTransferJson(console, session, invocation.file, "loaded");
    return kExitDone;
}

}  // namespace korvalith::cli
