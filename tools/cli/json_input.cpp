#include "tools/cli/json_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/cli/exit_codes.h"
#include "tools/cli/file_subject.h"

namespace korvalith::cli {
namespace {

// The library's message after its own prefix and position: "syntax error
// while parsing value - unexpected '}'; expected ..." gives "unexpected '}';
// expected ...".
std::string PlainReason(const std::string& what) {
    const std::size_t dash = what.find(" - ");
    if (dash != std::string::npos) return what.substr(dash + 3);
    return "not valid JSON";
}

}  // namespace

std::optional<std::string> ParseJsonText(const std::string& text, nlohmann::json& document) {
    try {
        document = nlohmann::json::parse(text);
        return std::nullopt;
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts from 1 and points at the character that did not fit.
        const std::size_t at = std::min(e.byte == 0 ? 0 : e.byte - 1, text.size());
        std::size_t line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1) +
               ": " + PlainReason(e.what());
    }
}

int ReadJsonFile(const std::string& file, nlohmann::json& document, const Console& console) {
    std::stringstream text;
    if (IsStandardStream(file)) {
        text << std::cin.rdbuf();
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            console.Error(file, std::strerror(errno));
            return kExitFile;
        }
        text << stream.rdbuf();
    }
    if (const auto error = ParseJsonText(text.str(), document)) {
        console.Error(FileSubject(file), "not valid JSON: " + *error);
        return kExitFile;
    }
    return kExitDone;
}

}  // namespace korvalith::cli
