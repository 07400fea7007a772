// The reader of --log lines: one line from anywhere (a log another program
// wrote, a file cut short, an editor's leftovers) into an AttemptRecord,
// field by field as AttemptFields() describes them.
#include <nlohmann/json.hpp>

#include <limits>

#include "line/record/attempt_fields.h"
#include "line/record/attempt_id.h"
#include "line/record/attempt_record.h"
#include "line/record/limits.h"
#include "line/record/record_names.h"

namespace korvalith::line {
namespace {

// Times and UUIDs travel as JSON strings and are checked further once read; the remaining kinds
// want a JSON number.
bool WantsText(FieldKind kind) {
    return kind == FieldKind::kText || kind == FieldKind::kName || kind == FieldKind::kUuid ||
           kind == FieldKind::kTime;
}

// "\"seconds\"". Built up in steps: GCC 12 at -O3 takes "\"" + text + "\""
// for an overlapping copy (-Wrestrict).
std::string QuotedKey(const AttemptField& field) {
    std::string quoted(1, '"');
    quoted += field.key;
    quoted += '"';
    return quoted;
}

// The fields a record may be without. string() asks here first and then Text(), so a new text
// field needs a case in one of the two, or its value is checked and then dropped.
std::optional<std::string>* OptionalText(AttemptRecord& r, FieldId id) {
    switch (id) {
    case FieldId::kById:
        return &r.byId;
    case FieldId::kBootLoaderVersion:
        return &r.bootLoaderVersion;
    case FieldId::kApplicationVersion:
        return &r.applicationVersion;
    case FieldId::kId:
        return &r.id;
    case FieldId::kStation:
        return &r.station;
    case FieldId::kOperator:
        return &r.operatorName;
    case FieldId::kLot:
        return &r.lot;
    default:
        return nullptr;
    }
}

std::string* Text(AttemptRecord& r, FieldId id) {
    switch (id) {
    case FieldId::kHost:
        return &r.host;
    case FieldId::kPort:
        return &r.port;
    case FieldId::kFile:
        return &r.file;
    case FieldId::kSha256:
        return &r.sha256;
    case FieldId::kResult:
        return &r.result;
    default:
        return nullptr;
    }
}

// Takes the parser's events straight into the record; a value of the wrong
// kind in one of the record's fields ends the reading.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // The record is filled while the line is still being parsed, so a line refused half-way leaves
    // the fields read before it in place.
    explicit RecordReader(AttemptRecord& record) : record_(record) {}

    bool null() override {
        if (!Scalar(Kind::kNull)) return false;
        // Scalar also passes a null under an unknown key or inside a nested value, which must not
        // touch the record. The reset clears what an earlier duplicate of the key had set.
        if (field_ && depth_ == 1) {
            if (auto* slot = OptionalText(record_, field_->id)) slot->reset();
        }
        return true;
    }
    // kOther is neither text nor number, so a boolean is refused in a field and passed over
    // elsewhere.
    bool boolean(bool) override { return Scalar(Kind::kOther); }
    bool number_integer(number_integer_t value) override {
        if (!Scalar(Kind::kNumber)) return false;
        // A negative number's magnitude is given as 0, since its sign alone decides for counts and
        // seconds; this avoids negating the smallest 64-bit value, which has no positive
        // counterpart.
        return Integer(value < 0, value < 0 ? 0 : static_cast<std::uint64_t>(value), value);
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (!Scalar(Kind::kNumber)) return false;
        // Above the signed range the value handed on is only a placeholder, -1, and the last
        // argument says so; counts and seconds go by the magnitude instead.
        const bool fits = value <= static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max());
        return Integer(false, value, fits ? static_cast<std::int64_t>(value) : -1, !fits);
    }
    bool number_float(number_float_t value, const string_t&) override {
        if (!Scalar(Kind::kNumber)) return false;
        // Must come before field_ is used, which is null under an unknown key.
        if (!Reading()) return true;
        if (field_->kind == FieldKind::kSeconds) return Seconds(value);
        // Any number written with a fraction or exponent ends here for whole-number fields, so an
        // exitCode of 1.0 is refused.
        return Refuse(Quoted() + " is not a whole number");
    }
    bool string(string_t& value) override {
        if (!Scalar(Kind::kString)) return false;
        if (!Reading()) return true;
        switch (field_->kind) {
        case FieldKind::kTime: {
            const auto when = ParseUtcTime(value);
            if (!when) return Refuse(Quoted() + " is not a UTC time");
            record_.time = *when;
            return true;
        }
        case FieldKind::kUuid:
            if (!IsCanonicalUuid(value)) return Refuse(Quoted() + " is not a UUID");
            break;
        case FieldKind::kName:
            if (const std::string problem = NameProblem(value); !problem.empty()) {
                return Refuse(Quoted() + " " + problem);
            }
            break;
        default:
            break;
        }
        // The parser lends its own buffer, so the text can be moved out. When a key comes twice,
        // the later value replaces the earlier.
        if (auto* slot = OptionalText(record_, field_->id)) {
            *slot = std::move(value);
        } else if (auto* text = Text(record_, field_->id)) {
            *text = std::move(value);
        }
        return true;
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
        // Keys inside a nested object leave field_ alone: in {"extra":{"host":1}} the inner host
        // is not taken for the record's.
        if (depth_ == 1) field_ = FindField(value);
        return true;
    }
    bool end_object() override {
        if (depth_ > 1) {
            --depth_;
            return true;
        }
        // The outermost object has closed. Presence can be judged only now, since keys may come in
        // any order.
        depth_ = 0;
        for (const AttemptField& field : AttemptFields()) {
            if (field.presence == Presence::kEveryRecord && !(seen_ & Bit(field))) {
                return Refuse("no " + QuotedKey(field));
            }
        }
        complete_ = true;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return Refuse("not an object");
        return Nested("an array");
    }
    bool end_array() override {
        // The array's start was counted from depth 1 or more, so this never falls to 0.
        --depth_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Text after the closing brace also arrives here, when complete_ is already true; such a
        // line still counts as not JSON.
        notJson_ = reason_.empty();
        return false;
    }

