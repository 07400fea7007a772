#include "tools/cli/output/unit_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace korvalith::cli {
namespace {

// Several units writing at once, each line in pieces with flushes between
// them, as the console and the --verbose trace do.
TEST(SharedLines, EveryLineComesOutWholeWithItsUnitsPrefixInItsOrder) {
    std::ostringstream out;
    std::ostringstream err;
    SharedLines shared(out, err, false);
    constexpr int kUnits = 4, kLines = 300;
    {
        std::vector<std::unique_ptr<UnitLines>> units;
        for (int u = 0; u < kUnits; ++u) {
            const std::string prefix = "[u" + std::to_string(u) + "] ";
            units.push_back(std::make_unique<UnitLines>(shared, out, err, prefix,
                                                        shared.AddProgressLine(prefix)));
        }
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
    }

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
    UnitLines first(shared, out, err, "[a] ", shared.AddProgressLine("[a] "));
    UnitLines second(shared, out, err, "[b] ", shared.AddProgressLine("[b] "));

    first.Show(" 10%");
    EXPECT_EQ(err.str(), "[a]  10%\033[K\n");
    err.str("");
    second.Show(" 20%");
    EXPECT_EQ(err.str(), "\033[1A\r\033[J[a]  10%\033[K\n[b]  20%\033[K\n");
    err.str("");
    second.Err() << "korvalith-cli: b: no answer\n";
    EXPECT_EQ(err.str(),
              "\033[2A\r\033[J[b] korvalith-cli: b: no answer\n[a]  10%\033[K\n[b]  20%\033[K\n");

    // Once left, the board stays where it is and nothing is redrawn.
    err.str("");
    shared.LeaveBoard();
    first.Show("100%");
    first.Out() << "Summary\n";
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "[a] Summary\n");
}

}  // namespace
}  // namespace korvalith::cli
