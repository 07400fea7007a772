#include "tools/cli/report/log_record.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace korvalith::cli {
namespace {

// The fields the report needs; each must be there, of its kind.
enum Field : unsigned {
    kTime,
    kHost,
    kPort,
    kFile,
    kSha256,
    kWordsSent,
    kPacketsSent,
    kResult,
    kExitCode,
    kSeconds,
    kFieldCount,
    kOther = kFieldCount,
};

constexpr const char* kFieldNames[kFieldCount] = {
    "time",      "host",        "port",   "file",     "sha256",
    "wordsSent", "packetsSent", "result", "exitCode", "seconds",
};

Field FieldOf(std::string_view key) {
    for (unsigned f = 0; f < kFieldCount; ++f) {
        if (key == kFieldNames[f]) return static_cast<Field>(f);
    }
    return kOther;
}

// Takes the parser's events straight into the record; a value of the wrong
// kind in a field the report reads ends the reading.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit RecordReader(LogRecord& record) : record_(record) {}

    bool null() override { return Scalar(Kind::kNull); }
    bool boolean(bool) override { return Scalar(Kind::kOther); }
    bool number_integer(number_integer_t value) override {
        if (!Scalar(Kind::kNumber)) return false;
        return Integer(value < 0, value < 0 ? 0 : static_cast<std::uint64_t>(value), value);
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (!Scalar(Kind::kNumber)) return false;
        const bool fits = value <= static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max());
        return Integer(false, value, fits ? static_cast<std::int64_t>(value) : -1, !fits);
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (!Scalar(Kind::kNumber)) return false;
        if (field_ == kSeconds) return Seconds(value);
        if (field_ < kFieldCount) return Refuse(Quoted() + " is not a whole number");
        return true;
    }
    bool string(string_t& value) override {
        if (!Scalar(Kind::kString)) return false;
        switch (field_) {
        case kTime: {
            const auto when = ParseUtcTime(value);
            if (!when) return Refuse("\"time\" is not a UTC time");
            record_.time = *when;
            return true;
        }
        case kHost:
            record_.host = std::move(value);
            return true;
        case kPort:
            record_.port = std::move(value);
            return true;
        case kFile:
            record_.file = std::move(value);
            return true;
        case kSha256:
            record_.sha256 = std::move(value);
            return true;
        case kResult:
            record_.result = std::move(value);
            return true;
        case kOther:
            return true;
        default:
            return Refuse(Quoted() + " is not a number");
        }
    }
    bool binary(binary_t&) override { return Refuse("binary value"); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return Nested("an object");
    }
    bool key(string_t& value) override {
        if (depth_ == 1) field_ = FieldOf(value);
        return true;
    }
    bool end_object() override {
        if (depth_ > 1) {
            --depth_;
            return true;
        }
        depth_ = 0;
        for (unsigned f = 0; f < kFieldCount; ++f) {
            if (!(seen_ & (1u << f))) return Refuse("no \"" + std::string(kFieldNames[f]) + "\"");
        }
        complete_ = true;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return Refuse("not an object");
        return Nested("an array");
    }
    bool end_array() override {
        --depth_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        notJson_ = reason_.empty();
        return false;
    }

    bool Complete() const { return complete_ && reason_.empty(); }
    bool NotJson() const { return notJson_; }
    const std::string& Reason() const { return reason_; }

private:
    enum class Kind { kNull, kString, kNumber, kOther };

    // An object or array as a field's value: passed over in a field the
    // report does not read (another version may add one), refused in one it
    // reads. The parser keeps the nesting without recursing, and the line's
    // bound bounds it.
    bool Nested(const char* what) {
        if (depth_ == 1 && field_ != kOther) return Refuse(Quoted() + " holds " + what);
        ++depth_;
        return true;
    }

    // A value where the record's field wants its own kind of value; a value
    // inside an object or array is passed over.
    bool Scalar(Kind kind) {
        if (depth_ == 0) return Refuse("not an object");
        if (depth_ > 1 || field_ == kOther) return true;
        seen_ |= 1u << field_;
        const bool wantsString = field_ <= kSha256 || field_ == kResult;
        if (wantsString && kind != Kind::kString) return Refuse(Quoted() + " is not a text");
        if (!wantsString && kind != Kind::kNumber) return Refuse(Quoted() + " is not a number");
        return true;
    }

    bool Integer(bool negative, std::uint64_t magnitude, std::int64_t value, bool huge = false) {
        switch (field_) {
        case kWordsSent:
        case kPacketsSent:
            // No image comes near; the bound keeps the arithmetic exact.
            if (negative || magnitude > kMaxCount) return Refuse(Quoted() + " is out of range");
            (field_ == kWordsSent ? record_.wordsSent : record_.packetsSent) = magnitude;
            return true;
        case kExitCode:
            if (huge || value < std::numeric_limits<int>::min() ||
                value > std::numeric_limits<int>::max()) {
                return Refuse("\"exitCode\" is out of range");
            }
            record_.exitCode = value;
            return true;
        case kSeconds:
            return Seconds(negative ? -1.0 : static_cast<double>(magnitude));
        default:
            return true;
        }
    }

    bool Seconds(double value) {
        if (!(value >= 0)) return Refuse("\"seconds\" is below zero");
        // Every wait of an attempt has its time-out: no attempt comes near a
        // day, and a figure far beyond it would only spoil the quantiles.
        if (!(value <= kMaxSeconds)) return Refuse("\"seconds\" is more than a day");
        record_.seconds = value;
        return true;
    }

    bool Refuse(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        return false;
    }

    std::string Quoted() const { return "\"" + std::string(kFieldNames[field_]) + "\""; }

    static constexpr std::uint64_t kMaxCount = 1u << 30;
    static constexpr double kMaxSeconds = 86'400;

    LogRecord& record_;
    unsigned depth_ = 0;
    Field field_ = kOther;
    unsigned seen_ = 0;
    bool complete_ = false;
    bool notJson_ = false;
    std::string reason_;
};

}  // namespace

LineKind ParseLogRecord(std::string_view line, LogRecord& record, std::string& reason) {
    record = LogRecord{};
    RecordReader reader(record);
    const bool parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &reader);
    if (parsed && reader.Complete()) return LineKind::kRecord;
    if (reader.NotJson() || (parsed && !reader.Complete() && reader.Reason().empty())) {
        reason = "not JSON";
        return LineKind::kNotJson;
    }
    reason = reader.Reason().empty() ? "not an object" : reader.Reason();
    return LineKind::kNotRecord;
}

}  // namespace korvalith::cli
