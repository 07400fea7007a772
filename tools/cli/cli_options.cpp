/*
 * Turns the words of a command line into an Invocation to run or a UsageError to print.
 * ParseCommandLine builds a Parser, whose constructor declares the options and, from the command
 * table, the subcommands with their operands; CLI11 then fills the Parser's members. Those values
 * are copied into the Invocation step by step, and each Check function refuses what does not suit
 * the command or stores what it has checked. The order matters, because later checks read fields
 * such as the log file, the firmware file and the ports that earlier steps have set. The first
 * error found ends the work.
 */
#include "tools/cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <optional>
#include <tuple>

#include "line/record/limits.h"
#include "line/record/record_names.h"
#include "line/record/utc_time.h"
#include "link/net/network_kinds.h"
#include "tools/cli/commands/command_table.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/output/attempt_log.h"
#include "tools/common/command_line_style.h"

namespace korvalith::cli {
namespace {

// The devices --port takes and where an assignment is kept, as this system
// names them; the network kinds come from their table, one a line.
#ifdef _WIN32
constexpr const char* kDeviceTextHead =
    R"(DEVICE is a COM port (COM3, COM12, \\.\COM12), a device server on the
network ()";
// The head ends with an open bracket and this tail begins by closing it, so the list of network
// kinds fits between them. The bracket does not end the raw string, as no quotation mark follows
// it.
constexpr const char* kDeviceTextTail = R"(), or 1 or 2 for
Port 1 / Port 2. Default: 1. Port 1 opens KORVALITH_PORT1 when it is set,
else what ports assign put in %APPDATA%\korvalith\ports.conf, else what
%PROGRAMDATA%\korvalith\ports.conf says, else COM1; Port 2 likewise
(KORVALITH_PORT2, COM2). A ports.conf holds lines "port1 = DEVICE",
"port2 = DEVICE" and comments beginning with #; one with any other line is
an error, never passed over.
)";
#else
// Head and tail are split here too, since the network kinds between them are known only when the
// Parser builds its footer at run time.
constexpr const char* kDeviceTextHead =
    R"(DEVICE is a path (/dev/ttyUSB0, /dev/serial/by-id/...), a device server
on the network ()";
constexpr const char* kDeviceTextTail = R"(), or 1 or 2 for
Port 1 / Port 2. Default: 1. Port 1 opens KORVALITH_PORT1 when it is set,
else what ports assign put in the user's ports.conf, else what
/etc/korvalith/ports.conf says, else /dev/ttyS0; Port 2 likewise
(KORVALITH_PORT2, /dev/ttyS1). A ports.conf holds lines "port1 = DEVICE",
"port2 = DEVICE" and comments beginning with #; one with any other line is
an error, never passed over.
)";
#endif

// Begins with a line break so that a blank line parts it from the device text, which already ends
// its own last line. The codes are a promise to scripts, so a change of an exit code has to be
// made here as well.
constexpr const char* kExitText = R"(
Exit codes:
  0  done
  2  usage: unknown command or option, missing argument; a database
     address that holds a password
  3  port: the device can't be opened (absent, busy, permission, unreachable
     on the network) or stopped working; a ports.conf that is broken or can't
     be read (file and line named); a device name ports assign can't keep;
     record: the database can't be reached (nothing listens, no route, a
     name that does not resolve, TLS) or did not take the connection in time
  4  the unit did not answer or answered wrongly: a handshake, a packet or a
     record without its answer, a JUMP not answered with ACK, a record that
     reads back different after config load; record: the database refused
     (a log-in, a privilege, no record schema or a newer one) or did not
     answer a statement in time
  5  file: can't be read or written, not a complete Intel HEX file (the line
     and the reason named), a damaged record in a file to flash, no program
     words to flash, not JSON, or a refused field (each named on stderr)
  72   started with stdin, stdout or stderr closed and no /dev/null to put in
       its place: nothing was done
  130, 143  stopped by SIGINT or SIGTERM; one line says what the unit is left with
  141  stopped by a failed write to stdout (its reader has gone, a full disk)

What a person reads goes to stdout; errors, progress and --verbose to stderr.
Nothing on stdout tells of success unless the exit code is 0. Control
characters from names, files, logs and the unit are shown as \xNN (--json
keeps them exact). FILE may be - for stdin (flash, hex, config load) or
stdout (config save, report --html); so may a LOG of report or record push.)";

