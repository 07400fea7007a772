#include "tools/cli/files/json_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/input_file.h"
#include "tools/cli/stop_signals.h"

namespace korvalith::cli {
namespace {

using Json = nlohmann::json;

// The most of a library message (which quotes the token it stopped at) that
// a refusal repeats.
constexpr std::size_t kMaxReasonLength = 120;
// The most of a field's path ("unit.versionBytes[2]") that a refusal names.
constexpr std::size_t kMaxFieldLength = 100;

std::string Shortened(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // Not inside a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

// The library's message after its own prefix and position: "syntax error
// while parsing value - unexpected '}'; expected ..." gives "unexpected '}';
// expected ...".
std::string PlainReason(const std::string& what) {
    const std::size_t dash = what.find(" - ");
    if (dash != std::string::npos) return Shortened(what.substr(dash + 3), kMaxReasonLength);
    return "not valid JSON";
}

// "line 3, column 7" of the byte at `at`, counted from 0.
std::string Where(const std::string& text, std::size_t at) {
    at = std::min(at, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
}

// Builds the document from the parser's events on a stack of its own, so
// that neither building nor a refusal recurses once per level, and refuses a
// level too deep before it is built.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BoundedBuilder(const std::string& text) : text_(text) {}

    bool null() override { return Put(nullptr); }
    bool boolean(bool value) override { return Put(value); }
    bool number_integer(number_integer_t value) override { return Put(value); }
    bool number_unsigned(number_unsigned_t value) override { return Put(value); }
    bool number_float(number_float_t value, const string_t&) override { return Put(value); }
    bool string(string_t& value) override { return Put(std::move(value)); }
    // JSON text holds no binary values.
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool key(string_t& name) override {
        frames_.back().key = std::move(name);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t position, const std::string& lastToken,
                     const Json::exception& e) override {
        if (e.id == 406) {
            // A number too large for a double; the position is past it.
            const std::size_t start =
                position >= lastToken.size() ? position - lastToken.size() : 0;
            error_ = Where(text_, start) + ": " + Field() + "the number " +
                     Shortened(lastToken, 24) + " is too large";
        } else {
            error_ = "not valid JSON: " + Where(text_, position == 0 ? 0 : position - 1) + ": " +
                     PlainReason(e.what());
        }
        return false;
    }

    Json& Document() { return document_; }
    const std::string& Error() const { return error_; }

private:
    struct Frame {
        Json* value;
        std::string key;  // in an object: the key of the value that comes next
    };

    // "unit.versionBytes[2]: " for the value that comes next; "" at the top.
    std::string Field() const {
        std::string path;
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            if (frame.value->is_object()) {
                path += (path.empty() ? "" : ".") + Shortened(frame.key, 40);
            } else {
                // Below the top the value under way is already in its array.
                const bool top = i + 1 == frames_.size();
                path += "[" + std::to_string(frame.value->size() - (top ? 0 : 1)) + "]";
            }
        }
        if (path.size() > kMaxFieldLength) {
            // The end names the field that failed; keep that.
            std::size_t cut = path.size() - kMaxFieldLength;
            while (cut < path.size() && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) {
                ++cut;
            }
            path = "..." + path.substr(cut);
        }
        return path.empty() ? path : path + ": ";
    }

    // Where the next value goes; nullptr at the top.
    Json* Place(Json&& value) {
        if (frames_.empty()) {
            document_ = std::move(value);
            return &document_;
        }
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(value));
            return &top.value->back();
        }
        Json& slot = (*top.value)[top.key];
        slot = std::move(value);
        return &slot;
    }

    template <typename Value>
    bool Put(Value&& value) {
        Place(Json(std::forward<Value>(value)));
        return true;
    }

    bool Open(Json&& container) {
        if (frames_.size() >= kMaxJsonDepth) {
            error_ = Field() + "nested more than " + std::to_string(kMaxJsonDepth) +
                     " levels deep, which no record file is";
            return false;
        }
        frames_.push_back({Place(std::move(container)), ""});
        return true;
    }

    bool Close() {
        frames_.pop_back();
        return true;
    }

    const std::string& text_;
    Json document_;
    std::vector<Frame> frames_;
    std::string error_;
};

// The file's text, or why it can't be had. However it comes (a FIFO without a
// writer, a pipe that never ends), a stop ends the wait for its bytes.
std::optional<std::string> ReadText(InputFile& input, const std::string& file,
                                    std::string& reason) {
    if (!input.Open(file, reason)) return std::nullopt;
    std::string text;
    char buffer[4096];
    // At most the bound and one byte more, which tells a longer file.
    while (text.size() <= kMaxJsonFileSize) {
        const std::size_t room = kMaxJsonFileSize + 1 - text.size();
        const long got = input.Read(buffer, std::min(sizeof buffer, room));
        if (got < 0) {
            reason = std::string("read error: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.size() > kMaxJsonFileSize) {
        reason = "larger than " + std::to_string(kMaxJsonFileSize / (1024 * 1024)) +
                 " MiB, which no record file is";
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::string> ParseJsonText(const std::string& text, nlohmann::json& document) {
    BoundedBuilder builder(text);
    try {
        if (Json::sax_parse(text, &builder)) {
            document = std::move(builder.Document());
            return std::nullopt;
        }
    } catch (const Json::exception& e) {
        // The reader reports through parse_error; this is only a safeguard.
        return "not valid JSON: " + PlainReason(e.what());
    }
    return builder.Error().empty() ? "not valid JSON" : builder.Error();
}

int ReadJsonFile(const std::string& file, nlohmann::json& document, const Console& console) {
    InputFile input([] { return StopSignal() != 0; });
    std::string reason;
    const std::optional<std::string> text = ReadText(input, file, reason);
    if (input.Stopped()) {
        console.Error(FileSubject(file),
                      "stopped by " + StopCause() + " while reading it: the unit is unchanged");
        return StopExitCode();
    }
    if (!text) {
        console.Error(FileSubject(file), reason);
        return kExitFile;
    }
    if (const auto error = ParseJsonText(*text, document)) {
        console.Error(FileSubject(file), *error);
        return kExitFile;
    }
    return kExitDone;
}

}  // namespace korvalith::cli
