#include "unit/hex_loader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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
};

// One character without taking the stream's lock for each.
int NextChar(std::FILE* stream) {
#ifdef _WIN32
    return _getc_nolock(stream);
#else
    return getc_unlocked(stream);
#endif
}

// Reads the way a text-mode stream delivers a line: CR LF comes in as the LF
// alone, a lone CR is an ordinary character. False when no character is left
// or the stream fails.
bool ReadLine(std::FILE* stream, LineRead& line) {
    line.length = 0;
    bool endedByLineEnd = false;
    while (line.length < kMaxReadChars) {
        int c = NextChar(stream);
        if (c == EOF) {
            break;
        }
        if (c == '\r') {
            const int next = NextChar(stream);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
        }
        line.chars[line.length++] = static_cast<char>(c);
        if (c == '\n') {
            endedByLineEnd = true;
            break;
        }
    }
    if (std::ferror(stream)) {
        return false;
    }
    line.dataLength = endedByLineEnd ? line.length - 1 : line.length;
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
    if (stream == nullptr) {
        return 0;
    }
    image.wordCount = 0;
    bool skipNextLine = false;
    LineRead line;
    while (ReadLine(stream, line)) {
        if (line.chars[0] != ':') {
            return 0;
        }
        // The line after an extended linear address record is passed over
        // unread, whatever it holds, once it has passed the ':' test.
        if (skipNextLine) {
            skipNextLine = false;
            continue;
        }
        if (line.dataLength < kHeaderChars) {
            return 0;
        }
        const unsigned recordLength = HexByte(&line.chars[1]);
        const unsigned address = HexWord(&line.chars[3]);
        const unsigned type = HexByte(&line.chars[7]);

        if (type == kTypeEndOfFile) {
            return 1;
        }
        // Its value is never applied: the image has 16-bit addresses only.
        if (type == kTypeExtendedLinearAddress) {
            skipNextLine = true;
            continue;
        }
        if (!HoldsData(line, recordLength)) {
            return 0;
        }
        // Any other type of length 4 at address 0000 carries the start
        // address; its bytes 1 and 3 are not used.
        if (recordLength == 4 && address == 0) {
            image.startAddressByte0 = DataByte(line, 0);
            image.startAddressByte2 = DataByte(line, 2);
            continue;
        }
        // Types 02, 03 and 05 are not told apart from data.
        if (!StoreWords(line, recordLength, address, image)) {
            return 0;
        }
    }
    return 0;
}

int LoadHexFile(const char* fileName, FirmwareImage& image) {
    if (fileName == nullptr || *fileName == '\0') {
        return 0;
    }
    // Binary: the line ends are told apart here, the same on every system. A
    // text-mode stream on Windows would also end the file at a 0x1A byte.
    const std::unique_ptr<std::FILE, FileCloser> file{std::fopen(fileName, "rb")};
    if (!file) {
        return 0;
    }
    // A folder opens for reading here but is no file: it fails like a file
    // that can't be opened and leaves the image alone.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        return 0;
    }
    return LoadHexStream(file.get(), image);
}

int LoadHexFile(const char* fileName) { return LoadHexFile(fileName, TheFirmwareImage()); }

}  // namespace korvalith
