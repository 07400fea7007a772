// The report's figures from small hand-made logs: each figure of a shift,
// lines that are not records, several files, --since and --until, and the
// bounds that keep a year of logs in little memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/cli/report/report_log_lines.h"
#include "tools/cli/report/json_report.h"
#include "tools/cli/report/log_line_reader.h"
#include "tools/cli/report/quantile_histogram.h"
#include "tools/cli/report/report_rows.h"

namespace korvalith::test {
namespace {

using cli::FailureRow;
using cli::LogSummary;
using cli::ReportLimits;
using line::LineKind;
using testing::ElementsAre;

// The time a full image (26,625 words in 1,665 packets) needs on the line:
// 1,665 x (6 + 2) + 53,250 data bytes + 14 bytes of closing commands and
// answers, at 10 bits a byte and 19200 baud.
constexpr double kFullImageLineSeconds = 66584 * 10.0 / 19200;

// Takes its own copy of the attempt and changes just the two fields that name the firmware. The
// words and packets stay as they were, so the expected line time of a full image still holds for
// the result.
Attempt WithFirmware(Attempt a, const std::string& file, const std::string& sha256) {
    a.file = file;
    a.sha256 = sha256;
    return a;
}

// Within the histogram's stated error of the exact value.
void ExpectClose(double got, double exact, const cli::QuantileHistogram& h) {
    // The error scales with the exact value, so the tiny fixed slack is what lets rounding pass
    // when the exact value is zero or when the histogram states an error of zero.
    EXPECT_LE(std::fabs(got - exact), exact * h.RelativeError() + 1e-9)
        << "got " << got << ", exact " << exact;
}

// One log of ten records is read once, and every table built from it is checked against figures
// worked out by hand. Changing a single record shifts several of them: the totals, a station row,
// a firmware row, an hour and perhaps the failure list or the quantiles.
TEST(ReportSummary, EveryFigureOfAShift) {
    // Out of time order, as several stations' files put together are.
    const std::string log = LogOf({
        At("2026-12-15T10:15:00.000Z", "b", "/dev/ttyUSB1", "done", 0, 40.0),
        At("2026-12-15T09:05:00.000Z", "a", "/dev/ttyUSB0", "done", 0, 36.0),
        At("2026-12-15T09:10:00.000Z", "a", "/dev/ttyUSB1", "unit", 4, 2.5),
        At("2026-12-15T09:20:00.000Z", "a", "/dev/ttyUSB1", "port", 3, 0.1),
        At("2026-12-15T09:30:00.000Z", "a", "/dev/ttyUSB1", "unit", 4, 3.0),
        At("2026-12-15T09:40:00.000Z", "b", "/dev/ttyUSB1", "done", 0, 34.0),
        At("2026-12-15T10:01:00.000Z", "b", "/dev/ttyUSB1", "stopped", 130, 9.0),
        WithFirmware(At("2026-12-15T10:30:00.000Z", "a", "/dev/ttyUSB0", "done", 0, 30.0),
                     "fw-3.4.hex", "77ab"),
        At("2026-12-15T10:45:00.000Z", "b", "/dev/ttyUSB0", "port", 3, 0.2),
        At("2026-12-15T08:59:59.999Z", "b", "/dev/ttyUSB0", "done", 0, 50.0),
    });
    LogSummary s;
    ReadLogs({log}, s);

    EXPECT_EQ(s.Attempts(), 10u);
    // Adds up to the ten attempts. A stopped attempt has a place of its own here, yet it counts
    // among the failures further down.
    EXPECT_THAT(s.Results(),
                ElementsAre(5u, 2u, 2u, 0u, 1u, 0u));  // done port unit file stopped other
    // The earliest record is the last line of the log, so the first time has to come from
    // comparing times and not from the order of lines. Its 08:59:59.999 is cut to the second;
    // rounding would give 09:00:00.
    EXPECT_EQ(line::FormatUtcTime(s.FirstTime()), "2026-12-15 08:59:59");
    EXPECT_EQ(line::FormatUtcTime(s.LastTime()), "2026-12-15 10:45:00");
    EXPECT_EQ(s.NotRecords(), 0u);

    const auto stations = cli::StationRows(s);
    ASSERT_EQ(stations.size(), 4u);
    // What a station row must show. The four rows come by host and then by port, although the log
    // starts with a record of host b.
    struct Row {
        const char* host;
        const char* port;
        std::uint64_t attempts, failures;
        cli::ResultKind most;
    };
    // A station without failures, such as a's ttyUSB0, gives the done result as its most frequent
    // failure. On b's ttyUSB1 two attempts are done and one is stopped, and that stop alone makes
    // the one failure and the most frequent one.
    const Row expected[] = {
        {"a", "/dev/ttyUSB0", 2, 0, cli::kDoneResult},
        {"a", "/dev/ttyUSB1", 3, 3, cli::kUnitResult},
        {"b", "/dev/ttyUSB0", 2, 1, cli::kPortResult},
        // one port failure and one stop: the tie goes to the first in the order
        {"b", "/dev/ttyUSB1", 3, 1, cli::kStoppedResult},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stations[i]->host, expected[i].host);
        EXPECT_EQ(stations[i]->port, expected[i].port);
        EXPECT_EQ(cli::Total(stations[i]->results), expected[i].attempts);
        EXPECT_EQ(cli::Failures(stations[i]->results), expected[i].failures);
        EXPECT_EQ(cli::MostFrequentFailure(stations[i]->results), expected[i].most);
    }
    // Four stations fit within the default limits, so nothing may have been gathered into the row
    // for the rest.
    EXPECT_FALSE(s.Stations().OthersSeen());

