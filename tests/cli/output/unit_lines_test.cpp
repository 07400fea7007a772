#include "tools/cli/output/unit_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/held_stream.h"
#include "tools/cli/limits.h"

namespace korvalith::cli {
namespace {

// Several units writing at once, each line in pieces with flushes between
// them, as the console and the --verbose trace do, while another thread
// writes what they put.
TEST(SharedLines, EveryLineComesOutWholeWithItsUnitsPrefixInItsOrder) {
    std::ostringstream out;
    std::ostringstream err;
    SharedLines shared(out, err, false);
    constexpr int kUnits = 4, kLines = 300;
    {
        std::vector<std::unique_ptr<UnitLines>> units;
        for (int u = 0; u < kUnits; ++u) {
            const std::string prefix = "[u" + std::to_string(u) + "] ";
            units.push_back(
                std::make_unique<UnitLines>(shared, prefix, shared.AddProgressLine(prefix)));
        }
        std::atomic<bool> writing{true};
        std::thread pump([&] {
            while (writing) shared.Pump();
        });
        std::vector<std::thread> threads;
        for (int u = 0; u < kUnits; ++u) {
            threads.emplace_back([&units, u] {
                for (int i = 0; i < kLines; ++i) {
                    std::ostream& to = i % 3 == 0 ? units[u]->Err() : units[u]->Out();
                    to << "line " << std::flush << i << " of" << std::flush << " unit " << u
                       << '\n';
                }
                units[u]->Out() << "unended";  // put out when the unit's streams end
            });
        }
        for (auto& thread : threads) thread.join();
        writing = false;
        pump.join();
    }
    shared.Pump();

    const std::regex shape(R"(\[u(\d)\] (?:line (\d+) of unit (\d)|unended))");
    for (const std::string& text : {out.str(), err.str()}) {
        std::map<int, int> next;  // unit -> the line number it must write next
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn or mixed: " << line;
            if (!m[2].matched) continue;
            const int unit = std::stoi(m[1]);
            EXPECT_EQ(std::stoi(m[3]), unit) << line;
            const int number = std::stoi(m[2]);
            EXPECT_GE(number, next[unit]) << "out of order: " << line;
            next[unit] = number + 1;
        }
    }
    std::istringstream all(out.str() + err.str());
    int count = 0;
    for (std::string line; std::getline(all, line);) ++count;
    EXPECT_EQ(count, kUnits * kLines + kUnits);
}

TEST(SharedLines, TheBoardIsErasedForALineAndDrawnAgainBelowIt) {
    std::ostringstream out;
    std::ostringstream err;
    SharedLines shared(out, err, true);
    UnitLines first(shared, "[a] ", shared.AddProgressLine("[a] "));
    UnitLines second(shared, "[b] ", shared.AddProgressLine("[b] "));

    first.Show(" 10%");
    EXPECT_EQ(err.str(), "") << "a unit's thread drew the board";
    shared.Pump();
    EXPECT_EQ(err.str(), "[a]  10%\033[K\n");
    err.str("");
    second.Show(" 20%");
    shared.Pump();
    EXPECT_EQ(err.str(), "\033[1A\r\033[J[a]  10%\033[K\n[b]  20%\033[K\n");
    err.str("");
    shared.Pump();
    EXPECT_EQ(err.str(), "") << "redrawn without a change";
    second.Err() << "korvalith-cli: b: no answer\n";
    shared.Pump();
    EXPECT_EQ(err.str(),
              "\033[2A\r\033[J[b] korvalith-cli: b: no answer\n[a]  10%\033[K\n[b]  20%\033[K\n");

    // Once left, the board stays where it is and nothing is redrawn.
    err.str("");
    shared.LeaveBoard();
    first.Show("100%");
    first.Out() << "Summary\n";
    shared.Pump();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "[a] Summary\n");
}

// While the writer waits on a held stdout, the units go on to their end;
// what they put beyond the bound is dropped and said to have been.
TEST(SharedLines, AHeldStreamHoldsNoUnit) {
    test::HeldStream held;
    std::ostream out(&held);
    std::ostringstream err;
    SharedLines shared(out, err, false);
    UnitLines unit(shared, "[a] ", shared.AddProgressLine("[a] "));
    unit.Out() << "first\n";
    std::thread pump([&] { shared.Pump(); });
    ASSERT_TRUE(held.AwaitWriter());

    const std::string line(1000, 'x');
    const std::size_t lines = 2 * kMaxQueuedOutputBytes / line.size();
    for (std::size_t i = 0; i < lines; ++i) unit.Out() << line << '\n';

    held.Release();
    pump.join();
    shared.Pump();
    const std::string taken = held.Taken();
    ASSERT_EQ(taken.rfind("[a] first\n", 0), 0u);
    const std::size_t lineSize = std::string("[a] ").size() + line.size() + 1;
    const std::size_t kept = (taken.size() - std::string("[a] first\n").size()) / lineSize;
    EXPECT_EQ(taken.size(), std::string("[a] first\n").size() + kept * lineSize);
    // What waited stayed within the bound, and filled it.
    EXPECT_LE(kept * lineSize, kMaxQueuedOutputBytes);
    EXPECT_GT((kept + 1) * lineSize, kMaxQueuedOutputBytes);
    const std::size_t dropped = lines - kept;
    EXPECT_EQ(err.str(), DroppedLinesNotice(dropped) + "\n");
    EXPECT_THAT(err.str(),
                testing::HasSubstr(std::to_string(dropped) + " lines of output dropped"));
}

TEST(OutputQueue, TakesLinesInOrderUpToItsBoundAndCountsTheRest) {
    OutputQueue queue;
    const std::string line(4095, 'y');  // 4 KiB with its end
    std::size_t accepted = 0;
    while (queue.Put(accepted % 2 ? OutputQueue::Stream::kErr : OutputQueue::Stream::kOut, line)) {
        ++accepted;
    }
    EXPECT_EQ(accepted, kMaxQueuedOutputBytes / 4096);
    EXPECT_FALSE(queue.Put(OutputQueue::Stream::kOut, ""));
    OutputQueue::Taken taken = queue.Take();
    ASSERT_EQ(taken.lines.size(), accepted);
    EXPECT_EQ(taken.dropped, 2u);
    EXPECT_EQ(taken.lines[0].to, OutputQueue::Stream::kOut);
    EXPECT_EQ(taken.lines[1].to, OutputQueue::Stream::kErr);
    // Taken, the room is there again and the count starts anew.
    EXPECT_TRUE(queue.Put(OutputQueue::Stream::kOut, "again"));
    taken = queue.Take();
    ASSERT_EQ(taken.lines.size(), 1u);
    EXPECT_EQ(taken.lines[0].text, "again");
    EXPECT_EQ(taken.dropped, 0u);
}

}  // namespace
}  // namespace korvalith::cli
