/*
 * Keeps the program's commands in one constant table and finds a row by the command's full name. A
 * row joins the words typed, the help text, the operands and options, and the function that runs
 * the command. FindCommand walks the table and compares the name that FullName builds for each
 * row, so a subcommand is found only together with its parent's word. The texts on serial ports
 * are chosen at compile time, because Windows and other systems name and tune ports differently.
 */
#include "tools/cli/commands/command_table.h"

#include "tools/cli/commands/commands.h"

namespace korvalith::cli {
namespace {

// The summaries that tell where an assignment is kept, as this system names it.
#ifdef _WIN32
constexpr const char* kPortsText =
    "the COM ports Windows knows (a USB adapter's\nchip and latency timer, what the timer "
    "costs\nand how to lower it), then Port 1 and Port 2:\nthe device each opens, where that "
    "came from,\nand whether it opens now, and if not why;\nassign PORT DEVICE or unassign PORT "
    "keep Port\n1 or 2's device in\n%APPDATA%\\korvalith\\ports.conf; tune PORT\n"
    "lowers an adapter's latency timer";
// Each of these names is defined in both branches, since the table uses it whatever the system. A
// text added to one branch needs its twin in the other, or the build breaks on one system.
constexpr const char* kTuneText =
    "PORT: set the latency timer of the FTDI\nadapter behind PORT (1, 2 or a COM port) to 2\n"
    "ms, run as administrator; it takes effect when\nthe adapter is plugged in again";
constexpr const char* kAssignText =
    "PORT DEVICE: Port 1 or 2 opens DEVICE from now\non, also in the window; DEVICE is a COM "
    "port\nor a network URL";
#else
// Adjacent literals are joined with nothing between them, so each seam needs its own space or \n.
// The line breaks are set by hand, and a changed text has to be wrapped anew.
constexpr const char* kPortsText =
    "the serial devices present (by-id names, USB\nadapters' makers, serial numbers, driver "
    "and\nlatency timer, what the timer costs and how\nto lower it), then Port 1 and Port 2: "
    "the\ndevice each opens, where that came from,\nwhether this user can open it now, and if "
    "not\nwhy, and whether the driver took the request\nfor low latency; assign PORT DEVICE or\n"
    "unassign PORT keep Port 1 or 2's device in\n~/.config/korvalith/ports.conf; tune PORT "
    "lowers\nan adapter's latency timer";
constexpr const char* kTuneText =
    "PORT: set the latency timer of the USB adapter\nbehind PORT (1, 2 or a device) to 2 ms, as "
    "root;\nit holds until the adapter is plugged in again";
constexpr const char* kAssignText =
    "PORT DEVICE: Port 1 or 2 opens DEVICE from now\non, also in the window, by its\n"
    "/dev/serial/by-id name where it has one;\nDEVICE is a character device or a network URL";
#endif

}  // namespace

// Built on the first call and constant from then on, so pointers to its rows stay valid until the
// program ends. "config" and "record" have nullptr as their function because only their
// subcommands run, while "ports" runs by itself and has subcommands too. The two record functions
// are defined both in command_record.cpp and in command_record_none.cpp, so these rows stand in a
// build without libpq as well; a build links one of the two.
const std::vector<CommandRow>& CommandTable() {
    // clang-format off
    static const std::vector<CommandRow> table = {
        {nullptr, "config", "the configuration record: show, save FILE,\nload FILE or restore",
         {}, {}, kOneUnit, nullptr},
        {nullptr, "info", "connect and print the boot loader and\napplication versions",
         {}, {}, kSeveralUnits, RunInfo},
        {nullptr, "flash", "FILE: load an Intel HEX file and download it\ninto the unit",
         {"FILE"}, {"--allow-damaged", "--station", "--operator", "--lot"}, kSeveralUnits,
         RunFlash},
        {nullptr, "station",
         "FILE: a production station: every unit put on\na fixture (a --port each) is flashed "
         "hands-free,\nonce, until SIGINT or SIGTERM; a board on a\nterminal, else a line "
         "(or --json) per event",
         {"FILE"},
         {"--allow-damaged", "--config", "--quiet-gap", "--bell", "--station", "--operator",
          "--lot"},
         kSeveralUnits, RunStation},
        {nullptr, "hex", "FILE: show what a flash of FILE would send;\nneeds no port",
         {"FILE"}, {}, kOneUnit, RunHex},
        {"config", "show", "upload the configuration record and print it\nfield by field",
         {}, {}, kOneUnit, RunConfigShow},
        {"config", "save", "FILE: upload the configuration record into a\nJSON file",
         {"FILE"}, {}, kOneUnit, RunConfigSave},
        {"config", "load", "FILE: check a JSON file field by field and\ndownload it to the unit",
         {"FILE"}, {}, kOneUnit, RunConfigLoad},
        {"config", "restore", "have the unit restore its default\nconfiguration, and print it",
         {}, {}, kOneUnit, RunConfigRestore},
        {nullptr, "ports", kPortsText,
         {}, {"--probe"}, kOneUnit, RunPorts},
        {"ports", "assign", kAssignText,
         {"PORT", "DEVICE"}, {}, kOneUnit, RunPortsAssign},
        {"ports", "unassign", "PORT: removes Port 1 or 2's assignment",
         {"PORT"}, {}, kOneUnit, RunPortsUnassign},
        {"ports", "tune", kTuneText,
         {"PORT"}, {}, kPortMayBeDevice, RunPortsTune},
        {nullptr, "report",
         "LOG...: sum up --log files: results, failures\nby host and port, firmware, download "
         "time\nagainst the line limit, attempts per hour;\nneeds no port",
         {"LOG..."}, {"--since", "--until", "--html"}, kOneUnit, RunReport},
        {nullptr, "record",
         "the line's record in its PostgreSQL database:\ninit URL or push LOG... --to URL",
         {}, {}, kOneUnit, nullptr},
        {"record", "init",
         "URL: create the record's tables in the database\nat URL, once; --station-role NAME "
         "also lets\nthat role add attempts and read them",
         {"URL"}, {"--station-role"}, kOneUnit, RunRecordInit},
        {"record", "push",
         "LOG...: send the records of --log files to the\ndatabase at --to URL; one sent "
         "again is\nstored once; needs no port",
         {"LOG..."}, {"--to"}, kOneUnit, RunRecordPush},
    };
    // clang-format on
    return table;
}

// A row with parent "config" and name "show" gives "config show"; one without a parent gives its
// name alone. The std::string around the parent is needed, as two char pointers can't be added.
std::string FullName(const CommandRow& row) {
    return row.parent ? std::string(row.parent) + " " + row.name : row.name;
}

// The match is exact, with one space between the words: "ports tune" is found, "tune" alone is
// not. A row found for "config" or "record" has no function, so a caller must check for that
// before calling it.
const CommandRow* FindCommand(const std::string& fullName) {
    for (const CommandRow& row : CommandTable()) {
        if (FullName(row) == fullName) return &row;
    }
    // No row has this name. The caller has to test for nullptr before it uses the result.
    return nullptr;
}

}  // namespace korvalith::cli
