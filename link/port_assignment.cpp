#include "link/port_assignment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvalith {
namespace {

constexpr const char* kFileHeader =
    "# Korvalith service tool: which device Port 1 and Port 2 open.\n"
    "# One assignment a line, \"port1 = DEVICE\" or \"port2 = DEVICE\"; written by\n"
    "# korvalith-cli ports assign / unassign.\n";

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Splits "key = value"; false for a line that is blank or a comment.
bool Assignment(const std::string& line, std::string& key, std::string& value, bool& hasEquals) {
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') return false;
    const auto equals = trimmed.find('=');
    hasEquals = equals != std::string::npos;
    key = Trimmed(trimmed.substr(0, equals));
    value = hasEquals ? Trimmed(trimmed.substr(equals + 1)) : "";
    return true;
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Notepad begins a UTF-8 file with a byte order mark; it is no part of the
// first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutByteOrderMark(const std::string& text) {
    std::string_view body(text);
    if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    return body;
}

const char* PortKey(int portNumber) { return portNumber == 1 ? "port1" : "port2"; }

// The length of the UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are no well-formed sequence (a stray byte, a cut or overlong
// sequence, a surrogate).
std::size_t Utf8Sequence(const std::string& text, std::size_t i, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Characters that show nothing, or move or turn the text around them: a
// name holding one reads as another.
bool Invisible(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xAD ||
           (code >= 0x200B && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF;
}

// A key from the file as a reason quotes it: its first 40 bytes, with control
// characters as \xNN (a CR would start a line of its own in the window's
// log), other invisible characters as \uNNNN and bytes that are no UTF-8 as
// \xNN, so that what looks like a right key shows what is wrong with it.
std::string Quoted(const std::string& key) {
    constexpr std::size_t kShown = 40;
    std::string shown;
    std::size_t i = 0;
    while (i < key.size() && i < kShown) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(key, i, code);
        char escape[12];
        if (length == 0 || (length == 1 && Invisible(code))) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(key[i]));
            shown += escape;
            i += 1;
        } else if (Invisible(code)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            shown += escape;
            i += length;
        } else {
            shown.append(key, i, length);
            i += length;
        }
    }
    return "'" + shown + (i < key.size() ? "...'" : "'");
}

#ifndef _WIN32
std::string HomeFolder(const EnvironmentLookup& environment) {
    if (const auto home = environment("HOME"); home && !home->empty()) return *home;
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
    return "";
}
#endif

}  // namespace

const char* PortSourceName(PortSource source) {
    switch (source) {
    case PortSource::kVariable:
        return "variable";
    case PortSource::kUserFile:
        return "user file";
    case PortSource::kSystemFile:
        return "system file";
    case PortSource::kDefault:
        return "default";
    }
    return "default";
}

std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

PortLocations PlatformPortLocations(const EnvironmentLookup& environment) {
    PortLocations locations;
#ifdef _WIN32
    if (const auto appData = environment("APPDATA"); appData && !appData->empty()) {
        locations.userFile = *appData + "\\korvalith\\ports.conf";
    }
    if (const auto programData = environment("PROGRAMDATA"); programData && !programData->empty()) {
        locations.systemFile = *programData + "\\korvalith\\ports.conf";
    }
    locations.defaultPort1 = "COM1";
    locations.defaultPort2 = "COM2";
#else
    // A relative XDG_CONFIG_HOME is to be ignored, as if it were not set.
    if (const auto config = environment("XDG_CONFIG_HOME"); config && config->starts_with('/')) {
        locations.userFile = *config + "/korvalith/ports.conf";
    } else if (const std::string home = HomeFolder(environment); !home.empty()) {
        locations.userFile = home + "/.config/korvalith/ports.conf";
    }
    locations.systemFile = "/etc/korvalith/ports.conf";
    locations.defaultPort1 = "/dev/ttyS0";
    locations.defaultPort2 = "/dev/ttyS1";
#endif
    return locations;
}

const char* PortVariable(int portNumber) {
    return portNumber == 1 ? "KORVALITH_PORT1" : "KORVALITH_PORT2";
}

