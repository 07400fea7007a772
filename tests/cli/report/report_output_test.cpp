// The report's three forms from hand-made logs: the terminal's text without a
// control character from the logs, the JSON document, the page with every text
// escaped and nothing fetched from anywhere; and the command itself: its
// options, its files, and a page replaced only whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/report/report_log_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/report/html_report.h"
#include "tools/cli/report/json_report.h"
#include "tools/cli/report/text_report.h"

namespace korvalith::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kDone = 0, kUsage = 2, kFile = 5;

// A shift of two stations, one of whose ports keeps failing.
std::string Shift() {
    std::vector<Attempt> attempts;
    for (int i = 0; i < 6; ++i) {
        Attempt a;
        a.time = "2026-12-15T0" + std::to_string(6 + i / 3) + ":1" + std::to_string(i) + ":00.000Z";
        a.host = i % 2 ? "line7-a" : "line7-b";
        a.seconds = 35.0 + i;
        attempts.push_back(a);
    }
    attempts.push_back(At("2026-12-15T07:40:00.000Z", "line7-b", "/dev/ttyUSB1", "unit", 4, 1));
    attempts.push_back(At("2026-12-15T07:50:00.000Z", "line7-b", "/dev/ttyUSB1", "unit", 4, 1));
    attempts.push_back(At("2026-12-15T07:55:00.000Z", "line7-b", "/dev/ttyUSB1", "port", 3, 1));
    return LogOf(attempts) + "{\"torn\n";
}

// Hosts, ports and files as hostile as a log may hold them.
std::string HostileLog() {
    Attempt a = At("2026-12-15T07:00:00Z", "st\x1b]0;owned\x07\x1b[2J",
                   "\xc2\x9b"
                   "31m<b>",
                   "unit\x1b[5m", 4, 1);
    a.file = "<script>alert(1)</script>&\"'.hex";
    Attempt b;
    b.host = "<img src=x onerror=alert(2)>";
    b.port = "\x7f\r\n";
    b.sha256 = "</td></tr></table><h1>";
    return LogOf({a, b});
}

cli::LogSummary SummaryOf(const std::string& log) {
    cli::LogSummary s;
    ReadLogs({log}, s);
    return s;
}

std::string TextOf(const std::string& log, const cli::ReportWindow& window = {}) {
    std::ostringstream out;
    cli::PrintTextReport(SummaryOf(log), {"shift.log"}, window, out);
    return out.str();
}

// The tags the page is made of; anything else after a '<' came from a log.
std::vector<std::string> ForeignTags(const std::string& html) {
    static const std::set<std::string> kTags = {
        "!DOCTYPE", "html", "head", "meta", "title", "style",  "body", "h1",
        "h2",       "p",    "div",  "span", "table", "tr",     "th",   "td",
        "code",     "svg",  "rect", "line", "text",  "footer", "bdi"};
    std::vector<std::string> foreign;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        std::size_t name = at + 1 + (html.compare(at + 1, 1, "/") == 0 ? 1 : 0);
        std::size_t end = name;
        while (end < html.size() &&
               (std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '!')) {
            ++end;
        }
        if (!kTags.count(html.substr(name, end - name))) foreign.push_back(html.substr(at, 20));
    }
    return foreign;
}

