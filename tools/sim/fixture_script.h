#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/fault.h"
#include "tools/sim/versions.h"

namespace korvalith::sim {

// The bounds on a fixture script, all in one place.
inline constexpr std::size_t kFixtureMaxUnits = 100'000;
inline constexpr std::size_t kFixtureMaxLineBytes = 1000;  // without the line end
inline constexpr std::size_t kFixtureMaxFileBytes = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kFixtureMaxMs{600'000};
// noise=HEX and talk=HEX: a few bytes.
inline constexpr std::size_t kFixtureMaxHexBytes = 64;
// flood=N: bytes a second, at most what 19200 baud carries.
inline constexpr unsigned kFixtureMaxFlood = 1920;

// When the operator takes a unit out.
enum class OutWhen {
    kDone,    // `hold` after the first DISCONNECT the unit got
    kPacket,  // as packet `outPacket` arrives, neither written nor answered
    kTime,    // `outTime` after it was put in, whatever happened
};

// One unit put on the fixture: a line "unit KEY=VALUE ..." of the script.
struct FixtureUnit {
    int line = 0;  // where the script says it, for messages
    std::chrono::milliseconds after{300};
    Fault fault;
    std::optional<Versions> versions;  // nothing: the command line's
    bool silentAfterJump = false;      // jump=silent; jump=stay otherwise
    // jump=silent:MS: the application runs this long, then the boot loader
    // is back on the line (the unit resets); nothing: it runs on.
    std::optional<std::chrono::milliseconds> backAfterJump;
    // Bytes on the line just ahead of its first answer after it is put in: a
    // fixture's contacts bouncing as it goes on.
    std::vector<std::uint8_t> noise;
    // A device that is not ours: it answers each byte from the PC with these
    // bytes and understands nothing.
    std::vector<std::uint8_t> talk;
    // A device that is not ours: it sends this many 0x00 bytes a second,
    // whatever comes; 0: none.
    unsigned flood = 0;
    OutWhen out = OutWhen::kDone;
    unsigned outPacket = 0;
    std::chrono::milliseconds outTime{0};
    std::chrono::milliseconds hold{500};
    std::optional<std::chrono::milliseconds> vanish;

    // Alike in all but the line they came from.
    bool SameUnit(const FixtureUnit& other) const;
};

struct FixtureParse {
    std::vector<FixtureUnit> units;
    // "line N: reason" when the script was refused (then `units` is empty).
    std::string error;
    int errorLine = 0;
};

// The units of a script, in order. Pure, and never throws but for memory.
FixtureParse ParseFixtureScript(std::string_view text);

// The line ParseFixtureScript reads back as the same unit, naming only what
// differs from the defaults.
std::string FormatFixtureUnit(const FixtureUnit& unit);

// Reads the script FILE whole (a regular file within kFixtureMaxFileBytes)
// and parses it; a script that makes a device vanish needs a link to bring
// back (`haveLink`). Nothing, with `error` as "FILE: line N: reason" or
// "FILE: reason", when it cannot be used.
std::optional<std::vector<FixtureUnit>> LoadFixtureScript(const std::string& path, bool haveLink,
                                                          std::string& error);

}  // namespace korvalith::sim
