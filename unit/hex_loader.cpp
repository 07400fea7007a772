#include "unit/hex_loader.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace korvalith {
namespace {

// One read takes what a 256-character line buffer holds: at most 255
// characters, the line end included when it comes within them. The rest of a
// longer line comes back from the next read as a line of its own.
constexpr std::size_t kMaxReadChars = 255;

// ':' and the length, address and type fields.
constexpr std::size_t kHeaderChars = 9;

constexpr unsigned kTypeEndOfFile = 0x01;
constexpr unsigned kTypeExtendedLinearAddress = 0x04;

struct LineRead {
    std::array<char, kMaxReadChars> chars{};
    std::size_t length = 0;      // characters read, the line end included
    std::size_t dataLength = 0;  // characters before the line end
    bool endedByLineEnd = false;
};

// One character without taking the stream's lock for each.
int NextChar(std::FILE* stream) {
#ifdef _WIN32
    return _getc_nolock(stream);
#else
    return getc_unlocked(stream);
#endif
}

// Hands out the stream's characters one at a time, reading nothing beyond
// the last one taken, and shows the observer each character taken, in
// blocks, so that it sees the file once, exactly as the load read it.
class ByteReader {
public:
    ByteReader(std::FILE* stream, const HexBytesSeen& seen) : stream_(stream), seen_(seen) {}

    int Next() {
        const int c = NextChar(stream_);
        if (c == EOF) {
            if (std::ferror(stream_)) {
                error_ = errno ? errno : EIO;
            }
            return EOF;
        }
        // One byte more than a firmware file may hold ends the load.
        if (takenCount_ == kMaxHexFileBytes) {
            tooLarge_ = true;
            return EOF;
        }
        ++takenCount_;
        if (seen_) {
            if (taken_.size() >= kBlockSize) {
                Show();
            }
            taken_.push_back(static_cast<char>(c));
        }
        return c;
    }
    // Gives back the character Next gave last.
    void Unget(int c) {
        std::ungetc(c, stream_);
        --takenCount_;
        if (seen_) {
            taken_.pop_back();
        }
    }

    // Shows the observer what is left of the file after what the load took,
    // up to the bound. False when the rest could not be read whole.
    bool ReadToTheEnd() {
        Show();
        char block[4096];
        std::size_t total = takenCount_;
        for (;;) {
            const std::size_t got = std::fread(block, 1, sizeof block, stream_);
            if (got == 0) {
                if (std::ferror(stream_)) {
                    error_ = errno ? errno : EIO;
                    return false;
                }
                return true;
            }
            total += got;
            if (total > kMaxHexFileBytes) {
                tooLarge_ = true;
                return false;
            }
            seen_(block, got);
        }
    }

    bool Failed() const { return std::ferror(stream_) != 0; }
    bool TooLarge() const { return tooLarge_; }
    // No more characters are to be taken: a read error or the bound.
    bool Ended() const { return Failed() || tooLarge_; }
    int Error() const { return error_ ? error_ : EIO; }

private:
    void Show() {
        if (!taken_.empty()) {
            seen_(taken_.data(), taken_.size());
            taken_.clear();
        }
    }

    static constexpr std::size_t kBlockSize = 16 * 1024;
    std::FILE* stream_;
    const HexBytesSeen& seen_;
    std::string taken_;
    std::size_t takenCount_ = 0;
    int error_ = 0;
    bool tooLarge_ = false;
};

// Reads the way a text-mode stream delivers a line: CR LF comes in as the LF
// alone, a lone CR is an ordinary character. False when no character is left
// or the stream fails.
bool ReadLine(ByteReader& reader, LineRead& line) {
    line.length = 0;
    line.endedByLineEnd = false;
    while (line.length < kMaxReadChars) {
        int c = reader.Next();
        if (c == EOF) {
            break;
        }
        if (c == '\r') {
            const int next = reader.Next();
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                reader.Unget(next);
            }
        }
        line.chars[line.length++] = static_cast<char>(c);
        if (c == '\n') {
            line.endedByLineEnd = true;
            break;
        }
    }
    if (reader.Ended()) {
        return false;
    }
    line.dataLength = line.endedByLineEnd ? line.length - 1 : line.length;
    return line.length > 0;
}

// A record's length may ask for more characters than its line holds (a record
// cut short, the first piece of an overlong line, a length field of other
// characters than hex digits). Nothing is ever decoded from beyond the line.
bool HoldsData(const LineRead& line, unsigned recordLength) {
    return line.dataLength >= kHeaderChars + 2 * std::size_t{recordLength};
}

std::uint8_t DataByte(const LineRead& line, std::size_t k) {
    return static_cast<std::uint8_t>(HexByte(&line.chars[kHeaderChars + 2 * k]));
}