TEST(TextReport, ShowsEachSectionOfAShift) {
    const std::string text = TextOf(Shift());
    EXPECT_THAT(text, HasSubstr("Flash report: 1 log, 9 attempts from 2026-12-15 06:10:00 to "
                                "2026-12-15 07:55:00 UTC\n"));
    EXPECT_THAT(text, HasSubstr("Lines that are not records: 1 (1 not JSON, 0 not a flash "
                                "record, 0 too long)\n  log1:10: not JSON\n"));
    EXPECT_THAT(text, HasSubstr("Results: 6 of 9 done (66.7 %)\n"));
    EXPECT_THAT(text, testing::ContainsRegex("\n  line7-b  /dev/ttyUSB1 +3 +3  unit \\(2\\) +-\n"));
    EXPECT_THAT(text, testing::ContainsRegex("\n  fw.hex  5f1c0e2b +9 +6\n"));
    EXPECT_THAT(text, HasSubstr("Download time of 6 done attempts: median 37.00 s, p90 40.00 s, "
                                "max 40.00 s\n"));
    EXPECT_THAT(text, HasSubstr("line limit at 19200 baud: 34.68 s\n"));
    EXPECT_THAT(text, HasSubstr("  2026-12-15 06:00  3  done 3\n"
                                "  2026-12-15 07:00  6  done 3, port 1, unit 2\n"));
}

TEST(TextReport, NoControlCharacterFromALogReachesTheTerminal) {
    const std::string text = TextOf(HostileLog());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 || c == '\n') << "raw control character " << int(byte);
        ASSERT_NE(byte, 0x7F);
    }
    // C1 controls (U+0080 to U+009F) too: 0xC2 0x9B is a CSI on some terminals.
    EXPECT_THAT(text, Not(HasSubstr("\xc2\x9b")));
    EXPECT_THAT(text, HasSubstr("st\\x1B]0;owned\\x07\\x1B[2J"));
}

TEST(JsonReport, HoldsTheSameFiguresAsTheTerminal) {
    const auto json = cli::ReportJson(SummaryOf(Shift()), {"shift.log"}, {});
    EXPECT_EQ(json["attempts"], 9);
    EXPECT_EQ(json["results"],
              nlohmann::ordered_json::parse(
                  R"({"done":6,"port":1,"unit":2,"file":0,"stopped":0,"other":0})"));
    EXPECT_NEAR(json["doneShare"].get<double>(), 6.0 / 9, 1e-12);
    EXPECT_EQ(json["first"], "2026-12-15T06:10:00Z");
    EXPECT_EQ(json["notRecords"]["count"], 1);
    EXPECT_EQ(json["notRecords"]["lines"][0]["line"], 10);
    ASSERT_EQ(json["stations"].size(), 3u);
    EXPECT_EQ(json["stations"][2]["host"], "line7-b");
    EXPECT_EQ(json["stations"][2]["port"], "/dev/ttyUSB1");
    EXPECT_EQ(json["stations"][2]["failures"], 3);
    EXPECT_EQ(json["stations"][2]["mostFrequentFailure"]["result"], "unit");
    EXPECT_EQ(json["stations"][2]["mostFrequentFailure"]["count"], 2);
    EXPECT_EQ(json["firmware"][0]["attempts"], 9);
    EXPECT_EQ(json["firmware"][0]["done"], 6);
    EXPECT_EQ(json["downloadTime"]["seconds"]["median"], 37.0);
    EXPECT_EQ(json["downloadTime"]["seconds"]["max"], 40.0);
    EXPECT_NEAR(json["downloadTime"]["lineSeconds"]["max"].get<double>(), 66584 * 10.0 / 19200,
                1e-9);
    EXPECT_EQ(json["perHour"]["hours"], 1);
    ASSERT_EQ(json["perHour"]["buckets"].size(), 2u);
    EXPECT_EQ(json["perHour"]["buckets"][1]["start"], "2026-12-15T07:00:00Z");
    EXPECT_EQ(json["perHour"]["buckets"][1]["attempts"], 6);
    ASSERT_EQ(json["failures"].size(), 3u);
    EXPECT_EQ(json["failures"][2],
              nlohmann::ordered_json::parse(R"({"time":"2026-12-15T07:55:00Z","host":"line7-b",
                  "port":"/dev/ttyUSB1","result":"port","exitCode":3})"));
    EXPECT_EQ(json["failuresNotListed"], 0);
}

