#include "tools/cli/cli_options.h"

#include <algorithm>
#include <cctype>

namespace korvalith::cli {
namespace {

struct CommandForm {
    std::vector<std::string> words;  // the command's own words
    Command command;
    bool takesFile;
    bool allowsJson;
};

const std::vector<CommandForm>& CommandForms() {
    static const std::vector<CommandForm> forms = {
        {{"info"}, Command::Info, false, true},
        {{"flash"}, Command::Flash, true, false},
        {{"hex"}, Command::Hex, true, true},
        {{"config", "show"}, Command::ConfigShow, false, true},
        {{"config", "save"}, Command::ConfigSave, true, false},
        {{"config", "load"}, Command::ConfigLoad, true, false},
        {{"config", "restore"}, Command::ConfigRestore, false, true},
        {{"ports"}, Command::Ports, false, true},
    };
    return forms;
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::variant<PortChoice, UsageError> ParsePort(const std::string& value) {
    if (value == "1" || value == "2") return PortChoice{value == "1" ? 1 : 2, ""};
    if (value.empty() || AllDigits(value)) {
        return UsageError{"--port takes 1, 2 or a device path, not '" + value + "'"};
    }
    return PortChoice{0, value};
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

std::variant<Invocation, UsageError> ParseCommandLine(const std::vector<std::string>& args) {
    Invocation invocation;
    std::vector<std::string> words;
    bool help = false;
    bool version = false;
    std::string badOption;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--verbose" || arg == "-v") {
            invocation.verbose = true;
        } else if (arg == "--json") {
            invocation.json = true;
        } else if (arg == "--port" || arg.starts_with("--port=")) {
            std::string value;
            if (arg == "--port") {
                if (i + 1 == args.size()) return UsageError{"--port needs a device"};
                value = args[++i];
            } else {
                value = arg.substr(7);
            }
            auto port = ParsePort(value);
            if (auto* error = std::get_if<UsageError>(&port)) return *error;
            invocation.port = std::get<PortChoice>(port);
        } else if (badOption.empty()) {
            badOption = arg;
        }
    }

    if (help) return Invocation{Command::Help, "", invocation.port, false, false};
    if (version) return Invocation{Command::Version, "", invocation.port, false, false};
    if (!badOption.empty()) return UsageError{"unknown option '" + badOption + "'"};
    if (words.empty()) return UsageError{"no command given"};

    for (const CommandForm& form : CommandForms()) {
        const std::size_t n = form.words.size();
        if (words.size() < n || !std::equal(form.words.begin(), form.words.end(), words.begin())) {
            continue;
        }
        const std::string name = Joined(form.words);
        const std::size_t expected = n + (form.takesFile ? 1 : 0);
        if (words.size() < expected) return UsageError{name + " needs a FILE"};
        if (words.size() > expected) {
            return UsageError{"unexpected argument '" + words[expected] + "' after " + name};
        }
        if (invocation.json && !form.allowsJson) {
            return UsageError{"--json is not offered by " + name};
        }
        invocation.command = form.command;
        if (form.takesFile) invocation.file = words[n];
        return invocation;
    }
    if (words[0] == "config") {
        return UsageError{words.size() == 1 ? "config needs show, save, load or restore"
                                            : "unknown config command '" + words[1] + "'"};
    }
    return UsageError{"unknown command '" + words[0] + "'"};
}

// The devices --port takes, as this system names them.
#ifdef _WIN32
constexpr const char* kPortOption =
    R"(  --port DEVICE  a COM port (COM3, COM12, \\.\COM12), or 1 or 2 for Port 1 /
                 Port 2: the ports named by KORVALITH_PORT1 / KORVALITH_PORT2
                 (default COM1, COM2). Default: 1
)";
#else
constexpr const char* kPortOption =
    R"(  --port DEVICE  a device path (/dev/ttyUSB0, /dev/serial/by-id/...), or 1 or 2
                 for Port 1 / Port 2: the devices named by KORVALITH_PORT1 /
                 KORVALITH_PORT2 (default /dev/ttyS0, /dev/ttyS1). Default: 1
)";
#endif

const char* UsageText() {
    static const std::string text =
        std::string(R"(Usage: korvalith-cli [--port DEVICE] [--verbose] [--json] COMMAND [ARGS]

Services a Korvalith unit through its serial boot loader.

Commands:
  info               connect and print the boot loader and application versions
  flash FILE         load an Intel HEX file and download it into the unit
  hex FILE           show what a flash of FILE would send; needs no port
  config show        upload the configuration record and print it field by field
  config save FILE   upload the configuration record into a JSON file
  config load FILE   check a JSON file field by field and download it to the unit
  config restore     have the unit restore its default configuration, and print it
  ports              list the serial devices present

Options:
)") + kPortOption +
        R"(  --json         output for machines (info, hex, config show, config restore, ports)
  --verbose, -v  every byte exchanged with the unit, on stderr, in hex
                 ("> " from the PC, "< " from the unit)
  --help, -h     this text
  --version      the tool's version

Exit codes:
  0  done
  2  usage: unknown command or option, missing argument
  3  port: the device can't be opened (absent, busy, permission) or stopped working
  4  the unit did not answer or answered wrongly: a handshake, a packet or a
     record without its answer, a JUMP not answered with ACK, a record that
     reads back different after config load
  5  file: can't be read or written, not a complete Intel HEX file, no program
     words to flash, not JSON, or a refused field (each named on stderr)

What a person reads goes to stdout; errors, progress and --verbose to stderr.
)";
    return text.c_str();
}

}  // namespace korvalith::cli
