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
    std::vector<std::string> operands = {};  // names of the operands after the words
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
        {{"ports", "assign"}, Command::PortsAssign, false, true, {"PORT", "DEVICE"}},
        {{"ports", "unassign"}, Command::PortsUnassign, false, true, {"PORT"}},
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
        } else if (arg == "--probe") {
            invocation.probe = true;
        } else if (arg == "--allow-damaged") {
            invocation.allowDamaged = true;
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

    if (help || version) {
        Invocation plain;
        plain.command = help ? Command::Help : Command::Version;
        plain.port = invocation.port;
        return plain;
    }
    if (!badOption.empty()) return UsageError{"unknown option '" + badOption + "'"};
    if (words.empty()) return UsageError{"no command given"};

    for (const CommandForm& form : CommandForms()) {
        const std::size_t n = form.words.size();
        if (words.size() < n || !std::equal(form.words.begin(), form.words.end(), words.begin())) {
            continue;
        }
        const std::string name = Joined(form.words);
        const std::size_t expected = n + (form.takesFile ? 1 : 0) + form.operands.size();
        if (words.size() < expected) {
            return UsageError{name + " needs " +
                              (form.takesFile ? "a FILE" : Joined(form.operands))};
        }
        if (words.size() > expected) {
            return UsageError{"unexpected argument '" + words[expected] + "' after " + name};
        }
        if (invocation.json && !form.allowsJson) {
            return UsageError{"--json is not offered by " + name};
        }
        invocation.command = form.command;
        if (form.takesFile) invocation.file = words[n];
        invocation.operands.assign(words.begin() + static_cast<std::ptrdiff_t>(n), words.end());
        if (!form.operands.empty() && invocation.operands[0] != "1" &&
            invocation.operands[0] != "2") {
            return UsageError{name + " takes the port 1 or 2, not '" + invocation.operands[0] +
                              "'"};
        }
        if (invocation.probe && form.command != Command::Ports) {
            return UsageError{"--probe is offered by ports alone"};
        }
        if (invocation.allowDamaged && form.command != Command::Flash) {
            return UsageError{"--allow-damaged is offered by flash alone"};
        }
        return invocation;
    }
    if (words[0] == "config") {
        return UsageError{words.size() == 1 ? "config needs show, save, load or restore"
                                            : "unknown config command '" + words[1] + "'"};
    }
    return UsageError{"unknown command '" + words[0] + "'"};
}

// The devices --port takes and where an assignment is kept, as this system
// names them.
#ifdef _WIN32
constexpr const char* kAssignText =
    R"(  ports assign PORT DEVICE
                     Port 1 or 2 opens DEVICE from now on, also in the window:
                     kept in %APPDATA%\korvalith\ports.conf. DEVICE is a COM
                     port, or a network URL (tcp://, rfc2217://)
)";
constexpr const char* kPortOption =
    R"(  --port DEVICE  a COM port (COM3, COM12, \\.\COM12), a network URL
                 (tcp://HOST:PORT, rfc2217://HOST:PORT), or 1 or 2 for Port 1 /
                 Port 2. Default: 1. Port 1 opens KORVALITH_PORT1 when it is
                 set, else what ports assign put in the user's ports.conf, else
                 what %PROGRAMDATA%\korvalith\ports.conf says, else COM1;
                 Port 2 likewise (KORVALITH_PORT2, COM2). A ports.conf holds
                 lines "port1 = DEVICE", "port2 = DEVICE" and comments
                 beginning with #
)";
#else
constexpr const char* kAssignText =
    R"(  ports assign PORT DEVICE
                     Port 1 or 2 opens DEVICE from now on, also in the window:
                     kept in ~/.config/korvalith/ports.conf (under
                     $XDG_CONFIG_HOME when set), by its /dev/serial/by-id name
                     where it has one. DEVICE must be a character device, or
                     a network URL (tcp://, rfc2217://)
)";
constexpr const char* kPortOption =
    R"(  --port DEVICE  a device path (/dev/ttyUSB0, /dev/serial/by-id/...), or 1 or 2
                 for Port 1 / Port 2. Default: 1. Port 1 opens KORVALITH_PORT1
                 when it is set, else what ports assign put in the user's
                 ports.conf, else what /etc/korvalith/ports.conf says, else
                 /dev/ttyS0; Port 2 likewise (KORVALITH_PORT2, /dev/ttyS1).
                 A ports.conf holds lines "port1 = DEVICE", "port2 = DEVICE"
                 and comments beginning with #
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
  ports              the serial devices present (by-id names, USB adapters'
                     makers and serial numbers), then Port 1 and Port 2: the
                     device each opens, where that came from, and whether
                     this user can open it now, and if not why
)") + kAssignText +
        R"(  ports unassign PORT
                     removes the assignment from that file

Options:
)" + kPortOption +
        R"(  --json         output for machines (info, hex, config show, config restore,
                 ports)
  --probe        ports: also try the handshake on Port 1 and Port 2 and say
                 whether a boot loader answered
  --allow-damaged
                 flash a file whose records fail their checksum or hold a
                 character that is not a hex digit, as the loader reads it
                 (without it, flash refuses such a file with exit code 5)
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
  5  file: can't be read or written, not a complete Intel HEX file (the line
     and the reason named), a damaged record in a file to flash, no program
     words to flash, not JSON, or a refused field (each named on stderr)

What a person reads goes to stdout; errors, progress and --verbose to stderr.
)";
    return text.c_str();
}

}  // namespace korvalith::cli
