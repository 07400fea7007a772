// Moving the configuration record: upload, restore and download.

#include "unit/config_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <numeric>
#include <ostream>
#include <string>

#include "tests/support/port_calls.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/stopwatch.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::ReadByte;

using test::Bytes;
using test::Millis;
using test::RecordingDevice;
using test::ScriptedUnit;
using ::testing::IsEmpty;

constexpr int kRecord = 29;
using Record = std::array<unsigned char, kRecord>;

Record Numbered(unsigned char first) {
    Record record;
    std::iota(record.begin(), record.end(), first);
    return record;
}

Bytes Concat(Bytes head, const Record& record, Bytes tail = {}) {
    head.insert(head.end(), record.begin(), record.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const Record kUntouched = [] {
    Record r;
    r.fill(0xAA);
    return r;
}();

class ConfigTransferTest : public ::testing::Test {
protected:
    void TearDown() override { session_.ClosePort(); }

    ServiceSession session_;
    Link& link_ = session_.GetLink();
};

struct Request {
    const char* name;
    ExchangeResult (*call)(Link&, unsigned char*, int);
    unsigned char command;
};
const Request kUpload{"Upload", UploadConfiguration, 0xD0};
const Request kRestore{"Restore", RestoreConfiguration, 0xD2};

struct RecordCase {
    const char* name;
    Bytes reply;
    int result;
    Record record;
    unsigned char nextByte;  // what the next read finds: bytes the request left waiting
};

// Test names show the case names, not their bytes.
void PrintTo(const Request& request, std::ostream* out) { *out << request.name; }
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class RecordRequestTest : public ConfigTransferTest,
                          public ::testing::WithParamInterface<std::tuple<Request, RecordCase>> {};

TEST_P(RecordRequestTest, SendsItsCommandAloneAndTakesTheRecordOnlyAfterConfigData) {
    const auto& [request, c] = GetParam();
    RecordingDevice device;
    device.Queue(c.reply);
    device.AttachTo(link_);

    Record buffer = kUntouched;
    EXPECT_EQ(request.call(link_, buffer.data(), kRecord).Ok() ? kRecord : 0, c.result);
    EXPECT_EQ(buffer, c.record);
    EXPECT_EQ(device.Writes(), std::vector<Bytes>{{request.command}});
    // One read per byte: the answer, then every position whatever arrives.
    EXPECT_EQ(device.ReadCalls(), c.result ? 1 + kRecord : 1);
    EXPECT_EQ(ReadByte(link_), c.nextByte);
}

Record PartRecord() {
    Record r{};
    const Record full = Numbered(0x40);
    std::copy_n(full.begin(), 20, r.begin());
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RecordRequestTest,
    ::testing::Combine(
        ::testing::Values(kUpload, kRestore),
        ::testing::Values(
            RecordCase{"Whole", Concat({0xD1}, Numbered(0x40)), kRecord, Numbered(0x40), 0x00},
            RecordCase{"MoreThanTheRecord", Concat({0xD1}, Numbered(0x40), {0x77}), kRecord,
                       Numbered(0x40), 0x77},
            RecordCase{"StopsAfterTwenty",
                       Bytes{0xD1, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
                             0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53},
                       kRecord, PartRecord(), 0x00},
            RecordCase{"ConfigDataAlone", {0xD1}, kRecord, Record{}, 0x00},
            RecordCase{"Silence", {}, 0, kUntouched, 0x00},
            RecordCase{"AnsweredUpload", Concat({0xD0}, Numbered(0x40)), 0, kUntouched, 0x40},
            RecordCase{"AnsweredRestore", Concat({0xD2}, Numbered(0x40)), 0, kUntouched, 0x40},
            RecordCase{"AnsweredStx", Concat({0x02}, Numbered(0x40)), 0, kUntouched, 0x40})),
    [](const auto& testCase) {
        return std::string(std::get<0>(testCase.param).name) + std::get<1>(testCase.param).name;
    });

TEST_F(ConfigTransferTest, ARequestWhoseCommandFailsReadsNothingAndLeavesTheBuffer) {
    for (const Request& request : {kUpload, kRestore}) {
        RecordingDevice device;
        device.Queue(Concat({0xD1}, Numbered(0)));
        device.FailWritesFrom(0);
        device.AttachTo(link_);
        Record buffer = kUntouched;
        EXPECT_FALSE(request.call(link_, buffer.data(), kRecord).Ok()) << request.name;
        EXPECT_EQ(buffer, kUntouched) << request.name;
        EXPECT_EQ(device.ReadCalls(), 0) << request.name;
    }
    session_.ClosePort();
    Record buffer = kUntouched;
    EXPECT_FALSE(UploadConfiguration(link_, buffer.data(), kRecord).Ok());
    EXPECT_EQ(buffer, kUntouched);
}

TEST_F(ConfigTransferTest,
       DownloadSendsConfigDataThenAfterAPauseTheRecordInOneWriteAndReadsNothing) {
    RecordingDevice device;
    device.Queue({0x06});  // whatever the unit says is not read
    device.AttachTo(link_);
    const Record record = Numbered(0x80);
    EXPECT_TRUE(DownloadConfiguration(link_, record.data(), kRecord).Ok());

    using Kind = RecordingDevice::Event::Kind;
    const auto events = device.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Write);
    EXPECT_EQ(events[0].bytes, Bytes{0xD1});
    EXPECT_EQ(events[1].kind, Kind::Pause);
    EXPECT_EQ(events[1].paused, std::chrono::milliseconds(3));
    EXPECT_EQ(events[2].kind, Kind::Write);
    EXPECT_EQ(events[2].bytes, Bytes(record.begin(), record.end()));
    EXPECT_EQ(ReadByte(link_), 0x06);
}

TEST_F(ConfigTransferTest, ADownloadStopsAtTheFirstFailedWrite) {
    const Record record = Numbered(0x80);
    for (int failingWrite : {0, 1}) {
        RecordingDevice device;
        device.FailWritesFrom(failingWrite);
        device.AttachTo(link_);
        EXPECT_FALSE(DownloadConfiguration(link_, record.data(), kRecord).Ok()) << failingWrite;
        EXPECT_EQ(device.Writes().size(), static_cast<std::size_t>(failingWrite + 1));
    }
}

TEST_F(ConfigTransferTest, UploadAndDownloadOverTheLine) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    const Record stored = Numbered(0xE0);  // runs through 0xFF and 0x00
    unit.Expect({0xD0}).Reply(Concat({0xD1}, stored));
    ASSERT_TRUE(session_.OpenPort(1));

    Record buffer = kUntouched;
    EXPECT_TRUE(UploadConfiguration(link_, buffer.data(), kRecord).Ok());
    EXPECT_EQ(buffer, stored);
    ASSERT_TRUE(unit.WaitDone());

    const Record edited = Numbered(0x10);
    unit.Expect(Concat({0xD1}, edited));
    EXPECT_TRUE(DownloadConfiguration(link_, edited.data(), kRecord).Ok());
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
    EXPECT_EQ(unit.Received(), Concat({0xD0, 0xD1}, edited));
}