// False for an empty text, which is why ParsePort tests for that separately. The characters pass
// as unsigned char because std::isdigit is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A choice has either a number, 1 or 2, and an empty path, or number 0 and the path as typed. "2"
// gives {2, ""} and "COM3" gives {0, "COM3"}, while "3" and "01" are refused as numbers that name
// no port. Whether a path exists is not looked at here.
std::variant<PortChoice, UsageError> ParsePort(const std::string& value) {
    if (value == "1" || value == "2") return PortChoice{value == "1" ? 1 : 2, ""};
    if (value.empty() || AllDigits(value)) {
        return UsageError{"--port takes 1, 2 or a device path, not '" + value + "'"};
    }
    return PortChoice{0, value};
}

// Puts one space between the words and none at the ends: PORT and DEVICE become "PORT DEVICE". No
// words give an empty text.
std::string Joined(const std::vector<const char*>& words) {
    std::string text;
    for (const char* w : words) text += (text.empty() ? "" : " ") + std::string(w);
    return text;
}

// The command line as CLI11 reads it, with the values it fills in.
struct Parser {
    // The options added to app write through references to the members below, so a Parser has to
    // stay at one address from its construction until the last value has been read.
    CLI::App app{"Services a Korvalith unit through its serial boot loader.", "korvalith-cli"};
    std::vector<std::string> ports;
    bool verbose = false;
    bool json = false;
    bool quiet = false;
    bool probe = false;
    bool allowDamaged = false;
    std::string logFile;
    std::string station;
    std::string operatorName;
    std::string lot;
    std::string since;
    std::string until;
    std::string htmlFile;
    std::string configFile;
    std::string quietGap;
    bool bell = false;
    std::string to;
    std::string stationRole;
    std::vector<std::string> logs;    // the operands of a command that takes any number
    // Shares its index with operands and with CommandTable(): entry i of each belongs to row i.
    // Selected() returns that index, and ParseCommandLine uses it on all three.
    std::vector<CLI::App*> commands;  // one per row of the command table
    std::vector<std::vector<std::string>> operands;  // one slot per operand of each row