    const auto firmware = cli::FirmwareRows(s);
    ASSERT_EQ(firmware.size(), 2u);
    // The order is not that of the file names, since '-' sorts before '.' and would put fw-3.4.hex
    // first. The nine attempts that keep the default firmware make the first row, four of them
    // done.
    EXPECT_EQ(firmware[0]->file, "fw.hex");
    EXPECT_EQ(firmware[0]->sha256, "5f1c0e2b");
    EXPECT_EQ(cli::Total(firmware[0]->results), 9u);
    EXPECT_EQ(firmware[0]->results[cli::kDoneResult], 4u);
    EXPECT_EQ(firmware[1]->file, "fw-3.4.hex");
    EXPECT_EQ(cli::Total(firmware[1]->results), 1u);
    EXPECT_EQ(firmware[1]->results[cli::kDoneResult], 1u);

    // Done downloads took 30, 34, 36, 40 and 50 s: the median is the third,
    // p90 the fifth.
    const auto& seconds = s.DownloadSeconds();
    // Only done attempts enter the durations; the 2.5, 0.1, 3.0, 9.0 and 0.2 s of the others would
    // pull the median far down. The ranks are rounded up: 0.5 x 5 = 2.5 gives the third value, 0.9
    // x 5 = 4.5 the fifth.
    EXPECT_EQ(seconds.Count(), 5u);
    ExpectClose(seconds.Quantile(0.5), 36.0, seconds);
    ExpectClose(seconds.Quantile(0.9), 50.0, seconds);
    // The largest value is compared without the histogram's error, because it must come back as it
    // was added and not as the value of a bin.
    EXPECT_DOUBLE_EQ(seconds.Max(), 50.0);
    // All five done downloads sent the same full image, so the least and the greatest line time
    // are both 66584 x 10 / 19200, about 34.68 s.
    EXPECT_DOUBLE_EQ(s.LineSeconds().Max(), kFullImageLineSeconds);
    EXPECT_DOUBLE_EQ(s.LineSeconds().Min(), kFullImageLineSeconds);
    // The ratio is the time taken over the time the line needs: 36 / 34.68 is about 1.04 for the
    // median, and 50 / 34.68 about 1.44 for the slowest.
    ExpectClose(s.LineRatio().Quantile(0.5), 36.0 / kFullImageLineSeconds, s.LineRatio());
    EXPECT_DOUBLE_EQ(s.LineRatio().Max(), 50.0 / kFullImageLineSeconds);
    // Per port: b's ttyUSB1 took 34 and 40 s.
    ExpectClose(stations[3]->lineRatio.Quantile(0.5), 34.0 / kFullImageLineSeconds,
                stations[3]->lineRatio);

    // The ten records touch three clock hours, so the rows stay one hour wide. The record at
    // 08:59:59.999 stands alone in the first, which shows that an hour is cut at its start and not
    // rounded. The three rows hold 1, 5 and 4 attempts.
    const cli::TimeSpans hours = cli::PerHourRows(s, 48);
    EXPECT_EQ(hours.hours, 1);
    ASSERT_EQ(hours.rows.size(), 3u);
    EXPECT_EQ(line::FormatUtcTime(hours.rows[0].start, false), "2026-12-15 08:00");
    EXPECT_THAT(hours.rows[0].results, ElementsAre(1u, 0u, 0u, 0u, 0u, 0u));
    EXPECT_THAT(hours.rows[1].results, ElementsAre(2u, 1u, 2u, 0u, 0u, 0u));
    EXPECT_THAT(hours.rows[2].results, ElementsAre(2u, 1u, 0u, 0u, 1u, 0u));

