#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"

namespace korvalith::cli {

int RunCli(const std::vector<std::string>& args, const Console& console) {
    const auto parsed = ParseCommandLine(args);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        console.err << "korvalith-cli: " << error->message << "\nTry 'korvalith-cli --help'.\n"
                    << std::flush;
        return kExitUsage;
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    switch (invocation.command) {
    case Command::Help:
        console.out << invocation.helpText << std::flush;
        return kExitDone;
    case Command::Version:
        console.out << "korvalith-cli " KORVALITH_VERSION "\n" << std::flush;
        return kExitDone;
    case Command::Info:
        return RunInfo(invocation, console);
    case Command::Flash:
        return RunFlash(invocation, console);
    case Command::Hex:
        return RunHex(invocation, console);
    case Command::ConfigShow:
        return RunConfigShow(invocation, console);
    case Command::ConfigSave:
        return RunConfigSave(invocation, console);
    case Command::ConfigLoad:
        return RunConfigLoad(invocation, console);
    case Command::ConfigRestore:
        return RunConfigRestore(invocation, console);
    case Command::Ports:
        return RunPorts(invocation, console);
    }
    return kExitInternal;
}

}  // namespace korvalith::cli
