#include "tools/cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "tools/common/command_line_style.h"

namespace korvalith::cli {
namespace {

constexpr const char* kFooter =
    R"(DEVICE is a path (/dev/ttyUSB0, /dev/serial/by-id/...), or 1 or 2 for
Port 1 / Port 2: the devices named by KORVALITH_PORT1 / KORVALITH_PORT2
(default /dev/ttyS0, /dev/ttyS1). Default: 1.

Exit codes:
  0  done
  2  usage: unknown command or option, missing argument
  3  port: the device can't be opened (absent, busy, permission) or stopped working
  4  the unit did not answer or answered wrongly: a handshake, a packet or a
     record without its answer, a JUMP not answered with ACK, a record that
     reads back different after config load
  5  file: can't be read or written, not a complete Intel HEX file, no program
     words to flash, not JSON, or a refused field (each named on stderr)
  130, 143  stopped by SIGINT or SIGTERM; one line says what the unit is left with

What a person reads goes to stdout; errors, progress and --verbose to stderr.
Nothing on stdout tells of success unless the exit code is 0. FILE may be -
for stdin (flash, hex, config load) or stdout (config save).)";

struct CommandForm {
    const char* parent;  // nullptr, or "config"
    const char* name;
    const char* description;
    Command command;
    bool takesFile;
};

constexpr CommandForm kForms[] = {
    {nullptr, "info", "connect and print the boot loader and\napplication versions", Command::Info,
     false},
    {nullptr, "flash", "FILE: load an Intel HEX file and download it\ninto the unit",
     Command::Flash, true},
    {nullptr, "hex", "FILE: show what a flash of FILE would send;\nneeds no port", Command::Hex,
     true},
    {"config", "show", "upload the configuration record and print it\nfield by field",
     Command::ConfigShow, false},
    {"config", "save", "FILE: upload the configuration record into a\nJSON file",
     Command::ConfigSave, true},
    {"config", "load", "FILE: check a JSON file field by field and\ndownload it to the unit",
     Command::ConfigLoad, true},
    {"config", "restore", "have the unit restore its default\nconfiguration, and print it",
     Command::ConfigRestore, false},
    {nullptr, "ports", "list the serial devices present", Command::Ports, false},
};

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

// The command line as CLI11 reads it, with the values it fills in.
struct Parser {
    CLI::App app{"Services a Korvalith unit through its serial boot loader.", "korvalith-cli"};
    std::vector<std::string> ports;
    bool verbose = false;
    bool json = false;
    bool quiet = false;
    std::string logFile;
    CLI::App* config = nullptr;
    std::vector<std::pair<CLI::App*, const CommandForm*>> commands;
    std::vector<std::string> files = std::vector<std::string>(std::size(kForms));

    Parser() {
        tools::ApplyCommandLineStyle(app);
        app.fallthrough();
        app.allow_extras();
        app.footer(kFooter);
        app.add_option("-p,--port", ports, "the unit's serial device (DEVICE below)")
            ->type_name("DEVICE")
            ->expected(1)
            ->allow_extra_args(false);
        app.add_flag("--json", json, "the result as one JSON document on stdout; errors\ntoo");
        app.add_flag("-q,--quiet", quiet,
                     "no progress and no informational lines;\nerrors and results stay");
        app.add_flag("-v,--verbose", verbose,
                     "every byte exchanged with the unit, on stderr, in\nhex (\"> \" from the PC, "
                     "\"< \" from the unit)");
        app.add_option("--log", logFile, "append a JSON line per unit and attempt to FILE\n(flash)")
            ->type_name("FILE");
        app.set_version_flag("-V,--version", "korvalith-cli " KORVALITH_VERSION,
                             "the tool's version");
        config = app.add_subcommand(
            "config", "the configuration record: show, save FILE,\nload FILE or restore");
        config->allow_extras();
        for (std::size_t i = 0; i < std::size(kForms); ++i) {
            const CommandForm& form = kForms[i];
            CLI::App* parent = form.parent ? config : &app;
            CLI::App* sub = parent->add_subcommand(form.name, form.description);
            sub->allow_extras();
            if (form.takesFile) {
                sub->add_option("FILE", files[i], "the file; - for stdin or stdout")->type_name("");
            }
            commands.emplace_back(sub, &form);
        }
    }

