#include "tools/sim/options.h"

#include <charconv>
#include <string_view>

namespace korvalith::sim {
namespace {

// "1.2,3.4": boot loader 1.2, application 3.4, each digit one byte as typed.
bool ParseVersions(std::string_view text, Versions& versions) {
    if (text.size() != 7 || text[1] != '.' || text[3] != ',' || text[5] != '.') return false;
    versions = {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[2]),
                static_cast<std::uint8_t>(text[4]), static_cast<std::uint8_t>(text[6])};
    return true;
}

bool ParseMicroseconds(std::string_view text, std::chrono::microseconds& value) {
    constexpr long long kMax = 10'000'000;  // 10 s: far beyond any reply time-out
    long long count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, count);
    if (text.empty() || ec != std::errc() || stop != end || count < 0 || count > kMax) return false;
    value = std::chrono::microseconds(count);
    return true;
}

}  // namespace

ParsedOptions ParseOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    Options& options = parsed.options;
    bool faultSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view name = arg;
        std::string_view value;
        bool hasInlineValue = false;
        if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasInlineValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasInlineValue) return true;
            if (i + 1 >= argc) {
                parsed.error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        const auto noValue = [&]() -> bool {
            if (hasInlineValue) parsed.error = std::string(name) + " takes no value";
            return !hasInlineValue;
        };

        if (name == "--help" || name == "-h") {
            if (!noValue()) return parsed;
            options.help = true;
        } else if (name == "--verbose" || name == "-v") {
            if (!noValue()) return parsed;
            options.verbose = true;
        } else if (name == "--line-rate") {
            if (!noValue()) return parsed;
            options.lineRate = true;
        } else if (name == "--link") {
            if (!takeValue()) return parsed;
            if (value.empty()) {
                parsed.error = "--link needs a path";
                return parsed;
            }
            options.linkPath = value;
        } else if (name == "--versions") {
            if (!takeValue()) return parsed;
            if (!ParseVersions(value, options.versions)) {
                parsed.error =
                    "--versions takes boot loader and application versions as A.B,C.D, e.g. "
                    "1.2,3.4";
                return parsed;
            }
        } else if (name == "--write-us") {
            if (!takeValue()) return parsed;
            if (!ParseMicroseconds(value, options.writeTime)) {
                parsed.error = "--write-us takes microseconds from 0 to 10000000";
                return parsed;
            }
        } else if (name == "--fault") {
            if (!takeValue()) return parsed;
            if (faultSeen) {
                parsed.error = "one --fault at a time";
                return parsed;
            }
            faultSeen = true;
            const auto fault = ParseFault(value, parsed.error);
            if (!fault) return parsed;
            options.fault = *fault;
        } else if (name == "--memory-out") {
            if (!takeValue()) return parsed;
            if (value.empty()) {
                parsed.error = "--memory-out needs a file";
                return parsed;
            }
            options.memoryOut = value;
        } else if (name == "--record") {
            if (!takeValue()) return parsed;
            if (value.empty()) {
                parsed.error = "--record needs a file";
                return parsed;
            }
            options.recordFile = value;
        } else {
            parsed.error = "unknown argument '" + std::string(arg) + "'";
            return parsed;
        }
    }
    return parsed;
}

std::string UsageText() {
    return R"(Usage: korvalith-sim [OPTION]...
A virtual Korvalith unit on a pseudo-terminal. Prints the line's device path
as its first line on stdout, then answers the PC's side of the protocol until
SIGINT or SIGTERM. Point the window's Port 1 at it: KORVALITH_PORT1=PATH.

  --link PATH         also make PATH a symbolic link to the line (an existing
                      link there is replaced; the link is removed at exit)
  --versions A.B,C.D  boot loader version A.B and application version C.D
                      sent after CONNECT, one byte per character (default 1.4,3.3)
  --line-rate         every byte takes 10/19200 s on the line, both ways,
                      as on a real 19200-baud link (default: answers at once)
  --write-us N        flash write time of each PROGRAM_WRITE packet, in
                      microseconds, before its reply (default 0)
  --fault KIND[:N]    show one fault (see below)
  --memory-out FILE   write the program memory written since start, and the
                      start address, as Intel HEX at every DISCONNECT and at exit
  --record FILE       keep the configuration record in FILE (its 29 bytes as
                      they travel): read at start, written at every change
  --verbose           log every exchange on stderr
  --help              show this text
  --version           print the version and exit

Faults (packets count from 1 after each CONNECT):
  silent              the unit answers nothing at all
  bad-handshake       CONNECT is answered with STX NAK
  nak:N               packet N is answered with STX NAK and not written
  no-reply:N          packet N is written but not answered
  short-record:N      upload and restore send CONFIG_DATA and only the first
                      N record bytes (0 to 28)
  jump-nak            JUMP is answered with STX NAK although the application
                      is valid
  drop:N              the line drops 50 ms after packet N has arrived (it is
                      written, not answered), while the PC waits for the
                      answer: the pseudo-terminal closes, so the PC's reads
                      and writes fail, and the simulator exits

The unit:
  The program memory is 64 KiB of erased flash (0xFF). A packet with an odd
  length or one outside 2 to 32, one that runs across a 64-byte boundary, or
  one with a bad checksum is answered with STX NAK and not written. An
  accepted packet makes the application not valid until the next
  SET_APP_VALID; JUMP is answered with STX ACK only while it is valid, and
  the unit starts without a valid application. The boot loader stays on the
  line after JUMP, so the PC can connect again. Bytes it does not understand
  are ignored.

Default configuration record (CONFIG_RESTORE, and the start without --record
or with a --record file that does not exist yet):
  flags 0x1F: backlight on, audio and visual alarms, degrees C, LED medium
  PID sample time 30, proportional gain 4, integral gain 4, integral sample
  time 60, integral threshold 50, derivative gain 0, derivative threshold 10
  PID output off; start-up text "KORVALITH READY"

Exit status: 0 after SIGINT, SIGTERM, SIGHUP or a dropped line; 1 when the
line, the link or a state file cannot be set up; 2 for a bad command line.
)";
}

}  // namespace korvalith::sim
