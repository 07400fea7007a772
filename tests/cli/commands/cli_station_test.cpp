// korvalith-cli station against virtual units on their lines, as a production
// line runs it: units flashed once each, failures told and not retried,
// devices that vanish waited for by name, the two stops, the --log record of
// each attempt read by report; and a line that is not clean: stray bytes,
// devices that are not ours, units that come back, a server that closes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <memory>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/local_port.h"

namespace korvalith::test {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;

// The usual upper limit for a wait, far above what a step should need; tests whose scripts run
// longer pass 60 s instead.
constexpr milliseconds kLong{20000};

// The events a --json station wrote so far, one object a line.
std::vector<nlohmann::json> Events(const std::string& out) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Only empty lines are skipped. Any other line that is not JSON makes parse throw, which
        // fails the test, so plain text mixed into the output of a --json station does not go
        // unnoticed.
        if (line.empty()) continue;
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

std::vector<nlohmann::json> EventsOf(const std::string& out, const std::string& kind) {
    std::vector<nlohmann::json> matching;
    // The vector Events returns lives until the loop ends, and nobody else holds it, so matching
    // events can be moved out instead of copied. An object without an "event" key gets a null one
    // here and simply does not match.
    for (nlohmann::json& event : Events(out)) {
        if (event["event"] == kind) matching.push_back(std::move(event));
    }
    return matching;
}

// Builds the condition that WaitFor hands to the watched process. It captures copies because it is
// used after this call has returned. It asks for at least count events, as more may arrive between
// two looks; tests that need an exact number check it again after the station has ended.
auto HasEvents(const std::string& kind, std::size_t count) {
    return [kind, count](const std::string& out) {
        // A line still being written is not an event yet.
        const std::size_t end = out.rfind('\n');
        // Everything after the last newline is cut off, since parsing half an object would throw.
        // With one full line and the start of a second, one event is counted; with no newline yet,
        // none.
        return EventsOf(end == std::string::npos ? "" : out.substr(0, end + 1), kind).size() >=
               count;
    };
}

// The log has the same form as the --json output, one object a line, so the same reader serves
// both.
std::vector<nlohmann::json> LogRecords(const std::string& path) {
    return Events(TempDir::Read(path));
}

// A station running as a child, with JSON events on stdout and its log in the test's directory.
// Tests wait for events with WaitFor, stop it through Process().Signal and Wait, and then read Out
// and Log. The counts given to WaitFor cover the whole output since the start, not just what came
// after the last wait.
class Station {
public:
    Station(const TempDir& files, std::vector<std::string> ports, std::vector<std::string> more,
            const std::string& firmware)
        : log_(files.Path("station.jsonl")) {
        // 600 ms is the shortest quiet gap the tool accepts, which keeps the tests quick: a
        // fixture silent for that long may hold a new unit.
        std::vector<std::string> args = {"station", firmware,      "--json", "--log",
                                         log_,      "--quiet-gap", "600"};
        for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
        // Extra options, such as --config and its file, follow the ports.
        args.insert(args.end(), more.begin(), more.end());
        // The process starts only here, once the argument list is complete, which is why it is
        // held by pointer and not built in the initializer list.
        process_ = std::make_unique<WatchedProcess>(KORVALITH_CLI_PATH, args);
    }
    WatchedProcess& Process() { return *process_; }
    bool WaitFor(const std::string& kind, std::size_t count, milliseconds limit = kLong) {
        return process_->WaitForOut(HasEvents(kind, count), limit);
    }
    std::string Out() const { return process_->Out(); }
    const std::string& Log() const { return log_; }
    // Both streams together, for the message of a failed assertion: what the station reported and
    // what it complained of.
    std::string Said() const {
        return "stdout:\n" + process_->Out() + "stderr:\n" + process_->Err();
    }

private:
    std::string log_;
    std::unique_ptr<WatchedProcess> process_;
};

// One good unit stays on the line the whole time. The test compares three accounts of the same
// flash: the events on stdout, the record in the log and the summary that report makes from that
// log.
TEST(Station, FlashesAUnitLeftOnTheFixtureOnceAndEndsCleanlyOnTheFirstStop) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--versions", "1.2,3.4"});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {sim.FirstLine()}, {}, firmware);