    bool Complete() const { return complete_ && reason_.empty(); }
    bool NotJson() const { return notJson_; }
    const std::string& Reason() const { return reason_; }

private:
    enum class Kind { kNull, kString, kNumber, kOther };

    // A field's id is its bit, so ids must stay below the width of an unsigned.
    static unsigned Bit(const AttemptField& field) { return 1u << static_cast<unsigned>(field.id); }

    // A value of one of the record's fields, not one inside another value.
    bool Reading() const { return depth_ == 1 && field_; }

    // An object or array as a field's value: passed over under a key that is
    // no field (another version may add one), refused in a field. The parser
    // keeps the nesting without recursing, and the line's bound bounds it.
    bool Nested(const char* what) {
        if (Reading()) return Refuse(Quoted() + " holds " + what);
        ++depth_;
        return true;
    }

    // A value where the record's field wants its own kind of value; a value
    // inside an object or array is passed over.
    bool Scalar(Kind kind) {
        // A bare value such as 42 comes before any object has opened.
        if (depth_ == 0) return Refuse("not an object");
        if (!Reading()) return true;
        // Marked before the null test, so a key present with null counts as seen.
        seen_ |= Bit(*field_);
        if (kind == Kind::kNull && field_->nullable) return true;
        const bool wantsText = WantsText(field_->kind);
        if (wantsText && kind != Kind::kString) return Refuse(Quoted() + " is not a text");
        if (!wantsText && kind != Kind::kNumber) return Refuse(Quoted() + " is not a number");
        return true;
    }

    // The number comes in two forms, as a size without sign and as a signed value, and each kind
    // uses the one that cannot mislead it.
    bool Integer(bool negative, std::uint64_t magnitude, std::int64_t value, bool huge = false) {
        if (!Reading()) return true;
        switch (field_->kind) {
        case FieldKind::kCount:
            // The choice below knows two count fields, words and packets; a third would land in
            // packetsSent unless given its own branch.
            if (negative || magnitude > kMaxSentCount) return Refuse(Quoted() + " is out of range");
            (field_->id == FieldId::kWordsSent ? record_.wordsSent : record_.packetsSent) =
                magnitude;
            return true;
        case FieldKind::kInteger:
            // `huge` is tested first because the placeholder -1 would pass as an int:
            // 18446744073709551615 must not become exit code -1.
            if (huge || value < std::numeric_limits<int>::min() ||
                value > std::numeric_limits<int>::max()) {
                return Refuse(Quoted() + " is out of range");
            }
            record_.exitCode = value;
            return true;
        case FieldKind::kSeconds:
            // Only the sign matters for a negative number: -3 goes on as -1.0 and is refused as
            // below zero.
            return Seconds(negative ? -1.0 : static_cast<double>(magnitude));
        default:
            return true;
        }
    }

    bool Seconds(double value) {
        // Both tests are written negated so that a NaN, for which each comparison is false, is
        // refused too.
        if (!(value >= 0)) return Refuse(Quoted() + " is below zero");
        if (!(value <= kMaxAttemptSeconds)) return Refuse(Quoted() + " is more than a day");
        record_.seconds = value;
        return true;
    }

    // Keeps the first reason only. Its false goes back through the callback to the parser, which
    // stops there.
    bool Refuse(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        return false;
    }

    // Needs a field: call it only where Reading() holds.
    std::string Quoted() const { return QuotedKey(*field_); }

    AttemptRecord& record_;
    // 0 outside the record's object, 1 directly inside it, 2 or more within a value being passed
    // over.
    unsigned depth_ = 0;
    // The field of the last key at depth 1, null when that key is unknown; it holds until the next
    // such key.
    const AttemptField* field_ = nullptr;
    unsigned seen_ = 0;
    bool complete_ = false;
    bool notJson_ = false;
    std::string reason_;
};

}  // namespace

// Refusals and syntax errors are told apart by which came first: {"host":5 is no record, as
// reading ends at the 5, while {"host": breaks off without a value and is not JSON. On success
// `reason` is left as it was.
LineKind ParseAttemptRecord(std::string_view line, AttemptRecord& record, std::string& reason) {
    // Clears what an earlier line left, so a field this line lacks does not keep an old value.
    record = AttemptRecord{};
    // Checked before parsing, which also bounds how deep passed-over values can nest.
    if (line.size() > kMaxRecordLineBytes) {
        reason = "longer than " + std::to_string(kMaxRecordLineBytes) + " bytes";
        return LineKind::kTooLong;
    }
    RecordReader reader(record);
    // False when a callback returned false as well as on a syntax error, so the reader's own state
    // has to say which it was.
    const bool parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &reader);
    if (parsed && reader.Complete()) return LineKind::kRecord;
    if (reader.NotJson() || (parsed && !reader.Complete() && reader.Reason().empty())) {
        reason = "not JSON";
        return LineKind::kNotJson;
    }
    reason = reader.Reason().empty() ? "not an object" : reader.Reason();
    return LineKind::kNotRecord;
}

}  // namespace korvalith::line
