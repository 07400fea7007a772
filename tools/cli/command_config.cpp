/*
 * Shows, restores, saves and loads a unit's configuration record, with each command returning an
 * exit code. Show and restore differ only in the request function and the done line they hand to
 * FetchAndShow; save uploads in the same way but writes the JSON to a file. Load works the other
 * way round: it checks the file, downloads the record, then uploads it again to compare.
 * RequestRecord stands between the unit and every use of an uploaded record, so a short answer
 * ends the command before anything is shown, saved or compared.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/config_record.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"
#include "tools/cli/record_fields.h"
#include "tools/cli/text_encoding.h"
#include "tools/cli/unit_session.h"
#include "tools/cli/whole_file.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"

namespace korvalith::cli {
namespace {

using RecordRequest = int (*)(unsigned char*, int);

// Upload or restore. The unit's answer is complete only when CONFIG_DATA and
// all 29 bytes came: a unit that stops part-way leaves 0x00 in the rest of the
// buffer, which must not pass for its settings.
int RequestRecord(UnitSession& session, RecordRequest request, ConfigRecord& record) {
    session.Trace().Begin();
    // A zero return means that the exchange itself failed; a nonzero one still has to pass the
    // length check below.
    if (!request(record.data(), kRecordSize)) return session.ReportFailure();
    const std::size_t received = session.Trace().Answer().size();
    // The length comes from the trace because zeros left over in the record look the same as zeros
    // the unit sent. With 29-byte records a whole answer is 30 bytes, and one of 12 is reported as
    // 11 of 29, since the leading byte is not part of the record.
    if (received < 1 + static_cast<std::size_t>(kRecordSize)) {
        session.ReportError("the record stopped after " + std::to_string(received - 1) + " of " +
                            std::to_string(kRecordSize) + " bytes");
        return kExitUnit;
    }
    return kExitDone;
}

nlohmann::ordered_json RecordDocument(const ConfigRecord& record, const UnitSession& session) {
    nlohmann::ordered_json document = RecordToJson(record);
    document["unit"] = UnitJson(session.Device(), CurrentVersionBytes());
    return document;
}

// Upload or restore, then show the record as text or JSON.
int FetchAndShow(const Invocation& invocation, const Console& console, RecordRequest request,
                 const char* doneLine) {
    UnitSession session(invocation, console, !invocation.json);
    if (const int code = session.Connect(); code != kExitDone) return code;
    ConfigRecord record{};
    if (const int code = RequestRecord(session, request, record); code != kExitDone) return code;
    // With --json the done line is left out, so this function puts nothing but the document on the
    // output.
    if (invocation.json) {
        PrintJson(console.out, RecordDocument(record, session));
    } else {
        console.out << doneLine << '\n';
        PrintRecord(record, console.out);
        console.out << std::flush;
    }
    session.Disconnect();
    return kExitDone;
}

}  // namespace

int RunConfigShow(const Invocation& invocation, const Console& console) {
    return FetchAndShow(invocation, console, UploadConfiguration,
                        "Configuration uploaded from unit");
}

int RunConfigRestore(const Invocation& invocation, const Console& console) {
    return FetchAndShow(invocation, console, RestoreConfiguration,
                        "Configuration restored to default settings and uploaded from unit");
}

int RunConfigSave(const Invocation& invocation, const Console& console) {
    UnitSession session(invocation, console, true);
    if (const int code = session.Connect(); code != kExitDone) return code;
    ConfigRecord record{};
    if (const int code = RequestRecord(session, UploadConfiguration, record); code != kExitDone) {
        return code;
    }
    console.out << "Configuration uploaded from unit\n" << std::flush;
    // The unit is let go before the file is written; a failed write then returns kExitFile with
    // the session already disconnected.
    session.Disconnect();
    std::string error;
    if (!WriteFileWhole(invocation.file, JsonText(RecordDocument(record, session)) + "\n", error)) {
        console.Error(invocation.file, error);
        return kExitFile;
    }
    console.out << "Configuration saved to " << invocation.file << '\n' << std::flush;
    return kExitDone;
}

int RunConfigLoad(const Invocation& invocation, const Console& console) {
    // Every field is checked before the port is opened.
    std::ifstream stream(invocation.file, std::ios::binary);
    if (!stream) {
        console.Error(invocation.file, std::strerror(errno));
        return kExitFile;
    }
    std::stringstream text;
    text << stream.rdbuf();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        console.Error(invocation.file, std::string("not valid JSON: ") + e.what());
        return kExitFile;
    }
    auto checked = RecordFromJson(document);
    // The check yields either a list of refusals or a record. All refusals are printed, so one run
    // shows every field to correct.
    if (const auto* refusals = std::get_if<std::vector<std::string>>(&checked)) {
        for (const std::string& refusal : *refusals) console.Error(invocation.file, refusal);
        return kExitFile;
    }
    // This refers into checked, which therefore has to outlive both the download and the
    // comparison.
    const ConfigRecord& record = std::get<ConfigRecord>(checked);

    UnitSession session(invocation, console, true);
    if (const int code = session.Connect(); code != kExitDone) return code;
    session.Trace().Begin();
    if (!DownloadConfiguration(record.data(), kRecordSize)) return session.ReportFailure();
    console.out << "Configuration downloaded to unit\n" << std::flush;

    // The unit confirms nothing; reading the record back is the only proof
    // that it took it.
    ConfigRecord readBack{};
    if (const int code = RequestRecord(session, UploadConfiguration, readBack); code != kExitDone) {
        return code;
    }
    // Stops at the first difference: if bytes 3 and 7 both changed, only byte 3 is named.
    for (int i = 0; i < kRecordSize; ++i) {
        if (readBack[i] != record[i]) {
            session.ReportError("the unit kept a different record: byte " + std::to_string(i) +
                                " reads back as " + HexBytes(&readBack[i], 1) + ", sent " +
                                HexBytes(&record[i], 1));
            return kExitUnit;
        }
    }
    return kExitDone;
}

}  // namespace korvalith::cli