    Parser() {
        tools::ApplyCommandLineStyle(app);
        // Lets an option of app be written after the command, as in "flash a.hex --json".
        // Subcommands take this setting over from app when they are created, so it has to come
        // before the loop that adds them.
        app.fallthrough();
        // Words CLI11 can't place are kept instead of raising an error, so that ParseCommandLine
        // can word the refusal itself and tell an unknown option from an unknown command or a
        // surplus argument.
        app.allow_extras();
        app.footer(kDeviceTextHead + net::NetworkKindsHelp(",\n") + kDeviceTextTail + kExitText);
        // Each --port takes exactly one value, though the target is a vector. Without that limit,
        // "--port COM3 flash" would take the command as a second device. Repeated options add up
        // in the order given, and the first becomes the Invocation's main port.
        app.add_option("-p,--port", ports,
                       "the unit's serial device (DEVICE below); flash\nand info take several, "
                       "one unit each, at once")
            ->type_name("DEVICE")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
        app.add_flag("--json", json, "the result as one JSON document on stdout; errors\ntoo");
        app.add_flag("-q,--quiet", quiet,
                     "no progress and no informational lines;\nerrors and results stay");
        app.add_flag("-v,--verbose", verbose,
                     "every byte exchanged with the unit, on stderr, in\nhex (\"> \" from the PC, "
                     "\"< \" from the unit)");
        app.add_option("--log", logFile,
                       "append a JSON line per unit and attempt to FILE\n(flash, station)")
            ->type_name("FILE");
        app.add_option("--station", station,
                       "flash, station: the station each --log record\nnames (default: this "
                       "machine's name)")
            ->type_name("NAME");
        app.add_option("--operator", operatorName,
                       "flash, station: who runs the units, in each --log\nrecord")
            ->type_name("NAME");
        app.add_option("--lot", lot, "flash, station: the units' lot, in each --log record")
            ->type_name("NAME");
        app.add_flag("--probe", probe,
                     "ports: also try the handshake on Port 1 and\nPort 2 and say whether a boot "
                     "loader answered");
        app.add_flag("--allow-damaged", allowDamaged,
                     "flash a file whose records fail their checksum\nor hold a character that is "
                     "not a hex digit, as\nthe loader reads it (without it, flash refuses\nsuch a "
                     "file with exit code 5)");
        app.add_option("--since", since,
                       "report: the records from TIME on (UTC:\n2026-12-15T06:00:00Z, 2026-12-15 "
                       "06:00,\n2026-12-15, or with an offset, +01:00)")
            ->type_name("TIME");
        app.add_option("--until", until, "report: the records before TIME")->type_name("TIME");
        app.add_option("--html", htmlFile,
                       "report: also write the report as one page to\nFILE, charts and all, that "
                       "needs nothing\nelse to open; - for stdout")
            ->type_name("FILE");
        app.add_option("--config", configFile,
                       "station: after the code, download the record in\nFILE (as config load "
                       "takes it) to each unit\nand read it back")
            ->type_name("FILE");
        // Read as text and not as a number, so that CheckStationOptions can refuse a bad value
        // with the permitted range in the message. The range shown here comes from the same
        // constants as that check.
        app.add_option("--quiet-gap", quietGap,
                       "station: how long a port must be quiet (no\nanswer, or no device) before "
                       "the next unit\ncounts as new, in ms (default " +
                           std::to_string(kStationQuietGapMs) + ", " +
                           std::to_string(kStationMinQuietGapMs) + " to " +
                           std::to_string(kStationMaxQuietGapMs) + ")")
            ->type_name("MS");
        app.add_flag("--bell", bell, "station: ring the terminal's bell at each result");
        app.add_option("--to", to,
                       "record push: the database's address, a libpq\nURL or key=value "
                       "string without a password\n(passwords live in ~/.pgpass)")
            ->type_name("URL");
        app.add_option("--station-role", stationRole,
                       "record init: the station's login role, given\nINSERT and SELECT "
                       "and nothing more")
            ->type_name("NAME");
        app.set_version_flag("-V,--version", "korvalith-cli " KORVALITH_VERSION,
                             "the tool's version");
        const auto& table = CommandTable();
        operands.resize(table.size());
        // The position of each row counts: a subcommand can only be hung under a parent whose App
        // is already in commands, so a parent's row has to stand earlier in the table than its
        // members.
        for (std::size_t i = 0; i < table.size(); ++i) {
            const CommandRow& row = table[i];
            CLI::App* parent = row.parent ? commands[ParentOf(row)] : &app;
            CLI::App* sub = parent->add_subcommand(row.name, row.summary);
            sub->allow_extras();
            // Sized before the options are added, because each one keeps a reference to its string
            // in this vector. Growing the vector afterwards could move the strings and leave those
            // references dangling.
            operands[i].resize(row.operands.size());
            for (std::size_t k = 0; k < row.operands.size(); ++k) {
                const std::string name = row.operands[k];
                if (Variadic(row)) {
                    // The three dots are cut off for CLI11, so "LOG..." is declared as "LOG". Such
                    // commands share the one logs vector, which works because a single command is
                    // selected per run. Their slot in operands stays empty and is dropped later.
                    sub->add_option(name.substr(0, name.size() - 3), logs,
                                    "the logs (flash --log); - for stdin")
                        ->type_name("");
                    continue;
                }
                // A name without dashes makes a positional in CLI11, filled in the order of the
                // row's operands. It isn't marked as required, since a word after "--" may still
                // fill it once CLI11 is done.
                sub->add_option(name, operands[i][k],
                                name == "FILE" ? "the file; - for stdin or stdout" : "")
                    ->type_name("");
            }
            commands.push_back(sub);
        }
    }

    // A command whose one operand ("LOG...") takes any number of words.
    static bool Variadic(const CommandRow& row) {
        return row.operands.size() == 1 && std::string(row.operands[0]).ends_with("...");
    }

    // The table puts a parent before the commands that belong to it.
    static std::size_t ParentOf(const CommandRow& row) {
        // Compares the names as text and looks at top-level rows only, so a member that bears the
        // same name as a group is not taken for the parent.
        const auto& table = CommandTable();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (!table[i].parent && std::string(table[i].name) == row.parent) return i;
        }
        return 0;
    }

    // The innermost command given, or nullopt.
    std::optional<std::size_t> Selected() const {
        // Goes from the back because CLI11 marks a group as parsed along with its member. For
        // "record push" both are marked, and push, standing later in the table, is met first. The
        // decrement inside the condition keeps the unsigned index from running below zero.
        for (std::size_t i = commands.size(); i-- > 0;) {
            if (commands[i]->parsed()) return i;
        }
        return std::nullopt;
    }
};