// A port well above the line limit gets its likely cause beside the figure, in
// every form; one near the limit, or just under the mark, gets none.
TEST(Report, ASlowPortGetsTheLikelyCauseBesideItsFigure) {
    const std::vector<std::pair<std::string, double>> ports = {
        {"/dev/ttyUSB0", 35.0},  // 1.01x
        {"/dev/ttyUSB1", 43.0},  // 1.24x
        {"/dev/ttyUSB2", 44.0},  // 1.27x
        {"/dev/ttyUSB3", 61.3},  // 1.77x: 16 ms on each answer
    };
    std::vector<Attempt> attempts;
    for (const auto& [port, seconds] : ports) {
        for (int i = 0; i < 3; ++i) {
            attempts.push_back(At("2026-12-15T07:0" + std::to_string(i) + ":00Z", "line7", port,
                                  "done", 0, seconds + i * 0.1));
        }
    }
    const std::string log = LogOf(attempts);
    const std::string cause = "likely a USB adapter's latency timer";

    const std::string text = TextOf(log);
    for (const auto& [port, slow] : {std::pair{"/dev/ttyUSB0", false},
                                     {"/dev/ttyUSB1", false},
                                     {"/dev/ttyUSB2", true},
                                     {"/dev/ttyUSB3", true}}) {
        const auto at = text.find(std::string("  line7  ") + port);
        ASSERT_NE(at, std::string::npos) << port;
        const std::string row = text.substr(at, text.find('\n', at) - at);
        EXPECT_EQ(row.find(cause) != std::string::npos, slow) << row;
    }
    EXPECT_THAT(text, testing::ContainsRegex("/dev/ttyUSB3 .* 1\\.77x  " + cause));

    const auto json = cli::ReportJson(SummaryOf(log), {"shift.log"}, {});
    ASSERT_EQ(json["stations"].size(), 4u);
    EXPECT_TRUE(json["stations"][0]["slowNote"].is_null());
    EXPECT_TRUE(json["stations"][1]["slowNote"].is_null());
    EXPECT_THAT(json["stations"][3]["slowNote"].get<std::string>(), HasSubstr(cause));

    const std::string html = cli::HtmlReport(SummaryOf(log), {"shift.log"}, {});
    EXPECT_THAT(html, HasSubstr("<th>Likely cause</th>"));
    EXPECT_THAT(html, HasSubstr("1.77x</td><td>likely a USB adapter&#39;s latency timer"));
}

TEST(HtmlReport, EscapesEveryTextFromTheLogs) {
    const std::string html = cli::HtmlReport(SummaryOf(HostileLog()), {"<i>.log"}, {});
    EXPECT_THAT(ForeignTags(html), testing::IsEmpty());
    EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;.hex"));
    EXPECT_THAT(html, HasSubstr("&lt;img src=x onerror=alert(2)&gt;"));
    EXPECT_THAT(html, HasSubstr("&lt;i&gt;.log"));
    EXPECT_THAT(html, Not(HasSubstr("\x1b")));
}

TEST(HtmlReport, NeedsNothingFromAnywhereElse) {
    const std::string html = cli::HtmlReport(SummaryOf(Shift()), {"shift.log"}, {});
    EXPECT_THAT(html, HasSubstr("Content-Security-Policy\" content=\"default-src 'none'"));
    for (const char* fetch : {"<script", "<link", "<img", "<iframe", "src=", "href=", "url(",
                              "@import", "http:", "https:", "//"}) {
        EXPECT_THAT(html, Not(HasSubstr(fetch))) << fetch;
    }
    // The three charts.
    for (const char* id : {"chart-per-hour", "chart-failures-by-port", "chart-download-time"}) {
        EXPECT_THAT(html, testing::ContainsRegex(std::string("<svg id=\"") + id +
                                                 "\"[^>]* width=\"[1-9][0-9.]*\" "
                                                 "height=\"[1-9][0-9.]*\""));
    }
    EXPECT_THAT(html, HasSubstr("id=\"attempts\">9<"));
    EXPECT_THAT(html, HasSubstr("id=\"result-unit\">2<"));
    EXPECT_THAT(html, HasSubstr("line limit 34.68 s"));
}