    // The selected command, its form and its slot in files.
    std::pair<CLI::App*, std::size_t> Selected() const {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].first->parsed()) return {commands[i].first, i};
        }
        return {nullptr, 0};
    }
};

std::string CommandName(const CommandForm& form) {
    return form.parent ? std::string(form.parent) + " " + form.name : form.name;
}

// CLI11 takes an empty "--port=" as "--port" and the next word as its value.
std::optional<UsageError> EmptyInlineValue(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--port=") return UsageError{"--port takes 1, 2 or a device path, not ''"};
        if (arg.starts_with("--") && arg.ends_with("=")) {
            return UsageError{arg.substr(0, arg.size() - 1) + " needs a value"};
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<Invocation, UsageError> ParseCommandLine(const std::vector<std::string>& args) {
    // After "--" nothing is an option: those words are taken here, not by CLI11,
    // which would still look for its options among them.
    const auto end = std::find(args.begin(), args.end(), "--");
    const std::vector<std::string> afterOptions(end == args.end() ? end : end + 1, args.end());
    auto parser = std::make_unique<Parser>();
    std::vector<std::string> reversed(std::make_reverse_iterator(end), args.rend());
    try {
        parser->app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        Invocation help;
        help.command = Command::Help;
        help.helpText = parser->app.help();
        return help;
    } catch (const CLI::CallForVersion&) {
        Invocation version;
        version.command = Command::Version;
        return version;
    } catch (const CLI::ParseError& e) {
        if (const auto empty = EmptyInlineValue(args)) return *empty;
        const std::string text = tools::DescribeParseError(e);
        if (text == "--port needs a value") return UsageError{"--port needs a device"};
        return UsageError{text};
    }
    if (const auto empty = EmptyInlineValue(args)) return *empty;

    std::vector<std::string> extras;
    for (const std::string& word : parser->app.remaining(true)) {
        if (word.size() > 1 && word[0] == '-') return UsageError{"unknown option '" + word + "'"};
        extras.push_back(word);
    }

    Invocation invocation;
    invocation.verbose = parser->verbose;
    invocation.json = parser->json;
    invocation.quiet = parser->quiet;
    invocation.logFile = parser->logFile;
    if (parser->ports.size() > 1) return UsageError{"--port is given more than once"};
    if (!parser->ports.empty()) {
        auto port = ParsePort(parser->ports.front());
        if (auto* error = std::get_if<UsageError>(&port)) return *error;
        invocation.port = std::get<PortChoice>(port);
    }

    const auto [sub, index] = parser->Selected();
    if (!sub) {
        if (parser->config->parsed()) {
            return UsageError{extras.empty() ? "config needs show, save, load or restore"
                                             : "unknown config command '" + extras.front() + "'"};
        }
        if (extras.empty()) return UsageError{"no command given"};
        return UsageError{"unknown command '" + extras.front() + "'"};
    }
    const CommandForm& form = kForms[index];
    const std::string name = CommandName(form);
    std::string& file = parser->files[index];
    for (const std::string& word : afterOptions) {
        if (form.takesFile && sub->count("FILE") == 0 && file.empty()) {
            file = word;
        } else {
            extras.push_back(word);
        }
    }
    if (form.takesFile && file.empty() && sub->count("FILE") == 0) {
        return UsageError{name + " needs a FILE"};
    }
    if (!extras.empty())
        return UsageError{"unexpected argument '" + extras.front() + "' after " + name};
    invocation.command = form.command;
    invocation.file = file;
    return invocation;
}

std::string UsageText() {
    Parser parser;
    return parser.app.help();
}

}  // namespace korvalith::cli
