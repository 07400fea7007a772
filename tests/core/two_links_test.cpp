// Two sessions on two lines at once, each on a thread of its own: neither sees
// the other's bytes, versions, record or image, and a third session, as the
// window would hold, stays closed and empty throughout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scripted_unit.h"
#include "unit/download_lines.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::BootCommand;
using test::Bytes;
using test::ScriptedUnit;
using ::testing::IsEmpty;

struct NoProgress final : ProgressSink {
    void SetProgress(int) override {}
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

// The PC's side of one line: everything through `session` alone.
void RunSession(ServiceSession& session, const LinePlan& plan, std::string& failure) {
    auto fail = [&](const std::string& what) {
        if (failure.empty()) failure = what;
    };
    if (!session.ConnectBootLoader().Ok()) return fail("handshake");
    if (!session.UploadConfiguration().Ok()) return fail("upload");
    FirmwareImage& image = session.State().image;
    image.words[0] = {plan.base(), plan.seed, 0x11};
    image.words[1] = {static_cast<std::uint16_t>(plan.base() + 0x40), plan.seed, 0x22};
    image.wordCount = 2;
    NoProgress progress;
    const DownloadResult downloaded = session.DownloadCode(progress);
    if (!downloaded.ApplicationStarted()) return fail("download");
    if (DownloadLines(downloaded) != std::vector<std::string>{"Jumping to Main Application"})
        return fail("download lines");
    if (!session.DisconnectUnit().Ok()) return fail("disconnect");
}

TEST(TwoLinksTest, RunAtOnceOnTwoThreadsWithNothingShared) {
    const std::array<LinePlan, 2> plans{LinePlan{0x31}, LinePlan{0x52}};
    std::array<ScriptedUnit, 2> units;
    std::array<ServiceSession, 2> sessions;
    ServiceSession bystander;
    std::array<std::string, 2> failures;
    for (int i = 0; i < 2; ++i) {
        Script(units[i], plans[i]);
        ASSERT_TRUE(sessions[i].GetLink().Open(units[i].SlavePath())) << i;
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] { RunSession(sessions[i], plans[i], failures[i]); });
    }
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], "");
        EXPECT_TRUE(units[i].WaitDone());
        EXPECT_THAT(units[i].Failures(), IsEmpty());
        const Bytes versions = plans[i].versions();
        const ServiceState& state = sessions[i].State();
        EXPECT_EQ(Bytes(state.versions.begin(), state.versions.end()), versions);
        EXPECT_EQ(state.record, plans[i].record());
        const std::vector<BootCommand> commands = units[i].Commands();
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0].address, plans[i].base());
        EXPECT_EQ(commands[1].address, plans[i].base() + 0x40);
    }
    // The third session's state and link were never touched.
    EXPECT_FALSE(bystander.GetLink().IsOpen());
    EXPECT_EQ(bystander.CurrentVersionBytes(), VersionBytes{});
    EXPECT_EQ(bystander.State().image.wordCount, 0u);
    EXPECT_EQ(bystander.State().record, ConfigRecord{});
}

}  // namespace
}  // namespace korvalith