TEST(ReportOptions, AreCheckedBeforeAnyLogIsRead) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    for (const Case& c : std::vector<Case>{
             {{"report"}, "report needs a LOG"},
             {{"report", "a.log", "b.log", "-"}, ""},
             {{"report", "--since", "2026-12-15", "--until", "2026-12-16T06:00Z", "a"}, ""},
             {{"report", "--since", "yesterday", "a"},
              "--since takes a UTC time such as 2026-12-15T06:00:00Z or 2026-12-15, not "
              "'yesterday'"},
             {{"report", "--since", "2026-12-16", "--until", "2026-12-15", "a"},
              "--since must come before --until"},
             {{"--since", "2026-12-15", "hex", "fw.hex"}, "--since is offered by report alone"},
             {{"--html", "x.html", "info"}, "--html is offered by report alone"},
             {{"--log", "line.log", "report", "line.log"},
              "report reads the logs given to it and appends to none; drop --log"},
             {{"report", "--html=", "a"}, "--html needs a value"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto parsed = cli::ParseCommandLine(c.args);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<cli::Invocation>(parsed))
                << std::get<cli::UsageError>(parsed).message;
            EXPECT_EQ(std::get<cli::Invocation>(parsed).command, "report");
        } else {
            ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed));
            EXPECT_EQ(std::get<cli::UsageError>(parsed).message, c.error);
        }
    }
    const auto logs = std::get<cli::Invocation>(
        cli::ParseCommandLine({"report", "a.log", "--json", "b.log", "--", "--c.log"}));
    EXPECT_THAT(logs.logs, testing::ElementsAre("a.log", "b.log", "--c.log"));
    EXPECT_TRUE(logs.json);
}

TEST(ReportCommand, ReadsFilesAndStdinAndWritesThePageWhole) {
    TempDir files;
    const std::string shift = files.Write("shift.log", Shift());
    const std::string other = files.Write("other.log", LogOf({Attempt{}}));
    const std::string page = files.Write("report.html", "the old page");

    const ProcessResult r = RunCli({"report", "--html", page, shift, other});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Flash report: 2 logs, 10 attempts"));
    EXPECT_EQ(r.err, "");
    const std::string html = TempDir::Read(page);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html.substr(0, 100);
    EXPECT_TRUE(html.ends_with("</html>\n"));
    EXPECT_THAT(html, HasSubstr("id=\"attempts\">10<"));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.Dir()),
                            std::filesystem::directory_iterator()),
              3);

    // A log on stdin, the page on stdout.
    const ProcessResult piped = RunProcess(
        "/bin/sh", {"-c", "\"$0\" report --html - - < \"$1\"", KORVALITH_CLI_PATH, shift});
    ASSERT_EQ(piped.exitCode, kDone) << piped.err;
    EXPECT_TRUE(piped.out.starts_with("<!DOCTYPE html>"));
    EXPECT_THAT(piped.out, HasSubstr("<code><bdi>stdin</bdi></code>"));

    const ProcessResult json = RunCli({"--json", "report", shift});
    ASSERT_EQ(json.exitCode, kDone);
    EXPECT_EQ(nlohmann::json::parse(json.out)["attempts"], 9);
}

