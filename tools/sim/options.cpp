/*
 * Turns the simulator's command line into an Options value or a single error text, and produces
 * the help text. ParseOptions builds a Parser over the Options it will return; CLI11 writes plain
 * paths and flags straight into them, while values that need converting land in the Parser's own
 * strings. The range and conflict checks run after the parse and stop at the first refusal, so a
 * caller must look at the error before using the options. UsageText builds the same Parser without
 * parsing, so the help and the accepted options share one definition.
 */
#include "tools/sim/options.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "tools/common/command_line_style.h"

namespace korvalith::sim {
namespace {

// Printed as it stands, so its numbers are copies: the 50 ms under drop:N repeats kDropDelay in
// the loop, for one. Change both together.
constexpr const char* kFooter = R"(Faults (packets count from 1 after each CONNECT):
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

The adapter (--adapter-latency MS):
  A USB-serial chip between the unit and the PC holds the unit's answers
  until its latency timer runs out, counting from its last sending to the PC
  (an idle chip sends its status each time, so the timer runs out every MS),
  or passes them on at once when its 62-byte buffer fills. Each 2-byte answer
  to a packet waits up to MS; the PC's bytes to the unit pass at once.

Default configuration record (CONFIG_RESTORE, and the start without --record
or with a --record file that does not exist yet):
  flags 0x1F: backlight on, audio and visual alarms, degrees C, LED medium
  PID sample time 30, proportional gain 4, integral gain 4, integral sample
  time 60, integral threshold 50, derivative gain 0, derivative threshold 10
  PID output off; start-up text "KORVALITH READY"

A fixture (--fixture FILE): the units put on a production fixture, in order,
at most 100000, one a line of at most 1000 bytes ('#' starts a comment): the
word "unit", then KEY=VALUE words, each key at most once:
  after=MS            the fixture stays empty MS before it is put in, from
                      the last taking out or coming back (default 300)
  fault=KIND[:N]      as --fault, any kind but drop; silent with out=time
  versions=A.B,C.D    as --versions (default: the command line's)
  jump=stay|silent    after JUMP's ACK the boot loader stays on the line
                      (default) or the application runs: nothing answers,
                      but the PC's DISCONNECT still counts for out=done
  jump=silent:MS      the application runs MS, then the unit resets: its
                      boot loader answers again, after each such JUMP
  noise=HEX           bytes on the line just ahead of its first answer (a
                      fixture's contacts bouncing), 1 to 64 as hex pairs
  talk=HEX            a device not ours: it answers each byte from the PC
                      with these bytes (1 to 64), and nothing else
  flood=N             a device not ours: it sends N bytes of 0x00 a second
                      (1 to 1920) while it is in, whatever comes; talk and
                      flood go with out=time, without fault, versions, jump
  out=done            taken out hold=MS after its first DISCONNECT (default)
  out=packet:N        taken out as packet N arrives, neither written nor
                      answered
  out=time:MS         taken out MS after it was put in, whatever happened
  hold=MS             for out=done (default 500)
  vanish=MS           as it is taken out the device vanishes for MS: the line
                      closes and the --link goes; then a new line comes up,
                      the --link points at it, and the fixture is empty
  MS from 0 to 600000. A unit put in is fresh: its memory erased, no valid
  application, the default record; --memory-out is its memory. While the
  fixture is empty the PC's bytes are ignored; after the last unit it stays
  empty. With --verbose the fixture says "fixture: unit N put in", "fixture:
  unit N taken out", "fixture: unit N is back in its boot loader", "fixture:
  the line vanishes for MS ms" and "fixture: the line is back at PATH".

Exit status: 0 after SIGINT, SIGTERM, SIGHUP or a dropped line; 1 when the
line, the link or a state file cannot be set up, or the line does not come
back after a vanish; 2 for a bad command line or a fixture script that cannot
be read or is refused.)";

// Takes a decimal number that fills the whole text, and writes value only on success, so a refused
// text leaves the old time in place. "10000000" passes, "10000001" is above the limit, "5x" stops
// before the end, and from_chars accepts no leading plus sign or space.
bool ParseMicroseconds(std::string_view text, std::chrono::microseconds& value) {
    constexpr long long kMax = 10'000'000;  // 10 s: far beyond any reply time-out
    long long count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, count);
    // A number too large for long long shows up in ec; a negative one parses well and needs the
    // test on count.
    if (text.empty() || ec != std::errc() || stop != end || count < 0 || count > kMax) return false;
    value = std::chrono::microseconds(count);
    return true;
}

// An adapter's latency timer: whole milliseconds, as the chips take it.
bool ParseMilliseconds(std::string_view text, std::chrono::milliseconds& value) {
    int count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, count);
    // 0 is refused because a latency of 0 in Options stands for no adapter; leaving the option out
    // is the way to get that. 1 and 255 pass, 256 does not.
    if (text.empty() || ec != std::errc() || stop != end || count < 1 || count > 255) return false;
    value = std::chrono::milliseconds(count);
    return true;
}

// The command line as CLI11 reads it. Values are taken as text and checked
// here, so that each refusal says what the option takes.
struct Parser {
    CLI::App app{
        "A virtual Korvalith unit on a pseudo-terminal. Prints the line's device path\n"
        "as its first line on stdout, then answers the PC's side of the protocol until\n"
        "SIGINT or SIGTERM. Point the window's Port 1 at it: KORVALITH_PORT1=PATH.",
        "korvalith-sim"};
    // CLI11 fills these strings and the list below during the parse, through references taken in
    // the constructor, so the Parser must stay alive until ParseOptions has converted them.
    std::string versions;
    std::string writeUs;
    std::string adapterLatency;
    // A list, so that a repeated --fault can be counted and refused with a message of its own.
    std::vector<std::string> faults;