    // Two unit failures, two port failures and the stop make five. They come oldest first,
    // whatever their order in the log, so the first is the one at 09:10 and the last the one at
    // 10:45.
    const std::vector<FailureRow> failures = s.Failures().Rows();
    ASSERT_EQ(failures.size(), 5u);
    EXPECT_EQ(s.Failures().Seen(), 5u);
    EXPECT_EQ(line::IsoUtcTime(failures[0].time), "2026-12-15T09:10:00Z");
    EXPECT_EQ(failures[0].host, "a");
    EXPECT_EQ(failures[0].port, "/dev/ttyUSB1");
    EXPECT_EQ(failures[0].result, "unit");
    EXPECT_EQ(failures[0].exitCode, 4);
    EXPECT_EQ(line::IsoUtcTime(failures[4].time), "2026-12-15T10:45:00Z");
    EXPECT_EQ(failures[4].result, "port");
}

TEST(ReportSummary, TheLineLimitFollowsWhatWasSent) {
    // 10 words in 2 packets: 2 x 8 + 20 + 14 = 50 bytes on the line.
    Attempt small = At("2026-12-15T09:00:00Z", "a", "p", "done", 0, 0.5);
    // Both counts must change together, because the words give the data bytes and the packets give
    // the bytes around them.
    small.words = 10;
    small.packets = 2;
    LogSummary s;
    ReadLogs({LogOf({small})}, s);
    // 500 bits at 19200 baud take about 0.026 s, so the half second spent is 19.2 times the limit.
    // A limit fixed at the full image's 34.68 s would fail here.
    EXPECT_DOUBLE_EQ(s.LineSeconds().Max(), 50 * 10.0 / 19200);
    EXPECT_DOUBLE_EQ(s.LineRatio().Max(), 0.5 / (50 * 10.0 / 19200));
}

// One line that must be refused, with the counter it belongs to and the exact reason the summary
// must give for it.
struct BadLine {
    const char* name;
    std::string text;
    line::LineKind kind;
    std::string reason;
};

// GoogleTest finds this by argument lookup and prints the name for a failing case. The cases are
// numbered and not named when they are instantiated, so this is what tells them apart, and it
// keeps a line of 20000 characters out of the output.
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class NotARecord : public testing::TestWithParam<BadLine> {};

// Each bad line between two good records: counted and named with its line,
// and neither record lost.
TEST_P(NotARecord, IsCountedAndNamedAndTheRecordsAroundItStay) {
    const BadLine& c = GetParam();
    const std::string good = RecordLine(Attempt{});
    LogSummary s;
    // The line under test is the second of the log, which is the number expected below. If it
    // swallowed its line end or stopped the reading, the second good record would be missing from
    // the attempts.
    ReadLogs({good + "\n" + c.text + "\n" + good + "\n"}, s);
    EXPECT_EQ(s.Attempts(), 2u);
    EXPECT_EQ(s.NotRecords(), 1u);
    // Exactly one of the three counters may go up for a bad line; the total checked above covers
    // all three kinds.
    EXPECT_EQ(s.NotJson(), c.kind == LineKind::kNotJson ? 1u : 0u);
    EXPECT_EQ(s.NotRecordLines(), c.kind == LineKind::kNotRecord ? 1u : 0u);
    EXPECT_EQ(s.TooLong(), c.kind == LineKind::kTooLong ? 1u : 0u);
    ASSERT_EQ(s.NamedLines().size(), 1u);
    EXPECT_EQ(s.NamedLines()[0].file, "log1");
    EXPECT_EQ(s.NamedLines()[0].line, 2);
    EXPECT_EQ(s.NamedLines()[0].reason, c.reason);
}

// Changes the first occurrence only. Text that is not found throws, because a line returned
// unchanged would still be a good record and the case would no longer test what its name says.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from + " in " + text);
    return text.replace(at, from.size(), to);
}

// The cases below edit this text by exact match, so they depend on how RecordLine writes the
// default attempt: the spacing, the 35.0, and the seconds as the last field before the closing
// brace.
const std::string kGood = RecordLine(Attempt{});

