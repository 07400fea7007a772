#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <system_error>

#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/input_file.h"
#include "tools/cli/files/replaced_file.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/report/html_report.h"
#include "tools/cli/report/json_report.h"
#include "tools/cli/report/log_to_summary.h"
#include "tools/cli/report/text_report.h"
#include "tools/cli/stop_signals.h"

namespace korvalith::cli {
namespace {

bool Stopped() { return StopSignal() != 0; }

// Reads one log into the summary; kExitFile after an error line when it
// can't be read to its end. A stop ends the reading (a log that never ends,
// a pipe whose writer never writes) and is told by the caller.
int ReadOneLog(const std::string& log, const ReportWindow& window, const Console& console,
               LogSummary& summary) {
    const std::string subject = FileSubject(log);
    InputFile input(Stopped);
    if (std::string error; !input.Open(log, error)) {
        console.Error(subject, error == kIsAFolder ? error : "can't be read: " + error);
        return kExitFile;
    }
    InputFileBuffer buffer(input);
    std::istream in(&buffer);
    const bool read = ReadLog(in, subject, window, summary, Stopped);
    if (input.Stopped()) return kExitDone;
    if (!read || buffer.Failed()) {
        const int error = buffer.Failed() ? buffer.Error() : EIO;
        console.Error(subject, "reading it failed: " + std::string(std::strerror(error)));
        return kExitFile;
    }
    return kExitDone;
}

// The log that the page's file is (a link to it, another name for it), or "".
std::string LogAtPage(const Invocation& invocation) {
    for (const std::string& log : invocation.logs) {
        std::error_code ec;
        if (!IsStandardStream(log) && std::filesystem::equivalent(invocation.htmlFile, log, ec)) {
            return log;
        }
    }
    return "";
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
    if (!invocation.since.empty()) window.since = line::ParseUtcTime(invocation.since);
    if (!invocation.until.empty()) window.until = line::ParseUtcTime(invocation.until);

    // The page's destination is checked before the logs are read: a page
    // that can't be written is known at once, not after a year of logs.
    const bool pageToStdout = IsStandardStream(invocation.htmlFile);
    if (!invocation.htmlFile.empty() && !pageToStdout) {
        if (const std::string log = LogAtPage(invocation); !log.empty()) {
            console.Error(invocation.htmlFile, "is the log " + log +
                                                   " (the same file); the page would replace "
                                                   "it, so nothing was read or written");
            return kExitFile;
        }
    }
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