// The one place the real pause is measured: a serial device really waits, so
// the download over a line takes at least the 3 ms between its two writes.
TEST_F(ConfigTransferTest, OnALineTheDownloadReallyPauses) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    const Record record = Numbered(0x10);
    unit.Expect(Concat({0xD1}, record));
    ASSERT_TRUE(session_.OpenPort(1));
    bool done = false;
    const auto ms = test::MillisecondsOf(
        [&] { done = DownloadConfiguration(link_, record.data(), kRecord).Ok(); });
    EXPECT_TRUE(done);
    EXPECT_GE(ms, 3);
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

TEST_F(ConfigTransferTest, ALateByteLandsAtTheNextPositionNotItsOwn) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    const Record sent = Numbered(0x40);
    const Bytes answer = Concat({0xD1}, sent);
    // Ten bytes, a pause longer than one read time-out, then the rest.
    unit.Expect({0xD0})
        .Reply(Bytes(answer.begin(), answer.begin() + 11))
        .Silence(Millis(400))
        .Reply(Bytes(sent.begin() + 10, sent.end()));
    ASSERT_TRUE(session_.OpenPort(1));

    Record buffer = kUntouched;
    bool done = false;
    const auto ms = test::MillisecondsOf(
        [&] { done = UploadConfiguration(link_, buffer.data(), kRecord).Ok(); });
    EXPECT_TRUE(done);
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 1500);
    Record expected{};
    std::copy_n(sent.begin(), 10, expected.begin());
    expected[10] = 0x00;
    std::copy(sent.begin() + 10, sent.end() - 1, expected.begin() + 11);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(ReadByte(link_), sent.back());
}

}  // namespace
}  // namespace korvalith