// Several values sit just past a bound. 86401 s is one second more than a day. 4294967296 is 2^32,
// which would become 0, the exit code of a done attempt, if it were cut to 32 bits.
// 18446744073709551615 is the largest unsigned 64-bit number. With its offset taken off,
// 9999-12-31T23:58:59-01:00 is 00:58:59 in year 10000, and 0001-01-01T00:30+01:00 falls in year 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, NotARecord,
    testing::Values(
        BadLine{"TornMidValue", kGood.substr(0, 40), LineKind::kNotJson, "not JSON"},
        BadLine{"TornBeforeTheBrace", kGood.substr(0, kGood.size() - 1), LineKind::kNotJson,
                "not JSON"},
        BadLine{"TwoRecordsRunTogether", kGood + kGood, LineKind::kNotJson, "not JSON"},
        BadLine{"PlainText", "Jumping to Main Application", LineKind::kNotJson, "not JSON"},
        BadLine{"NotUtf8", "{\"time\":\"\xff\"}", LineKind::kNotJson, "not JSON"},
        BadLine{"AnArray", "[1,2]", LineKind::kNotRecord, "not an object"},
        BadLine{"ANumber", "42", LineKind::kNotRecord, "not an object"},
        BadLine{"ForeignObject", R"({"level":"info","msg":"started"})", LineKind::kNotRecord,
                "no \"time\""},
        BadLine{"AnotherVersionWithoutAField", Replaced(kGood, "\"seconds\"", "\"duration\""),
                LineKind::kNotRecord, "no \"seconds\""},
        BadLine{"TextForANumber", Replaced(kGood, "\"wordsSent\":26625", "\"wordsSent\":\"26625\""),
                LineKind::kNotRecord, "\"wordsSent\" is not a number"},
        BadLine{"NumberForAText", Replaced(kGood, "\"host\":\"line7\"", "\"host\":7"),
                LineKind::kNotRecord, "\"host\" is not a text"},
        BadLine{"ObjectForAText", Replaced(kGood, "\"host\":\"line7\"", "\"host\":{\"a\":[[[1]]]}"),
                LineKind::kNotRecord, "\"host\" holds an object"},
        BadLine{"ArrayForANumber", Replaced(kGood, "\"exitCode\":0", "\"exitCode\":[0]"),
                LineKind::kNotRecord, "\"exitCode\" holds an array"},
        BadLine{"NegativeSeconds", Replaced(kGood, "\"seconds\":35.0", "\"seconds\":-1.5"),
                LineKind::kNotRecord, "\"seconds\" is below zero"},
        BadLine{"SecondsBeyondAnyAttempt", Replaced(kGood, "\"seconds\":35.0", "\"seconds\":1e300"),
                LineKind::kNotRecord, "\"seconds\" is more than a day"},
        BadLine{"SecondsPastADay", Replaced(kGood, "\"seconds\":35.0", "\"seconds\":86401"),
                LineKind::kNotRecord, "\"seconds\" is more than a day"},
        BadLine{"FractionalWords", Replaced(kGood, "\"wordsSent\":26625", "\"wordsSent\":2.5"),
                LineKind::kNotRecord, "\"wordsSent\" is not a whole number"},
        BadLine{"HugeWords",
                Replaced(kGood, "\"wordsSent\":26625", "\"wordsSent\":18446744073709551615"),
                LineKind::kNotRecord, "\"wordsSent\" is out of range"},
        BadLine{"HugeExitCode", Replaced(kGood, "\"exitCode\":0", "\"exitCode\":4294967296"),
                LineKind::kNotRecord, "\"exitCode\" is out of range"},
        BadLine{"TimeNotUtc",
                Replaced(kGood, "\"2026-12-15T09:00:00.000Z\"", "\"15/12/2026 09:00\""),
                LineKind::kNotRecord, "\"time\" is not a UTC time"},
        BadLine{"ImpossibleDate",
                Replaced(kGood, "\"2026-12-15T09:00:00.000Z\"", "\"2026-02-30T09:00:00Z\""),
                LineKind::kNotRecord, "\"time\" is not a UTC time"},
        // An offset that carries the time past the last year a log can name,
        // or before the first.
        BadLine{"PastTheLastYear",
                Replaced(kGood, "\"2026-12-15T09:00:00.000Z\"", "\"9999-12-31T23:58:59-01:00\""),
                LineKind::kNotRecord, "\"time\" is not a UTC time"},
        BadLine{"BeforeTheFirstYear",
                Replaced(kGood, "\"2026-12-15T09:00:00.000Z\"", "\"0001-01-01T00:30+01:00\""),
                LineKind::kNotRecord, "\"time\" is not a UTC time"},
        BadLine{"MalformedId",
                Replaced(kGood, "\"seconds\":35.0}", "\"seconds\":35.0,\"id\":\"42\"}"),
                LineKind::kNotRecord, "\"id\" is not a UUID"},
        BadLine{"EmptyStation",
                Replaced(kGood, "\"seconds\":35.0}", "\"seconds\":35.0,\"station\":\"\"}"),
                LineKind::kNotRecord, "\"station\" is empty"},
        BadLine{"TooLong", "{\"time\":\"" + std::string(20000, 'x') + "\"}", LineKind::kTooLong,
                "longer than 16384 bytes"}));