std::optional<PortsFileError> ParsePortsFile(const std::string& text, PortsFile& assignments) {
    PortsFile parsed;
    const std::vector<std::string> lines = Lines(WithoutByteOrderMark(text));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        std::string key;
        std::string value;
        bool hasEquals = false;
        if (!Assignment(lines[i], key, value, hasEquals)) continue;
        if (!hasEquals) {
            return PortsFileError{lineNumber, "expected \"port1 = DEVICE\" or \"port2 = DEVICE\""};
        }
        std::optional<std::string>* slot = key == "port1"   ? &parsed.port1
                                           : key == "port2" ? &parsed.port2
                                                            : nullptr;
        if (slot == nullptr) {
            return PortsFileError{lineNumber,
                                  "unknown key " + Quoted(key) + " (the keys are port1 and port2)"};
        }
        if (value.empty()) return PortsFileError{lineNumber, key + " names no device"};
        if (const std::string refusal = DeviceNameRefusal(value); !refusal.empty()) {
            return PortsFileError{lineNumber, key + ": the device name " + refusal};
        }
        if (slot->has_value()) return PortsFileError{lineNumber, key + " is assigned twice"};
        *slot = value;
    }
    assignments = parsed;
    return std::nullopt;
}

std::string UpdatePortsFileText(const std::string& text, int portNumber,
                                const std::optional<std::string>& device) {
    const std::string key = PortKey(portNumber);
    const std::string_view body = WithoutByteOrderMark(text);
    // A line added or replaced ends as the file's first line does: an editor
    // on Windows writes CR LF, and a file of mixed ends reads badly in it.
    // (A file of one line without its LF counts by that line's CR.)
    const auto firstEnd = body.find('\n');
    const bool crLf = firstEnd == std::string_view::npos
                          ? body.ends_with('\r')
                          : firstEnd > 0 && body[firstEnd - 1] == '\r';
    const std::string end = crLf ? "\r\n" : "\n";
    const std::string assignment = device ? key + " = " + *device + end : "";
    std::string updated;
    bool placed = false;
    const std::vector<std::string> lines = Lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string lineKey;
        std::string value;
        bool hasEquals = false;
        if (Assignment(line, lineKey, value, hasEquals) && lineKey == key) {
            if (device && !placed) updated += assignment;
            placed = true;
            continue;
        }
        // Each line keeps its own end; the last, when it had none, gets the
        // file's.
        const bool unended =
            i + 1 == lines.size() && !body.ends_with('\n') && !line.ends_with('\r');
        updated += line + (unended ? end : "\n");
    }
    if (device && !placed) {
        if (updated.empty()) updated = kFileHeader;
        updated += assignment;
    }
    if (updated.empty() || body.size() == text.size()) return updated;
    return std::string(kByteOrderMark) + updated;
}

std::string DeviceNameRefusal(const std::string& device) {
    if (device.empty()) return "is empty";
    for (const char c : device) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            char shown[8];
            std::snprintf(shown, sizeof shown, "\\x%02X", code);
            return std::string("holds a control character (") + shown + ")";
        }
    }
    if (device.front() == ' ' || device.back() == ' ') return "begins or ends with a blank";
    return "";
}

namespace {

std::string CantBeRead(int error) { return "can't be read: " + std::string(std::strerror(error)); }

std::string TooLarge() {
    return "is larger than " + std::to_string(kMaxPortsFileSize / 1024) +
           " KiB; an assignment file holds a few lines";
}

// A folder on the way that may not be searched hides whether the file is
// there: that is no missing file, and the folder is what to fix.
std::string CantBeSearched(const std::string& folder) {
    return "can't be read: the folder " + folder + " can't be searched: " + std::strerror(EACCES);
}

#ifdef _WIN32
// The first folder on the way to the path whose entries this process may not
// list; "" when there is none.
std::string UnsearchableFolder(const std::string& path) {
    for (std::size_t end = path.find_first_of("\\/"); end != std::string::npos;
         end = path.find_first_of("\\/", end + 1)) {
        const std::string folder = path.substr(0, end);
        if (folder.empty() || folder.back() == ':') continue;  // the drive's root
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            return folder;
        }
    }
    return "";
}

}  // namespace

