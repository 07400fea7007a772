// Two links on two lines at once, each on a thread of its own with a state of
// its own: neither sees the other's bytes, versions, record or image, and the
// window's default link stays closed throughout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/serial_link.h"
#include "tests/support/scripted_unit.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"
#include "unit/programming.h"
#include "unit/service_state.h"

namespace korvalith {
namespace {

using test::BootCommand;
using test::Bytes;
using test::ScriptedUnit;
using ::testing::IsEmpty;

struct CountingReporter final : Reporter {
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    void SetProgress(int) override {}
    std::vector<std::string> lines;
};

// What one line's unit says and is given; `seed` makes every byte differ from
// the other line's.
struct LinePlan {
    unsigned char seed;
    Bytes versions() const { return {seed, 1, seed, 2}; }
    ConfigRecord record() const {
        ConfigRecord r{};
        for (int i = 0; i < kRecordSize; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
        return r;
    }
    std::uint16_t base() const { return static_cast<std::uint16_t>(seed << 8); }
};

// Scripts the unit for: handshake, upload, a two-packet download, disconnect.
void Script(ScriptedUnit& unit, const LinePlan& plan) {
    Bytes hello{0x02, 0xEB};
    const Bytes versions = plan.versions();
    hello.insert(hello.end(), versions.begin(), versions.end());
    Bytes record{0xD1};
    const ConfigRecord r = plan.record();
    record.insert(record.end(), r.begin(), r.end());
    unit.Expect({0x02, 0xEA}).Reply(hello).Expect({0xD0}).Reply(record).AnswerBootLoader();
    unit.Expect({0xEC});
}

// The PC's side of one line: everything through `link` and `state` alone.
void Session(Link& link, ServiceState& state, const LinePlan& plan, std::string& failure) {
    auto fail = [&](const std::string& what) {
        if (failure.empty()) failure = what;
    };
    if (!ConnectBootLoader(link, state.versions).Ok()) return fail("handshake");
    if (!UploadConfiguration(link, state.record.data(), kRecordSize).Ok()) return fail("upload");
    state.image.words[0] = {plan.base(), plan.seed, 0x11};
    state.image.words[1] = {static_cast<std::uint16_t>(plan.base() + 0x40), plan.seed, 0x22};
    state.image.wordCount = 2;
    CountingReporter reporter;
    if (!DownloadCode(link, state.image, reporter).Ok()) return fail("download");
    if (reporter.lines != std::vector<std::string>{"Jumping to Main Application"})
        return fail("download lines");
    if (!DisconnectUnit(link).Ok()) return fail("disconnect");
}

TEST(TwoLinksTest, RunAtOnceOnTwoThreadsWithNothingShared) {
    const std::array<LinePlan, 2> plans{LinePlan{0x31}, LinePlan{0x52}};
    std::array<ScriptedUnit, 2> units;
    std::array<Link, 2> links;
    std::array<std::unique_ptr<ServiceState>, 2> states{std::make_unique<ServiceState>(),
                                                        std::make_unique<ServiceState>()};
    std::array<std::string, 2> failures;
    for (int i = 0; i < 2; ++i) {
        Script(units[i], plans[i]);
        ASSERT_TRUE(links[i].Open(units[i].SlavePath())) << i;
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] { Session(links[i], *states[i], plans[i], failures[i]); });
    }
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], "");
        EXPECT_TRUE(units[i].WaitDone());
        EXPECT_THAT(units[i].Failures(), IsEmpty());
        const Bytes versions = plans[i].versions();
        EXPECT_EQ(Bytes(states[i]->versions.begin(), states[i]->versions.end()), versions);
        EXPECT_EQ(states[i]->record, plans[i].record());
        const std::vector<BootCommand> commands = units[i].Commands();
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0].address, plans[i].base());
        EXPECT_EQ(commands[1].address, plans[i].base() + 0x40);
    }
    // The window's state and link were never touched.
    EXPECT_FALSE(DefaultLink().IsOpen());
    EXPECT_EQ(CurrentVersionBytes(), VersionBytes{});
    EXPECT_EQ(TheFirmwareImage().wordCount, 0u);
}

}  // namespace
}  // namespace korvalith
