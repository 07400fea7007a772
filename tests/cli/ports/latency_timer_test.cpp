// What a latency timer's text means, whatever the system gives: the values a
// driver writes, the IDs Windows names a device by, and the explanation.

#include "tools/cli/ports/latency_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvalith::cli {
namespace {

using testing::HasSubstr;

TEST(ParseLatencyTimer, TakesDecimalMillisecondsAndNothingElse) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"16\n", 16}, {"1", 1},       {"255\n", 255}, {"0\n", 0},
        {"256", {}},  {"", {}},       {"\n", {}},     {"-1", {}},
        {"16 ", {}},  {"16\n\n", {}}, {"0x10", {}},   {"1000", {}},
        {" 16", {}},  {"16ms", {}},   {"00016", {}},  {std::string("1\0", 2), {}},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseLatencyTimer(text), value) << text;
}

TEST(ParseUsbIds, FindsVendorAndProductInWindowsIds) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "0403", "6001"},
        {"FTDIBUS\\VID_0403+PID_6015+DN05ABCDA\\0000", "0403", "6015"},
        {"USB\\VID_10C4&PID_EA60&REV_0100", "10C4", "EA60"},
        {"usb\\vid_1a86&pid_7523\\5&1f2c&0&2", "1A86", "7523"},
    };
    for (const auto& [id, vendor, product] : cases) {
        const auto ids = ParseUsbIds(id);
        ASSERT_TRUE(ids) << id;
        EXPECT_EQ(ids->vendorId, vendor) << id;
        EXPECT_EQ(ids->productId, product) << id;
    }
    for (const std::string id :
         {"ACPI\\PNP0501\\1", "USB\\VID_04&PID_6001", "USB\\VID_04031&PID_6001",
          "USB\\XVID_0403&PID_6001", "USB\\VID_0403", ""}) {
        EXPECT_FALSE(ParseUsbIds(id)) << id;
    }
}

// The kernel writes idVendor and idProduct in lower case with a line end.
TEST(ParseUsbIdAttribute, TakesFourHexDigitsAndAtMostALineEnd) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"0403\n", "0403"}, {"ea60\n", "EA60"}, {"EA60", "EA60"}, {"1a86", "1A86"},
        {"403\n", {}},      {"04030\n", {}},    {"0403\n\n", {}}, {" 0403", {}},
        {"0403 ", {}},      {"0403\r\n", {}},   {"0x43", {}},     {"04g3", {}},
        {"", {}},           {"\n", {}},         {"-403", {}},     {std::string("04\0003", 4), {}},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(ParseUsbIdAttribute(text), id) << text;
}

// The cost goes with the timer: only above the advised value, with the ways
// to lower it after it.
TEST(ExplainLatencyTimer, GivesTheCostAndTheWaysOnlyWhenTheTimerStaysHigh) {
    EXPECT_NEAR(FullImageLineSeconds(), 66584 * 10.0 / 19200, 1e-9);
    EXPECT_NEAR(FullImageCostSeconds(16), 26.64, 1e-9);

    AdapterTimer adapter{"FTDI",
                         "ftdi_sio",
                         true,
                         16,
                         "/sys/x/latency_timer",
                         std::nullopt,
                         ChipOfUsbIds("0403", "6001")};
    const auto high = ExplainLatencyTimer(adapter, {"do this", "or that"});
    ASSERT_EQ(high.size(), 4u);
    EXPECT_EQ(high[0], "latency timer: 16 ms (/sys/x/latency_timer)");
    EXPECT_THAT(high[1], HasSubstr("up to 26.6 s longer. Set it to 2 ms:"));
    EXPECT_EQ(high[2], "    do this");

    for (const int ms : {1, 2}) {
        adapter.timerMs = ms;
        EXPECT_EQ(ExplainLatencyTimer(adapter, {"do this"}).size(), 1u) << ms;
    }
    adapter.timerMs = 3;
    EXPECT_THAT(ExplainLatencyTimer(adapter, {"do this"})[1], HasSubstr("up to 5.0 s longer"));

    adapter.timerMs.reset();
    EXPECT_EQ(ExplainLatencyTimer(adapter, {"do this"}),
              std::vector<std::string>{"latency timer: can't be read (/sys/x/latency_timer)"});

    AdapterTimer cp210x{
        "CP210x", "cp210x", false, std::nullopt, "", std::nullopt, ChipOfUsbIds("10C4", "EA60")};
    EXPECT_EQ(ExplainLatencyTimer(cp210x, {"do this"}),
              std::vector<std::string>{
                  "latency timer: none; CP210x passes short answers on by itself, nothing to set"});
    EXPECT_TRUE(ExplainLatencyTimer(AdapterTimer{}, {"do this"}).empty());
    // The name is for the message: without the table's row nothing is said of a timer.
    cp210x.family = nullptr;
    EXPECT_TRUE(ExplainLatencyTimer(cp210x, {"do this"}).empty());
}

}  // namespace
}  // namespace korvalith::cli
