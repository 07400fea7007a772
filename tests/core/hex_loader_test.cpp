#include "unit/hex_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "tests/support/temp_dir.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using namespace std::string_literals;

// address, byte 0, byte 1
using Word = std::tuple<unsigned, unsigned, unsigned>;

std::vector<Word> WordsOf(const FirmwareImage& image) {
    std::vector<Word> words;
    for (std::uint32_t i = 0; i < image.wordCount && i < kImageCapacity; ++i) {
        const ImageWord& w = image.words[i];
        words.emplace_back(w.address, w.byte0, w.byte1);
    }
    return words;
}

std::string Hex2(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// A well-formed record with its checksum and an LF.
std::string Record(unsigned type, unsigned address, const std::vector<std::uint8_t>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + address + type;
    std::string line = ":" + Hex2(static_cast<unsigned>(data.size())) + Hex2(address >> 8) +
                       Hex2(address) + Hex2(type);
    for (const std::uint8_t b : data) {
        line += Hex2(b);
        sum += b;
    }
    return line + Hex2(0x100 - (sum & 0xFF)) + "\n";
}

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// The words a data record yields: pairs in ascending address, an odd last byte dropped.
std::vector<Word> Pairs(unsigned address, const std::vector<std::uint8_t>& data) {
    std::vector<Word> words;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        words.emplace_back((address + i) & 0xFFFF, data[i], data[i + 1]);
    }
    return words;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

const std::string kEof = ":00000001FF\n";
const std::string kExtended = ":020000040001F9\n";

// What an earlier load left behind; a load must replace the words and keep
// these start-address bytes unless it reads a start-address record.
constexpr std::uint8_t kOldStart0 = 0xA5;
constexpr std::uint8_t kOldStart2 = 0x5A;

std::unique_ptr<FirmwareImage> EarlierImage() {
    auto image = std::make_unique<FirmwareImage>();
    for (std::uint32_t i = 0; i < 3; ++i) {
        image->words[i] = ImageWord{0xDEAD, 0xEE, 0xEE};
    }
    image->wordCount = 3;
    image->startAddressByte0 = kOldStart0;
    image->startAddressByte2 = kOldStart2;
    return image;
}

TEST(HexFieldConversion, EveryCharacterHasAValue) {
    const std::vector<std::pair<unsigned char, unsigned>> digits = {
        {'0', 0x0},  {'9', 0x9},   {'a', 0xA},   {'f', 0xF},  {'A', 0xA},
        {'F', 0xF},  {'G', 0x17},  {'g', 0x37},  {' ', 0xF0}, {0x00, 0xD0},
        {'/', 0xFF}, {0xFF, 0xCF}, {'\r', 0xDD}, {':', 0x0A},
    };
    for (const auto& [c, value] : digits) {
        EXPECT_EQ(HexDigit(c), value) << "character 0x" << Hex2(c);
    }

    const std::vector<std::pair<std::string, unsigned>> bytes = {
        {"00", 0x00}, {"FF", 0xFF}, {"a5", 0xA5}, {"G0", 0x170}, {"//", 0x10EF}, {"  ", 0xFF0},
    };
    for (const auto& [text, value] : bytes) {
        EXPECT_EQ(HexByte(text.c_str()), value) << '"' << text << '"';
    }

    const std::vector<std::pair<std::string, unsigned>> words = {
        {"0000", 0x0000}, {"1234", 0x1234}, {"ffFF", 0xFFFF}, {"G000", 0x17000}, {"////", 0x10FFEF},
    };
    for (const auto& [text, value] : words) {
        EXPECT_EQ(HexWord(text.c_str()), value) << '"' << text << '"';
    }
}

struct HexCase {
    std::string name;
    std::string text;  // with LF line ends; each case also runs with CR LF
    int result;
    std::vector<Word> words;
    std::uint8_t start0 = kOldStart0;
    std::uint8_t start2 = kOldStart2;
};

// The case's name is enough in test listings and failure messages.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

std::vector<HexCase> RecordCases() {
    const std::vector<std::uint8_t> b121 = Bytes(121, 0x01);
    const std::vector<std::uint8_t> b122 = Bytes(122, 0x01);
    const std::vector<std::uint8_t> b124 = Bytes(124, 0x01);
    const std::vector<std::uint8_t> b4 = {0x11, 0x22, 0x33, 0x44};
    const std::string smallRecord = Record(0x00, 0x2000, b4);  // 19 characters before its LF
    const std::string line255 = smallRecord.substr(0, 19) + std::string(236, 'X');
    const std::string line254 = smallRecord.substr(0, 19) + std::string(235, 'X');

    return {
        {"EndOfFileOnly", kEof, 1, {}},
        {"EndOfFileWithoutLineEnd", ":0200100012AB\n:00000001FF", 1, {{0x0010, 0x12, 0xAB}}},
        {"EndOfFileFieldsIgnored", ":FFFFFF01\n", 1, {}},
        {"DataRecords",
         Record(0x00, 0x0100, b4) + ":02010400A1B2\n" + kEof,
         1,
         {{0x0100, 0x11, 0x22}, {0x0102, 0x33, 0x44}, {0x0104, 0xA1, 0xB2}}},
        {"ChecksumWrongOrAbsent",
         ":020010001234FF\n:02001200ABCD\n" + kEof,
         1,
         {{0x0010, 0x12, 0x34}, {0x0012, 0xAB, 0xCD}}},
        {"LowerCaseDigits",
         ":04abc000deadbeef00\n:00000001ff\n",
         1,
         {{0xABC0, 0xDE, 0xAD}, {0xABC2, 0xBE, 0xEF}}},
        {"OddLengthDropsLastByte",
         ":03020000AABBCC00\n:01030000DD00\n:00040000\n" + kEof,
         1,
         {{0x0200, 0xAA, 0xBB}}},
        {"WordsKeepFileOrder",
         ":02003000AABB\n:02001000CCDD\n:02003000EEFF\n" + kEof,
         1,
         {{0x0030, 0xAA, 0xBB}, {0x0010, 0xCC, 0xDD}, {0x0030, 0xEE, 0xFF}}},
        {"AddressWrapsAt16Bits",
         ":08FFFC000102030405060708\n" + kEof,
         1,
         {{0xFFFC, 1, 2}, {0xFFFE, 3, 4}, {0x0000, 5, 6}, {0x0002, 7, 8}}},

        // Start-address records: any type but 01 and 04, length 4, address 0000.
        {"StartRecordType00", ":0400000012345678FF\n" + kEof, 1, {}, 0x12, 0x56},
        {"StartRecordType03", ":0400000301020304F1\n" + kEof, 1, {}, 0x01, 0x03},
        {"StartRecordType05", ":04000005123456780D\n" + kEof, 1, {}, 0x12, 0x56},
        {"StartRecordBetweenData",
         ":02001000AABB\n:0400000512345678\n:02001200CCDD\n" + kEof,
         1,
         {{0x0010, 0xAA, 0xBB}, {0x0012, 0xCC, 0xDD}},
         0x12,
         0x56},
        {"LongRecordAtZeroIsData", Record(0x00, 0x0000, Bytes(16, 0x80)) + kEof, 1,
         Pairs(0x0000, Bytes(16, 0x80))},
        {"Length4ElsewhereIsData",
         ":0400100312345678\n" + kEof,
         1,
         {{0x0010, 0x12, 0x34}, {0x0012, 0x56, 0x78}}},
        {"Type02IsData", ":020000021000EC\n" + kEof, 1, {{0x0000, 0x10, 0x00}}},

        // The line after a type-04 record is passed over unread.
        {"ExtendedAddressSkipsNextLine",
         kExtended + ":02000000AABB\n:02001000CCDD\n" + kEof,
         1,
         {{0x0010, 0xCC, 0xDD}}},
        {"ExtendedAddressThenEndOfFile",
         ":02001000CCDD\n" + kExtended + kEof,
         0,
         {{0x0010, 0xCC, 0xDD}}},
        {"ExtendedAddressThenEndOfFileTwice", kExtended + kEof + kEof, 1, {}},
        {"SecondExtendedAddressIsTheSkippedLine",
         kExtended + kExtended + ":02001000CCDD\n" + kEof,
         1,
         {{0x0010, 0xCC, 0xDD}}},
        {"SkippedLineIsNotDecoded", kExtended + ":\n" + kEof, 1, {}},
        {"SkippedLineMustStartWithColon", kExtended + "00000001FF\n" + kEof, 0, {}},

        // What ends a load.
        {"TextAfterEndOfFileNeverRead",
         ":02001000CCDD\n" + kEof + "garbage\n\n  \x01\xff\0binary"s,
         1,
         {{0x0010, 0xCC, 0xDD}}},
        {"MissingEndOfFile",
         ":02001000CCDD\n:02001200EEFF\n",
         0,
         {{0x0010, 0xCC, 0xDD}, {0x0012, 0xEE, 0xFF}}},
        {"EmptyFile", "", 0, {}},
        {"EmptyLineStops", ":02001000CCDD\n\n:02001200EEFF\n" + kEof, 0, {{0x0010, 0xCC, 0xDD}}},
        {"BlankLedLineStops", ":02001000CCDD\n " + kEof, 0, {{0x0010, 0xCC, 0xDD}}},
        {"LineWithoutColonStops", "00000001FF\n", 0, {}},

        // No character is tested: each decodes to its own value.
        {"NonHexTypeIsData", ":0200100G1234\n" + kEof, 1, {{0x0010, 0x12, 0x34}}},
        {"AddressKeepsLow16Bits", ":02G00000ABCD\n" + kEof, 1, {{0x7000, 0xAB, 0xCD}}},
        {"DataKeepsLow8Bits", ":02001000G0z1\n" + kEof, 1, {{0x0010, 0x70, 0xA1}}},
        {"NulAndLoneCrAreCharacters", ":02001000\0\0\r1\n"s + kEof, 1, {{0x0010, 0xD0, 0xD1}}},
        {"NonHexEndOfFileFieldsIgnored", ":GG//zz01\n", 1, {}},

        // Nothing is decoded from beyond the line.
        {"RecordCutShort",
         ":0400100011223344\n:04001400AABB\n" + kEof,
         0,
         {{0x0010, 0x11, 0x22}, {0x0012, 0x33, 0x44}}},
        {"LineEndIsNotData", ":02001000123\n" + kEof, 0, {}},
        {"StartRecordCutShort", ":04000000123456\n" + kEof, 0, {}},
        {"HeaderCutShort", ":0200100\n" + kEof, 0, {}},
        {"ColonOnly", ":\n" + kEof, 0, {}},
        {"EndOfFileCutShortAtEndOfFile", ":02001011CCDD\n:0000000", 0, {{0x0010, 0xCC, 0xDD}}},
        {"NonHexLengthBeyondLine",
         ":02001000CCDD\n:G00010001234\n" + kEof,
         0,
         {{0x0010, 0xCC, 0xDD}}},

        // A read takes at most 255 characters; the rest is a line of its own.
        {"Record121BytesLoads", Record(0x00, 0x1000, b121) + kEof, 1, Pairs(0x1000, b121)},
        {"Line254Loads", Record(0x00, 0x1000, b121).substr(0, 253) + "X\n" + kEof, 1,
         Pairs(0x1000, b121)},
        {"Record122BytesFailsOnTheRest", Record(0x00, 0x1000, b122) + kEof, 0, Pairs(0x1000, b122)},
        {"Record124BytesFailsOnItsFirstPiece",
         ":02001000CCDD\n" + Record(0x00, 0x1000, b124) + kEof,
         0,
         {{0x0010, 0xCC, 0xDD}}},
        {"RestOfLine255IsRead", line255 + kEof, 1, Pairs(0x2000, b4)},
        {"RestOfLine254IsRead", line254 + kEof, 0, Pairs(0x2000, b4)},
    };
}

enum class LineEnd { Lf, CrLf };
void PrintTo(LineEnd end, std::ostream* os) { *os << (end == LineEnd::CrLf ? "CR LF" : "LF"); }

class HexRecordTest : public testing::TestWithParam<std::tuple<HexCase, LineEnd>> {};

TEST_P(HexRecordTest, LoadsImage) {
    const auto& [c, lineEnd] = GetParam();
    const TempDir dir;
    const std::string text = lineEnd == LineEnd::CrLf ? WithCrLf(c.text) : c.text;
    const std::string file = dir.Write("image.hex", text);
    auto image = EarlierImage();

    EXPECT_EQ(LoadHexFile(file.c_str(), *image), c.result);
    EXPECT_EQ(WordsOf(*image), c.words);
    EXPECT_EQ(image->wordCount, c.words.size());
    EXPECT_EQ(image->startAddressByte0, c.start0);
    EXPECT_EQ(image->startAddressByte2, c.start2);
}

INSTANTIATE_TEST_SUITE_P(Records, HexRecordTest,
                         testing::Combine(testing::ValuesIn(RecordCases()),
                                          testing::Values(LineEnd::Lf, LineEnd::CrLf)),
                         [](const testing::TestParamInfo<HexRecordTest::ParamType>& param) {
                             return std::get<0>(param.param).name +
                                    (std::get<1>(param.param) == LineEnd::CrLf ? "_CrLf" : "_Lf");
                         });

// Lone CRs and CR CR LF: only a CR right before an LF is folded into it.
TEST(HexLineEnds, OnlyCrBeforeLfIsALineEnd) {
    const TempDir dir;
    auto image = EarlierImage();
    const std::string cr = dir.Write("cr.hex", ":02001000CCDD\r:00000001FF\r");
    EXPECT_EQ(LoadHexFile(cr.c_str(), *image), 0);
    EXPECT_EQ(WordsOf(*image), (std::vector<Word>{{0x0010, 0xCC, 0xDD}}));

    const std::string crcrlf = dir.Write("crcrlf.hex", ":02001000CCDD\r\r\n" + kEof);
    EXPECT_EQ(LoadHexFile(crcrlf.c_str(), *image), 1);
    EXPECT_EQ(WordsOf(*image), (std::vector<Word>{{0x0010, 0xCC, 0xDD}}));
}

std::string RecordsOfWords(std::size_t wordCount) {
    std::string text;
    unsigned address = 0x0100;
    while (wordCount > 0) {
        const std::size_t n = wordCount < 8 ? wordCount : 8;
        text += Record(0x00, address, Bytes(2 * n, static_cast<std::uint8_t>(address)));
        address = (address + 2 * n) & 0xFFFF;
        wordCount -= n;
    }
    return text;
}

TEST(HexCapacity, FullTableLoadsAndOneWordMoreFails) {
    const TempDir dir;
    auto image = EarlierImage();

    const std::string full = dir.Write("full.hex", RecordsOfWords(kImageCapacity) + kEof);
    ASSERT_EQ(LoadHexFile(full.c_str(), *image), 1);
    EXPECT_EQ(image->wordCount, kImageCapacity);
    const std::vector<Word> fullWords = WordsOf(*image);

    // The record that does not fit stores none of its words, and nothing
    // after the table is touched.
    const std::string over = dir.Write("over.hex", RecordsOfWords(kImageCapacity - 1) +
                                                       Record(0x00, 0x0040, Bytes(8, 0x11)) + kEof);
    EXPECT_EQ(LoadHexFile(over.c_str(), *image), 0);
    EXPECT_EQ(image->wordCount, kImageCapacity - 1);
    EXPECT_EQ(WordsOf(*image), std::vector<Word>(fullWords.begin(), fullWords.end() - 1));
    EXPECT_EQ(image->startAddressByte0, kOldStart0);
    EXPECT_EQ(image->startAddressByte2, kOldStart2);

    const std::string farOver =
        dir.Write("far-over.hex", RecordsOfWords(kImageCapacity + 100) + kEof);
    EXPECT_EQ(LoadHexFile(farOver.c_str(), *image), 0);
    EXPECT_LE(image->wordCount, kImageCapacity);
}

struct Snapshot {
    int count;
    std::vector<Word> words;
    unsigned start0;
    unsigned start2;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const FirmwareImage& image) {
    return {static_cast<int>(image.wordCount), WordsOf(image), image.startAddressByte0,
            image.startAddressByte2};
}

TEST(HexLoadFailure, FileThatDoesNotOpenChangesNothing) {
    const TempDir dir;
    const std::string good = dir.Write("good.hex", ":0400000512345678\n:04001000A1A2A3A4\n" + kEof);
    const std::string missing = (dir.Dir() / "missing.hex").string();
    const std::string folder = (dir.Dir() / "folder.hex").string();
    fs::create_directory(folder);

    for (const char* name :
         {missing.c_str(), "", static_cast<const char*>(nullptr), folder.c_str()}) {
        auto image = EarlierImage();
        ASSERT_EQ(LoadHexFile(good.c_str(), *image), 1);
        const Snapshot before = Take(*image);
        ASSERT_EQ(before.count, 2);

        EXPECT_EQ(LoadHexFile(name, *image), 0) << (name ? name : "(null)");
        EXPECT_EQ(Take(*image), before) << (name ? name : "(null)");
    }
}

TEST(HexLoadFailure, ASessionsImageLoadsAndSurvivesAFailedOpen) {
    const TempDir dir;
    const std::string good = dir.Write("good.hex", ":04001000A1A2A3A4\n" + kEof);
    ServiceSession session;
    FirmwareImage& image = session.State().image;
    EXPECT_EQ(image.wordCount, 0u) << "a new session holds no image";

    ASSERT_EQ(LoadHexFile(good.c_str(), image), 1);
    EXPECT_EQ(WordsOf(image), (std::vector<Word>{{0x0010, 0xA1, 0xA2}, {0x0012, 0xA3, 0xA4}}));
    const Snapshot before = Take(image);
    EXPECT_EQ(LoadHexFile((dir.Dir() / "missing.hex").c_str(), image), 0);
    EXPECT_EQ(Take(image), before);
}

TEST(HexStartAddress, KeptAcrossLoadsUntilAnotherStartRecord) {
    const TempDir dir;
    auto image = std::make_unique<FirmwareImage>();
    const std::string withStart = dir.Write("a.hex", ":0400000512345678\n" + kEof);
    const std::string withoutStart = dir.Write("b.hex", ":02001000CCDD\n" + kEof);
    const std::string failing = dir.Write("c.hex", ":02001000CCDD\n");
    const std::string otherStart = dir.Write("d.hex", ":0400000300112233\n" + kEof);

    ASSERT_EQ(LoadHexFile(withStart.c_str(), *image), 1);
    ASSERT_EQ(LoadHexFile(withoutStart.c_str(), *image), 1);
    EXPECT_EQ(image->wordCount, 1u);
    EXPECT_EQ(image->startAddressByte0, 0x12);
    EXPECT_EQ(image->startAddressByte2, 0x56);

    ASSERT_EQ(LoadHexFile(failing.c_str(), *image), 0);
    EXPECT_EQ(image->startAddressByte0, 0x12);
    EXPECT_EQ(image->startAddressByte2, 0x56);

    ASSERT_EQ(LoadHexFile(otherStart.c_str(), *image), 1);
    EXPECT_EQ(image->startAddressByte0, 0x00);
    EXPECT_EQ(image->startAddressByte2, 0x22);
}

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST(HexFileHandling, FileClosedOnEveryExit) {
    const TempDir dir;
    const std::string folder = (dir.Dir() / "folder").string();
    fs::create_directory(folder);
    const std::vector<std::pair<std::string, int>> files = {
        {dir.Write("eof.hex", ":02001000CCDD\n" + kEof + "garbage\n"), 1},
        {dir.Write("bad-line.hex", ":02001000CCDD\nxx\n" + kEof), 0},
        {dir.Write("no-eof.hex", ":02001000CCDD\n"), 0},
        {dir.Write("short.hex", ":04001000CC\n" + kEof), 0},
        {dir.Write("over.hex", RecordsOfWords(kImageCapacity + 1) + kEof), 0},
        {folder, 0},
    };
    auto image = std::make_unique<FirmwareImage>();
    for (const auto& [file, result] : files) {
        const std::size_t before = OpenDescriptors();
        EXPECT_EQ(LoadHexFile(file.c_str(), *image), result) << file;
        EXPECT_EQ(OpenDescriptors(), before) << file;
    }
}

TEST(HexStream, ReadsNothingAfterEndOfFileAndLeavesStreamOpen) {
    for (const std::string& eol : {"\n"s, "\r\n"s}) {
        const std::string head = ":02001000CCDD" + eol + ":00000001FF" + eol;
        std::string text = head + ":02001200EEFF" + eol;
        std::FILE* stream = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(stream, nullptr);
        auto image = std::make_unique<FirmwareImage>();

        EXPECT_EQ(LoadHexStream(stream, *image), 1);
        EXPECT_EQ(WordsOf(*image), (std::vector<Word>{{0x0010, 0xCC, 0xDD}}));
        EXPECT_EQ(std::ftell(stream), static_cast<long>(head.size()));
        EXPECT_EQ(std::fclose(stream), 0);
    }
}

// Gives its text once, then fails every read: a line cut by a read error.
ssize_t ReadThenFail(void* cookie, char* buffer, std::size_t size) {
    auto* text = static_cast<std::string*>(cookie);
    if (text->empty()) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(size, text->size());
    std::memcpy(buffer, text->data(), n);
    text->erase(0, n);
    return static_cast<ssize_t>(n);
}

TEST(HexStream, NoStreamOrReadErrorGivesZero) {
    auto image = EarlierImage();
    const Snapshot before = Take(*image);
    EXPECT_EQ(LoadHexStream(nullptr, *image), 0);
    EXPECT_EQ(Take(*image), before);

    // The end-of-file record is only half read when the error comes.
    std::string text = ":02001000CCDD\n:00000001";
    std::FILE* failing = fopencookie(&text, "r", {ReadThenFail, nullptr, nullptr, nullptr});
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(LoadHexStream(failing, *image), 0);
    EXPECT_EQ(WordsOf(*image), (std::vector<Word>{{0x0010, 0xCC, 0xDD}}));
    std::fclose(failing);
}

// What a load notes beside its result: why it failed, which records it took
// although damaged, which lines it passed over after type-04 records.
struct DiagnosticsCase {
    std::string name;
    std::string text;  // LF line ends; each case also runs with CR LF
    int result;
    HexFailure failure = HexFailure::kNone;
    std::size_t failureLine = 0;
    std::vector<std::pair<std::size_t, HexDamage>> damaged = {};
    std::vector<std::tuple<std::size_t, unsigned, std::size_t>> skipped =
        {};  // line, address, bytes
    std::size_t skippedEndOfFileLine = 0;
};

void PrintTo(const DiagnosticsCase& c, std::ostream* os) { *os << c.name; }

std::vector<DiagnosticsCase> DiagnosticsCases() {
    constexpr auto kSum = HexDamage::kChecksum;
    constexpr auto kDigit = HexDamage::kNotHexDigit;
    constexpr auto kRunsOn = HexDamage::kRunsOn;
    const std::string data = Record(0x00, 0x0010, {0xCC, 0xDD});  // :02001000CCDD45
    return {
        {"CleanFile", data + Record(0x05, 0, {1, 2, 3, 4}) + kEof, 1},
        {"LowerCaseDigitsAreClean", ":02001000ccdd45\n:00000001ff\n", 1},
        {"WrongChecksum", data + ":02001200EEFF00\n" + kEof, 1, HexFailure::kNone, 0, {{2, kSum}}},
        {"OneDamagedDataByte", ":02001000CCDE45\n" + kEof, 1, HexFailure::kNone, 0, {{1, kSum}}},
        {"ChecksumMissing", ":02001000CCDD\n" + kEof, 1, HexFailure::kNone, 0, {{1, kSum}}},
        {"ChecksumHalfThere", ":02001000CCDD4\n" + kEof, 1, HexFailure::kNone, 0, {{1, kSum}}},
        {"NonHexInData", ":02001000CGDD45\n" + kEof, 1, HexFailure::kNone, 0, {{1, kDigit}}},
        {"NonHexInChecksum",
         data + ":02001200EEFFZ1\n" + kEof,
         1,
         HexFailure::kNone,
         0,
         {{2, kDigit}}},
        {"NonHexInType", ":0200100G1234B8\n" + kEof, 1, HexFailure::kNone, 0, {{1, kDigit}}},
        {"BlankInsideRecord", ":02001000CC DD45\n" + kEof, 1, HexFailure::kNone, 0, {{1, kDigit}}},
        {"BlanksAfterTheChecksumAreClean", ":02001000CCDD45 \t \n" + kEof, 1},
        // A lost line end: the second record's words would go unnoticed.
        {"RecordRunsOnAfterItsChecksum",
         ":02080000CCDD4D:02080200EEFF07\n" + kEof,
         1,
         HexFailure::kNone,
         0,
         {{1, kRunsOn}}},
        {"HexDigitsAfterTheChecksum",
         ":02001000CCDD45FF\n" + kEof,
         1,
         HexFailure::kNone,
         0,
         {{1, kRunsOn}}},
        {"TextAfterTheChecksum",
         ":02001000CCDD45 ; data\n" + kEof,
         1,
         HexFailure::kNone,
         0,
         {{1, kRunsOn}}},
        {"EveryDamagedRecordInFileOrder",
         data + ":02001200EEFF00\n" + data + ":0200140011X2FF\n:00000001FE\n",
         1,
         HexFailure::kNone,
         0,
         {{2, kSum}, {4, kDigit}, {5, kSum}}},
        {"DamagedStartAndExtendedRecords",
         ":0400000512345678FF\n:020000040000FB\n" + data + kEof,
         1,
         HexFailure::kNone,
         0,
         {{1, kSum}, {2, kSum}},
         {{3, 0x0010, 2}}},
        {"NothingAfterEndOfFileIsChecked", kEof + ":0200100011\nXX\n", 1},

        // srec_cat opens with an extended address record: its first data record is lost.
        {"FirstRecordAfterExtendedAddressIsSkipped",
         ":020000040000FA\n" + Record(0x00, 0x0000, Bytes(16, 0)) + data + kEof,
         1,
         HexFailure::kNone,
         0,
         {},
         {{2, 0x0000, 16}}},
        {"SkippedStartRecordHeldData",
         kExtended + Record(0x05, 0, {1, 2, 3, 4}) + kEof,
         1,
         HexFailure::kNone,
         0,
         {},
         {{2, 0x0000, 4}}},
        {"SkippedLinesWithoutDataAreNotListed",
         kExtended + kExtended + data + kExtended + ":00123400BA\n" + kEof, 1},
        {"SkippedLineIsCheckedToo",
         kExtended + ":02002000AABB00\n" + kEof,
         1,
         HexFailure::kNone,
         0,
         {{2, kSum}},
         {{2, 0x0020, 2}}},
        {"SkippedLineCutShortCountsWhatItHolds",
         kExtended + ":08003000AABBCC\n" + kEof,
         1,
         HexFailure::kNone,
         0,
         {{2, kSum}},
         {{2, 0x0030, 3}}},
        {"SkippedEndOfFile", data + kExtended + kEof, 0, HexFailure::kNoEndOfFile, 0, {}, {}, 3},

        // Why a load fails, with the line where one applies.
        {"EmptyFile", "", 0, HexFailure::kEmptyFile},
        {"NoEndOfFile", data + data, 0, HexFailure::kNoEndOfFile},
        {"LineWithoutColon", data + "00000001FF\n" + kEof, 0, HexFailure::kNoColon, 2},
        {"EmptyLine", data + data + "\n" + kEof, 0, HexFailure::kNoColon, 3},
        {"RecordCutShort", data + ":04001200AABB\n" + kEof, 0, HexFailure::kRecordCutShort, 2},
        {"HeaderCutShort", ":0200\n" + kEof, 0, HexFailure::kRecordCutShort, 1},
        {"NonHexLengthAsksBeyondLine", data + ":G0001000AABB\n" + kEof, 0,
         HexFailure::kRecordCutShort, 2},
        {"LineTooLong", data + Record(0x00, 0x1000, Bytes(122, 1)) + kEof, 0,
         HexFailure::kLineTooLong, 2},
        {"DamageBeforeAFailureIsStillNoted",
         ":02001000CCDD00\n" + data,
         0,
         HexFailure::kNoEndOfFile,
         0,
         {{1, kSum}}},
    };
}

class HexDiagnosticsTest : public testing::TestWithParam<std::tuple<DiagnosticsCase, LineEnd>> {};

TEST_P(HexDiagnosticsTest, NotesWhatTheLoadSaw) {
    const auto& [c, lineEnd] = GetParam();
    const TempDir dir;
    const std::string file =
        dir.Write("image.hex", lineEnd == LineEnd::CrLf ? WithCrLf(c.text) : c.text);
    auto plain = EarlierImage();
    auto noted = EarlierImage();
    HexDiagnostics d;
    d.damaged.push_back({99, HexDamage::kChecksum});  // from an earlier load: must go

    ASSERT_EQ(LoadHexFile(file.c_str(), *noted, d), c.result);
    // Noting changes nothing of what the load does.
    ASSERT_EQ(LoadHexFile(file.c_str(), *plain), c.result);
    EXPECT_EQ(Take(*noted), Take(*plain));

    EXPECT_EQ(d.failure, c.failure);
    EXPECT_EQ(d.failureLine, c.failureLine);
    std::vector<std::pair<std::size_t, HexDamage>> damaged;
    for (const DamagedRecord& r : d.damaged) damaged.emplace_back(r.line, r.damage);
    EXPECT_EQ(damaged, c.damaged);
    std::vector<std::tuple<std::size_t, unsigned, std::size_t>> skipped;
    for (const SkippedRecord& r : d.skipped) skipped.emplace_back(r.line, r.address, r.bytes);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(d.skippedEndOfFileLine, c.skippedEndOfFileLine);
}

INSTANTIATE_TEST_SUITE_P(Files, HexDiagnosticsTest,
                         testing::Combine(testing::ValuesIn(DiagnosticsCases()),
                                          testing::Values(LineEnd::Lf, LineEnd::CrLf)),
                         [](const testing::TestParamInfo<HexDiagnosticsTest::ParamType>& param) {
                             return std::get<0>(param.param).name +
                                    (std::get<1>(param.param) == LineEnd::CrLf ? "_CrLf" : "_Lf");
                         });

TEST(HexDiagnostics, FilesThatDoNotOpenAndTooManyWordsSayWhy) {
    const TempDir dir;
    auto image = std::make_unique<FirmwareImage>();
    HexDiagnostics d;

    EXPECT_EQ(LoadHexFile((dir.Dir() / "missing.hex").c_str(), *image, d), 0);
    EXPECT_EQ(d.failure, HexFailure::kCannotOpen);
    EXPECT_EQ(d.openError, ENOENT);

    EXPECT_EQ(LoadHexFile(dir.Dir().c_str(), *image, d), 0);
    EXPECT_EQ(d.failure, HexFailure::kNotAFile);

    // Eight words a record: the record on line 3329 is the one that does not fit.
    const std::string over = dir.Write("over.hex", RecordsOfWords(kImageCapacity + 1) + kEof);
    EXPECT_EQ(LoadHexFile(over.c_str(), *image, d), 0);
    EXPECT_EQ(d.failure, HexFailure::kTooManyWords);
    EXPECT_EQ(d.failureLine, kImageCapacity / 8 + 1);
}

// The rest of an overlong line is not a line of its own: the lines after it
// keep the numbers a person sees.
TEST(HexDiagnostics, AnOverlongLineCountsAsOneLine) {
    const TempDir dir;
    const std::string piece = ":10001000" + std::string(246, 'F');  // 255 characters, damaged
    auto image = std::make_unique<FirmwareImage>();
    HexDiagnostics d;
    const std::string file = dir.Write(
        "long.hex", piece + Record(0x00, 0x0012, {0xEE, 0xFF}) + ":0200140011X2FF\n" + kEof);
    EXPECT_EQ(LoadHexFile(file.c_str(), *image, d), 1);
    std::vector<std::pair<std::size_t, HexDamage>> damaged;
    for (const DamagedRecord& r : d.damaged) damaged.emplace_back(r.line, r.damage);
    EXPECT_EQ(damaged, (std::vector<std::pair<std::size_t, HexDamage>>{
                           {1, HexDamage::kChecksum}, {2, HexDamage::kNotHexDigit}}));

    const std::string failing = dir.Write("failing.hex", ":02001000CCDD45\n" + piece + "\n");
    EXPECT_EQ(LoadHexFile(failing.c_str(), *image, d), 0);
    EXPECT_EQ(d.failure, HexFailure::kLineTooLong);
    EXPECT_EQ(d.failureLine, 2u);
}

// However long the file, a load keeps the first problems and counts the rest:
// its memory follows the image, not the file.
TEST(HexDiagnostics, KeepsTheFirstProblemsAndCountsTheRest) {
    const TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += ":00000000\n";  // no checksum
    for (int i = 0; i < 300; ++i) text += kExtended + ":02001000CCDD45\n";
    const std::string file = dir.Write("many.hex", text + kEof);
    auto image = std::make_unique<FirmwareImage>();
    HexDiagnostics d;
    ASSERT_EQ(LoadHexFile(file.c_str(), *image, d), 1);
    EXPECT_EQ(d.damaged.size(), kKeptHexProblems);
    EXPECT_EQ(d.damagedCount, 20000u);
    EXPECT_EQ(d.damaged.front().line, 1u);
    EXPECT_EQ(d.damaged.back().line, kKeptHexProblems);
    EXPECT_EQ(d.skipped.size(), kKeptHexProblems);
    EXPECT_EQ(d.skippedCount, 300u);
    EXPECT_EQ(d.SkippedBytes(), 600u);
}

// The observer sees the whole file once, in order, also what follows the
// end-of-file record, and the load is the same as without it.
TEST(HexLoader, ShowsTheObserverEveryByteOfTheFileOnce) {
    const TempDir dir;
    std::string text = ":02001000CCDD45\r\n" + kEof + "anything after it\n";
    text += std::string(200000, 'x');  // more than one block
    const std::string file = dir.Write("seen.hex", text);
    auto seenImage = std::make_unique<FirmwareImage>();
    auto plainImage = std::make_unique<FirmwareImage>();
    HexDiagnostics d;
    std::string seen;
    ASSERT_EQ(LoadHexFile(file.c_str(), *seenImage, d,
                          [&seen](const char* bytes, std::size_t n) { seen.append(bytes, n); }),
              1);
    EXPECT_EQ(seen, text);
    ASSERT_EQ(LoadHexFile(file.c_str(), *plainImage), 1);
    EXPECT_EQ(Take(*seenImage), Take(*plainImage));
}

// A firmware file has a bound that no real one comes near: past it the load
// fails however the file goes on, before the end-of-file record or after it
// (where only an observer reads), so that /dev/zero or an endless pipe ends.
TEST(HexLoader, AFileBeyondTheBoundFailsWithOrWithoutAnObserver) {
    const TempDir dir;
    const std::string head = ":02001000CCDD45\n" + kEof;
    const auto padded = [&](const std::string& start, std::size_t size) {
        return start + std::string(size - start.size(), 'x');
    };
    // Lines that are records until the end: a file that never ends.
    std::string records;
    while (records.size() + 20 <= kMaxHexFileBytes) records += ":00000000\n";
    records += ":00000000";
    records += std::string(kMaxHexFileBytes - records.size() - 1, ' ') + "\n";
    const struct Case {
        const char* name;
        std::string text;
        bool observed;
        int result;
        HexFailure failure;
    } cases[] = {
        {"at the bound, observed", padded(head, kMaxHexFileBytes), true, 1, HexFailure::kNone},
        {"past the bound, observed", padded(head, kMaxHexFileBytes + 1), true, 0,
         HexFailure::kFileTooLarge},
        {"past the bound after the end record, not read", padded(head, kMaxHexFileBytes + 1), false,
         1, HexFailure::kNone},
        {"records up to the bound", records, false, 0, HexFailure::kNoEndOfFile},
        {"records past the bound", records + ":00000000\n", false, 0, HexFailure::kFileTooLarge},
        {"records past the bound, observed", records + ":00000000\n", true, 0,
         HexFailure::kFileTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("big.hex", c.text);
        auto image = std::make_unique<FirmwareImage>();
        HexDiagnostics d;
        std::size_t seen = 0;
        const HexBytesSeen count = [&seen](const char*, std::size_t n) { seen += n; };
        EXPECT_EQ(LoadHexFile(file.c_str(), *image, d, c.observed ? count : nullptr), c.result);
        EXPECT_EQ(d.failure, c.failure);
        if (c.observed) {
            EXPECT_LE(seen, kMaxHexFileBytes);
            if (c.result == 1) {
                EXPECT_EQ(seen, c.text.size());
            }
        }
    }
}

// What follows the end-of-file record is read for the observer alone; when
// that read fails, the observer has not seen the file and the load fails.
TEST(HexLoader, AReadErrorAfterTheEndRecordFailsAnObservedLoad) {
    std::string text = ":02001000CCDD45\n" + kEof + "more";
    std::FILE* failing = fopencookie(&text, "r", {ReadThenFail, nullptr, nullptr, nullptr});
    ASSERT_NE(failing, nullptr);
    auto image = std::make_unique<FirmwareImage>();
    HexDiagnostics d;
    EXPECT_EQ(LoadHexStream(failing, *image, d, [](const char*, std::size_t) {}), 0);
    EXPECT_EQ(d.failure, HexFailure::kReadError);
    EXPECT_EQ(d.openError, EIO);
    std::fclose(failing);
}

TEST(HexDiagnostics, TheWindowsWarningNamesTheFirstDamagedRecord) {
    HexDiagnostics d;
    EXPECT_EQ(ComposeHexWarning(d), "");
    d.damaged = {{7, HexDamage::kChecksum}, {9, HexDamage::kNotHexDigit}};
    EXPECT_EQ(ComposeHexWarning(d), "WARNING: line 7 of the hex file fails its checksum");
    d.damaged.erase(d.damaged.begin());
    EXPECT_EQ(ComposeHexWarning(d),
              "WARNING: line 9 of the hex file holds a character that is not a hex digit");
    d.damaged = {{4, HexDamage::kRunsOn}};
    EXPECT_EQ(ComposeHexWarning(d), "WARNING: line 4 of the hex file runs on after its checksum");
}

}  // namespace
}  // namespace korvalith