TEST(ReportCommand, RefusesWhatItCannotReadOrWrite) {
    TempDir files;
    const std::string shift = files.Write("shift.log", Shift());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string missing = files.Path("missing.log");
    const std::string noFolder = files.Path("no-folder/report.html");
    for (const Case& c : std::vector<Case>{
             {{"report", shift, missing},
              "korvalith-cli: " + missing + ": can't be read: No such file or directory\n"},
             {{"report", files.Dir().string()},
              "korvalith-cli: " + files.Dir().string() + ": is a folder, not a file\n"},
             // The page's place is checked first: the missing log is never reached.
             {{"report", "--html", noFolder, missing},
              "korvalith-cli: " + noFolder + ": can't be written: No such file or directory\n"},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProcessResult r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, kFile);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    const ProcessResult json = RunCli({"--json", "report", missing});
    EXPECT_EQ(json.exitCode, kFile);
    EXPECT_EQ(nlohmann::json::parse(json.out)["exitCode"], kFile);
    EXPECT_EQ(RunCli({"--json", "report", "--html", "-", shift}).exitCode, kUsage);
}

// The page over one of the logs it reads would replace the shift's records
// with a summary of them: refused, by the file, whatever name it goes by.
TEST(ReportCommand, ThePageIsNeverWrittenOverALog) {
    TempDir files;
    const std::string shift = files.Write("shift.log", Shift());
    const std::string other = files.Write("other.log", LogOf({Attempt{}}));
    std::filesystem::create_symlink(shift, files.Path("link.html"));
    std::filesystem::create_hard_link(shift, files.Path("hard.html"));
    for (const std::string& page :
         {shift, files.Path("link.html"), files.Path("hard.html"), files.Path("./shift.log")}) {
        SCOPED_TRACE(page);
        const ProcessResult r = RunCli({"report", "--html", page, other, shift});
        EXPECT_EQ(r.exitCode, kFile);
        EXPECT_EQ(r.err, "korvalith-cli: " + page + ": is the log " + shift +
                             " (the same file); the page would replace it, so nothing was read "
                             "or written\n");
        EXPECT_EQ(TempDir::Read(shift), Shift());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(files.Path("link.html")));
    // Only the logs, the link and the hard link: no page and no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.Dir()),
                            std::filesystem::directory_iterator()),
              4);
}

// A name from a log that holds marks which turn text around reads as it is,
// on the terminal and on the page.
TEST(ReportCommand, MarksThatReorderTextAreShownNotObeyed) {
    TempDir files;
    Attempt a = At("2026-12-15T09:00:00Z", "line-\u202E7a\u2066", "/dev/ttyUSB0\u200F", "unit", 4);
    const std::string log = files.Write("shift.log", LogOf({a}));
    const std::string page = files.Path("report.html");
    const ProcessResult r = RunCli({"report", "--html", page, log});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    const std::string html = TempDir::Read(page);
    for (const std::string& shown : {r.out, html}) {
        EXPECT_THAT(shown, HasSubstr("line-\\u202E7a\\u2066"));
        EXPECT_THAT(shown, Not(HasSubstr("\u202E")));
        EXPECT_THAT(shown, Not(HasSubstr("\u2066")));
        EXPECT_THAT(shown, Not(HasSubstr("\u200F")));
    }
    // And each text from the log stands apart from the page's own.
    EXPECT_THAT(html, HasSubstr("<bdi>line-\\u202E7a\\u2066</bdi>"));
}

TEST(ReportCommand, AStopEndsTheReadingAndAStdoutThatTakesNothingIsNoReport) {
    TempDir files;
    const std::string shift = files.Write("shift.log", Shift());
    // A log that never ends, as from a station still writing to a pipe.
    const ProcessResult stopped = RunProcess(
        "/bin/sh", {"-c",
                    "while cat \"$1\"; do :; done | \"$0\" report - & sleep 1; kill -TERM $!; "
                    "wait $!",
                    KORVALITH_CLI_PATH, shift});
    EXPECT_EQ(stopped.exitCode, 143);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err,
              "korvalith-cli: stdin: stopped by SIGTERM while reading the logs; "
              "nothing is reported\n");

    const ProcessResult full = RunProcess(
        "/bin/sh", {"-c", "\"$0\" report \"$1\" > /dev/full", KORVALITH_CLI_PATH, shift});
    EXPECT_EQ(full.exitCode, 141);
    EXPECT_THAT(full.err, HasSubstr("korvalith-cli: stdout: stopped by a failed write to stdout"));
}

}  // namespace
}  // namespace korvalith::test