    ASSERT_TRUE(station.WaitFor("result", 1)) << station.Said();
    // Handshakes go on, answered, well past the quiet gap: still one unit.
    std::this_thread::sleep_for(milliseconds(2000));
    // The first stop with no flash under way is a normal end, so the exit code is 0.
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();

    const std::string out = station.Out();
    const auto results = EventsOf(out, "result");
    ASSERT_EQ(results.size(), 1u) << out;
    EXPECT_EQ(results[0]["result"], "pass");
    EXPECT_EQ(results[0]["port"], sim.FirstLine());
    EXPECT_EQ(results[0]["applicationVersion"], "3.4");
    EXPECT_EQ(results[0]["passed"], 1);
    EXPECT_EQ(EventsOf(out, "unit").size(), 1u);
    ASSERT_EQ(EventsOf(out, "stopping").size(), 1u);
    EXPECT_EQ(EventsOf(out, "stopping")[0]["cause"], "SIGINT");
    const auto ends = EventsOf(out, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["passed"], 1);
    EXPECT_EQ(ends[0]["failed"], 0);
    // Nothing may be written after the end event; a reader can take it as the last line.
    EXPECT_EQ(Events(out).back()["event"], "end");

    // The shift's record is flash --log's, and report counts what the board did.
    const auto records = LogRecords(station.Log());
    // One flash, one record. The log says "done" where the event says "pass"; the words sent must
    // be the same number in both.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "done");
    EXPECT_EQ(records[0]["port"], sim.FirstLine());
    EXPECT_EQ(records[0]["wordsSent"], results[0]["wordsSent"]);
    const ProcessResult report = RunCli({"report", "--json", station.Log()});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const auto summary = nlohmann::json::parse(report.out);
    EXPECT_EQ(summary["attempts"], 1);
    EXPECT_EQ(summary["results"]["done"], 1);
}

// One simulated fixture plays six units in turn, and the station must give one result for each, in
// order, whether the unit passes, fails, is pulled out midway or loses its device for a while.
TEST(Station, FlashesEachUnitPutOnTheFixtureOnceWhateverBecomesOfIt) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    // What an operator does at the fixture: units in, units out, 1 s apart.
    const std::string script = files.Write("units.txt",
                                           "unit after=0\n"
                                           "unit after=1000 fault=nak:2\n"
                                           "unit after=1000 out=packet:2\n"
                                           "unit after=1000 jump=silent versions=1.2,7.7\n"
                                           "unit after=1000 hold=200 vanish=700\n"
                                           "unit after=1000\n");
    // The link gives the fixture a fixed name, so the station can be told the port before any unit
    // is on it.
    const std::string fixture = files.Path("fixture");
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--fixture", script, "--link", fixture});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {fixture}, {}, firmware);

    // The script alone spends five seconds between units, and six flashes come on top, so the
    // limit is longer than the usual one.
    ASSERT_TRUE(station.WaitFor("result", 6, milliseconds(60000))) << station.Said();
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();

    const auto results = EventsOf(station.Out(), "result");
    ASSERT_EQ(results.size(), 6u) << station.Out();
    // In script order: a plain unit, one that refuses packet 2, one taken out at packet 2, one
    // whose application is silent after the jump, one whose device vanishes, and another plain
    // one. Silence after the jump is still a pass, because the code was delivered.
    const char* const expected[] = {"pass", "fail", "fail", "pass", "pass", "pass"};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]["result"], expected[i]) << "unit " << i + 1 << ": " << results[i];
    }
    EXPECT_THAT(results[1]["reason"].get<std::string>(), HasSubstr("PROGRAM_WRITE packet 2"));
    EXPECT_THAT(results[2]["reason"].get<std::string>(), HasSubstr("no answer from the unit"));
    EXPECT_EQ(results[3]["applicationVersion"], "7.7");
    // Only the fifth unit has vanish in its script, so six units give a single gone and a single
    // back. Swapping units on a present device must cause neither.
    EXPECT_EQ(EventsOf(station.Out(), "gone").size(), 1u);
    EXPECT_EQ(EventsOf(station.Out(), "back").size(), 1u);
    EXPECT_EQ(LogRecords(station.Log()).size(), 6u);
}