TEST(ReportSummary, ToleratesWhatAWriterMayAddOrAnEditorMayLeave) {
    // Fields another version may add, of any kind, even with a field's name
    // inside them.
    const std::string withMore =
        Replaced(kGood, "\"byId\":\"\"",
                 "\"byId\":\"\",\"bench\":7,\"tags\":[\"a\",{\"result\":[1]}],"
                 "\"unit\":{\"serial\":\"K-0042\",\"seconds\":{}}");
    // CR LF line ends, blank lines, and a last line without its LF.
    LogSummary s;
    // The nested "result" and "seconds" must not be taken for the record's own fields, or the
    // first line would be refused for holding an array or an object. The blank lines count neither
    // as attempts nor as lines that are not records.
    ReadLogs({withMore + "\r\n\r\n  \n" + kGood + "\r\n" + kGood}, s);
    EXPECT_EQ(s.Attempts(), 3u);
    EXPECT_EQ(s.NotRecords(), 0u);
}

// Logs from before the records had their identity and names read beside
// today's, and sum up alike.
TEST(ReportSummary, OldLinesWithoutIdOrStationCountBesideNewOnes) {
    const std::string old = RecordLine(At("2026-12-15T09:00:00Z", "a", "/dev/ttyUSB0"));
    std::string failedOld = RecordLine(At("2026-12-15T09:05:00Z", "a", "/dev/ttyUSB0", "unit", 4));
    const std::string now =
        Replaced(old, "\"seconds\":35.0}",
                 "\"seconds\":35.0,\"id\":\"0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d\","
                 "\"station\":\"bench 3\",\"operator\":\"Ana Ruiz\",\"lot\":\"L7\"}");
    // Guards the premise of the test: if RecordLine began to write an id, the old lines would no
    // longer be old ones, and the test would pass without showing anything.
    ASSERT_EQ(old.find("\"id\""), std::string::npos);
    LogSummary s;
    // The old lines and the new one are in separate logs but go into one summary, where the two
    // done attempts must add up.
    ReadLogs({old + "\n" + failedOld + "\n", now + "\n"}, s);
    EXPECT_EQ(s.Attempts(), 3u);
    EXPECT_EQ(s.NotRecords(), 0u);
    EXPECT_EQ(s.Results()[cli::kDoneResult], 2u);
    ASSERT_EQ(s.Failures().Rows().size(), 1u);
    EXPECT_EQ(s.Failures().Rows()[0].exitCode, 4);
}

TEST(LogLineReader, ALineBeyondTheBoundIsPassedOverWithoutLosingTheNext) {
    // Longer than the reader's chunks, so that the line is skipped across
    // several reads.
    const std::string text = "first\n" + std::string(300000, 'y') + "\nthird\r\n" +
                             std::string(10, 'z') + "\r\n" + std::string(11, 'w') + "\nlast";
    std::istringstream in(text);
    // With a bound of 10 the ten z just fit and the eleven w are one too many, which pins the
    // bound as inclusive.
    cli::LogLineReader reader(in, 10);
    std::vector<std::pair<std::string, bool>> lines;
    cli::LogLineReader::Line line;
    while (reader.Next(line)) {
        // The same Line is filled again by each call, so its text is copied out before the next
        // one. A line that is too long comes with empty text and its flag set.
        lines.emplace_back(std::string(line.text), line.tooLong);
        // Numbers start at 1, and a line passed over takes its number too; otherwise the lines
        // named after it would be off by one.
        EXPECT_EQ(line.number, static_cast<long long>(lines.size()));
    }
    // Reaching the end of the input ends the loop but is not a failure of the stream.
    EXPECT_FALSE(reader.Failed());
    EXPECT_THAT(lines,
                ElementsAre(std::pair{std::string("first"), false}, std::pair{std::string(), true},
                            std::pair{std::string("third"), false},
                            std::pair{std::string(10, 'z'), false},  // the CR is not counted
                            std::pair{std::string(), true}, std::pair{std::string("last"), false}));
}

// Figures only: what names the logs and their lines is taken out.
nlohmann::ordered_json Figures(const LogSummary& s) {
    // The same records split over files or put in one differ in the log names and the line
    // numbers, so both are removed before two summaries are compared.
    nlohmann::ordered_json json = cli::ReportJson(s, {}, {});
    json.erase("logs");
    json["notRecords"].erase("lines");
    return json;
}

