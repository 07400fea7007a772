#include "tools/cli/output/json_output.h"

#include "tools/cli/exit_codes.h"
#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {
namespace {

// "1.2"; like the window's version line the text ends at a 0x00 byte.
std::string VersionText(unsigned char major, unsigned char minor) {
    std::string text;
    if (major == 0) return text;
    text += static_cast<char>(major);
    text += '.';
    if (minor != 0) text += static_cast<char>(minor);
    return Latin1ToUtf8(text);
}

}  // namespace

std::string JsonText(const nlohmann::ordered_json& document) {
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& document) {
    out << JsonText(document) << '\n' << std::flush;
}

nlohmann::ordered_json UnitJson(const std::string& device, const VersionBytes& bytes) {
    return {
        {"device", device},
        {"bootLoaderVersion", VersionText(bytes[0], bytes[1])},
        {"applicationVersion", VersionText(bytes[2], bytes[3])},
        {"versionBytes", {bytes[0], bytes[1], bytes[2], bytes[3]}},
    };
}

}  // namespace korvalith::cli

namespace korvalith::cli {

int PrintCommandJson(const Console& console, nlohmann::ordered_json document, int code) {
    if (code != kExitDone) {
        document["error"] = console.lastError;
        document["exitCode"] = code;
    }
    PrintJson(console.out, document);
    console.resultPrinted = true;
    return code;
}

}  // namespace korvalith::cli
