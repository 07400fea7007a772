// The reader of korvalith-sim's fixture scripts. A script taken holds at most
// the bound's units, each within the bounds of its values (a device not ours
// taken out only by time) and with the line it came from; written out one unit a line, it reads
// again as the same units. A script refused names a line it has, in a message of printable text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/sim/fixture_script.h"

namespace {

using namespace korvalith::sim;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

int LinesIn(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

bool Printable(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

bool WithinMs(std::chrono::milliseconds ms) { return ms.count() >= 0 && ms <= kFixtureMaxMs; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const FixtureParse parse = ParseFixtureScript(text);
    const int lines = LinesIn(text);

    if (!parse.error.empty()) {
        FUZZ_CHECK(parse.units.empty());
        FUZZ_CHECK(parse.errorLine >= 1 && parse.errorLine <= lines);
        FUZZ_CHECK(parse.error.starts_with("line " + std::to_string(parse.errorLine) + ": "));
        FUZZ_CHECK(Printable(parse.error));
        FUZZ_CHECK(parse.error.size() <= kFixtureMaxLineBytes + 200);
        return 0;
    }

    FUZZ_CHECK(parse.units.size() <= kFixtureMaxUnits);
    std::string again;
    int lastLine = 0;
    for (const FixtureUnit& unit : parse.units) {
        FUZZ_CHECK(unit.line > lastLine && unit.line <= lines);
        lastLine = unit.line;
        FUZZ_CHECK(WithinMs(unit.after) && WithinMs(unit.hold) && WithinMs(unit.outTime));
        FUZZ_CHECK(!unit.vanish || WithinMs(*unit.vanish));
        FUZZ_CHECK(unit.fault.kind != FaultKind::DropLine);
        FUZZ_CHECK(unit.out != OutWhen::kPacket || unit.outPacket >= 1);
        FUZZ_CHECK(!unit.backAfterJump || (unit.silentAfterJump && WithinMs(*unit.backAfterJump)));
        FUZZ_CHECK(unit.noise.size() <= kFixtureMaxHexBytes);
        FUZZ_CHECK(unit.talk.size() <= kFixtureMaxHexBytes);
        FUZZ_CHECK(unit.flood <= kFixtureMaxFlood);
        // A device that is not ours hears nothing to be taken out at but the time.
        if (!unit.talk.empty() || unit.flood != 0) {
            FUZZ_CHECK(unit.out == OutWhen::kTime);
            FUZZ_CHECK(unit.fault.kind == FaultKind::None && !unit.versions &&
                       !unit.silentAfterJump);
        }
        const std::string line = FormatFixtureUnit(unit);
        FUZZ_CHECK(line.size() <= kFixtureMaxLineBytes);
        again += line + "\n";
    }
    const FixtureParse reread = ParseFixtureScript(again);
    FUZZ_CHECK(reread.error.empty());
    FUZZ_CHECK(reread.units.size() == parse.units.size());
    for (std::size_t i = 0; i < parse.units.size(); ++i) {
        FUZZ_CHECK(reread.units[i].SameUnit(parse.units[i]));
        FUZZ_CHECK(reread.units[i].line == static_cast<int>(i) + 1);
    }
    return 0;
}