TEST(Station, TellsAFailureOnceAndDoesNotRetryAUnitThatKeepsAnswering) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--fault", "nak:2"});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {sim.FirstLine()}, {}, firmware);

    ASSERT_TRUE(station.WaitFor("result", 1)) << station.Said();
    // More than three quiet gaps. The unit goes on answering, so a station that retried failures
    // would show a second result by now.
    std::this_thread::sleep_for(milliseconds(2000));
    // SIGTERM works as the first stop just as SIGINT does. The exit code is 0 although a unit
    // failed: failures are told in the events, not by the end of the station.
    station.Process().Signal(SIGTERM);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();

    const auto results = EventsOf(station.Out(), "result");
    ASSERT_EQ(results.size(), 1u) << station.Out();
    EXPECT_EQ(results[0]["result"], "fail");
    // The event carries the code a single flash would have ended with, 4 for a fault of the unit.
    // The log names the same fault "unit".
    EXPECT_EQ(results[0]["exitCode"], 4);
    EXPECT_THAT(results[0]["reason"].get<std::string>(), HasSubstr("PROGRAM_WRITE packet 2"));
    EXPECT_EQ(EventsOf(station.Out(), "end")[0]["failed"], 1);
    const auto records = LogRecords(station.Log());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "unit");
}

// The station is started before its device exists. It must report the missing name, keep waiting,
// and take up whatever appears there, twice over.
TEST(Station, WaitsForAMissingDeviceByNameAndTakesItUpWhenItComes) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string fixture = files.Path("fixture");
    Station station(files, {fixture}, {}, firmware);
    ASSERT_TRUE(station.WaitFor("gone", 1)) << station.Said();

    {
        // The inner scope sets this simulator's life: its end closes the line, which brings the
        // second gone event below. The result has to be awaited inside the scope, or the unit
        // would be lost in mid-flash.
        BackgroundProcess sim(KORVALITH_SIM_PATH, {"--link", fixture});
        ASSERT_FALSE(sim.FirstLine().empty());
        ASSERT_TRUE(station.WaitFor("result", 1)) << station.Said();
        EXPECT_EQ(EventsOf(station.Out(), "back").size(), 1u);
    }
    // The line closed under it, the name gone: a new device by that name is
    // a new unit once the gap has passed.
    ASSERT_TRUE(station.WaitFor("gone", 2)) << station.Said();
    BackgroundProcess again(KORVALITH_SIM_PATH, {"--link", fixture, "--versions", "1.2,5.6"});
    ASSERT_FALSE(again.FirstLine().empty());
    ASSERT_TRUE(station.WaitFor("result", 2)) << station.Said();
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();

    const auto results = EventsOf(station.Out(), "result");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["result"], "pass");
    EXPECT_EQ(results[1]["result"], "pass");
    // Only the second simulator was given this version, so the second result can't be the first
    // unit told again.
    EXPECT_EQ(results[1]["applicationVersion"], "5.6");
    EXPECT_EQ(LogRecords(station.Log()).size(), 2u);
}

