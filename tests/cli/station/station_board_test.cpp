// The station's board and events as text: what a line is cut to, what is
// escaped, and that --json carries what the plain line escapes.

#include "tools/cli/station/station_board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <thread>

#include "tests/support/held_stream.h"
#include "tools/cli/output/whole_lines.h"
#include "tools/cli/station/station_events.h"
#include "tools/cli/station/station_output.h"

namespace korvalith::cli {
namespace {

using testing::HasSubstr;
using testing::Not;

// What a terminal shows of a line: escape sequences take no room.
std::string Visible(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033') {
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E && text[i] != '[')) ++i;
            continue;
        }
        shown += text[i];
    }
    return shown;
}

std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (unsigned char c : Visible(text)) columns += (c & 0xC0) != 0x80;
    return columns;
}

TEST(FitColumns, CutsToTheColumnsNeverInsideACharacterOrAnEscape) {
    struct Case {
        std::string text;
        int columns;
        std::string visible;
    };
    const Case cases[] = {
        {"PASS", 10, "PASS"},
        {"PASS", 4, "PASS"},
        {"PASSED", 4, "PASS"},
        {"\033[1;32mPASS\033[0m and more", 6, "PASS a"},
        {"\033[1;31mFAIL\033[0m", 2, "FA"},
        {"caf\xC3\xA9 au lait", 4, "caf\xC3\xA9"},
        {"\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80", 2, "\xE2\x94\x80\xE2\x94\x80"},
        {"", 5, ""},
        {"abc", 0, ""},
        // A byte that begins no character is shown, never sent as it is.
        {"a\x9B"
         "2J",
         7, "a\\x9B2J"},
        {"a\x9B"
         "2J",
         4, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
        const std::string fitted = FitColumns(c.text, c.columns);
        EXPECT_EQ(Visible(fitted), c.visible);
        EXPECT_LE(Columns(fitted), static_cast<std::size_t>(c.columns));
    }
    // A cut line leaves no colour behind for what follows it.
    EXPECT_THAT(FitColumns("\033[1;31mFAIL and a long reason", 6), testing::EndsWith("\033[0m"));
}

BoardState TwoFixtures() {
    BoardState state;
    state.file = "fw.hex";
    state.counts = {3, 1};
    state.running = std::chrono::minutes(30);
    BoardRow flashing;
    flashing.port = "/dev/ttyUSB0";
    flashing.phase = FixturePhase::kFlashing;
    flashing.percent = 42;
    flashing.versions = VersionBytes{'1', '4', '3', '3'};
    flashing.last = LastResult::kPass;
    BoardRow failed;
    failed.port = "/dev/tty\x1b]0;owned\x07USB1";
    failed.phase = FixturePhase::kTakeOut;
    failed.last = LastResult::kFail;
    failed.failure = "no answer\r\nafter JUMP";
    state.rows = {flashing, failed};
    return state;
}

TEST(BoardLines, ShowTheCountsAndEachPortsStateProgressVersionsAndResult) {
    const auto lines = BoardLines(TwoFixtures(), 200, false);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr("passed 3"));
    EXPECT_THAT(lines[0], HasSubstr("failed 1"));
    EXPECT_THAT(lines[0], HasSubstr("yield 75.0%"));
    EXPECT_THAT(lines[0], HasSubstr("units/h 8"));
    EXPECT_THAT(lines[2], HasSubstr("/dev/ttyUSB0"));
    EXPECT_THAT(lines[2], HasSubstr("flashing"));
    EXPECT_THAT(lines[2], HasSubstr(" 42%"));
    EXPECT_THAT(lines[2], HasSubstr("1.4 / 3.3"));
    EXPECT_THAT(lines[2], HasSubstr("PASS"));
    EXPECT_THAT(lines[3], HasSubstr("take out"));
    EXPECT_THAT(lines[3], HasSubstr("FAIL no answer\\x0D\\x0Aafter JUMP"));
}

