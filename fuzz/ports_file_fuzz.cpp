// The port assignment file's reader and writer over any text. The input is
// a port byte, a length byte, that many bytes of device name, then the
// file's text. On a file that reads: assigning the port and reading the file
// back gives that device for the port, the other port's device and every
// other line as they were; unassigning removes only that port's line; doing
// either again changes nothing. Any text at all: the reader names a line of
// the file or none, and the writer never breaks. A byte order mark at the
// start is no part of the first line, and the writer keeps it (once); a file
// whose lines all end in CR LF keeps CR LF for every line, and one without a
// CR gets none.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/port_assignment.h"

namespace {

using korvalith::ParsePortsFile;
using korvalith::PortsFile;
using korvalith::UpdatePortsFileText;

void Require(bool holds) {
    if (!holds) std::abort();
}

const std::string kMark = "\xEF\xBB\xBF";

bool Marked(const std::string& text) { return text.starts_with(kMark); }

// The text without its byte order mark.
std::string Body(const std::string& text) {
    return Marked(text) ? text.substr(kMark.size()) : text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(Body(text));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line ends in CR LF (the last may have no end), and there is one.
bool AllCrLf(const std::string& text) {
    const std::string body = Body(text);
    if (body.find('\n') == std::string::npos) return false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) return false;
    }
    return true;
}

// What the writer keeps of the text's form: its mark, and no second one
// where a good file had none; its line ends.
void CheckForm(const std::string& text, bool good, const std::string& updated) {
    if (Marked(text) && !updated.empty()) Require(Marked(updated));
    if (good) Require(!Marked(Body(updated)));
    if (good && !Marked(text)) Require(!Marked(updated));
    if (AllCrLf(text)) Require(AllCrLf(updated) || Body(updated).empty());
    if (text.find('\r') == std::string::npos) Require(updated.find('\r') == std::string::npos);
}

// The key a line assigns, as a person reads the file; "" for a blank line or
// a comment.
std::string KeyOf(const std::string& line) {
    const char* blanks = " \t\r\n";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string::npos || line[first] == '#') return "";
    const std::string rest = line.substr(first, line.find('=', first) - first);
    return rest.substr(0, rest.find_last_not_of(blanks) + 1);
}

// Every line but those of the port's key, without the CR of a CR LF end: a
// last line without an end gets the file's (CheckForm checks the ends).
std::vector<std::string> OtherLines(const std::string& text, const std::string& key) {
    std::vector<std::string> others;
    for (std::string line : Lines(text)) {
        if (line.ends_with('\r')) line.pop_back();
        if (KeyOf(line) != key) others.push_back(line);
    }
    return others;
}

const std::optional<std::string>& Slot(const PortsFile& file, int port) {
    return port == 1 ? file.port1 : file.port2;
}

void CheckUpdate(const std::string& text, const PortsFile& before, int port,
                 const std::optional<std::string>& device) {
    const std::string key = port == 1 ? "port1" : "port2";
    const std::string updated = UpdatePortsFileText(text, port, device);
    CheckForm(text, true, updated);
    PortsFile after;
    Require(!ParsePortsFile(updated, after));
    Require(Slot(after, port) == device);
    Require(Slot(after, 3 - port) == Slot(before, 3 - port));
    // A new file begins with a comment of its own; otherwise nothing but the
    // port's line changes.
    if (!Lines(text).empty()) Require(OtherLines(updated, key) == OtherLines(text, key));
    Require(UpdatePortsFileText(updated, port, device) == updated);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int port = data[0] % 2 + 1;
    const std::size_t length = data[1] < size - 2 ? data[1] : size - 2;
    const std::string device(reinterpret_cast<const char*>(data) + 2, length);
    const std::string text(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);

    PortsFile parsed;
    const auto error = ParsePortsFile(text, parsed);
    // The mark reads as nothing at all.
    if (Marked(text) && !Marked(Body(text))) {
        PortsFile unmarked;
        const auto same = ParsePortsFile(Body(text), unmarked);
        Require(same.has_value() == error.has_value());
        Require(!error || same->line == error->line);
        Require(error || (unmarked.port1 == parsed.port1 && unmarked.port2 == parsed.port2));
    }
    if (error) {
        Require(error->line >= 1 && static_cast<std::size_t>(error->line) <= Lines(text).size());
        Require(!error->reason.empty());
        // The writer takes a broken file too, and repeats itself.
        const std::string updated = UpdatePortsFileText(text, port, std::nullopt);
        CheckForm(text, false, updated);
        Require(UpdatePortsFileText(updated, port, std::nullopt) == updated);
        return 0;
    }
    for (const std::optional<std::string>& value : {parsed.port1, parsed.port2}) {
        Require(!value || korvalith::DeviceNameRefusal(*value).empty());
    }
    if (korvalith::DeviceNameRefusal(device).empty()) CheckUpdate(text, parsed, port, device);
    CheckUpdate(text, parsed, port, std::nullopt);
    return 0;
}