// "a, b or c"
std::string Listed(const std::vector<std::string>& words, const char* lastJoint) {
    // The last joint brings its own spaces: with " and ", two words give "a and b". A single word
    // stands alone, and no words give an empty text.
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? lastJoint : ", ";
        text += words[i];
    }
    return text;
}

// The full names of the rows that `holds`, in the table's order.
template <typename Holds>
std::vector<std::string> NamesOf(Holds holds) {
    // Names are taken through FullName, so a member of a group appears with its group, as in
    // "record push", and can be typed as shown.
    std::vector<std::string> names;
    for (const CommandRow& row : CommandTable()) {
        if (holds(row)) names.push_back(FullName(row));
    }
    return names;
}

// The same in alphabetical order, as a refusal lists them.
template <typename Holds>
std::vector<std::string> SortedNamesOf(Holds holds) {
    std::vector<std::string> names = NamesOf(holds);
    std::sort(names.begin(), names.end());
    return names;
}

// An option that rows list as their own, given to a command that does not
// list it: "--probe is offered by ports alone". The options are looked at in
// the order the help lists them.
std::optional<UsageError> CheckOwnOptions(const Parser& parser, const CommandRow& selected) {
    for (const CLI::Option* given : parser.app.get_options()) {
        // Options that were not given are passed over, so only what stands on the command line can
        // be refused.
        if (given->count() == 0) continue;
        // CLI11 gives the long name where there is one, "--quiet" for "-q,--quiet", so the table's
        // rows have to list the long form with its dashes to be matched.
        const std::string option = given->get_name();
        const auto offers = [&option](const CommandRow& row) {
            return std::find(row.options.begin(), row.options.end(), option) != row.options.end();
        };
        const std::vector<std::string> owners = SortedNamesOf(offers);
        // An option that no row lists has no owners and counts as common to all commands. Adding
        // an option to one row therefore takes it away from every command that doesn't list it.
        if (!owners.empty() && !offers(selected)) {
            return UsageError{option + " is offered by " + Listed(owners, " and ") + " alone"};
        }
    }
    return std::nullopt;
}

// CLI11 takes an empty "--port=" as "--port" and the next word as its value.
std::optional<UsageError> EmptyInlineValue(const std::vector<std::string>& args) {
    // Works on the words as typed, because after parsing the mistake can no longer be seen: in
    // "--port= flash" the command would have become the device. Words after "--" are operands and
    // may end in an equals sign.
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--port=") return UsageError{"--port takes 1, 2 or a device path, not ''"};
        if (arg.starts_with("--") && arg.ends_with("=")) {
            return UsageError{arg.substr(0, arg.size() - 1) + " needs a value"};
        }
    }
    return std::nullopt;
}

// The values of report's own options; report reads logs and appends to none.
std::optional<UsageError> CheckReportOptions(const Parser& parser, const std::string& command,
                                             Invocation& invocation) {
    // Has no effect on other commands; CheckOwnOptions has by then dealt with options that don't
    // belong to them. The log file must already be in the Invocation, as it is tested below.
    if (command != "report") return std::nullopt;
    const std::pair<const char*, const std::string*> options[] = {
        {"--since", &parser.since}, {"--until", &parser.until}, {"--html", &parser.htmlFile}};
    for (const auto& [option, value] : options) {
        // The count tells an option given with an empty value from one not given at all; the
        // string alone is empty in both cases.
        if (parser.app.count(option) > 0 && value->empty()) {
            return UsageError{std::string(option) + " needs a value"};
        }
    }
    if (!invocation.logFile.empty()) {
        return UsageError{"report reads the logs given to it and appends to none; drop --log"};
    }
    std::optional<line::UtcMillis> since, until;
    for (const auto& [option, value] :
         {std::pair{"--since", &parser.since}, std::pair{"--until", &parser.until}}) {
        if (value->empty()) continue;
        const auto when = line::ParseUtcTime(*value);
        if (!when) {
            return UsageError{std::string(option) + " takes a UTC time such as " +
                              "2026-12-15T06:00:00Z or 2026-12-15, not '" + *value + "'"};
        }
        (std::string(option) == "--since" ? since : until) = when;
    }
    // Equal times are refused too: records count from --since on and before --until, so nothing
    // could lie between them. With only one of the two given there is nothing to compare.
    if (since && until && *since >= *until) {
        return UsageError{"--since must come before --until"};
    }
    // The times are parsed here only to be checked; the Invocation carries them on as the text the
    // user typed.
    invocation.since = parser.since;
    invocation.until = parser.until;
    invocation.htmlFile = parser.htmlFile;
    return std::nullopt;
}