TEST(BoardLines, NoTextFromOutsideReachesTheTerminalRaw) {
    for (const std::string& line : BoardLines(TwoFixtures(), 200, true)) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == 0x1B) {
                // Only the board's own colours: ESC [ digits ; m
                ASSERT_LT(i + 1, line.size());
                EXPECT_EQ(line[i + 1], '[') << line;
                continue;
            }
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << "raw control character in: " << line;
        }
    }
}

// Well-formed UTF-8 with no C1 control (U+0080 to U+009F, which some
// terminals take as ESC [ and the like) and no byte outside a character.
bool SafeForATerminal(const std::string& line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > line.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
        }
        if (c == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0) return false;
        i += length;
    }
    return true;
}

// A port's name longer than its column is cut by characters: cut by bytes,
// the second byte of U+06DB (DB 9B) would stand alone as 8-bit CSI.
TEST(BoardLines, ALongNameIsCutBetweenCharacters) {
    BoardState state = TwoFixtures();
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xDB\x9B";
    state.rows[0].port = name;
    state.rows[1].port = "/dev/\xC2\x9B" + name;
    for (int columns : {20, 79, 200}) {
        for (const std::string& line : BoardLines(state, columns, true)) {
            EXPECT_TRUE(SafeForATerminal(line)) << line;
            EXPECT_LE(Columns(line), static_cast<std::size_t>(columns)) << line;
        }
    }
    const auto lines = BoardLines(state, 200, false);
    EXPECT_THAT(lines[2], HasSubstr("..." + name.substr(name.size() - 2 * 29)));
}

TEST(BoardLines, EveryLineFitsTheTerminal) {
    for (int columns : {20, 40, 79}) {
        for (const std::string& line : BoardLines(TwoFixtures(), columns, true)) {
            EXPECT_LE(Columns(line), static_cast<std::size_t>(columns)) << line;
        }
    }
}

TEST(BoardLines, SayTheStationIsStoppingOnceTheFirstStopCame) {
    BoardState state = TwoFixtures();
    EXPECT_THAT(BoardLines(state, 200, false)[1], Not(HasSubstr("Stopping")));
    state.stopCause = "SIGTERM";
    EXPECT_THAT(BoardLines(state, 200, false)[1],
                HasSubstr("Stopping on SIGTERM: the units being flashed finish"));
}

TEST(BoardLines, SayWhyAPortTakesNoMoreUnits) {
    BoardState state = TwoFixtures();
    state.rows[1].halt = "units came back\r\ntoo soon";
    EXPECT_THAT(BoardLines(state, 200, false)[3], Not(HasSubstr("came back")));
    state.rows[1].phase = FixturePhase::kFinished;
    EXPECT_THAT(BoardLines(state, 200, false)[3], HasSubstr("stopped"));
    EXPECT_THAT(BoardLines(state, 200, false)[3], HasSubstr("(units came back\\x0D\\x0Atoo soon)"));
}

TEST(TerminalBoard, RedrawsOverWhatItDrewAndSkipsAnUnchangedBoard) {
    std::ostringstream terminal;
    TerminalBoard board(terminal);
    board.Draw({"one", "two"});
    EXPECT_EQ(terminal.str(), "one\033[K\ntwo\033[K\n\033[J");
    terminal.str("");
    board.Draw({"one", "two"});
    EXPECT_EQ(terminal.str(), "");
    board.Draw({"one", "three", "four"});
    EXPECT_EQ(terminal.str(), "\033[2A\rone\033[K\nthree\033[K\nfour\033[K\n\033[J");
    terminal.str("");
    board.WriteAbove("a warning");
    EXPECT_EQ(terminal.str(),
              "\033[3A\r\033[Ja warning\none\033[K\nthree\033[K\nfour\033[K\n\033[J");
}