// The first SIGINT lets a flash in progress finish; the second cuts it short. Even then the
// attempt must appear as a failed result and as a log record.
TEST(Station, TheSecondStopEndsTheFlashAtOnceAndRecordsIt) {
    TempDir files;
    // Slow writes, with the sample firmware in place of the small one, keep the flash running long
    // enough for both signals to fall within it.
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--write-us", "40000"});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {sim.FirstLine()}, {}, KORVALITH_SAMPLE_HEX);

    ASSERT_TRUE(station.WaitFor("unit", 1)) << station.Said();
    station.Process().Signal(SIGINT);
    // The second signal must wait for this event. Standard signals do not queue, so two SIGINTs
    // sent in quick succession could reach the station as one.
    ASSERT_TRUE(station.WaitFor("stopping", 1)) << station.Said();
    // The first stop lets the flash go on.
    std::this_thread::sleep_for(milliseconds(300));
    // No result yet shows that the first stop did not break the flash off, and that the second one
    // will hit it in progress.
    EXPECT_TRUE(EventsOf(station.Out(), "result").empty());
    station.Process().Signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
    ASSERT_EQ(station.Process().Wait(kLong), 130) << station.Said();

    const auto results = EventsOf(station.Out(), "result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["result"], "fail");
    EXPECT_THAT(results[0]["reason"].get<std::string>(),
                HasSubstr("stopped by SIGINT during the flash"));
    EXPECT_EQ(EventsOf(station.Out(), "end")[0]["exitCode"], 130);
    const auto records = LogRecords(station.Log());
    ASSERT_EQ(records.size(), 1u);
    // A flash cut short by the operator has its own name in the log, so it is not counted as a
    // fault of the unit, though the event calls it a fail.
    EXPECT_EQ(records[0]["result"], "stopped");
}

// The record to download is made from the good unit's own settings with one value changed. Two
// units then get it in one run, and the good one is asked afterwards what it kept.
TEST(Station, DownloadsTheRecordAfterTheCodeAndFailsAUnitThatDoesNotKeepIt) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    BackgroundProcess good(KORVALITH_SIM_PATH, {});
    BackgroundProcess shortRecord(KORVALITH_SIM_PATH, {"--fault", "short-record:5"});
    ASSERT_FALSE(good.FirstLine().empty());
    ASSERT_FALSE(shortRecord.FirstLine().empty());
    // With "-" for the file the settings are written to stdout, where the test picks them up
    // without a file in between.
    const ProcessResult saved = RunCli({"config", "save", "-", "--port", good.FirstLine()});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    auto edited = nlohmann::json::parse(saved.out);
    // If the unit already had 25, finding 25 at the end would prove nothing.
    ASSERT_NE(edited["pidSampleTime"], 25);
    edited["pidSampleTime"] = 25;
    const std::string record = files.Write("record.json", edited.dump());
    Station station(files, {good.FirstLine(), shortRecord.FirstLine()}, {"--config", record},
                    firmware);

    ASSERT_TRUE(station.WaitFor("result", 2)) << station.Said();
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();
    // The two ports are worked independently and may finish in either order, so the results are
    // looked up by port and not by position.
    std::map<std::string, nlohmann::json> byPort;
    for (const auto& result : EventsOf(station.Out(), "result")) byPort[result["port"]] = result;
    EXPECT_EQ(byPort[good.FirstLine()]["result"], "pass");
    EXPECT_EQ(byPort[shortRecord.FirstLine()]["result"], "fail");
    EXPECT_EQ(byPort[shortRecord.FirstLine()]["reason"], "the record stopped after 5 of 29 bytes");
    // The station has ended and released the line, so the unit itself can be asked. This shows
    // that the record arrived, not just that the station said so.
    const ProcessResult shown = RunCli({"config", "show", "--json", "--port", good.FirstLine()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["pidSampleTime"], 25);
}

TEST(Station, EndsWhenItsOutputOrItsLogTakesNoMore) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    BackgroundProcess sim(KORVALITH_SIM_PATH, {});
    ASSERT_FALSE(sim.FirstLine().empty());

    // A reader that has read what it wanted: the next event can't go out.
    const ProcessResult closed =
        RunProcess(KORVALITH_CLI_PATH, {"station", firmware, "--json", "--port", sim.FirstLine()},
                   {}, kLong, {{"\"event\":\"start\""}, 0, true});
    // 141 is 128 plus 13, the number of SIGPIPE: the usual code of a program whose reader has
    // closed the pipe.
    EXPECT_EQ(closed.exitCode, 141) << closed.err;

    // The shift's record can't be kept: the unit in hand is finished, no
    // new one is taken.
    const ProcessResult fullLog =
        RunProcess(KORVALITH_CLI_PATH,
                   {"station", firmware, "--json", "--port", sim.FirstLine(), "--log", "/dev/full"},
                   {}, kLong);
    EXPECT_EQ(fullLog.exitCode, 5) << fullLog.err;
    EXPECT_THAT(fullLog.err, HasSubstr("/dev/full"));
    // The flash that was under way still gets its result on stdout, and the station ends by itself
    // with 5; the test sends it no signal.
    EXPECT_EQ(EventsOf(fullLog.out, "result").size(), 1u);
    ASSERT_EQ(EventsOf(fullLog.out, "end").size(), 1u);
    EXPECT_EQ(EventsOf(fullLog.out, "end")[0]["exitCode"], 5);
}

