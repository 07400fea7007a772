/*
 * Drives the virtual unit in memory, one byte at a time, with no terminal or process behind it. A
 * test builds a unit, passes byte strings to FeedAll, and checks the replies, the exchanges
 * reported and what the unit kept in its memory and record. Tables of cases cover packet checks,
 * faults and fixture parts. A unit carries its state from one FeedAll to the next, so the order of
 * calls within a test matters. Some byte-string constants are built from others and have to stay
 * below them.
 */
#include "tools/sim/virtual_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/unit_bytes.h"

namespace korvalith::simtest {
namespace {

using sim::Fault;
using sim::FaultKind;
using sim::VirtualUnit;
using testing::ElementsAre;
using testing::ElementsAreArray;

const Bytes kConnect = {0x02, 0xEA};
const Bytes kAck = {0x02, 0x06};
const Bytes kNak = {0x02, 0x15};
// The start address goes out high byte first, 0x0800 as 08 00, in the same order as a packet's
// address.
const Bytes kSetAppValid = {0x02, 0xE4, 0x08, 0x00};
const Bytes kErase = {0x02, 0xE5};
const Bytes kJump = {0x02, 0xE7};

VirtualUnit MakeUnit(Fault fault = {}) {
    return VirtualUnit({'1', '2', '3', '4'}, fault, sim::DefaultRecord());
}

// Gives bytes that count up, so a misplaced one shows: Ramp(4) is 10 11 12 13 in hex. The lengths
// used here stay below 0xFF, the value of unwritten memory.
Bytes Ramp(std::size_t n, std::uint8_t first = 0x10) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(first + i);
    return data;
}

// Looks at the written marks and not at the values, so even a write of 0xFF would count as a
// touch.
bool Untouched(const VirtualUnit& unit) { return unit.Memory().written.none(); }

TEST(VirtualUnit, AnswersConnectWithItsVersions) {
    VirtualUnit unit = MakeUnit();
    const Outcome outcome = FeedAll(unit, kConnect);
    ASSERT_EQ(outcome.exchanges.size(), 1u);
    EXPECT_THAT(outcome.reply, ElementsAre(0x02, 0xEB, '1', '2', '3', '4'));
}

TEST(VirtualUnit, DisconnectEndsTheSessionWithoutAnAnswer) {
    VirtualUnit unit = MakeUnit();
    // DISCONNECT is a single byte with no STX before it. The unit reports an exchange although it
    // has nothing to send.
    const Outcome outcome = FeedAll(unit, {0xEC});
    ASSERT_EQ(outcome.exchanges.size(), 1u);
    EXPECT_TRUE(outcome.exchanges[0].sessionEnded);
    EXPECT_TRUE(outcome.reply.empty());
}

struct PacketCase {
    const char* name;
    Bytes packet;
    bool accepted;
};

class PacketCheck : public testing::TestWithParam<PacketCase> {};

TEST_P(PacketCheck, AcceptsOnlyAWellFormedPacket) {
    const PacketCase& c = GetParam();
    VirtualUnit unit = MakeUnit();
    // The connect after the packet shows that the packet was read to its
    // end: none of its bytes is taken for a command.
    const Outcome outcome = FeedAll(unit, Concat({c.packet, kConnect}));
    // One exchange for the packet and one for the connect. A refused packet whose data was then
    // read as commands could add to these or swallow the connect.
    ASSERT_EQ(outcome.exchanges.size(), 2u) << outcome.exchanges[0].what;
    EXPECT_EQ(outcome.exchanges[0].reply, c.accepted ? kAck : kNak) << outcome.exchanges[0].what;
    EXPECT_EQ(outcome.exchanges[0].flashWrite, c.accepted);
    EXPECT_EQ(outcome.exchanges[1].reply.size(), 6u);

    // The packet is 02 E3, address high, address low, length, checksum, then data from index 6.
    // For 08 20 this gives 0x0820.
    const unsigned address = c.packet[2] << 8 | c.packet[3];
    if (c.accepted) {
        const std::size_t n = c.packet[4];
        // The count equals the length and the loop finds each address of the range marked, so
        // together they show that nothing outside the range was written.
        EXPECT_EQ(unit.Memory().written.count(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(unit.Memory().written.test(address + i));
            EXPECT_EQ(unit.Memory().bytes[address + i], c.packet[6 + i]);
        }
    } else {
        EXPECT_TRUE(Untouched(unit));
        // Memory reads 0xFF until it is written; a refused packet must leave it so.
        EXPECT_EQ(unit.Memory().bytes[address], 0xFF);
    }
}

// Each refused case breaks one rule. Blocks of 64 bytes begin at 0x0800, 0x0840 and so on: 32
// bytes from 0x0820 end just at 0x0840 and pass, 32 from 0x0830 run to 0x084F, and 4 from 0x083E
// go one word too far. The 34 bytes from 0x0800 stay inside their block, so only their length is
// wrong.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketCheck,
    testing::Values(PacketCase{"words_at_0800",
                               {0x02, 0xE3, 0x08, 0x00, 0x04, 0x44, 0x12, 0x34, 0xFF, 0xFF},
                               true},
                    PacketCase{"full_packet_ending_on_boundary", Packet(0x0820, Ramp(32)), true},
                    PacketCase{"top_of_memory", Packet(0xFFE0, Ramp(32)), true},
                    PacketCase{"last_word", Packet(0xFFFE, {0xAA, 0x55}), true},
                    PacketCase{"checksum_one_off", Packet(0x0800, Ramp(8), 1), false},
                    PacketCase{"odd_length", Packet(0x0800, Ramp(3)), false},
                    PacketCase{"no_data", Packet(0x0800, {}), false},
                    PacketCase{"longer_than_32", Packet(0x0800, Ramp(34)), false},
                    PacketCase{"across_64_byte_boundary", Packet(0x0830, Ramp(32)), false},
                    PacketCase{"one_word_over_boundary", Packet(0x083E, Ramp(4)), false}),
    [](const testing::TestParamInfo<PacketCase>& param) { return std::string(param.param.name); });

TEST(VirtualUnit, ComplementedChecksumIsRefused) {
    // The checksum is the plain sum; a unit that took its complement would
    // refuse every good packet and take this one.
    VirtualUnit unit = MakeUnit();
    // 01 and 02 add up to 0x03, so the complement sent instead is 0xFC.
    Bytes packet = Packet(0x0800, {0x01, 0x02});
    packet[5] = static_cast<std::uint8_t>(~packet[5]);
    EXPECT_EQ(FeedAll(unit, packet).reply, kNak);
}

TEST(VirtualUnit, LaterPacketOverwritesEarlierBytes) {
    VirtualUnit unit = MakeUnit();
    // The second packet replaces the last two bytes with no erase in between. A unit that could
    // only clear bits, as real flash does, would hold 3 & 9 = 1 and 4 & 9 = 0 there.
    FeedAll(unit, Concat({Packet(0x0900, {1, 2, 3, 4}), Packet(0x0902, {9, 9})}));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. The end, 0x0904, is one past the last byte compared.
    EXPECT_THAT((Bytes{unit.Memory().bytes.begin() + 0x0900, unit.Memory().bytes.begin() + 0x0904}),
                ElementsAre(1, 2, 9, 9));
}

TEST(VirtualUnit, JumpIsAckedOnlyWhileTheApplicationIsValid) {
    VirtualUnit unit = MakeUnit();
    EXPECT_EQ(FeedAll(unit, kJump).reply, kNak) << "no application at start";

    // The erase comes after the application was marked valid, in the order the PC sends them. It
    // is acknowledged, yet must not undo the mark, or the jump would get a NAK.
    EXPECT_EQ(FeedAll(unit, Concat({Packet(0x0800, Ramp(4)), kSetAppValid, kErase, kJump})).reply,
              Concat({kAck, kAck, kAck, kAck}));
    ASSERT_TRUE(unit.Start().has_value());
    EXPECT_EQ(unit.Start()->byte2, 0x08);
    EXPECT_EQ(unit.Start()->byte0, 0x00);

    // Programming again makes the application invalid until it is marked valid.
    EXPECT_EQ(FeedAll(unit, Concat({Packet(0x0840, Ramp(4)), kJump})).reply, Concat({kAck, kNak}));
    EXPECT_EQ(FeedAll(unit, Concat({kErase, kJump})).reply, Concat({kAck, kNak}))
        << "erase validates nothing";
}

TEST(VirtualUnit, KeepsARecordFromThePcAndSendsItOnUpload) {
    VirtualUnit unit = MakeUnit();
    Bytes record = Ramp(29, 0x40);
    // 0xD1 announces a record in both directions: the PC sends it ahead of its 29 bytes, and the
    // unit does the same when it answers 0xD0. The 30 bytes make one exchange, and the unit sends
    // no ACK for them.
    const Outcome download = FeedAll(unit, Concat({{0xD1}, record}));
    ASSERT_EQ(download.exchanges.size(), 1u);
    EXPECT_TRUE(download.exchanges[0].recordChanged);
    EXPECT_TRUE(download.reply.empty());
    EXPECT_THAT(unit.Record(), ElementsAreArray(record));

    EXPECT_EQ(FeedAll(unit, {0xD0}).reply, Concat({{0xD1}, record}));
}

TEST(VirtualUnit, RestoreGoesBackToTheDefaultsAndSendsThem) {
    VirtualUnit unit = MakeUnit();
    // Fills the record with a value unlike the defaults, so that the restore has something to
    // change.
    FeedAll(unit, Concat({{0xD1}, Bytes(29, 0xEE)}));
    const Outcome restore = FeedAll(unit, {0xD2});
    ASSERT_EQ(restore.exchanges.size(), 1u);
    EXPECT_TRUE(restore.exchanges[0].recordChanged);
    EXPECT_THAT(restore.reply,
                ElementsAre(0xD1, 0x1F, 30, 4, 4, 60, 50, 0, 10, 0x00, 'K', 'O', 'R', 'V', 'A', 'L',
                            'I', 'T', 'H', ' ', 'R', 'E', 'A', 'D', 'Y', 0, 0, 0, 0, 0));
    // The first reply byte is the 0xD1 marker and not part of the record, so the comparison starts
    // one byte later.
    EXPECT_THAT(unit.Record(), ElementsAreArray(restore.reply.begin() + 1, restore.reply.end()));
}

TEST(VirtualUnit, IgnoresBytesItDoesNotUnderstand) {
    VirtualUnit unit = MakeUnit();
    // Includes bytes that belong to the unit's own replies, such as ACK, NAK and CONNECT_REPLY,
    // and an unknown command after STX. The connect that follows shows that none of them leaves
    // the unit waiting for more.
    const Bytes noise = {0x00, 0x41, 0xFF, 0x06, 0x15, 0xEB, 0x02, 0x99, 0x02, 0xD0};
    const Outcome outcome = FeedAll(unit, Concat({noise, kConnect}));
    // 0x02 0xD0 is no command: configuration commands come without STX.
    EXPECT_THAT(outcome.reply, ElementsAre(0x02, 0xEB, '1', '2', '3', '4'));
    EXPECT_TRUE(Untouched(unit));
    EXPECT_EQ(unit.Record(), sim::DefaultRecord());
}

TEST(VirtualUnit, RepeatedStxStillOpensACommand) {
    VirtualUnit unit = MakeUnit();
    // The second STX has to count as a new start. If it were taken as an unknown command and
    // dropped with the first, the 0xEA would stand alone and get no answer.
    EXPECT_THAT(FeedAll(unit, {0x02, 0x02, 0xEA}).reply,
                ElementsAre(0x02, 0xEB, '1', '2', '3', '4'));
}

// Faults: what the unit sends for a short session.
struct FaultCase {
    const char* name;
    Fault fault;
    Bytes session;
    Bytes reply;
    std::size_t bytesWritten;
    bool dropsLine;
};

// Three packets of 4 bytes side by side from 0x0800, so 12 bytes are written when all are
// accepted. Globals in one file are initialised from top to bottom, so this must stay below
// kConnect.
const Bytes kThreePackets = Concat({kConnect, Packet(0x0800, Ramp(4)),
                                    Packet(0x0804, Ramp(4, 0x20)), Packet(0x0808, Ramp(4, 0x30))});
const Bytes kVersionReply = {0x02, 0xEB, '1', '2', '3', '4'};

class FaultMode : public testing::TestWithParam<FaultCase> {};

// The whole reply is compared, so an answer too many fails just as a lost one does. The written
// count tells apart faults that look alike on the line but differ in what reached memory.
TEST_P(FaultMode, ChangesOnlyWhatItNames) {
    const FaultCase& c = GetParam();
    VirtualUnit unit = MakeUnit(c.fault);
    const Outcome outcome = FeedAll(unit, c.session);
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_EQ(unit.Memory().written.count(), c.bytesWritten);
    bool dropped = false;
    // The drop may be reported by any exchange of the session; which one is not checked.
    for (const auto& exchange : outcome.exchanges) dropped = dropped || exchange.dropLine;
    EXPECT_EQ(dropped, c.dropsLine);
}

// A refused packet is not written, so nak_packet_2 leaves 8 of 12 bytes, while an unanswered one
// is written and all 12 are there. In both, packet 3 is handled as usual. A dropped line keeps
// packet 2 without acknowledging it. The short record applies to upload and restore alike: 0xD1
// and five bytes each time.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMode,
    testing::Values(
        FaultCase{"none", {}, kThreePackets, Concat({kVersionReply, kAck, kAck, kAck}), 12, false},
        FaultCase{"silent", {FaultKind::Silent, 0}, Concat({kThreePackets, {0xD0}}), {}, 0, false},
        FaultCase{"bad_handshake", {FaultKind::BadHandshake, 0}, kConnect, kNak, 0, false},
        FaultCase{"nak_packet_2",
                  {FaultKind::NakPacket, 2},
                  kThreePackets,
                  Concat({kVersionReply, kAck, kNak, kAck}),
                  8,
                  false},
        FaultCase{"no_reply_packet_2",
                  {FaultKind::NoReplyPacket, 2},
                  kThreePackets,
                  Concat({kVersionReply, kAck, kAck}),
                  12,
                  false},
        FaultCase{"short_record_5",
                  {FaultKind::ShortRecord, 5},
                  {0xD0, 0xD2},
                  {0xD1, 0x1F, 30, 4, 4, 60, 0xD1, 0x1F, 30, 4, 4, 60},
                  0,
                  false},
        FaultCase{"short_record_0", {FaultKind::ShortRecord, 0}, {0xD0}, {0xD1}, 0, false},
        FaultCase{"jump_nak",
                  {FaultKind::JumpNak, 0},
                  Concat({kThreePackets, kSetAppValid, kErase, kJump}),
                  Concat({kVersionReply, kAck, kAck, kAck, kAck, kAck, kNak}),
                  12,
                  false},
        FaultCase{"drop_after_packet_2",
                  {FaultKind::DropLine, 2},
                  Concat({kConnect, Packet(0x0800, Ramp(4)), Packet(0x0804, Ramp(4))}),
                  Concat({kVersionReply, kAck}),
                  8,
                  true}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST(VirtualUnit, PacketsCountAgainFromEachConnect) {
    VirtualUnit unit = MakeUnit({FaultKind::NakPacket, 1});
    const Bytes session = Concat({kConnect, Packet(0x0800, Ramp(4)), Packet(0x0804, Ramp(4))});
    EXPECT_EQ(FeedAll(unit, session).reply, Concat({kVersionReply, kNak, kAck}));
    // The same session on the same unit. If the count ran on from the first one, these packets
    // would be numbers 3 and 4 and both would get an ACK.
    EXPECT_EQ(FeedAll(unit, session).reply, Concat({kVersionReply, kNak, kAck}));
    // The refused packet counts too: one NAK and one ACK make two.
    EXPECT_EQ(unit.PacketsInSession(), 2u);
}

// How a unit on a fixture leaves off: what it answers to a whole session,
// what it keeps, and whether it said it was taken out.
struct PartCase {
    const char* name;
    sim::FixturePart part;
    Fault fault;
    Bytes session;
    Bytes reply;
    std::size_t bytesWritten;
    // An index into the exchanges, where the CONNECT is number 0. In a session with a single
    // CONNECT at its head, packet 2 is therefore exchange 2.
    int takenOutAtExchange;  // -1: never
};

class FixturePartCase : public testing::TestWithParam<PartCase> {};

TEST_P(FixturePartCase, EndsWhereItIsTold) {
    const PartCase& c = GetParam();
    // Built directly because MakeUnit has no parameter for the fixture part.
    VirtualUnit unit = VirtualUnit({'1', '2', '3', '4'}, c.fault, sim::DefaultRecord(), c.part);
    const Outcome outcome = FeedAll(unit, c.session);
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_EQ(unit.Memory().written.count(), c.bytesWritten);
    int takenOutAt = -1;
    for (std::size_t i = 0; i < outcome.exchanges.size(); ++i) {
        if (outcome.exchanges[i].takenOut) {
            // Fails if a second exchange also says that the unit was taken out; it may be reported
            // once only.
            EXPECT_EQ(takenOutAt, -1) << "taken out twice";
            takenOutAt = static_cast<int>(i);
        }
    }
    EXPECT_EQ(takenOutAt, c.takenOutAtExchange);
}

// Leaves out the erase: the jump needs only an accepted packet and SET_APP_VALID.
const Bytes kValidApplication = Concat({kConnect, Packet(0x0800, Ramp(4)), kSetAppValid});
const Bytes kErr = {'E', 'R', 'R', '\r', '\n'};
const Bytes kTalkedTo = Concat({kConnect, Packet(0x0800, Ramp(4))});

// What a device that talks says to a session: kErr for each byte.
Bytes TalkBack(const Bytes& session) {
    Bytes reply;
    // The answer depends on the number of bytes alone: the 12 bytes of kTalkedTo bring 12 * 5 = 60
    // back.
    for (std::size_t i = 0; i < session.size(); ++i) reply = Concat({reply, kErr});
    return reply;
}

// In the short form of a part, true means that the unit falls silent once a JUMP is acknowledged,
// and the number is the packet at which it is taken out, with 0 for not at all. The packet it is
// taken out at is neither written nor answered. In out_counts_from_connect both sessions write to
// 0x0800, so 4 bytes are marked and not 8, and the removal falls on exchange 4: connect, packet,
// connect, packet, packet.
INSTANTIATE_TEST_SUITE_P(
    Parts, FixturePartCase,
    testing::Values(PartCase{"stays_after_jump",
                             {},
                             {},
                             Concat({kValidApplication, kJump, kConnect}),
                             Concat({kVersionReply, kAck, kAck, kAck, kVersionReply}),
                             4,
                             -1},
                    PartCase{"silent_after_jump",
                             {true, 0},
                             {},
                             Concat({kValidApplication, kJump, kConnect, {0xD0}, kJump}),
                             Concat({kVersionReply, kAck, kAck, kAck}),
                             4,
                             -1},
                    // A JUMP refused leaves the boot loader on the line.
                    PartCase{"jump_refused_keeps_talking",
                             {true, 0},
                             {},
                             Concat({kConnect, kJump, kConnect}),
                             Concat({kVersionReply, kNak, kVersionReply}),
                             0,
                             -1},
                    PartCase{"jump_nak_fault_keeps_talking",
                             {true, 0},
                             {FaultKind::JumpNak, 0},
                             Concat({kValidApplication, kJump, kConnect}),
                             Concat({kVersionReply, kAck, kAck, kNak, kVersionReply}),
                             4,
                             -1},
                    PartCase{"out_at_packet_2",
                             {false, 2},
                             {},
                             Concat({kThreePackets, kConnect}),
                             Concat({kVersionReply, kAck}),
                             4,
                             2},
                    // Taken out before the fault of the same packet could show.
                    PartCase{"out_before_nak_of_the_same_packet",
                             {false, 1},
                             {FaultKind::NakPacket, 1},
                             kThreePackets,
                             kVersionReply,
                             0,
                             1},
                    // Packets count from each CONNECT, as faults count them.
                    PartCase{"out_counts_from_connect",
                             {false, 2},
                             {},
                             Concat({kConnect, Packet(0x0800, Ramp(4)), kThreePackets}),
                             Concat({kVersionReply, kAck, kVersionReply, kAck}),
                             4,
                             4},
                    // Ahead of the first answer only, whatever that answers.
                    PartCase{"noise_ahead_of_the_first_answer",
                             {.noise = {0x00, 0x55}},
                             {},
                             Concat({{0x41}, kConnect, kConnect}),
                             Concat({{0x00, 0x55}, kVersionReply, kVersionReply}),
                             0,
                             -1},
                    PartCase{"noise_waits_for_an_answer",
                             {.noise = {0x00}},
                             {FaultKind::BadHandshake, 0},
                             Concat({kConnect, kConnect}),
                             Concat({{0x00}, kNak, kNak}),
                             0,
                             -1},
                    // Not a unit of ours: the protocol means nothing to it.
                    PartCase{"talk_answers_every_byte_alike",
                             {.talk = kErr},
                             {},
                             kTalkedTo,
                             TalkBack(kTalkedTo),
                             0,
                             -1},
                    PartCase{"a_device_that_floods_answers_nothing",
                             {.answersNothing = true},
                             {},
                             Concat({kConnect, Packet(0x0800, Ramp(4)), kJump}),
                             {},
                             0,
                             -1}),
    [](const testing::TestParamInfo<PartCase>& param) { return std::string(param.param.name); });

// A unit that resets after its application ran has its boot loader on the
// line again, with what it was given kept.
TEST(VirtualUnit, ComesBackInItsBootLoaderWhenItResets) {
    VirtualUnit unit({'1', '2', '3', '4'}, {}, sim::DefaultRecord(), {true, 0});
    const Outcome jumped = FeedAll(unit, Concat({kValidApplication, kJump}));
    // back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(jumped.exchanges.empty());
    EXPECT_TRUE(jumped.exchanges.back().applicationRan);
    // This silence comes from the application that is now running, and it is the state the reset
    // below has to end.
    EXPECT_TRUE(FeedAll(unit, kConnect).reply.empty());

    unit.BackToBootLoader();
    EXPECT_EQ(FeedAll(unit, kConnect).reply, kVersionReply);
    EXPECT_EQ(unit.Memory().written.count(), 4u);
    // No new SET_APP_VALID was sent: the mark survives the reset along with the memory.
    EXPECT_EQ(FeedAll(unit, kJump).reply, kAck) << "its application is still valid";

    // The reset ends the silence of a running application, but not a fault, which stays for the
    // life of the unit.
    VirtualUnit faulty = MakeUnit({FaultKind::Silent, 0});
    faulty.BackToBootLoader();
    EXPECT_TRUE(FeedAll(faulty, kConnect).reply.empty()) << "a silent unit stays silent";
}

// The operator takes a unit out after the PC's DISCONNECT, which comes
// whether the boot loader is there to hear it or not.
TEST(VirtualUnit, ItsApplicationIgnoresDisconnectYetTheSessionEnds) {
    VirtualUnit silent({'1', '2', '3', '4'}, {}, sim::DefaultRecord(), {true, 0});
    FeedAll(silent, Concat({kValidApplication, kJump}));
    const Outcome after = FeedAll(silent, {0xEC});
    // The unit answers nothing either way, so the exchange is the only sign that the session
    // ended. Whoever waits for that end must look at sessionEnded and not at the reply.
    ASSERT_EQ(after.exchanges.size(), 1u);
    EXPECT_TRUE(after.exchanges[0].sessionEnded);
    EXPECT_TRUE(after.reply.empty());

    VirtualUnit faulty = MakeUnit({FaultKind::Silent, 0});
    const Outcome never = FeedAll(faulty, {0xEC});
    // The silent fault still reports an exchange for the byte, so the number of exchanges alone
    // does not tell the two units apart.
    ASSERT_EQ(never.exchanges.size(), 1u);
    EXPECT_FALSE(never.exchanges[0].sessionEnded) << "a silent unit hears nothing";
}

}  // namespace
}  // namespace korvalith::simtest
