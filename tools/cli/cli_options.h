#pragma once

#include <string>
#include <variant>
#include <vector>

#include "tools/cli/limits.h"

namespace korvalith::cli {

// Port 1 / Port 2 as the window maps them, or a device path.
struct PortChoice {
    int number = 1;    // 1 or 2; 0 when a path is given
    std::string path;  // empty unless given
};

// What --help and --version ask for, in place of a command's name.
inline constexpr const char* kHelpCommand = "--help";
inline constexpr const char* kVersionCommand = "--version";

struct Invocation {
    // A command's full name as its row in the command table gives it ("info",
    // "config save"), or kHelpCommand or kVersionCommand.
    std::string command = kHelpCommand;
    std::string file;               // flash, hex, config save, config load
    PortChoice port;                // the first --port, or Port 1
    std::vector<PortChoice> ports;  // every --port given, in order (flash and info take several)
    bool verbose = false;
    bool json = false;
    std::vector<std::string> operands;  // ports assign: PORT DEVICE; ports unassign: PORT
    bool allowDamaged = false;  // flash: a file with damaged records goes to the unit as it stands
    bool probe = false;         // ports: try the handshake on Port 1 and Port 2
    bool quiet = false;         // no progress and no informational lines; errors stay
    std::string logFile;        // --log: a JSON line per unit and attempt
    // The names each --log record carries (flash, station), checked: the
    // station by default the host's name when there is a log; the operator
    // and the lot empty unless given.
    std::string station;
    std::string operatorName;
    std::string lot;
    std::string helpText;                 // Help: the text of the command it was asked for
    std::vector<std::string> logs;        // report: the logs to read, "-" for stdin
    std::string since;                    // report --since: a UTC time, checked
    std::string until;                    // report --until: a UTC time, checked
    std::string htmlFile;                 // report --html: the page, "-" for stdout
    std::string configFile;               // station --config: the record each unit gets
    int quietGapMs = kStationQuietGapMs;  // station --quiet-gap
    bool bell = false;                    // station --bell
    std::string databaseAddress;          // record push --to: checked by the command
    std::string stationRole;              // record init --station-role
    // Where ports looks for devices and their drivers; only tests point them
    // elsewhere.
    std::string devDir = "/dev";
    std::string sysRoot = "/sys";
};

struct UsageError {
    std::string message;
};

// Options may stand anywhere; "--" ends them. --help and --version win over
// everything else on the line.
std::variant<Invocation, UsageError> ParseCommandLine(const std::vector<std::string>& args);

// What --help prints without a command.
std::string UsageText();

}  // namespace korvalith::cli
