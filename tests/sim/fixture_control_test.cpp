#include "tools/sim/fixture_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvalith::simtest {
namespace {

using sim::Clock;
using sim::FixtureAction;
using std::chrono::milliseconds;

const Clock::time_point kStart{};

// What happens at a moment, in ms from the start: the controller is asked
// what is due (a poll), or first told of an exchange of the unit on the
// fixture.
enum class Feed { kPoll, kPlain, kDisconnect, kTakenOut, kJumped };

struct Step {
    int ms;
    Feed feed;
};

struct SequenceCase {
    const char* name;
    const char* script;
    std::vector<Step> steps;
    std::vector<std::string> events;  // "in 0 @300": what, which unit, when it was due
};

std::string Describe(const sim::FixtureEvent& event) {
    const auto ms = std::chrono::duration_cast<milliseconds>(event.due - kStart).count();
    const std::string at = " @" + std::to_string(ms);
    switch (event.action) {
    case FixtureAction::kPutIn:
        return "in " + std::to_string(event.unit) + at;
    case FixtureAction::kTakeOut:
        return "out " + std::to_string(event.unit) + at;
    case FixtureAction::kBootLoaderBack:
        return "reset " + std::to_string(event.unit) + at;
    case FixtureAction::kVanish:
        return "vanish " + std::to_string(event.vanishFor.count()) + at;
    case FixtureAction::kLineBack:
        return "back" + at;
    case FixtureAction::kFinished:
        return "finished" + at;
    }
    return "?";
}

class FixtureSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(FixtureSequence, PutsInAndTakesOutAsTheScriptSays) {
    const SequenceCase& c = GetParam();
    auto parse = sim::ParseFixtureScript(c.script);
    ASSERT_EQ(parse.error, "");
    sim::FixtureControl control(std::move(parse.units), kStart);
    std::vector<std::string> events;
    for (const Step& step : c.steps) {
        const Clock::time_point now = kStart + milliseconds(step.ms);
        if (step.feed != Feed::kPoll) {
            sim::Exchange exchange;
            exchange.what = "an exchange";
            exchange.sessionEnded = step.feed == Feed::kDisconnect;
            exchange.takenOut = step.feed == Feed::kTakenOut;
            exchange.applicationRan = step.feed == Feed::kJumped;
            control.Exchanged(exchange, now);
        }
        while (const auto event = control.Poll(now)) {
            EXPECT_LE(event->due, now) << Describe(*event) << " came early";
            events.push_back(Describe(*event));
        }
        if (const auto next = control.NextDue()) {
            EXPECT_GT(*next, now) << "due, yet not given";
        }
    }
    EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FixtureSequence,
    testing::Values(
        SequenceCase{"out_hold_after_disconnect",
                     "unit\nunit after=1000",
                     {{299, Feed::kPoll},
                      {300, Feed::kPoll},
                      {400, Feed::kPlain},
                      {700, Feed::kDisconnect},
                      {1199, Feed::kPoll},
                      {1200, Feed::kPoll},
                      {2199, Feed::kPoll},
                      {2200, Feed::kPoll},
                      {2500, Feed::kDisconnect},
                      {5000, Feed::kPoll}},
                     {"in 0 @300", "out 0 @1200", "in 1 @2200", "out 1 @3000", "finished @3000"}},
        SequenceCase{"only_the_first_disconnect_counts",
                     "unit hold=100",
                     {{300, Feed::kPoll},
                      {400, Feed::kDisconnect},
                      {450, Feed::kDisconnect},
                      {499, Feed::kPoll},
                      {500, Feed::kPoll}},
                     {"in 0 @300", "out 0 @500", "finished @500"}},
        SequenceCase{"out_at_packet_waits_for_the_packet",
                     "unit out=packet:3",
                     {{300, Feed::kPoll},
                      {350, Feed::kDisconnect},
                      {10000, Feed::kPoll},
                      {10001, Feed::kTakenOut}},
                     {"in 0 @300", "out 0 @10001", "finished @10001"}},
        SequenceCase{"out_at_time_whatever_happened",
                     "unit out=time:1500",
                     {{300, Feed::kPoll},
                      {400, Feed::kDisconnect},
                      {500, Feed::kTakenOut},
                      {1799, Feed::kPoll},
                      {1800, Feed::kPoll}},
                     {"in 0 @300", "out 0 @1800", "finished @1800"}},
        // One late poll gives everything due, each counted from the moment
        // the one before was due, not from the poll.
        SequenceCase{"vanish_then_the_next_unit",
                     "unit hold=300 vanish=1500\nunit after=200",
                     {{300, Feed::kPoll}, {1000, Feed::kDisconnect}, {5000, Feed::kPoll}},
                     {"in 0 @300", "out 0 @1300", "vanish 1500 @1300", "back @2800", "in 1 @3000"}},
        SequenceCase{"the_last_unit_vanishes",
                     "unit out=time:0 vanish=100",
                     {{300, Feed::kPoll}, {399, Feed::kPoll}, {400, Feed::kPoll}},
                     {"in 0 @300", "out 0 @300", "vanish 100 @300", "back @400", "finished @400"}},
        // What a unit did counts for it alone: not while the fixture is
        // empty or the line gone, and not for the next unit.
        SequenceCase{"exchanges_without_a_unit_count_for_nothing",
                     "unit out=time:100 vanish=100\nunit",
                     {{300, Feed::kPoll},
                      {400, Feed::kPoll},
                      {450, Feed::kDisconnect},
                      {500, Feed::kPoll},
                      {600, Feed::kDisconnect},
                      {800, Feed::kPoll},
                      {100000, Feed::kPoll}},
                     {"in 0 @300", "out 0 @400", "vanish 100 @400", "back @500", "in 1 @800"}},
        SequenceCase{"nothing_left_to_wait_for",
                     "unit after=0 out=time:0\nunit after=0 out=time:0",
                     {{0, Feed::kPoll}},
                     {"in 0 @0", "out 0 @0", "in 1 @0", "out 1 @0", "finished @0"}},
        SequenceCase{"an_empty_script", "# nobody today", {{0, Feed::kPoll}}, {"finished @0"}},
        // The boot loader is back after each JUMP whose application ran, for
        // as long as the unit is in.
        SequenceCase{
            "the_boot_loader_back_after_each_jump",
            "unit jump=silent:1000 out=time:5000",
            {{300, Feed::kPoll},
             {800, Feed::kJumped},
             {1799, Feed::kPoll},
             {1800, Feed::kPoll},
             {3000, Feed::kJumped},
             {4000, Feed::kPoll},
             {4900, Feed::kJumped},
             {6000, Feed::kPoll}},
            {"in 0 @300", "reset 0 @1800", "reset 0 @4000", "out 0 @5300", "finished @5300"}},
        SequenceCase{"jump_silent_alone_never_comes_back",
                     "unit jump=silent out=time:2000",
                     {{300, Feed::kPoll}, {800, Feed::kJumped}, {3000, Feed::kPoll}},
                     {"in 0 @300", "out 0 @2300", "finished @2300"}},
        // A DISCONNECT read in the same batch as the put-in but stamped just
        // before it counts from the put-in.
        SequenceCase{"never_out_before_in",
                     "unit hold=0",
                     {{300, Feed::kPoll}, {250, Feed::kDisconnect}, {300, Feed::kPoll}},
                     {"in 0 @300", "out 0 @300", "finished @300"}}),
    [](const testing::TestParamInfo<SequenceCase>& param) {
        return std::string(param.param.name);
    });

TEST(FixtureControl, WaitsForNothingOnceFinished) {
    sim::FixtureControl control({}, kStart);
    ASSERT_TRUE(control.Poll(kStart));
    EXPECT_FALSE(control.NextDue());
    EXPECT_FALSE(control.Poll(kStart + milliseconds(1'000'000)));
}

}  // namespace
}  // namespace korvalith::simtest
