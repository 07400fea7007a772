#include "tools/cli/output/flash_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace korvalith::cli {
namespace {

using testing::HasSubstr;

TEST(ProgressText, ShowsPercentBarRateAndTimeLeft) {
    // 960 of 2880 bytes in half a second: 1920 B/s, 1920 bytes to go: 1 s.
    EXPECT_EQ(ProgressText(33, 960, 2880, 0.5, 10), " 33% [###       ]  1920 B/s  0:01 left");
    EXPECT_EQ(ProgressText(100, 50000, 50000, 2.0, 4), "100% [####]  25.0 kB/s  0:00 left");
    // Too early for a rate: no figures that would only be noise.
    EXPECT_EQ(ProgressText(0, 0, 2880, 0.0, 4), "  0% [    ]  -- B/s  --:-- left");
    EXPECT_EQ(ProgressText(5, 100, 2880, 0.1, 0), "  5%  -- B/s  --:-- left");
    // Minutes for a long download at the line rate.
    EXPECT_THAT(ProgressText(1, 1920, 1920 * 200, 1.0, 0), HasSubstr("3:19 left"));
}

TEST(FlashReporter, PlainLinesAtEveryTenthOnErrOnly) {
    std::ostringstream out;
    std::ostringstream err;
    const Console console{out, err, false};
    ExchangeTrace trace(nullptr);
    FlashReporter reporter(console, trace, 1000, false);
    for (int p : {3, 9, 10, 14, 25, 25, 87, 100}) reporter.SetProgress(p);
    reporter.Finish();

    std::vector<std::string> percents;
    std::istringstream lines(err.str());
    for (std::string line; std::getline(lines, line);) percents.push_back(line.substr(0, 14));
    EXPECT_THAT(percents, testing::ElementsAre("Progress:  10%", "Progress:  25%", "Progress:  87%",
                                               "Progress: 100%"));
    EXPECT_EQ(out.str(), "");
}

TEST(FlashReporter, BarIsRedrawnInPlaceAndEndedOnce) {
    std::ostringstream out;
    std::ostringstream err;
    const Console console{out, err, true};
    ExchangeTrace trace(nullptr);
    FlashReporter reporter(console, trace, 1000, true);
    reporter.SetProgress(50);
    reporter.SetProgress(100);
    reporter.Finish();
    reporter.Finish();

    const std::string bar = err.str();
    EXPECT_EQ(bar.find('\n'), bar.size() - 1) << "one line, ended once";
    EXPECT_THAT(bar, HasSubstr("\r\033[K 50% ["));
    EXPECT_THAT(bar, HasSubstr("\r\033[K100% [##############################]"));
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace korvalith::cli