TEST(ReportSummary, SeveralFilesAddUpAndTheirLinesAreNamedByFile) {
    // The torn text ends with a line end of its own. Without it, joining the two logs further down
    // would run it into the next log's first line.
    const std::string first = LogOf({At("2026-12-15T09:00:00Z", "a", "p1"),
                                     At("2026-12-15T09:10:00Z", "a", "p1", "unit", 4)}) +
                              "torn {\"time\n";
    const std::string second =
        "\n" +
        LogOf({At("2026-12-15T08:00:00Z", "b", "p1"), At("2026-12-15T11:00:00Z", "a", "p1")}) +
        "[]\n";
    LogSummary apart;
    ReadLogs({first, second}, apart);
    EXPECT_EQ(apart.Attempts(), 4u);
    ASSERT_EQ(apart.NamedLines().size(), 2u);
    EXPECT_EQ(apart.NamedLines()[0].file, "log1");
    EXPECT_EQ(apart.NamedLines()[0].line, 3);
    EXPECT_EQ(apart.NamedLines()[1].file, "log2");
    EXPECT_EQ(apart.NamedLines()[1].line, 4);

    LogSummary whole;
    ReadLogs({first + second}, whole);
    EXPECT_EQ(Figures(apart), Figures(whole));
}

TEST(ReportSummary, SinceAndUntilKeepTheRecordsFromOneUpToTheOther) {
    const std::string log = LogOf({
        At("2026-12-15T05:59:59.999Z", "a", "p"),
        At("2026-12-15T06:00:00.000Z", "a", "p"),  // from --since on
        At("2026-12-15T13:59:59.999Z", "a", "p", "unit", 4),
        At("2026-12-15T14:00:00.000Z", "a", "p"),  // --until itself is out
        At("2026-12-16T09:00:00.000Z", "a", "p"),
    });
    // One window and how many of the five records fall inside and outside it; the two always add
    // up to five. A null bound leaves that side open.
    struct Case {
        const char* since;
        const char* until;
        std::uint64_t in, out;
    };
    // The second case is the first one written with an offset: 07:00+01:00 is 06:00 UTC. A bare
    // date means its midnight in UTC, so --until 2026-12-16 keeps all of the 15th and drops only
    // the record of the 16th.
    for (const Case& c :
         {Case{"2026-12-15T06:00:00Z", "2026-12-15T14:00:00Z", 2, 3},
          Case{"2026-12-15 07:00+01:00", "2026-12-15 15:00+01:00", 2, 3},
          Case{"2026-12-15T06:00", nullptr, 4, 1}, Case{nullptr, "2026-12-16", 4, 1}}) {
        SCOPED_TRACE(std::string(c.since ? c.since : "-") + " " + (c.until ? c.until : "-"));
        cli::ReportWindow window;
        if (c.since) window.since = line::ParseUtcTime(c.since);
        if (c.until) window.until = line::ParseUtcTime(c.until);
        LogSummary s;
        ReadLogs({log}, s, window);
        EXPECT_EQ(s.Attempts(), c.in);
        // A record outside the window is left out of the attempts but still counted, so that the
        // report can account for it.
        EXPECT_EQ(s.OutsideWindow(), c.out);
    }
}

TEST(ReportSummary, TablesPastTheirBoundGatherTheRestTogether) {
    ReportLimits limits;
    limits.maxStations = 2;
    limits.maxFirmware = 1;
    limits.maxNamedLines = 2;
    // Rows go to the first keys seen. a p1 and a p2 fill the station table, so b p1 and c p1 are
    // gathered in the rest, while the later attempts of a p1 still find their own row and bring it
    // to three.
    LogSummary s(limits);
    ReadLogs({LogOf({At("2026-12-15T09:00:00Z", "a", "p1"),
                     At("2026-12-15T09:01:00Z", "a", "p2", "unit", 4),
                     At("2026-12-15T09:02:00Z", "b", "p1", "port", 3),
                     At("2026-12-15T09:03:00Z", "c", "p1", "port", 3),
                     At("2026-12-15T09:04:00Z", "a", "p1", "unit", 4),
                     WithFirmware(At("2026-12-15T09:05:00Z", "a", "p1"), "other.hex", "11")}) +
              "x\ny\nz\n"},
             s);
    const auto stations = cli::StationRows(s);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(cli::Total(stations[0]->results), 3u);  // a p1 keeps its own row
    EXPECT_EQ(cli::Total(stations[1]->results), 1u);  // a p2
    ASSERT_TRUE(s.Stations().OthersSeen());
    EXPECT_EQ(cli::Total(s.Stations().Others().results), 2u);
    EXPECT_EQ(s.Stations().Others().results[cli::kPortResult], 2u);

    // The one firmware row belongs to the first five attempts; other.hex comes last and goes to
    // the rest.
    ASSERT_EQ(cli::FirmwareRows(s).size(), 1u);
    EXPECT_EQ(cli::Total(s.Firmware().Others().results), 1u);

    // The bound limits how many bad lines are named, not how many are counted: x, y and z all
    // count.
    EXPECT_EQ(s.NotRecords(), 3u);
    EXPECT_EQ(s.NamedLines().size(), 2u);
    EXPECT_EQ(s.Attempts(), 6u);
}

