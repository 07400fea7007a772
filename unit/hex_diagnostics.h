#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unit/limits.h"

namespace korvalith {

// Why a load gave 0.
enum class HexFailure {
    kNone,
    kCannotOpen,  // openError holds the system's reason
    kNotAFile,    // a folder
    kEmptyFile,
    kReadError,       // openError holds the system's reason
    kNoColon,         // line does not begin with ':'
    kLineTooLong,     // line holds more characters than one read takes
    kRecordCutShort,  // the record asks for more characters than its line holds
    kTooManyWords,    // line's words do not fit in the image
    kNoEndOfFile,
    kFileTooLarge,  // more than kMaxHexFileBytes
};

// What is wrong with a record the loader took as it is.
enum class HexDamage {
    kChecksum,     // the sum of its bytes is not 0 modulo 256, or the checksum is missing
    kNotHexDigit,  // a field holds a character that is not a hex digit
    kRunsOn,       // more than blanks after the checksum: a lost line end runs the next record on
};

struct DamagedRecord {
    std::size_t line = 0;  // counted from 1
    HexDamage damage = HexDamage::kChecksum;
};

// A line passed over after an extended linear address record that held bytes
// the loader would otherwise have taken.
struct SkippedRecord {
    std::size_t line = 0;
    unsigned address = 0;   // the record's 16-bit address field
    std::size_t bytes = 0;  // data bytes on the line
};

// How many damaged records and lines passed over a load keeps, each; the
// rest are only counted.
inline constexpr std::size_t kKeptHexProblems = 100;

// What a load noticed beside its result. Lines count from 1, as a person
// counts the lines of the file.
struct HexDiagnostics {
    HexFailure failure = HexFailure::kNone;
    std::size_t failureLine = 0;  // 0 where no line applies
    int openError = 0;            // errno for kCannotOpen and kReadError
    // When the end-of-file record was the line passed over after an extended
    // address record: its line, else 0.
    std::size_t skippedEndOfFileLine = 0;
    // In file order, the first kKeptHexProblems; the first is what the window shows.
    std::vector<DamagedRecord> damaged;
    std::size_t damagedCount = 0;        // all of them
    std::vector<SkippedRecord> skipped;  // the first kKeptHexProblems
    std::size_t skippedCount = 0;        // all of them
    std::size_t skippedBytes = 0;        // on all of them

    std::size_t SkippedBytes() const { return skippedBytes; }
};

// The line the window appends after "Hex file loaded" for the first damaged
// record; empty when none is.
std::string ComposeHexWarning(const HexDiagnostics& diagnostics);

// "line 7 fails its checksum", "line 7 holds a character that is not a hex
// digit", "line 7 runs on after its checksum".
std::string DescribeDamage(const DamagedRecord& record);

}  // namespace korvalith
