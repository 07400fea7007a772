#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/replaced_file.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/report/html_report.h"
#include "tools/cli/report/json_report.h"
#include "tools/cli/report/log_reading.h"
#include "tools/cli/report/text_report.h"
#include "tools/cli/stop_signals.h"

namespace korvalith::cli {
namespace {

bool Stopped() { return StopSignal() != 0; }

// Reads one log into the summary; kExitFile after an error line when it
// can't be read to its end.
int ReadOneLog(const std::string& log, const ReportWindow& window, const Console& console,
               LogSummary& summary) {
    const std::string subject = FileSubject(log);
    if (IsStandardStream(log)) {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        if (!ReadLog(std::cin, subject, window, summary, Stopped)) {
            console.Error(subject, "reading it failed");
            return kExitFile;
        }
        return kExitDone;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(log, ignored)) {
        console.Error(subject, "is a folder, not a file");
        return kExitFile;
    }
    std::ifstream in(log, std::ios::binary);
    if (!in) {
        console.Error(subject, "can't be read: " + std::string(std::strerror(errno)));
        return kExitFile;
    }
    if (!ReadLog(in, subject, window, summary, Stopped)) {
        console.Error(subject, "reading it failed: " + std::string(std::strerror(errno)));
        return kExitFile;
    }
    return kExitDone;
}

// A report that stdout did not take whole (its reader has gone, a full disk)
// is a stopped run, as for every other command.
int WrittenToStdout(const Console& console) {
    if (!StopSignal()) return kExitDone;
    console.Error("stdout", "stopped by " + StopCause() + ": the report is not whole");
    return StopExitCode();
}

}  // namespace

int RunReport(const Invocation& invocation, const Console& console) {
    ReportWindow window;
    if (!invocation.since.empty()) window.since = ParseUtcTime(invocation.since);
    if (!invocation.until.empty()) window.until = ParseUtcTime(invocation.until);

    // The page's destination is checked before the logs are read: a page
    // that can't be written is known at once, not after a year of logs.
    const bool pageToStdout = IsStandardStream(invocation.htmlFile);
    ReplacedFile page;
    if (std::string error;
        !invocation.htmlFile.empty() && !pageToStdout && !page.Open(invocation.htmlFile, error)) {
        console.Error(invocation.htmlFile, error);
        return kExitFile;
    }

    auto summary = std::make_unique<LogSummary>();
    for (const std::string& log : invocation.logs) {
        if (const int code = ReadOneLog(log, window, console, *summary); code != kExitDone) {
            return code;
        }
        // A year of logs takes a while: SIGINT ends the reading, and nothing
        // is reported on what was read so far.
        if (StopSignal()) {
            console.Error(FileSubject(log), "stopped by " + StopCause() +
                                                " while reading the logs; nothing is reported");
            return StopExitCode();
        }
    }

    std::vector<std::string> names;
    for (const std::string& log : invocation.logs) names.push_back(FileSubject(log));
    if (pageToStdout) {
        console.out << HtmlReport(*summary, names, window) << std::flush;
        return WrittenToStdout(console);
    }
    if (!invocation.htmlFile.empty()) {
        if (std::string error; !page.Commit(HtmlReport(*summary, names, window), error)) {
            console.Error(invocation.htmlFile, error);
            return kExitFile;
        }
    }
    if (invocation.json) {
        PrintJson(console.out, ReportJson(*summary, names, window));
    } else {
        PrintTextReport(*summary, names, window, console.out);
    }
    return WrittenToStdout(console);
}

}  // namespace korvalith::cli