    // The bindings refer to the caller's options, which must outlive the parse. An option that is
    // not given leaves its initial value there untouched.
    explicit Parser(Options& options) {
        tools::ApplyCommandLineStyle(app);
        app.footer(kFooter);
        app.add_option("--link", options.linkPath,
                       "also make PATH a symbolic link to the line (an\nexisting link there is "
                       "replaced; the link is\nremoved at exit)")
            ->type_name("PATH");
        // The default in this text repeats the initial value of Options::versions, {'1', '4', '3',
        // '3'}, so a change to one needs the other.
        app.add_option("--versions", versions,
                       "boot loader version A.B and application version\nC.D sent after CONNECT, "
                       "one byte per character\n(default 1.4,3.3)")
            ->type_name("A.B,C.D");
        // 10/19200 s is about 0.52 ms a byte, so a two-byte answer takes a little over 1 ms.
        app.add_flag("--line-rate", options.lineRate,
                     "every byte takes 10/19200 s on the line, both\nways, as on a real 19200-baud "
                     "link (default:\nanswers at once)");
        app.add_option("--write-us", writeUs,
                       "flash write time of each PROGRAM_WRITE packet,\nin microseconds, before "
                       "its reply (default 0)")
            ->type_name("N");
        // The range stands here, in ParseMilliseconds and in the refusal text of ParseOptions; a
        // new limit has to go into all three.
        app.add_option("--adapter-latency", adapterLatency,
                       "answers pass a USB adapter whose latency timer\nruns out every MS "
                       "milliseconds, 1 to 255 (see\nbelow; default: no adapter)")
            ->type_name("MS");
        app.add_option("--fault", faults, "show one fault (see below)")->type_name("KIND[:N]");
        app.add_option("--memory-out", options.memoryOut,
                       "write the program memory written since start,\nand the start address, as "
                       "Intel HEX at every\nDISCONNECT and at exit")
            ->type_name("FILE");
        app.add_option("--record", options.recordFile,
                       "keep the configuration record in FILE (its 29\nbytes as they travel): read "
                       "at start, written at\nevery change")
            ->type_name("FILE");
        app.add_option("--fixture", options.fixtureFile,
                       "play a production fixture: put in and take out\nthe units FILE lists, "
                       "each with its own fault\n(see below)")
            ->type_name("FILE");
        app.add_flag("-v,--verbose", options.verbose, "log every exchange on stderr");
        // KORVALITH_VERSION must expand to a string literal, since it is joined to the text before
        // it at compile time.
        app.set_version_flag("-V,--version", "korvalith-sim " KORVALITH_VERSION,
                             "the simulator's version");
    }
};

// Values given as "--name=" are empty; CLI11 would take the next word instead.
std::string EmptyInlineValue(int argc, const char* const* argv) {
    // Starts at 1 to skip the program name. "--record=" gives "--record needs a value"; an empty
    // result means that no such word was found.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Words after a bare "--" are not options, so a trailing "=" there has no special meaning.
        if (arg == "--") break;
        if (arg.starts_with("--") && arg.ends_with("=")) {
            return std::string(arg.substr(0, arg.size() - 1)) + " needs a value";
        }
    }
    return "";
}

}  // namespace