TEST(ReportSummary, TheLatestFailuresAreListedWhateverTheirOrder) {
    std::vector<Attempt> attempts;
    for (int minute = 0; minute < 30; ++minute) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-12-15T09:%02d:00Z", minute);
        attempts.push_back(At(time, "a", "p", "unit", 4));
    }
    // The fixed seed gives the same shuffle on each run, so a failure can be repeated.
    std::shuffle(attempts.begin(), attempts.end(), std::mt19937(7));
    ReportLimits limits;
    limits.maxFailuresListed = 5;
    LogSummary s(limits);
    ReadLogs({LogOf(attempts)}, s);
    const auto rows = s.Failures().Rows();
    ASSERT_EQ(rows.size(), 5u);
    // All 30 failures are counted although only five are kept.
    EXPECT_EQ(s.Failures().Seen(), 30u);
    // The five kept are minutes 25 to 29, oldest first. Keeping the first or the last five read
    // would give other minutes, since the log is shuffled.
    for (int i = 0; i < 5; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-12-15T09:%02d:00Z", 25 + i);
        EXPECT_EQ(line::IsoUtcTime(rows[static_cast<std::size_t>(i)].time), time);
    }
}

TEST(ReportSummary, ALongSpanGetsWiderBucketsTheSameInAnyOrder) {
    // Hours 0, 1, 2, 5 and 9 of the day with room for 3 buckets: 1 and 2 hours
    // are too narrow (5 and 4 buckets), 4 hours give [0-4) [4-8) [8-12).
    std::vector<Attempt> attempts;
    for (const char* time : {"2026-12-15T00:10:00Z", "2026-12-15T01:10:00Z", "2026-12-15T02:10:00Z",
                             "2026-12-15T05:10:00Z", "2026-12-15T09:10:00Z"}) {
        attempts.push_back(At(time, "a", "p"));
    }
    ReportLimits limits;
    // Only buckets that hold a record count towards the bound. At 2 hours the records fall in
    // [0-2), [2-4), [4-6) and [8-10), one too many. Three hours would fit as well, but the width
    // expected after 2 is 4.
    limits.maxHourBuckets = 3;
    // The two orders pass the bound at different points. Forward, the first four records still fit
    // in 2-hour buckets; backward, the first four are hours 9, 5, 2 and 1 and already need 4
    // hours. Both must end with the same buckets.
    LogSummary forward(limits), backward(limits);
    ReadLogs({LogOf(attempts)}, forward);
    std::reverse(attempts.begin(), attempts.end());
    ReadLogs({LogOf(attempts)}, backward);
    for (const LogSummary* s : {&forward, &backward}) {
        EXPECT_EQ(s->PerHour().Hours(), 4);
        std::vector<std::pair<std::string, std::uint64_t>> buckets;
        // A bucket's key is not a time; StartOf turns it into one. The buckets come earliest
        // first, and the three records of hours 0, 1 and 2 share the first.
        for (const auto& [bucket, counts] : s->PerHour().Buckets()) {
            buckets.emplace_back(line::FormatUtcTime(s->PerHour().StartOf(bucket), false),
                                 cli::Total(counts));
        }
        EXPECT_THAT(buckets, ElementsAre(std::pair{std::string("2026-12-15 00:00"), 3u},
                                         std::pair{std::string("2026-12-15 04:00"), 1u},
                                         std::pair{std::string("2026-12-15 08:00"), 1u}));
    }
}

TEST(QuantileHistogram, QuantilesStayWithinTheStatedErrorOfTheExactOnes) {
    // Download times with a long tail, some below and above the bins' range.
    std::mt19937 random(11);
    std::lognormal_distribution<double> times(std::log(35.0), 0.3);
    // Bins from 0.001 to 1e6, each 1.01 times as wide as the one before, and up to 100 values kept
    // exactly. The 20003 values added go far beyond that, so the quantiles have to come from the
    // bins.
    cli::QuantileHistogram h(0.001, 1e6, 1.01, 100);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) values.push_back(times(random));
    values.insert(values.end(), {0.0, 0.0005, 2e6});
    for (const double v : values) h.Add(v);
    std::sort(values.begin(), values.end());
    // The error follows from the growth of the bins: sqrt(1.01) - 1 is about 0.00499.
    EXPECT_LT(h.RelativeError(), 0.0051);
    for (const double q : {0.01, 0.1, 0.5, 0.9, 0.99}) {
        SCOPED_TRACE(q);
        // The same rank rule as the histogram's, counted from 1: for 0.5 of 20003 values it is
        // 10001.5 rounded up to 10002, which is index 10001 of the sorted values.
        const auto rank =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
        ExpectClose(h.Quantile(q), values[rank - 1], h);
    }
    // Below the bins: the least value, exactly.
    EXPECT_EQ(h.Quantile(1.0 / static_cast<double>(values.size())), 0.0);
    // 2e6 lies above the last bin, so both the maximum and the top quantile must give the value
    // itself and not the upper edge of the bins.
    EXPECT_EQ(h.Max(), 2e6);
    EXPECT_EQ(h.Quantile(1.0), 2e6);
    EXPECT_EQ(h.Count(), values.size());
    EXPECT_EQ(cli::QuantileHistogram(1, 10, 1.1, 0).Quantile(0.5), 0.0);  // empty
}