// A failed unit's record lost is the shift's record lost as much as a good
// one's: the station stops as on the first stop, on every port, and ends
// with 5. (It used to take more units and end with 0.)
TEST(Station, ALostRecordOfAFailedUnitStopsEveryPort) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    BackgroundProcess failing(KORVALITH_SIM_PATH, {"--fault", "nak:2"});
    ASSERT_FALSE(failing.FirstLine().empty());
    // The second fixture gets its unit well after the first port's failure.
    const std::string script = files.Write("units.txt", "unit after=4000\n");
    const std::string fixture = files.Path("fixture");
    // This port has a device but no unit for the first four seconds. If the lost record stopped
    // only the port it happened on, the station would still be running when the unit arrives, and
    // would flash it.
    BackgroundProcess later(KORVALITH_SIM_PATH, {"--fixture", script, "--link", fixture});
    ASSERT_FALSE(later.FirstLine().empty());

    const ProcessResult r =
        RunProcess(KORVALITH_CLI_PATH,
                   {"station", firmware, "--json", "--port", failing.FirstLine(), "--port", fixture,
                    "--log", "/dev/full"},
                   {}, kLong);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_THAT(r.err, HasSubstr("/dev/full: can't be written: No space left on device"));
    const auto results = EventsOf(r.out, "result");
    ASSERT_EQ(results.size(), 1u) << r.out;
    EXPECT_EQ(results[0]["result"], "fail");
    EXPECT_EQ(results[0]["port"], failing.FirstLine());
    // The one unit event belongs to the failing port.
    EXPECT_TRUE(EventsOf(r.out, "unit").size() == 1u) << "the second fixture's unit was taken";
    const auto stopping = EventsOf(r.out, "stopping");
    ASSERT_EQ(stopping.size(), 1u) << r.out;
    // A lost record goes through the same stopping event as a signal, with this text where the
    // signal's name would stand.
    EXPECT_EQ(stopping[0]["cause"], "a --log record that could not be written");
    const auto ends = EventsOf(r.out, "end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["exitCode"], 5);
}