// Ends in one of three ways: help or version is set, error holds a text, or the options are filled
// in and checked. With an error the options may be half filled, since values that passed earlier
// checks are already stored.
ParsedOptions ParseOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    Options& options = parsed.options;
    Parser parser(options);
    std::vector<std::string> reversed;
    // CLI11's vector form of parse expects the words last to first, without the program name:
    // "--link p -v" goes in as "-v", "p", "--link".
    for (int i = argc - 1; i >= 1; --i) reversed.emplace_back(argv[i]);
    try {
        // Help, version and leftover words arrive as exceptions derived from ParseError, so their
        // handlers must stand ahead of the general one.
        parser.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Returns ahead of the checks below, so a request for help is not turned into an error by
        // them.
        options.help = true;
        return parsed;
    } catch (const CLI::CallForVersion&) {
        options.version = true;
        return parsed;
    } catch (const CLI::ExtrasError& e) {
        // ExtrasError means at least one word was left over, so front() has something to give.
        parsed.error = "unknown argument '" + parser.app.remaining().front() + "'";
        return parsed;
    } catch (const CLI::ParseError& e) {
        // An empty inline value is looked for first because it names the cause more plainly;
        // CLI11's own complaint is described only when there is none.
        parsed.error = EmptyInlineValue(argc, argv);
        if (parsed.error.empty()) parsed.error = tools::DescribeParseError(e);
        return parsed;
    }
    // The parse can also succeed with such a value: in "--record= unit.bin" the next word may have
    // been taken for it, so the words are checked once more.
    if (parsed.error = EmptyInlineValue(argc, argv); !parsed.error.empty()) return parsed;

    // count() tells an option given with an empty word, as in --link "", from one left out. It
    // also guards the conversions in this chain, so an option left out keeps its default.
    if (parser.app.count("--link") && options.linkPath.empty()) {
        parsed.error = "--link needs a path";
    } else if (parser.app.count("--versions") &&
               !ParseVersions(parser.versions, options.versions)) {
        parsed.error =
            "--versions takes boot loader and application versions as A.B,C.D, e.g. 1.2,3.4";
    } else if (parser.app.count("--write-us") &&
               !ParseMicroseconds(parser.writeUs, options.writeTime)) {
        parsed.error = "--write-us takes microseconds from 0 to 10000000";
    } else if (parser.app.count("--adapter-latency") &&
               !ParseMilliseconds(parser.adapterLatency, options.adapterLatency)) {
        parsed.error = "--adapter-latency takes milliseconds from 1 to 255";
    } else if (parser.faults.size() > 1) {
        // Stands ahead of the fixture checks, so two faults together with a fixture are reported
        // as two faults.
        parsed.error = "one --fault at a time";
    } else if (parser.app.count("--memory-out") && options.memoryOut.empty()) {
        parsed.error = "--memory-out needs a file";
    } else if (parser.app.count("--record") && options.recordFile.empty()) {
        parsed.error = "--record needs a file";
    } else if (parser.app.count("--fixture") && options.fixtureFile.empty()) {
        parsed.error = "--fixture needs a file";
    } else if (parser.app.count("--fixture") && !parser.faults.empty()) {
        parsed.error =
            "--fixture and --fault do not go together: the script gives each unit's fault";
    } else if (parser.app.count("--fixture") && parser.app.count("--record")) {
        parsed.error =
            "--fixture and --record do not go together: each unit put in has the default record";
    } else if (!parser.faults.empty()) {
        // Reached with exactly one fault, no fixture and no refusal so far. options.fault changes
        // only when ParseFault gives a value; parsed.error is handed over for its message.
        if (const auto fault = ParseFault(parser.faults.front(), parsed.error)) {
            options.fault = *fault;
        }
    }
    return parsed;
}

std::string UsageText() {
    // Serves just as a target for the bindings; nothing is parsed into it.
    Options options;
    Parser parser(options);
    return parser.app.help();
}

}  // namespace korvalith::sim