TEST(QuantileHistogram, IsExactWhileItHoldsFewValues) {
    // Holds up to five values exactly. Sorted they are 1.5, 3, 4, 7 and 9, and the quantiles 0.5,
    // 0.9 and 0.2 take ranks 3, 5 and 1.
    cli::QuantileHistogram h(1, 100, 1.5, 5);
    for (const double v : {7.0, 3.0, 9.0, 1.5, 4.0}) h.Add(v);
    EXPECT_EQ(h.RelativeError(), 0.0);
    EXPECT_EQ(h.Quantile(0.5), 4.0);
    EXPECT_EQ(h.Quantile(0.9), 9.0);
    EXPECT_EQ(h.Quantile(0.2), 1.5);
    h.Add(5.0);  // one more than it keeps: from now on within the bins' error
    // With bins growing by 1.5 the error jumps from zero to about 0.22. The median of the six
    // values is still the third, 4.0, but anything within about 0.9 of it is now accepted.
    EXPECT_NEAR(h.RelativeError(), std::sqrt(1.5) - 1, 1e-12);
    ExpectClose(h.Quantile(0.5), 4.0, h);
}

TEST(UtcTime, ReadsTheLogsFormAndTheShortOnesAPersonTypes) {
    struct Case {
        const char* text;
        const char* iso;  // nullptr: refused
    };
    // An offset is taken off to reach UTC, so +02:00 moves 01:00 back to 23:00 of the day before.
    // The year is checked after that: 23:00-00:59 on the last day of 9999 lands on 23:59 and is
    // read, while 23:58:59-01:00 lands in the next year and is refused. Times before 1970 are read
    // too.
    for (const Case& c : {
             Case{"2026-12-15T09:57:33.123Z", "2026-12-15T09:57:33Z"},
             Case{"2026-12-15T09:57:33Z", "2026-12-15T09:57:33Z"},
             Case{"2026-12-15 09:57", "2026-12-15T09:57:00Z"},
             Case{"2026-12-15", "2026-12-15T00:00:00Z"},
             Case{"2026-12-15T01:00:00+02:00", "2026-12-14T23:00:00Z"},
             Case{"2026-12-15T23:30-01:00", "2026-12-16T00:30:00Z"},
             Case{"2024-02-29", "2024-02-29T00:00:00Z"},
             Case{"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
             Case{"0001-01-01T00:00Z", "0001-01-01T00:00:00Z"},
             Case{"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59Z"},
             Case{"9999-12-31T23:00-00:59", "9999-12-31T23:59:00Z"},
             Case{"9999-12-31T23:58:59-01:00", nullptr},
             Case{"0001-01-01T00:30+01:00", nullptr},
             Case{"0000-12-31", nullptr},
             Case{"2026-02-29", nullptr},
             Case{"2026-13-01", nullptr},
             Case{"2026-12-15T24:00", nullptr},
             Case{"2026-12-15T09", nullptr},
             Case{"2026-12-15T09:57:33.Z", nullptr},
             Case{"2026-12-15Z ", nullptr},
             Case{"26-12-15", nullptr},
             Case{"", nullptr},
         }) {
        SCOPED_TRACE(c.text);
        const auto when = line::ParseUtcTime(c.text);
        if (!c.iso) {
            EXPECT_FALSE(when.has_value());
        } else {
            // Must stop the test here, since the next line reads the value.
            ASSERT_TRUE(when.has_value());
            EXPECT_EQ(line::IsoUtcTime(*when), c.iso);
        }
    }
    // The time is held in milliseconds. The ISO form above drops them, so this is where the test
    // sees that the fraction is kept.
    EXPECT_EQ(*line::ParseUtcTime("2026-12-15T09:57:33.123Z") % 1000, 123);
}

}  // namespace
}  // namespace korvalith::test
