#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

// Which device Port 1 and Port 2 open, resolved at each open in this order:
// the variable (KORVALITH_PORT1 / KORVALITH_PORT2) when set; else the user's
// assignment file; else the system-wide one; else the platform's default.
//
// An assignment file holds one assignment a line; blank lines and lines
// beginning with '#' are ignored:
//
//     # Port 1 on the USB adapter, Port 2 through the terminal server
//     port1 = /dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0
//     port2 = tcp://10.0.0.7:4001
//
// Any other key, a line without '=', an empty device or a port given twice
// makes the whole file count as broken: its assignments are not used, and the
// reason names the line.

enum class PortSource { kVariable, kUserFile, kSystemFile, kDefault };

// "variable", "user file", "system file", "default".
const char* PortSourceName(PortSource source);

// Where the assignments of this platform come from.
struct PortLocations {
    std::string userFile;    // empty when there is no place for one (no home folder)
    std::string systemFile;  // empty when the platform has none
    std::string defaultPort1;
    std::string defaultPort2;
};

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> ProcessEnvironment(const char* name);

// The locations of this platform: $XDG_CONFIG_HOME/korvalith/ports.conf (else
// ~/.config/korvalith/ports.conf), /etc/korvalith/ports.conf, /dev/ttyS0 and
// /dev/ttyS1; on Windows %APPDATA%\korvalith\ports.conf,
// %PROGRAMDATA%\korvalith\ports.conf, COM1 and COM2.
PortLocations PlatformPortLocations(const EnvironmentLookup& environment = ProcessEnvironment);

// "KORVALITH_PORT1" for port 1, "KORVALITH_PORT2" for every other number.
const char* PortVariable(int portNumber);

// The two assignments one file holds.
struct PortsFile {
    std::optional<std::string> port1;
    std::optional<std::string> port2;
};

struct PortsFileError {
    int line = 0;  // counted from 1
    std::string reason;
};

// Parses the text of an assignment file.
std::optional<PortsFileError> ParsePortsFile(const std::string& text, PortsFile& assignments);

// The text with the port's assignment set (device given) or removed (nullopt).
// Comments, blank lines and the other port's line stay as they were; a new
// assignment goes at the end.
std::string UpdatePortsFileText(const std::string& text, int portNumber,
                                const std::optional<std::string>& device);

struct PortAssignment {
    std::string device;
    PortSource source = PortSource::kDefault;
    std::string origin;  // the variable's name or the file's path; empty for the default
    // Files that could not be used on the way (unreadable, broken), each as
    // "FILE: line N: reason". Their assignments were passed over.
    std::vector<std::string> problems;
};

// Reads a whole file; nullopt with errno set when it can't be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<std::string> ReadWholeFile(const std::string& path);

PortAssignment ResolvePort(int portNumber, const EnvironmentLookup& environment,
                           const PortLocations& locations,
                           const FileReader& readFile = ReadWholeFile);

// ResolvePort on the process environment and the platform's locations.
PortAssignment ResolvePort(int portNumber);

}  // namespace korvalith