// A stray byte as a unit goes on costs one handshake, not the unit.
TEST(Station, AGlitchAsAUnitGoesOnCostsAHandshakeAndNotTheUnit) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string script = files.Write("units.txt",
                                           "unit after=0 noise=00\n"
                                           "unit after=1000 noise=FF00FF\n");
    const std::string fixture = files.Path("fixture");
    // One fixture plays both units: the first comes with a single stray byte, the second with
    // three.
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--fixture", script, "--link", fixture});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {fixture}, {}, firmware);

    ASSERT_TRUE(station.WaitFor("result", 2)) << station.Said();
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();
    const auto results = EventsOf(station.Out(), "result");
    ASSERT_EQ(results.size(), 2u) << station.Out();
    for (const auto& result : results) {
        EXPECT_EQ(result["result"], "pass") << result;
        // The script sets no versions, so this is the simulator's own default. Had a stray byte
        // been taken for part of the answer, the version would be read from shifted bytes.
        EXPECT_EQ(result["applicationVersion"], "3.3") << "versions read from the right bytes";
    }
    EXPECT_EQ(LogRecords(station.Log()).size(), 2u);
}

// A device that is not ours is one failed attempt; once it has been taken
// out, the next unit is flashed as any other, whatever it left on the line.
TEST(Station, ADeviceNotOursFailsOnceAndTheNextUnitIsFlashed) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string script = files.Write("units.txt",
                                           "unit after=0 talk=4552520D0A out=time:3000\n"
                                           "unit after=3000\n"
                                           "unit after=3000 flood=1920 out=time:3000\n"
                                           "unit after=3000\n");
    const std::string fixture = files.Path("fixture");
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--fixture", script, "--link", fixture});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {fixture}, {}, firmware);

    // The times in the script add up to 15 s, too close to the usual limit of 20 s once the
    // flashes are added.
    ASSERT_TRUE(station.WaitFor("result", 4, milliseconds(60000))) << station.Said();
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();
    const auto results = EventsOf(station.Out(), "result");
    ASSERT_EQ(results.size(), 4u) << station.Out();
    const char* const expected[] = {"fail", "pass", "fail", "pass"};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]["result"], expected[i]) << "unit " << i + 1 << ": " << results[i];
    }
    // Places 0 and 2 are the foreign devices. Both must fail at the handshake, so the reason names
    // CONNECT and not a firmware packet.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(results[i]["exitCode"], 4) << results[i];
        EXPECT_THAT(results[i]["reason"].get<std::string>(), HasSubstr("after CONNECT"));
    }
    const auto records = LogRecords(station.Log());
    ASSERT_EQ(records.size(), 4u);
    // In the log a foreign device is recorded like a faulty unit, with "unit", and the good one
    // after it with "done".
    EXPECT_EQ(records[0]["result"], "unit");
    EXPECT_EQ(records[1]["result"], "done");
}

// A unit whose application falls silent after JUMP and then resets into its
// boot loader looks new each time; three such in a row end the port.
TEST(Station, StopsTakingUnitsThatComeBackSoonerThanAPersonSwapsThem) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string script =
        files.Write("units.txt", "unit after=0 jump=silent:1000 out=time:120000\n");
    const std::string fixture = files.Path("fixture");
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--fixture", script, "--link", fixture});
    ASSERT_FALSE(sim.FirstLine().empty());
    Station station(files, {fixture}, {}, firmware);

    // Its only port taken no more units, the station ends of itself.
    ASSERT_EQ(station.Process().Wait(milliseconds(60000)), 4) << station.Said();
    const std::string out = station.Out();
    EXPECT_EQ(EventsOf(out, "result").size(), 3u) << out;
    for (const auto& result : EventsOf(out, "result")) EXPECT_EQ(result["result"], "pass");
    const auto halted = EventsOf(out, "halted");
    ASSERT_EQ(halted.size(), 1u) << out;
    EXPECT_EQ(halted[0]["port"], fixture);
    EXPECT_THAT(halted[0]["reason"].get<std::string>(),
                HasSubstr("sooner than a person swaps a unit"));
    // The reason must also name the option that sets how long a silence counts as a change of
    // unit, so the operator knows what to adjust.
    EXPECT_THAT(halted[0]["reason"].get<std::string>(), HasSubstr("--quiet-gap"));
    ASSERT_EQ(EventsOf(out, "end").size(), 1u);
    EXPECT_EQ(EventsOf(out, "end")[0]["exitCode"], 4);
    // The flashes before the halt keep their records.
    EXPECT_EQ(LogRecords(station.Log()).size(), 3u);
}

