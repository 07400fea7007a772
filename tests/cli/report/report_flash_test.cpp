// The report of a log that real flashes wrote: several virtual units at once,
// one refusing a packet, and a flash to a port that is not there; its counts
// in the terminal's text, the JSON document and the page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/cli/files/sha256.h"
#include "tools/cli/output/attempt_log.h"

namespace korvalith::test {
namespace {

using testing::HasSubstr;

constexpr int kDone = 0, kPort = 3, kUnit = 4;

// The words of the text's line that holds `needle`; empty when none does.
std::vector<std::string> WordsOfLineWith(const std::string& text, const std::string& needle) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(needle) == std::string::npos) continue;
        std::istringstream words(line);
        return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    }
    return {};
}

TEST(ReportOfRealFlashes, CountsTheSameInAllThreeForms) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");
    std::vector<std::unique_ptr<BackgroundProcess>> units;
    for (const char* fault : {"", "nak:2", ""}) {
        std::vector<std::string> args;
        if (*fault) args = {"--fault", fault};
        units.push_back(std::make_unique<BackgroundProcess>(KORVALITH_SIM_PATH, args));
        ASSERT_FALSE(units.back()->FirstLine().empty());
    }
    const std::string good1 = units[0]->FirstLine(), bad = units[1]->FirstLine(),
                      good2 = units[2]->FirstLine();
    const ProcessResult several =
        RunCli({"--log", log, "-p", good1, "-p", bad, "-p", good2, "flash", firmware});
    ASSERT_EQ(several.exitCode, kUnit) << several.err;
    const std::string missing = files.Path("ttyUSB9");
    ASSERT_EQ(RunCli({"--log", log, "-p", missing, "flash", firmware}).exitCode, kPort);

    const std::string host = cli::HostName();
    const std::string sha256 = cli::Sha256Hex(SmallFirmware());

    const ProcessResult text = RunCli({"report", log});
    ASSERT_EQ(text.exitCode, kDone) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Flash report: 1 log, 4 attempts from "));
    EXPECT_THAT(text.out, HasSubstr("Results: 2 of 4 done (50.0 %)\n"));
    EXPECT_THAT(text.out, testing::ContainsRegex("\n  done +2\n  port +1\n  unit +1\n  file +0\n"
                                                 "  stopped +0\n"));
    EXPECT_THAT(WordsOfLineWith(text.out, bad),
                testing::ElementsAre(host, bad, "1", "1", "unit", "(1)", "-"));
    EXPECT_THAT(WordsOfLineWith(text.out, missing),
                testing::ElementsAre(host, missing, "1", "1", "port", "(1)", "-"));
    // A figure far above the line limit (a slow machine connects slowly,
    // and this image is two packets) may have the likely cause beside it.
    auto goodRow = WordsOfLineWith(text.out, good1);
    if (goodRow.size() > 6) goodRow.resize(6);
    EXPECT_THAT(goodRow, testing::ElementsAre(host, good1, "1", "0", "-", testing::EndsWith("x")));
    EXPECT_THAT(WordsOfLineWith(text.out, sha256.substr(0, 12)),
                testing::ElementsAre(firmware, sha256.substr(0, 12), "4", "2"));
    // 10 words in 2 packets: 50 bytes on the line.
    EXPECT_THAT(text.out, HasSubstr("Download time of 2 done attempts: "));
    EXPECT_THAT(text.out, HasSubstr("line limit at 19200 baud: 0.03 s\n"));

    const ProcessResult json = RunCli({"--json", "report", log});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["attempts"], 4);
    EXPECT_EQ(document["results"]["done"], 2);
    EXPECT_EQ(document["results"]["port"], 1);
    EXPECT_EQ(document["results"]["unit"], 1);
    EXPECT_EQ(document["notRecords"]["count"], 0);
    std::map<std::string, std::pair<int, std::string>> stations;
    for (const auto& station : document["stations"]) {
        EXPECT_EQ(station["host"], host);
        const auto& most = station["mostFrequentFailure"];
        stations[station["port"]] = {station["failures"].get<int>(),
                                     most.is_null() ? "" : most["result"].get<std::string>()};
    }
    EXPECT_EQ(stations,
              (std::map<std::string, std::pair<int, std::string>>{
                  {good1, {0, ""}}, {bad, {1, "unit"}}, {good2, {0, ""}}, {missing, {1, "port"}}}));
    ASSERT_EQ(document["firmware"].size(), 1u);
    EXPECT_EQ(document["firmware"][0]["sha256"], sha256);
    EXPECT_EQ(document["firmware"][0]["attempts"], 4);
    EXPECT_EQ(document["firmware"][0]["done"], 2);
    EXPECT_EQ(document["downloadTime"]["attempts"], 2);
    EXPECT_DOUBLE_EQ(document["downloadTime"]["lineSeconds"]["max"].get<double>(),
                     50 * 10.0 / 19200);
    ASSERT_EQ(document["failures"].size(), 2u);
    std::set<std::string> failed;
    for (const auto& failure : document["failures"]) failed.insert(failure["port"]);
    EXPECT_EQ(failed, (std::set<std::string>{bad, missing}));

    const std::string page = files.Path("report.html");
    ASSERT_EQ(RunCli({"--quiet", "report", "--html", page, log}).exitCode, kDone);
    const std::string html = TempDir::Read(page);
    for (const char* figure :
         {"id=\"attempts\">4<", "id=\"result-done\">2<", "id=\"result-port\">1<",
          "id=\"result-unit\">1<", "id=\"failures\">2<", "id=\"done-share\">50.0 %<"}) {
        EXPECT_THAT(html, HasSubstr(figure));
    }
    EXPECT_THAT(html, testing::ContainsRegex("<td class=\"text\"><bdi>" + bad +
                                             "</bdi></td><td><bdi>unit</bdi></td><td "
                                             "class=\"n\">4</td>"));
    EXPECT_THAT(html, testing::ContainsRegex("<td class=\"text\"><bdi>" + missing +
                                             "</bdi></td><td><bdi>port</bdi></td><td "
                                             "class=\"n\">3</td>"));

    for (auto& unit : units) EXPECT_EQ(unit->Stop(), 0);
}

}  // namespace
}  // namespace korvalith::test
