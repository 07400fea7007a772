#include <algorithm>

#include "tools/cli/commands/command_table.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/output/attempt_log.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {
namespace {

int RunCommand(const Invocation& invocation, const Console& console) {
    if (invocation.command == kHelpCommand) {
        console.out << invocation.helpText << std::flush;
        return kExitDone;
    }
    if (invocation.command == kVersionCommand) {
        console.out << "korvalith-cli " KORVALITH_VERSION "\n" << std::flush;
        return kExitDone;
    }
    const CommandRow* row = FindCommand(invocation.command);
    return row && row->run ? row->run(invocation, console) : kExitInternal;
}

// With --json a failure is a document too, so that a script reading stdout
// never finds a plain line there.
void PrintErrorJson(const Console& console, const std::string& message, int code) {
    PrintJson(console.out, {{"error", message}, {"exitCode", code}});
}

bool AsksForJson(const std::vector<std::string>& args) {
    const auto end = std::find(args.begin(), args.end(), "--");
    return std::find(args.begin(), end, "--json") != end;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const Console& console) {
    const auto parsed = ParseCommandLine(args);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        console.err << "korvalith-cli: " << Printable(error->message)
                    << "\nTry 'korvalith-cli --help'.\n"
                    << std::flush;
        if (AsksForJson(args)) PrintErrorJson(console, error->message, kExitUsage);
        return kExitUsage;
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    const bool savesRecordToStdout =
        invocation.command == "config save" && IsStandardStream(invocation.file);
    const bool writesPageToStdout =
        invocation.command == "report" && IsStandardStream(invocation.htmlFile);
    const bool savesToStdout = savesRecordToStdout || writesPageToStdout;
    if (savesToStdout && invocation.json) {
        const std::string message = savesRecordToStdout
                                        ? "config save - writes the record to stdout; drop --json"
                                        : "--html - writes the page to stdout; drop --json";
        console.err << "korvalith-cli: " << message << "\n" << std::flush;
        PrintErrorJson(console, message, kExitUsage);
        return kExitUsage;
    }

    AttemptLog log;
    if (std::string error; !invocation.logFile.empty() && !log.Open(invocation.logFile, error)) {
        // Refused before any port is opened: a run that can't be recorded
        // must not happen.
        console.Error(invocation.logFile, error);
        if (invocation.json) PrintErrorJson(console, console.lastError, kExitFile);
        return kExitFile;
    }

    Console commandConsole = console;
    commandConsole.log = invocation.logFile.empty() ? nullptr : &log;
    commandConsole.quiet = invocation.quiet;
    commandConsole.stdoutTaken = invocation.json || savesToStdout;
    const int code = RunCommand(invocation, commandConsole);
    if (code != kExitDone && invocation.json && !commandConsole.resultPrinted) {
        PrintErrorJson(commandConsole, commandConsole.lastError, code);
    }
    return code;
}

}  // namespace korvalith::cli