// Two data bytes a word; the last byte of an odd length is not stored. A
// record that does not fit in the table stores nothing and fails the load.
bool StoreWords(const LineRead& line, unsigned recordLength, unsigned address,
                FirmwareImage& image) {
    const std::size_t wordsInRecord = recordLength / 2;
    if (wordsInRecord > kImageCapacity - image.wordCount) {
        return false;
    }
    for (std::size_t w = 0; w < wordsInRecord; ++w) {
        ImageWord& word = image.words[image.wordCount++];
        word.address = static_cast<std::uint16_t>(address + 2 * w);
        word.byte0 = DataByte(line, 2 * w);
        word.byte1 = DataByte(line, 2 * w + 1);
    }
    return true;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The loader takes every record as it stands; this says what a stricter
// reader would have refused: a character that is not a hex digit within the
// record's fields, else a checksum that is missing or does not bring the sum
// of the record's bytes to 0 modulo 256, else anything but blanks after the
// checksum (a lost line end runs the next record on, and its words would go
// unnoticed).
std::optional<HexDamage> CheckRecord(const LineRead& line) {
    const std::size_t available = line.dataLength;
    if (available < 3 || !IsHexDigit(line.chars[1]) || !IsHexDigit(line.chars[2])) {
        return available < 3 ? HexDamage::kChecksum : HexDamage::kNotHexDigit;
    }
    const std::size_t recordBytes = 4 + std::size_t{HexByte(&line.chars[1])} + 1;
    const std::size_t fieldsEnd = 1 + 2 * recordBytes;
    for (std::size_t i = 3; i < fieldsEnd && i < available; ++i) {
        if (!IsHexDigit(line.chars[i])) {
            return HexDamage::kNotHexDigit;
        }
    }
    if (available < fieldsEnd) {
        return HexDamage::kChecksum;
    }
    unsigned sum = 0;
    for (std::size_t k = 0; k < recordBytes; ++k) {
        sum += HexByte(&line.chars[1 + 2 * k]);
    }
    if ((sum & 0xFFu) != 0) {
        return HexDamage::kChecksum;
    }
    for (std::size_t i = fieldsEnd; i < available; ++i) {
        if (!IsBlank(line.chars[i])) {
            return HexDamage::kRunsOn;
        }
    }
    return std::nullopt;
}

// Numbers the lines as a person counts them, and notes what the load saw.
class LoadNotes {
public:
    explicit LoadNotes(HexDiagnostics& diagnostics) : d_(diagnostics) { d_ = HexDiagnostics{}; }

    // Called for each read; a read that continues an overlong line keeps its number.
    void Read(const LineRead& line) {
        continues_ = pieceOpen_;
        if (!continues_) {
            ++lineNumber_;
        }
        pieceOpen_ = !line.endedByLineEnd;
        ++reads_;
    }
    bool ContinuesLine() const { return continues_; }

    int Fail(HexFailure failure, bool atLine = true) {
        d_.failure = failure;
        d_.failureLine = atLine ? lineNumber_ : 0;
        return 0;
    }
    int EndWithoutEndOfFile(const ByteReader& reader) {
        if (reader.TooLarge()) {
            return Fail(HexFailure::kFileTooLarge, false);
        }
        if (reader.Failed()) {
            d_.openError = reader.Error();
            return Fail(HexFailure::kReadError, false);
        }
        return Fail(reads_ == 0 ? HexFailure::kEmptyFile : HexFailure::kNoEndOfFile, false);
    }

    // Only the first problems are kept, the rest counted: the memory a load
    // takes follows the image, not the length of the file.
    void Check(const LineRead& line) {
        if (const auto damage = CheckRecord(line)) {
            if (d_.damaged.size() < kKeptHexProblems) {
                d_.damaged.push_back({lineNumber_, *damage});
            }
            ++d_.damagedCount;
        }
    }

    void Skipped(const LineRead& line, unsigned recordLength, unsigned address, unsigned type) {
        Check(line);
        if (line.dataLength < kHeaderChars) {
            return;
        }
        if (type == kTypeEndOfFile) {
            d_.skippedEndOfFileLine = lineNumber_;
            return;
        }
        if (type == kTypeExtendedLinearAddress) {
            return;
        }
        const std::size_t onLine = (line.dataLength - kHeaderChars) / 2;
        const std::size_t bytes = recordLength < onLine ? recordLength : onLine;
        if (bytes > 0) {
            if (d_.skipped.size() < kKeptHexProblems) {
                d_.skipped.push_back({lineNumber_, address & 0xFFFFu, bytes});
            }
            ++d_.skippedCount;
            d_.skippedBytes += bytes;
        }
    }

private:
    HexDiagnostics& d_;
    std::size_t lineNumber_ = 0;
    std::size_t reads_ = 0;
    bool pieceOpen_ = false;
    bool continues_ = false;
};

int LoadLines(ByteReader& reader, FirmwareImage& image, LoadNotes& notes) {
    image.wordCount = 0;
    bool skipNextLine = false;
    LineRead line;
    while (ReadLine(reader, line)) {
        notes.Read(line);
        if (line.chars[0] != ':') {
            return notes.Fail(notes.ContinuesLine() ? HexFailure::kLineTooLong
                                                    : HexFailure::kNoColon);
        }
        const bool headerRead = line.dataLength >= kHeaderChars;
        const unsigned recordLength = headerRead ? HexByte(&line.chars[1]) : 0;
        const unsigned address = headerRead ? HexWord(&line.chars[3]) : 0;
        const unsigned type = headerRead ? HexByte(&line.chars[7]) : 0;
        // The line after an extended linear address record is passed over
        // unread, whatever it holds, once it has passed the ':' test. It is
        // only looked at to tell what was passed over.
        if (skipNextLine) {
            skipNextLine = false;
            notes.Skipped(line, recordLength, address, type);
            continue;
        }
        if (!headerRead) {
            return notes.Fail(HexFailure::kRecordCutShort);
        }

        if (type == kTypeEndOfFile) {
            notes.Check(line);
            return 1;
        }
        // Its value is never applied: the image has 16-bit addresses only.
        if (type == kTypeExtendedLinearAddress) {
            notes.Check(line);
            skipNextLine = true;
            continue;
        }
        if (!HoldsData(line, recordLength)) {
            // The first piece of a line too long for one read.
            const bool lineGoesOn = !line.endedByLineEnd && line.length == kMaxReadChars;
            return notes.Fail(lineGoesOn ? HexFailure::kLineTooLong : HexFailure::kRecordCutShort);
        }
        // Any other type of length 4 at address 0000 carries the start
        // address; its bytes 1 and 3 are not used.
        if (recordLength == 4 && address == 0) {
            image.startAddressByte0 = DataByte(line, 0);
            image.startAddressByte2 = DataByte(line, 2);
            notes.Check(line);
            continue;
        }
        // Types 02, 03 and 05 are not told apart from data.
        if (!StoreWords(line, recordLength, address, image)) {
            return notes.Fail(HexFailure::kTooManyWords);
        }
        notes.Check(line);
    }
    return notes.EndWithoutEndOfFile(reader);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

unsigned HexDigit(unsigned char c) {
    if (c >= 'a' && c <= 'f') {
        return c - 0x57u;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 0x37u;
    }
    return (c - 0x30u) & 0xFFu;
}

unsigned HexByte(const char* twoChars) {
    return 16 * HexDigit(static_cast<unsigned char>(twoChars[0])) +
           HexDigit(static_cast<unsigned char>(twoChars[1]));
}

unsigned HexWord(const char* fourChars) {
    return 256 * HexByte(fourChars) + HexByte(fourChars + 2);
}

int LoadHexStream(std::FILE* stream, FirmwareImage& image) {
    HexDiagnostics ignored;
    return LoadHexStream(stream, image, ignored);
}

int LoadHexStream(std::FILE* stream, FirmwareImage& image, HexDiagnostics& diagnostics) {
    return LoadHexStream(stream, image, diagnostics, nullptr);
}

int LoadHexStream(std::FILE* stream, FirmwareImage& image, HexDiagnostics& diagnostics,
                  const HexBytesSeen& seen) {
    LoadNotes notes(diagnostics);
    if (stream == nullptr) {
        diagnostics.openError = EINVAL;
        return notes.Fail(HexFailure::kCannotOpen, false);
    }
    ByteReader reader(stream, seen);
    errno = 0;
    const int loaded = LoadLines(reader, image, notes);
    // The observer gets the whole file or the load fails: a digest of part of
    // a file would stand for a file that was never read.
    if (seen && !reader.ReadToTheEnd()) {
        if (reader.TooLarge()) {
            return notes.Fail(HexFailure::kFileTooLarge, false);
        }
        diagnostics.openError = reader.Error();
        return notes.Fail(HexFailure::kReadError, false);
    }
    return loaded;
}

int LoadHexFile(const char* fileName, FirmwareImage& image) {
    HexDiagnostics ignored;
    return LoadHexFile(fileName, image, ignored);
}

int LoadHexFile(const char* fileName, FirmwareImage& image, HexDiagnostics& diagnostics) {
    return LoadHexFile(fileName, image, diagnostics, nullptr);
}

int LoadHexFile(const char* fileName, FirmwareImage& image, HexDiagnostics& diagnostics,
                const HexBytesSeen& seen) {
    diagnostics = HexDiagnostics{};
    if (fileName == nullptr || *fileName == '\0') {
        diagnostics.failure = HexFailure::kCannotOpen;
        diagnostics.openError = ENOENT;
        return 0;
    }
    // Binary: the line ends are told apart here, the same on every system. A
    // text-mode stream on Windows would also end the file at a 0x1A byte.
    const std::unique_ptr<std::FILE, FileCloser> file{std::fopen(fileName, "rb")};
    if (!file) {
        diagnostics.failure = HexFailure::kCannotOpen;
        diagnostics.openError = errno ? errno : EIO;
        return 0;
    }
    // A folder opens for reading here but is no file: it fails like a file
    // that can't be opened and leaves the image alone.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        diagnostics.failure = HexFailure::kNotAFile;
        return 0;
    }
    return LoadHexStream(file.get(), image, diagnostics, seen);
}

}  // namespace korvalith
