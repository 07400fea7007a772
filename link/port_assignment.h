#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/file_trust.h"
#include "link/limits.h"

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
// A UTF-8 byte order mark at the very start, as Notepad writes one, is no
// part of the first line. Any other key, a line without '=', an empty device,
// a device with a control character or a port given twice makes the whole
// file count as broken. A broken or unreadable file on the way gives the
// port no device at all: the file may have meant another one than the next
// source names, and the wrong unit must never be talked to.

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

// Why a device name can't be kept in an assignment file, or "" when it can:
// it is empty, holds a control character, or begins or ends with a blank
// (which the file's lines lose).
std::string DeviceNameRefusal(const std::string& device);

// The text with the port's assignment set (device given) or removed (nullopt).
// Comments, blank lines and the other port's line stay as they were; a new
// assignment goes at the end. A byte order mark stays, and a line written
// ends as the file's first line does (CR LF or LF). The device is one DeviceNameRefusal accepts.
std::string UpdatePortsFileText(const std::string& text, int portNumber,
                                const std::optional<std::string>& device);

// An assignment file that could not be used.
struct PortsFileProblem {
    std::string file;
    std::string reason;  // "line 3: unknown key 'prot2' (...)", "is a folder, not a file"

    std::string Text() const { return file + ": " + reason; }
};

struct PortAssignment {
    std::string device;  // empty when `problem` is set
    PortSource source = PortSource::kDefault;
    std::string origin;  // the variable's name or the file's path; empty for the default
    // The file that stopped the resolution (unreadable, broken): nothing is
    // resolved past it.
    std::optional<PortsFileProblem> problem;
};

// A whole assignment file's text, or why it can't be had.
struct FileText {
    std::optional<std::string> text;
    bool missing = false;  // no file there: the usual case, and no problem
    // else why it can't be read: "is a folder, not a file", "can't be read:
    // the folder /home/tech/.config can't be searched: Permission denied"
    std::string reason;
};

// Reads an assignment file whole: a regular file of at most kMaxPortsFileSize
// bytes. Never throws, never waits on a pipe.
using FileReader = std::function<FileText(const std::string& path)>;
FileText ReadPortsFileText(const std::string& path);

// Reads the system-wide file whole from the descriptor OpenBelievedFile
// (file_trust.h) opened and judged: one it does not believe is not read,
// and its reason stops the resolution as a broken file does.
FileText ReadSystemPortsFile(const std::string& path);

// The rest of an open assignment file, read whole (at most kMaxPortsFileSize
// bytes); the descriptor stays open.
FileText ReadOpenedPortsFile(int fd);

// The user's file is read with `readFile`, the system-wide one with
// `readSystemFile`, which judges it.
PortAssignment ResolvePort(int portNumber, const EnvironmentLookup& environment,
                           const PortLocations& locations,
                           const FileReader& readFile = ReadPortsFileText,
                           const FileReader& readSystemFile = ReadSystemPortsFile);

// ResolvePort on the process environment and the platform's locations.
PortAssignment ResolvePort(int portNumber);

// The device ResolvePort gives; empty when an assignment file on the way
// can't be used.
std::string PortDeviceName(int portNumber);

}  // namespace korvalith