// The values of station's own options; a station serves the ports it is given.
std::optional<UsageError> CheckStationOptions(const Parser& parser, const std::string& command,
                                              Invocation& invocation) {
    if (command != "station") return std::nullopt;
    if (parser.app.count("--config") > 0 && parser.configFile.empty()) {
        return UsageError{"--config needs a file"};
    }
    if (parser.app.count("--quiet-gap") > 0) {
        int ms = 0;
        const std::string& text = parser.quietGap;
        // The whole text has to be a number. "500ms" stops at the m, short of the end; "+500" and
        // " 500" don't start with a digit and fail; a number too large for an int sets an error
        // code. Without the option, quietGapMs keeps the value it came with.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
            ms < kStationMinQuietGapMs || ms > kStationMaxQuietGapMs) {
            return UsageError{"--quiet-gap takes milliseconds from " +
                              std::to_string(kStationMinQuietGapMs) + " to " +
                              std::to_string(kStationMaxQuietGapMs) + ", not '" + text + "'"};
        }
        invocation.quietGapMs = ms;
    }
    // Standard input can be read only once, so it can't supply both files. This needs
    // invocation.file, so the caller has to store the operand before it calls this function.
    if (IsStandardStream(parser.configFile) && IsStandardStream(invocation.file)) {
        return UsageError{"the firmware and --config can't both come from stdin"};
    }
    invocation.configFile = parser.configFile;
    invocation.bell = parser.bell;
    return std::nullopt;
}

// The values of record's own options; push without --to is refused when it runs.
std::optional<UsageError> CheckRecordOptions(const Parser& parser, const std::string& command,
                                             Invocation& invocation) {
    // Compares full names, group and member, as FullName gives them. Both commands share these
    // checks, and the message about --log names the one that was given.
    if (command != "record init" && command != "record push") return std::nullopt;
    if (parser.app.count("--station-role") > 0 && parser.stationRole.empty()) {
        return UsageError{"--station-role needs a name"};
    }
    if (parser.app.count("--to") > 0 && parser.to.empty()) {
        return UsageError{"--to needs the database's address"};
    }
    if (!invocation.logFile.empty()) {
        return UsageError{command + " appends to no log; drop --log"};
    }
    invocation.databaseAddress = parser.to;
    invocation.stationRole = parser.stationRole;
    return std::nullopt;
}

// The names a record carries, for a command that offers them: each checked
// as the record's reader checks it, the station by default this machine's.
std::optional<UsageError> CheckRecordNames(const Parser& parser, const CommandRow& row,
                                           Invocation& invocation) {
    // The --station entry in a row's options decides for all three names: a row without it gets
    // none of them checked or stored.
    if (std::find(row.options.begin(), row.options.end(), std::string("--station")) ==
        row.options.end()) {
        return std::nullopt;
    }
    // Each entry ties an option to the text CLI11 read and to the field that receives it, so a
    // further name needs one more line here besides its option and its fields.
    const std::tuple<const char*, const std::string*, std::string*> names[] = {
        {"--station", &parser.station, &invocation.station},
        {"--operator", &parser.operatorName, &invocation.operatorName},
        {"--lot", &parser.lot, &invocation.lot}};
    for (const auto& [option, value, field] : names) {
        if (parser.app.count(option) == 0) continue;
        if (value->empty()) return UsageError{std::string(option) + " needs a name"};
        if (const std::string problem = line::NameProblem(*value); !problem.empty()) {
            return UsageError{std::string(option) + " '" + *value + "' " + problem};
        }
        *field = *value;
    }
    // The machine's name is needed only when records are written, so without --log the station
    // stays empty and an unsuitable host name stops nobody. With --log it has to pass the same
    // test as a typed name, or the run is refused before it starts.
    if (invocation.station.empty() && !invocation.logFile.empty()) {
        const std::string host = HostName();
        if (const std::string problem = line::NameProblem(host); !problem.empty()) {
            return UsageError{"this machine's name '" + host + "' can't name the station (it " +
                              problem + "); give --station NAME"};
        }
        invocation.station = host;
    }
    return std::nullopt;
}

}  // namespace

