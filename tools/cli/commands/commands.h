// korvalith-cli's commands/: one file per command, and what only commands use.
#pragma once

#include "tools/cli/cli_options.h"
#include "tools/cli/output/console.h"

namespace korvalith::cli {

// Each command gives its exit code (exit_codes.h).
int RunInfo(const Invocation& invocation, const Console& console);
int RunFlash(const Invocation& invocation, const Console& console);
int RunHex(const Invocation& invocation, const Console& console);
int RunConfigShow(const Invocation& invocation, const Console& console);
int RunConfigSave(const Invocation& invocation, const Console& console);
int RunConfigLoad(const Invocation& invocation, const Console& console);
int RunConfigRestore(const Invocation& invocation, const Console& console);
int RunPorts(const Invocation& invocation, const Console& console);
int RunPortsAssign(const Invocation& invocation, const Console& console);
int RunPortsUnassign(const Invocation& invocation, const Console& console);
int RunPortsTune(const Invocation& invocation, const Console& console);
int RunReport(const Invocation& invocation, const Console& console);
int RunStation(const Invocation& invocation, const Console& console);
// In a build without the line's database (no libpq) both say so and refuse.
int RunRecordInit(const Invocation& invocation, const Console& console);
int RunRecordPush(const Invocation& invocation, const Console& console);

// Parses the arguments (without the program name) and runs the command.
int RunCli(const std::vector<std::string>& args, const Console& console);

}  // namespace korvalith::cli
