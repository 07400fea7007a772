// korvalith-cli's commands, one row each: the parser, the help, the checks of
// which options a command takes and the run entry all read this table, so a
// command is registered by its row (and its function in commands.h).
#pragma once

#include <string>
#include <vector>

#include "tools/cli/cli_options.h"
#include "tools/cli/output/console.h"

namespace korvalith::cli {

// What a command allows beyond its operands and the options every command takes.
enum CommandTrait : unsigned {
    kOneUnit = 0,
    kSeveralUnits = 1u << 0,     // one unit per --port, served at once
    kPortMayBeDevice = 1u << 1,  // its PORT is 1, 2 or any device, not only Port 1 or 2
};

struct CommandRow {
    const char* parent;                 // nullptr, or the row of the command it belongs to
    const char* name;                   // the word on the command line
    const char* summary;                // its lines in the help
    std::vector<const char*> operands;  // the words after it: FILE, PORT DEVICE, LOG...
    std::vector<const char*> options;   // the options it alone takes: "--probe"
    unsigned traits;                    // CommandTrait bits
    // Gives the exit code (exit_codes.h); nullptr for a word that only groups
    // commands ("config").
    int (*run)(const Invocation& invocation, const Console& console);
};

// Every command, a parent before the commands that belong to it, in the order
// the help lists them.
const std::vector<CommandRow>& CommandTable();

// "config save": the parent's name and the command's.
std::string FullName(const CommandRow& row);

// The row of a full name; nullptr for none.
const CommandRow* FindCommand(const std::string& fullName);

}  // namespace korvalith::cli