// Help and version come back as Invocations with commands of their own, so the caller handles them
// like any other. Everything else goes through fixed stages: options, ports, command, operands,
// then the checks that depend on the command.
std::variant<Invocation, UsageError> ParseCommandLine(const std::vector<std::string>& args) {
    // After "--" nothing is an option: those words are taken here, not by CLI11,
    // which would still look for its options among them.
    const auto end = std::find(args.begin(), args.end(), "--");
    // Empty when there is no "--". For "flash -- -a.hex" it holds "-a.hex", which can so be given
    // as a file although it looks like an option.
    const std::vector<std::string> afterOptions(end == args.end() ? end : end + 1, args.end());
    auto parser = std::make_unique<Parser>();
    // CLI11 takes its words from the back of the vector, so they are handed over in reverse:
    // "flash a.hex" goes in as "a.hex", "flash". The words from "--" on are left out.
    std::vector<std::string> reversed(std::make_reverse_iterator(end), args.rend());
    try {
        parser->app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        Invocation help;
        help.command = kHelpCommand;
        help.helpText = parser->app.help();  // the help of the command given, if any
        return help;
    } catch (const CLI::CallForVersion&) {
        Invocation version;
        version.command = kVersionCommand;
        return version;
    } catch (const CLI::ParseError& e) {
        // Asked before CLI11's own error is described, since an empty "--port=" at the end of the
        // line also fails to parse and deserves the message that names the empty value.
        if (const auto empty = EmptyInlineValue(args)) return *empty;
        const std::string text = tools::DescribeParseError(e);
        // Depends on the exact wording that DescribeParseError gives; if that text changes, this
        // more specific message no longer appears.
        if (text == "--port needs a value") return UsageError{"--port needs a device"};
        return UsageError{text};
    }
    if (const auto empty = EmptyInlineValue(args)) return *empty;

    std::vector<std::string> extras;
    // The argument makes CLI11 include the words left over in subcommands as well as in app. A
    // lone "-" is longer than nothing but no option, so it passes as an extra word.
    for (const std::string& word : parser->app.remaining(true)) {
        if (word.size() > 1 && word[0] == '-') return UsageError{"unknown option '" + word + "'"};
        extras.push_back(word);
    }

    Invocation invocation;
    invocation.verbose = parser->verbose;
    invocation.json = parser->json;
    invocation.quiet = parser->quiet;
    invocation.logFile = parser->logFile;
    invocation.probe = parser->probe;
    invocation.allowDamaged = parser->allowDamaged;
    for (const std::string& value : parser->ports) {
        auto port = ParsePort(value);
        if (auto* error = std::get_if<UsageError>(&port)) return *error;
        const PortChoice& choice = std::get<PortChoice>(port);
        for (const PortChoice& earlier : invocation.ports) {
            // Compares the choices as typed, before any port setting is looked up. "1" twice is
            // refused here, but "1" together with the device path that Port 1 stands for is not
            // noticed at this point.
            if (earlier.number == choice.number && earlier.path == choice.path) {
                return UsageError{"--port " + value + " is given twice"};
            }
        }
        invocation.ports.push_back(choice);
    }
    // Commands that serve one unit read port, those that serve several read ports. Without --port
    // the list stays empty and port keeps its initial value.
    if (!invocation.ports.empty()) invocation.port = invocation.ports.front();

    const auto selected = parser->Selected();
    if (!selected) {
        if (extras.empty()) return UsageError{"no command given"};
        return UsageError{"unknown command '" + extras.front() + "'"};
    }
    const CommandRow& row = CommandTable()[*selected];
    const std::string name = FullName(row);
    // A row without a run function is a group such as record. A leftover word is then most likely
    // a mistyped member, so it is named; with none, the members are listed.
    if (!row.run) {
        // A word that only groups commands, given without one of them.
        if (!extras.empty()) {
            return UsageError{"unknown " + name + " command '" + extras.front() + "'"};
        }
        const auto members = NamesOf(
            [&](const CommandRow& r) { return r.parent && std::string(r.parent) == row.name; });
        std::vector<std::string> words;
        // Cuts the group's name and the space after it: for "record push" that is 6 + 1
        // characters, which leaves "push".
        for (const std::string& member : members) words.push_back(member.substr(name.size() + 1));
        return UsageError{name + " needs " + Listed(words, " or ")};
    }
    CLI::App* sub = parser->commands[*selected];
    std::vector<std::string>& values = parser->operands[*selected];
    if (Parser::Variadic(row)) {
        invocation.logs = parser->logs;
        invocation.logs.insert(invocation.logs.end(), afterOptions.begin(), afterOptions.end());
        if (invocation.logs.empty()) return UsageError{name + " needs a LOG"};
        // Drops the unused slot, so the operand steps below find nothing to fill. They would
        // otherwise ask CLI11 for an option called "LOG...", which was declared without its dots,
        // and that lookup throws.
        values.clear();
    }
    // A slot is open when CLI11 filled nothing into it (a given "" counts as given).
    auto given = [&](std::size_t k) { return sub->count(row.operands[k]) > 0; };
    // Marks the first slot still open. With the operands PORT and DEVICE and the words "1 -- X",
    // CLI11 has filled PORT, next becomes 1, and X goes to DEVICE.
    std::size_t next = 0;
    while (next < values.size() && given(next)) ++next;
    for (const std::string& word : afterOptions) {
        if (Parser::Variadic(row)) break;
        if (next < values.size()) {
            values[next++] = word;
            while (next < values.size() && given(next)) ++next;
        } else {
            // With every slot filled, a further word after "--" joins CLI11's leftovers, and both
            // are refused by the same message below.
            extras.push_back(word);
        }
    }
    // Slots fill from the front, so an open one here means that too few words were given. The
    // message names all the operands, as in "needs PORT DEVICE", or reads "needs a FILE" when that
    // is the only one.
    if (next < values.size()) {
        return UsageError{name + " needs " +
                          (row.operands.size() == 1 && std::string(row.operands[0]) == "FILE"
                               ? std::string("a FILE")
                               : Joined(row.operands))};
    }
    if (!extras.empty())
        return UsageError{"unexpected argument '" + extras.front() + "' after " + name};
    // tune takes a device too: an adapter need not be Port 1 or 2 to be set.
    if (!values.empty() && row.operands[0] == std::string("PORT") &&
        !(row.traits & kPortMayBeDevice) && values[0] != "1" && values[0] != "2") {
        return UsageError{name + " takes the port 1 or 2, not '" + values[0] + "'"};
    }
    // Ports were gathered before the command was known, so this is the first place where their
    // number can be judged. The commands named in the message come from the table's traits and
    // follow it when it changes.
    if (invocation.ports.size() > 1 && !(row.traits & kSeveralUnits)) {
        return UsageError{
            "--port is given more than once; only " +
            Listed(SortedNamesOf([](const CommandRow& r) { return r.traits & kSeveralUnits; }),
                   " and ") +
            " take several units"};
    }
    // Comes before the checks of single commands, so an option of another command is refused by
    // naming its owners, and never dropped in silence.
    if (const auto error = CheckOwnOptions(*parser, row)) return *error;
    if (const auto error = CheckReportOptions(*parser, name, invocation)) return *error;
    invocation.command = name;
    if (!row.operands.empty() && row.operands[0] == std::string("FILE")) {
        // The slot is sure to exist and to have been given, as an open one has already led to an
        // error. It may still hold an empty text, because a given "" counts as given.
        invocation.file = values[0];
    } else {
        invocation.operands = values;
    }
    // Has to follow the assignment of the file above, which it compares with --config. The name
    // check after it likewise relies on the log file stored earlier.
    if (const auto error = CheckStationOptions(*parser, name, invocation)) return *error;
    if (const auto error = CheckRecordNames(*parser, row, invocation)) return *error;
    if (const auto error = CheckRecordOptions(*parser, name, invocation)) return *error;
    return invocation;
}

std::string UsageText() {
    // A new Parser that has read no command line has no command selected, so this gives the help
    // of the whole tool, unlike the help request above, which may give that of one command.
    Parser parser;
    return parser.app.help();
}

}  // namespace korvalith::cli
