// The page in a real browser: Debian's chromium, headless, driven through its
// WebDriver over plain HTTP. The DOM holds the figures of the log, every chart
// is drawn with a size, the page fetched nothing, and a screenshot of it is
// kept for the README (build/report-page.png).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/report/report_log_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/http_client.h"
#include "tests/support/local_port.h"
#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

using nlohmann::json;
using testing::HasSubstr;

constexpr const char* kChromeDriver = "/usr/bin/chromedriver";
constexpr const char* kChromium = "/usr/bin/chromium";

std::string Base64Decoded(const std::string& text) {
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        if (c >= '0' && c <= '9') digit = c - '0' + 52;
        if (c == '+') digit = 62;
        if (c == '/') digit = 63;
        if (digit < 0) continue;
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

// A chromium session through chromedriver on a port of its own, ended (and
// the browser with it) when the object goes.
class Browser {
public:
    explicit Browser(const std::string& profile) {
        port_ = FreeLocalPort();
        if (port_ == 0) {
            error_ = "no free port";
            return;
        }
        driver_ = std::make_unique<BackgroundProcess>(
            kChromeDriver, std::vector<std::string>{"--port=" + std::to_string(port_)});
        if (driver_->FirstLine().empty()) {
            error_ = "chromedriver did not start";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Ready()) {
            if (std::chrono::steady_clock::now() > deadline) {
                error_ = "chromedriver not ready within 30 s";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Headless as root; the machine has no network, so nothing that calls
        // home may start.
        const json capabilities = {
            {"capabilities",
             {{"alwaysMatch",
               {{"browserName", "chrome"},
                {"goog:chromeOptions",
                 {{"binary", kChromium},
                  {"args",
                   {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                    "--user-data-dir=" + profile, "--window-size=1100,900"}}}}}}}}};
        const json answer = Call("POST", "/session", capabilities);
        if (answer.contains("value") && answer["value"].contains("sessionId")) {
            session_ = answer["value"]["sessionId"];
        } else {
            error_ = "no session: " + answer.dump().substr(0, 500);
        }
    }

    ~Browser() {
        if (!session_.empty()) HttpRequest(port_, "DELETE", "/session/" + session_);
    }

    const std::string& Error() const { return error_; }

    json Command(const std::string& method, const std::string& path, const json& body = {}) {
        return Call(method, "/session/" + session_ + path, body);
    }

private:
    bool Ready() {
        const HttpResponse r =
            HttpRequest(port_, "GET", "/status", "", std::chrono::milliseconds(2000));
        const json status = json::parse(r.body, nullptr, false);
        return r.status == 200 && status.is_object() && status["value"]["ready"] == true;
    }

    json Call(const std::string& method, const std::string& path, const json& body) {
        const HttpResponse r = HttpRequest(port_, method, path, body.is_null() ? "" : body.dump());
        if (r.status == 0) return {{"httpError", r.error}};
        return json::parse(r.body, nullptr, false);
    }

    int port_ = 0;
    std::unique_ptr<BackgroundProcess> driver_;
    std::string session_;
    std::string error_;
};

// What the page holds, read from its DOM and its layout.
constexpr const char* kReadPage = R"(
const figures = {};
for (const id of ['attempts', 'done-share', 'failures', 'median-download', 'result-done',
                  'result-port', 'result-unit', 'result-stopped', 'download-median',
                  'download-p90', 'download-max', 'line-limit']) {
  const element = document.getElementById(id);
  figures[id] = element ? element.textContent : null;
}
const ids = [...document.querySelectorAll('[id]')].map(element => element.id);
const charts = [...document.querySelectorAll('svg')].map(svg => {
  const box = svg.getBoundingClientRect();
  return {id: svg.id, width: box.width, height: box.height,
          bars: svg.querySelectorAll('rect').length};
});
return {
  figures: figures,
  charts: charts,
  stations: document.querySelectorAll('#stations tr').length - 1,
  failures: document.querySelectorAll('#failures-table tr').length - 1,
  notRecords: document.querySelectorAll('#not-records-table tr').length - 1,
  duplicateIds: ids.filter((id, i) => ids.indexOf(id) !== i),
  fetched: performance.getEntriesByType('resource').length,
  height: document.documentElement.scrollHeight,
  title: document.title
};
)";

TEST(ReportPage, OpensInABrowserWithItsFiguresAndChartsAndNothingFetched) {
    ASSERT_TRUE(std::filesystem::exists(kChromeDriver) && std::filesystem::exists(kChromium))
        << "chromium and chromium-driver come from scripts/setup.sh";
    TempDir files;
    const ShiftLog shift = MakeShiftLog();
    // Each station's own file, named as a supervisor would pass them.
    std::string stationA, stationB;
    std::istringstream lines(shift.text);
    for (std::string line; std::getline(lines, line);) {
        (line.find("\"host\":\"line7-a\"") != std::string::npos ? stationA : stationB) +=
            line + "\n";
    }
    // A line torn by a crash: the page then lists the lines that are not records.
    files.Write("line7-a.log", stationA + "{\"time\":\"2026-12\n");
    files.Write("line7-b.log", stationB);
    const std::string page = files.Path("report.html");
    const ProcessResult made = RunProcess(
        "/bin/sh", {"-c", "cd \"$1\" && \"$0\" report --html report.html line7-a.log line7-b.log",
                    KORVALITH_CLI_PATH, files.Dir().string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ProcessResult figures =
        RunCli({"--json", "report", files.Path("line7-a.log"), files.Path("line7-b.log")});
    ASSERT_EQ(figures.exitCode, 0) << figures.err;
    const json expected = json::parse(figures.out);

    Browser browser(files.Path("profile"));
    ASSERT_EQ(browser.Error(), "");
    const json opened = browser.Command("POST", "/url", {{"url", "file://" + page}});
    ASSERT_TRUE(opened.contains("value") && opened["value"].is_null()) << opened.dump();
    const json read =
        browser.Command("POST", "/execute/sync", {{"script", kReadPage}, {"args", json::array()}});
    ASSERT_TRUE(read.contains("value") && read["value"].is_object()) << read.dump();
    const json& dom = read["value"];

    EXPECT_EQ(dom["title"], "Flash report");
    const json& f = dom["figures"];
    EXPECT_EQ(f["attempts"], std::to_string(shift.attempts));
    EXPECT_EQ(f["result-done"], std::to_string(shift.results[0]));
    EXPECT_EQ(f["result-port"], std::to_string(shift.results[1]));
    EXPECT_EQ(f["result-unit"], std::to_string(shift.results[2]));
    EXPECT_EQ(f["result-stopped"], std::to_string(shift.results[4]));
    EXPECT_EQ(f["failures"], std::to_string(shift.attempts - shift.results[0]));
    char share[32];
    std::snprintf(share, sizeof share, "%.1f %%", 100.0 * shift.results[0] / shift.attempts);
    EXPECT_EQ(f["done-share"], share);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  expected["downloadTime"]["seconds"]["median"].get<double>());
    EXPECT_EQ(f["median-download"], seconds);
    EXPECT_EQ(f["download-median"], seconds);
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  expected["downloadTime"]["seconds"]["p90"].get<double>());
    EXPECT_EQ(f["download-p90"], seconds);
    EXPECT_EQ(f["line-limit"], "34.68 s");
    EXPECT_EQ(dom["stations"], 5);
    EXPECT_EQ(dom["failures"], shift.attempts - shift.results[0]);
    EXPECT_EQ(dom["fetched"], 0);
    EXPECT_EQ(dom["notRecords"], 1);
    EXPECT_EQ(dom["duplicateIds"], json::array());

    std::set<std::string> charts;
    for (const json& chart : dom["charts"]) {
        SCOPED_TRACE(chart.dump());
        charts.insert(chart["id"]);
        EXPECT_GT(chart["width"].get<double>(), 100);
        EXPECT_GT(chart["height"].get<double>(), 50);
        EXPECT_GT(chart["bars"].get<int>(), 3);
    }
    EXPECT_EQ(charts, (std::set<std::string>{"chart-per-hour", "chart-failures-by-port",
                                             "chart-download-time"}));

    // The whole page in one picture.
    const int height = std::clamp(dom["height"].get<int>() + 20, 600, 6000);
    browser.Command("POST", "/window/rect", {{"width", 1100}, {"height", height}});
    const json shot = browser.Command("GET", "/screenshot");
    ASSERT_TRUE(shot.contains("value") && shot["value"].is_string()) << shot.dump().substr(0, 300);
    const std::string png = Base64Decoded(shot["value"]);
    ASSERT_GT(png.size(), 20000u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::ofstream(KORVALITH_REPORT_SCREENSHOT, std::ios::binary) << png;
}

}  // namespace
}  // namespace korvalith::test