FileText ReadPortsFileText(const std::string& path) {
    FileText result;
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            result.missing = true;
        } else if (error == ERROR_ACCESS_DENIED) {
            const std::string folder = UnsearchableFolder(path);
            result.reason = folder.empty() ? CantBeRead(EACCES) : CantBeSearched(folder);
        } else {
            result.reason = "can't be read (Windows error " + std::to_string(error) + ")";
        }
        return result;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.reason = "is a folder, not a file";
        return result;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        result.reason = "is not a regular file";
        return result;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.reason = CantBeRead(errno);
        return result;
    }
    std::string text(kMaxPortsFileSize + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        result.reason = CantBeRead(EIO);
    } else if (got > kMaxPortsFileSize) {
        result.reason = TooLarge();
    } else {
        text.resize(got);
        result.text = std::move(text);
    }
    return result;
}
#else
// The first folder on the way to the path that this process may not search;
// "" when there is none.
std::string UnsearchableFolder(const std::string& path) {
    for (std::size_t end = path.find('/', 1); end != std::string::npos;
         end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) {
            return folder;
        }
    }
    return "";
}

}  // namespace

FileText ReadPortsFileText(const std::string& path) {
    FileText result;
    // Looked at before it is opened: opening a device can do things (a
    // serial port raises its lines), and a pipe would wait for a writer.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            result.missing = true;
        } else if (const std::string folder = error == EACCES ? UnsearchableFolder(path) : "";
                   !folder.empty()) {
            result.reason = CantBeSearched(folder);
        } else {
            result.reason = CantBeRead(error);
        }
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.reason = "is a folder, not a file";
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.reason = "is not a regular file";
        return result;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.reason = CantBeRead(errno);
        return result;
    }
    result = ReadOpenedPortsFile(fd);
    close(fd);
    return result;
}
#endif

FileText ReadOpenedPortsFile(int fd) {
    FileText result;
    std::string text;
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
        const int got = _read(fd, buffer, sizeof buffer);
#else
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
#endif
        if (got < 0) {
            result.reason = CantBeRead(errno);
            break;
        }
        if (got == 0) {
            result.text = std::move(text);
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxPortsFileSize) {
            result.reason = TooLarge();
            break;
        }
    }
    return result;
}

FileText ReadSystemPortsFile(const std::string& path) {
    const BelievedOpen opened = OpenBelievedFile(path);
    if (opened.fd < 0) {
        FileText refused;
        refused.missing = opened.missing;
        refused.reason = opened.reason;
        return refused;
    }
    const FileText read = ReadOpenedPortsFile(opened.fd);
#ifdef _WIN32
    _close(opened.fd);
#else
    close(opened.fd);
#endif
    return read;
}

PortAssignment ResolvePort(int portNumber, const EnvironmentLookup& environment,
                           const PortLocations& locations, const FileReader& readFile,
                           const FileReader& readSystemFile) {
    PortAssignment result;
    const char* variable = PortVariable(portNumber);
    if (const auto value = environment(variable); value && !value->empty()) {
        result.device = *value;
        result.source = PortSource::kVariable;
        result.origin = variable;
        return result;
    }
    const std::pair<const std::string*, PortSource> files[] = {
        {&locations.userFile, PortSource::kUserFile},
        {&locations.systemFile, PortSource::kSystemFile},
    };
    for (const auto& [path, source] : files) {
        if (path->empty()) continue;
        // The system's file is judged on what was opened and read.
        const FileText file =
            source == PortSource::kSystemFile ? readSystemFile(*path) : readFile(*path);
        if (file.missing) continue;
        std::optional<PortsFileProblem> problem;
        PortsFile assignments;
        if (!file.text) {
            problem = PortsFileProblem{*path, file.reason};
        } else if (const auto error = ParsePortsFile(*file.text, assignments)) {
            problem = PortsFileProblem{
                *path, "line " + std::to_string(error->line) + ": " + error->reason};
        }
        if (problem) {
            result.source = source;
            result.origin = *path;
            result.problem = std::move(problem);
            return result;
        }
        const std::optional<std::string>& device =
            portNumber == 1 ? assignments.port1 : assignments.port2;
        if (device) {
            result.device = *device;
            result.source = source;
            result.origin = *path;
            return result;
        }
    }
    result.device = portNumber == 1 ? locations.defaultPort1 : locations.defaultPort2;
    result.source = PortSource::kDefault;
    return result;
}

PortAssignment ResolvePort(int portNumber) {
    return ResolvePort(portNumber, ProcessEnvironment, PlatformPortLocations());
}

std::string PortDeviceName(int portNumber) { return ResolvePort(portNumber).device; }

}  // namespace korvalith