TEST(StationOutput, APortsStderrLinesGoAboveTheBoardWhichIsDrawnAgainBelow) {
    std::ostringstream out, err;
    Console console(out, err, true);
    StationOutput::Forms forms;
    forms.board = true;
    forms.columns = 100;
    StationOutput output(console, forms, "fw.hex", {"/dev/ttyUSB0"});
    output.Show(0, FixturePhase::kWaiting, 0);
    output.Pump();
    err.str("");
    {
        WholeLines lines(
            [&output](const std::string& line) { output.Above("[/dev/ttyUSB0] " + line); });
        std::ostream port(&lines);
        port << "korvalith-cli: log.jsonl: can't be written\n"
             << "a last line";
    }
    EXPECT_TRUE(err.str().empty()) << "a port's thread wrote to the terminal";
    output.Pump();
    const std::string shown = err.str();
    // Up over the board, the line, the board again: twice, the second for
    // the line the port left unended.
    const std::string above =
        "\033[3A\r\033[J[/dev/ttyUSB0] korvalith-cli: log.jsonl: can't be written\n";
    ASSERT_EQ(shown.rfind(above, 0), 0u) << shown;
    EXPECT_THAT(shown, HasSubstr("\033[3A\r\033[J[/dev/ttyUSB0] a last line\n"));
    EXPECT_THAT(shown, testing::EndsWith("\033[J"));
    EXPECT_THAT(shown.substr(shown.rfind("a last line")), HasSubstr("Korvalith station: fw.hex"));
    EXPECT_TRUE(out.str().empty());
}

// The events of a station whose --json reader stopped reading: the ports
// tell on (a unit's result, the next unit) while the writer waits.
TEST(StationOutput, APortTellsOnWhileStdoutTakesNothing) {
    test::HeldStream held;
    std::ostream out(&held);
    std::ostringstream err;
    Console console(out, err, false);
    StationOutput::Forms forms;
    forms.json = true;
    StationOutput output(console, forms, "fw.hex", {"/dev/ttyUSB0"});
    output.Tell(0, StationEvent(StationEventKind::kWaiting));
    std::thread writer([&] { output.Pump(); });
    ASSERT_TRUE(held.AwaitWriter());
    for (int unit = 0; unit < 3; ++unit) {
        output.Tell(0, StationEvent(StationEventKind::kUnit));
        StationEvent result(StationEventKind::kResult);
        result.passed = true;
        output.Tell(0, std::move(result));
    }
    EXPECT_EQ(output.Counts().passed, 3);
    held.Release();
    writer.join();
    output.LeaveBoard();
    std::istringstream lines(held.Taken());
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        events.push_back(nlohmann::json::parse(line)["event"]);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"waiting", "unit", "result", "unit", "result",
                                                "unit", "result"}));
    EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST(StationEvents, JsonCarriesExactlyWhatThePlainLineEscapes) {
    StationEvent result(StationEventKind::kResult);
    result.port = "/dev/x\x1b[2J";
    result.passed = false;
    result.exitCode = 4;
    result.reason = "no answer\nfrom the unit";
    result.versions = VersionBytes{'1', '4', '3', '3'};
    result.counts = {2, 1};
    const std::string json = EventJsonLine(result);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["event"], "result");
    EXPECT_EQ(parsed["port"], result.port);
    EXPECT_EQ(parsed["reason"], result.reason);
    EXPECT_EQ(parsed["result"], "fail");
    EXPECT_EQ(parsed["applicationVersion"], "3.3");
    EXPECT_EQ(parsed["passed"], 2);
    EXPECT_EQ(parsed["failed"], 1);

    const std::string plain = EventPlainLine(result);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_EQ(plain.find('\n'), std::string::npos);
    EXPECT_THAT(plain, HasSubstr("FAIL: no answer\\x0Afrom the unit; take the unit out"));
}

TEST(StationEvents, YieldAndUnitsPerHourWaitForSomethingToCount) {
    EXPECT_EQ(YieldText({0, 0}), "-");
    EXPECT_EQ(YieldText({1, 2}), "33.3%");
    EXPECT_EQ(UnitsPerHourText({5, 0}, std::chrono::seconds(30)), "-");
    EXPECT_EQ(UnitsPerHourText({5, 1}, std::chrono::minutes(6)), "60");
}

}  // namespace
}  // namespace korvalith::cli