// A listening socket on 127.0.0.1 that takes each connection and closes it at
// once, as a device server does whose serial port is missing; it counts them.
class ClosingServer {
public:
    // LoopbackSocket fills in the port. If it fails, no thread is started and the test stops at
    // its check that the port is not 0.
    ClosingServer() {
        listener_ = LoopbackSocket(16, port_);
        if (listener_ < 0) return;
        // The thread waits in poll for 50 ms at a time and not in accept, which could block for
        // good; this way it sees done_ soon after it is set. A timeout and an error both just lead
        // to another round.
        thread_ = std::thread([this] {
            while (!done_) {
                pollfd wait{listener_, POLLIN, 0};
                if (poll(&wait, 1, 50) <= 0) continue;
                // Close-on-exec keeps the connection out of child processes the test starts. A
                // child holding a copy would keep it open after the close below, and the station
                // would not see it end.
                const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                // Counted before the close, so once the station notices the end of a connection,
                // that connection is already in the count.
                ++accepted_;
                close(connection);
            }
        });
    }
    // The order matters: the thread is told to stop and joined before the listener is closed, or
    // it could poll a descriptor that is closed or already in use for something else.
    ~ClosingServer() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_; }

private:
    int listener_ = -1;
    int port_ = 0;
    // Both atomics are shared between the test's thread and the server's: one sets done_ and reads
    // accepted_, the other does the reverse.
    std::atomic<bool> done_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

TEST(Station, ADeviceServerThatClosesAtOnceIsOpenedEverMoreSeldom) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    ClosingServer server;
    ASSERT_NE(server.Port(), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(server.Port());
    Station station(files, {url}, {}, firmware);

    ASSERT_TRUE(station.WaitFor("gone", 1)) << station.Said();
    // Long enough to tell a fixed pause from a growing one. The station is left alone meanwhile,
    // and only the server counts.
    std::this_thread::sleep_for(milliseconds(5000));
    station.Process().Signal(SIGINT);
    ASSERT_EQ(station.Process().Wait(kLong), 0) << station.Said();
    // At 500 ms a time it would be some ten connections by now; doubling
    // from 500 ms, the opens fall at 0, 0.5, 1.5 and 3.5 s.
    EXPECT_GE(server.Accepted(), 2);
    EXPECT_LE(server.Accepted(), 5);
    // Told once: a connection closed at once is no device back, no port waiting.
    EXPECT_EQ(EventsOf(station.Out(), "gone").size(), 1u) << station.Out();
    EXPECT_TRUE(EventsOf(station.Out(), "back").empty()) << station.Out();
    EXPECT_EQ(EventsOf(station.Out(), "waiting").size(), 1u) << station.Out();
    EXPECT_TRUE(EventsOf(station.Out(), "result").empty()) << station.Out();
}

// --config is read as the firmware file is: a FIFO nobody writes to holds
// nothing up.
TEST(Station, AStopEndsTheReadOfItsConfig) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string fifo = files.Path("record.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WatchedProcess station(KORVALITH_CLI_PATH, {"station", firmware, "--port", files.Path("none"),
                                                "--config", fifo, "--json"});
    // Time for the station to start and reach the read of the FIFO; it prints no event there that
    // the test could wait for.
    std::this_thread::sleep_for(milliseconds(500));
    station.Signal(SIGINT);
    // Unlike a station already at work, which ends with 0 on its first stop, one stopped before it
    // has read its input ends with 130.
    ASSERT_EQ(station.Wait(kLong), 130) << station.Err();
    EXPECT_THAT(station.Err(), HasSubstr(fifo + ": stopped by SIGINT while reading it"));
    const auto events = Events(station.Out());
    // The end event stands alone: without its config the station never announced a start, but a
    // reader of the JSON still learns how it ended.
    ASSERT_EQ(events.size(), 1u) << station.Out();
    EXPECT_EQ(events[0]["event"], "end");
    EXPECT_EQ(events[0]["exitCode"], 130);
}

// One device under two names would be two fixtures that take each unit twice.
TEST(Station, RefusesOneDeviceUnderTwoNames) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    // The simulator's link and the device it prints on its first line are two names for one line,
    // so comparing the two arguments as text would not find the match.
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--link", files.Path("fixture")});
    ASSERT_FALSE(sim.FirstLine().empty());
    const ProcessResult linked =
        RunCli({"station", firmware, "-p", files.Path("fixture"), "-p", sim.FirstLine(), "--json"});
    EXPECT_EQ(linked.exitCode, 3);
    EXPECT_THAT(linked.err, HasSubstr(sim.FirstLine() + ": the same device as " +
                                      files.Path("fixture") + "; give each device one --port"));
    // A refusal is also told as JSON, in a single end event that carries the error.
    const auto events = Events(linked.out);
    ASSERT_EQ(events.size(), 1u) << linked.out;
    EXPECT_EQ(events[0]["event"], "end");
    EXPECT_EQ(events[0]["exitCode"], 3);
    EXPECT_THAT(events[0]["error"].get<std::string>(), HasSubstr("the same device as"));

    // Two network ports are the same when host and port number agree: the case of the host, the
    // leading zero in 04001 and the different schemes make no difference. The message repeats both
    // names as they were typed.
    const ProcessResult url = RunCli({"station", firmware, "-p", "tcp://Fixtures.Line7:4001", "-p",
                                      "rfc2217://fixtures.line7:04001"});
    EXPECT_EQ(url.exitCode, 3);
    EXPECT_THAT(url.err, HasSubstr("rfc2217://fixtures.line7:04001: the same device as "
                                   "tcp://Fixtures.Line7:4001"));
}

// Two kinds of refusal: a config file with a wrong value ends with 5, and a wrong command line
// ends with 2.
TEST(Station, RefusesWhatItCantUseBeforeTakingAPort) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string badRecord = files.Write("record.json", R"({"pidSampleTime": "often"})");
    // The port does not exist, yet the only event is the end with the config's error; there is no
    // gone event for the port, so the config was checked first.
    const ProcessResult badConfig = RunCli(
        {"station", firmware, "--port", files.Path("none"), "--config", badRecord, "--json"});
    EXPECT_EQ(badConfig.exitCode, 5);
    const auto events = Events(badConfig.out);
    ASSERT_EQ(events.size(), 1u) << badConfig.out;
    EXPECT_EQ(events[0]["event"], "end");
    EXPECT_EQ(events[0]["exitCode"], 5);
    EXPECT_THAT(events[0]["error"].get<std::string>(), HasSubstr("record.json"));

    // Stdin can be read through only once, so it can't supply both the firmware and the config.
    const ProcessResult bothFromStdin = RunCli({"station", "-", "--config", "-"});
    EXPECT_EQ(bothFromStdin.exitCode, 2);
    EXPECT_THAT(bothFromStdin.err, HasSubstr("can't both come from stdin"));
    const ProcessResult badGap = RunCli({"station", firmware, "--port", "1", "--quiet-gap", "100"});
    EXPECT_EQ(badGap.exitCode, 2);
    EXPECT_THAT(badGap.err, HasSubstr("--quiet-gap takes milliseconds from 600 to 60000"));
    // The value 1000 is within the range, so what is refused here is the option itself, used with
    // a command other than station.
    const ProcessResult gapElsewhere = RunCli({"flash", firmware, "--quiet-gap", "1000"});
    EXPECT_EQ(gapElsewhere.exitCode, 2);
    EXPECT_THAT(gapElsewhere.err, HasSubstr("--quiet-gap is offered by station alone"));
}

}  // namespace
}  // namespace korvalith::test
