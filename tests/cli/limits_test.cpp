// The limits the README, CONTRIBUTING and the man page state, against the
// constants the code keeps them in: a figure changed on one side only fails
// here, naming the sentence. Likewise the network device kinds they list,
// against the table the tool reads.

#include "link/limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "line/database/limits.h"
#include "link/net/network_kinds.h"
#include "tools/cli/limits.h"
#include "unit/limits.h"

namespace korvalith {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The document with each run of line end and indent made one blank, so that a
// sentence reads the same wherever its lines were broken.
std::string FlowedText(const std::string& relativePath) {
    std::ifstream in(std::string(KORVALITH_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string flowed;
    bool inBreak = false;
    for (char c : whole.str()) {
        if (c == '\n' || c == '\r' || ((c == ' ' || c == '\t') && inBreak)) {
            if (!inBreak) flowed += ' ';
            inBreak = true;
            continue;
        }
        inBreak = false;
        flowed += c;
    }
    return flowed;
}

// A failure names the document and the sentence, not the whole document.
bool Holds(const std::string& text, const std::string& sentence) {
    return text.find(sentence) != std::string::npos;
}
bool States(const char* document, const std::string& sentence) {
    return Holds(FlowedText(document), sentence);
}

std::string Seconds(milliseconds time) {
    return std::to_string(std::chrono::duration_cast<seconds>(time).count());
}
std::string Ms(milliseconds time) { return std::to_string(time.count()); }
std::string Mib(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)); }
std::string Kib(std::size_t bytes) { return std::to_string(bytes / 1024); }
std::string Ordinal(int n) {
    const char* suffix = n % 100 / 10 == 1 ? "th"
                         : n % 10 == 1     ? "st"
                         : n % 10 == 2     ? "nd"
                         : n % 10 == 3     ? "rd"
                                           : "th";
    return std::to_string(n) + suffix;
}

struct StatedLimit {
    const char* document;
    std::string sentence;  // as the document words it, the figure from the constant
};

TEST(StatedLimits, TheDocumentsGiveTheFiguresTheCodeKeeps) {
    // Whole units only: a figure the conversion would round is no figure the
    // documents could state.
    ASSERT_EQ(kNetworkConnectTimeout % seconds(1), milliseconds(0));
    ASSERT_EQ(line::kDatabaseConnectTimeout % seconds(1), milliseconds(0));
    ASSERT_EQ(line::kDatabaseQueryTimeout % seconds(1), milliseconds(0));
    ASSERT_EQ(kRfc2217SetUpTimeout % seconds(1), milliseconds(0));
    ASSERT_EQ(kMaxHexFileBytes % (1024 * 1024), 0u);
    ASSERT_EQ(cli::kMaxJsonFileSize % (1024 * 1024), 0u);
    ASSERT_EQ(cli::kReportMaxLineBytes % 1024, 0u);
    ASSERT_EQ(cli::kLogWriteWaitMs % 1000, 0);
    ASSERT_EQ(cli::kStationPersonSwapMs % 1000, 0);
    ASSERT_EQ(cli::kMaxQueuedOutputBytes % (1024 * 1024), 0u);

    const std::string perByte =
        kWriteTimeoutPerByte == milliseconds(1) ? "n ms" : Ms(kWriteTimeoutPerByte) + "n ms";
    const StatedLimit stated[] = {
        {"CONTRIBUTING.md", "else the first byte within " + Ms(kReadFirstByteTimeout) + " ms"},
        {"CONTRIBUTING.md", "all bytes within " + Ms(kWriteTimeoutBase) + " ms + " + perByte},
        {"README.md", "Connecting gives up after " + Seconds(kNetworkConnectTimeout) +
                          " s, the name lookup included, and the RFC 2217 set-up after " +
                          Seconds(kRfc2217SetUpTimeout) + " s more"},
        {"README.md", "a subnegotiation longer than " + std::to_string(kMaxSubnegotiationBytes) +
                          " bytes, more than " + std::to_string(kMaxUnreadNetworkBytes) +
                          " bytes of data that nobody asked for"},
        {"README.md", "A firmware file larger than " + Mib(kMaxHexFileBytes) + " MiB"},
        {"tools/cli/korvalith-cli.1.scd", "one larger than " + Mib(kMaxHexFileBytes) + " MiB"},
        {"README.md", "A file nested deeper than " + std::to_string(cli::kMaxJsonDepth) +
                          " levels, larger than " + Mib(cli::kMaxJsonFileSize) + " MiB"},
        {"tools/cli/korvalith-cli.1.scd",
         "A file nested deeper than " + std::to_string(cli::kMaxJsonDepth) +
             " levels or larger than " + Mib(cli::kMaxJsonFileSize) + " MiB is refused"},
        {"README.md",
         "read a file ends the read within " + std::to_string(cli::kInputStopCheckMs) + " ms"},
        {"README.md", "Up to " + Mib(cli::kMaxQueuedOutputBytes) + " MiB of lines waits"},
        {"README.md", "a reader that takes nothing for " +
                          Seconds(milliseconds(cli::kLogWriteWaitMs)) +
                          " s makes that record not written"},
        {"tools/cli/korvalith-cli.1.scd", "a reader that takes nothing for " +
                                              Seconds(milliseconds(cli::kLogWriteWaitMs)) +
                                              " s makes that record not written"},
        {"tools/cli/korvalith-cli.1.scd", "SIGINT or SIGTERM ends the read within " +
                                              std::to_string(cli::kInputStopCheckMs) + " ms"},
        {"README.md",
         "to " + std::to_string(cli::kAdvisedLatencyTimerMs) + " ms: as root on Linux"},
        {"tools/cli/korvalith-cli.1.scd",
         "to " + std::to_string(cli::kAdvisedLatencyTimerMs) + " ms, the lowest its maker"},
        {"README.md", "is at most " + std::to_string(line::kMaxNameBytes) +
                          " bytes of UTF-8 without control characters"},
        {"tools/cli/korvalith-cli.1.scd",
         "at most " + std::to_string(line::kMaxNameBytes) + " bytes of UTF-8"},
        {"README.md", "longer than " + Kib(cli::kReportMaxLineBytes) +
                          " KiB) is counted and named by file and line, the first " +
                          std::to_string(cli::kReportMaxNamedLines) + " of them"},
        {"tools/cli/korvalith-cli.1.scd",
         "longer than " + Kib(cli::kReportMaxLineBytes) +
             " KiB) is counted and named by file and line (the first " +
             std::to_string(cli::kReportMaxNamedLines) + ")"},
        {"README.md", "longer than " + Kib(cli::kPushMaxLineBytes) +
                          " KiB, torn, another program's) is counted and skipped, named by log "
                          "and line on stderr, the first " +
                          std::to_string(cli::kPushMaxNamedLines) + " of them"},
        {"tools/cli/korvalith-cli.1.scd",
         "(longer than " + Kib(cli::kPushMaxLineBytes) +
             " KiB, torn, from another program) is counted and skipped, named by log and line "
             "on standard error (the first " +
             std::to_string(cli::kPushMaxNamedLines) + ")"},
        {"README.md",
         "sends the records in batches of " + std::to_string(line::kMaxAttemptsPerStatement)},
        {"tools/cli/korvalith-cli.1.scd",
         "in batches of " + std::to_string(line::kMaxAttemptsPerStatement)},
        {"README.md", "the connect waits " + Seconds(line::kDatabaseConnectTimeout) +
                          " s at most and each statement " + Seconds(line::kDatabaseQueryTimeout) +
                          " s"},
        {"README.md", "which looks for a stop every " + Ms(kStopCheck) + " ms"},
        {"README.md", "at most " + std::to_string(cli::kReportMaxStations) +
                          " hosts and ports and " + std::to_string(cli::kReportMaxFirmware) +
                          " firmware are told apart"},
        {"tools/cli/korvalith-cli.1.scd",
         "at most " + std::to_string(cli::kReportMaxStations) + " hosts and ports and " +
             std::to_string(cli::kReportMaxFirmware) + " firmware are told apart"},
        {"README.md", "hours when the logs span more than " +
                          std::to_string(cli::kReportMaxHourBuckets / 24) +
                          " days, the table of "
                          "failures keeps the latest " +
                          std::to_string(cli::kReportMaxFailuresListed)},
        {"tools/cli/korvalith-cli.1.scd", "hours beyond " +
                                              std::to_string(cli::kReportMaxHourBuckets / 24) +
                                              " days, the table of failures keeps the latest " +
                                              std::to_string(cli::kReportMaxFailuresListed)},
        {"README.md", "sends the handshake every " + std::to_string(cli::kStationProbePauseMs) +
                          " ms after the last one ended"},
        {"tools/cli/korvalith-cli.1.scd", "handshake (STX CONNECT) every " +
                                              std::to_string(cli::kStationProbePauseMs) +
                                              " ms after the last one ended"},
        {"README.md", "for the gap, " + std::to_string(cli::kStationQuietGapMs) +
                          " ms by default (`--quiet-gap`, " +
                          std::to_string(cli::kStationMinQuietGapMs) + " to " +
                          std::to_string(cli::kStationMaxQuietGapMs) + " ms)"},
        {"tools/cli/korvalith-cli.1.scd",
         "in milliseconds from " + std::to_string(cli::kStationMinQuietGapMs) + " to " +
             std::to_string(cli::kStationMaxQuietGapMs) + " (default " +
             std::to_string(cli::kStationQuietGapMs) + ")"},
        {"README.md",
         "is opened again by name every " + std::to_string(cli::kStationReopenPauseMs) + " ms"},
        {"tools/cli/korvalith-cli.1.scd",
         "is opened again by its name every " + std::to_string(cli::kStationReopenPauseMs) + " ms"},
        {"README.md", "bouncing as a unit goes on) until " +
                          std::to_string(cli::kStationRefusalsInRow) + " come in a row"},
        {"tools/cli/korvalith-cli.1.scd",
         "takes a refused handshake for a glitch on the line until " +
             std::to_string(cli::kStationRefusalsInRow) + " come in a row"},
        {"README.md", "opened again after twice the pause before, up to " +
                          std::to_string(cli::kStationMaxReopenPauseMs) + " ms"},
        {"tools/cli/korvalith-cli.1.scd", "opened again after twice the pause before, up to " +
                                              std::to_string(cli::kStationMaxReopenPauseMs) +
                                              " ms"},
        {"README.md", "A person takes at least " +
                          std::to_string(cli::kStationPersonSwapMs / 1000) +
                          " s from a unit's pass to the next unit's answer; when the " +
                          Ordinal(cli::kStationFastUnitsInRow) +
                          " new unit in a row answers sooner, the port takes no more units"},
        {"tools/cli/korvalith-cli.1.scd",
         "A person takes at least " + std::to_string(cli::kStationPersonSwapMs / 1000) +
             " s from a unit's pass to the next unit's answer; when the " +
             Ordinal(cli::kStationFastUnitsInRow) +
             " new unit in a row answers sooner, the port takes no more units"},
    };
    for (const auto& [document, sentence] : stated) {
        EXPECT_TRUE(States(document, sentence)) << document << " does not say: " << sentence;
    }
}

// A kind added to the table is listed where a user looks for the names --port
// takes, and a kind listed there is one the table has.
TEST(StatedKinds, TheDocumentsListEveryNetworkKindOfTheTable) {
    const std::string readme = FlowedText("README.md");
    const std::string page = FlowedText("tools/cli/korvalith-cli.1.scd");
    const std::string windows = FlowedText("tools/cli/windows/README.txt");
    const std::regex row(R"(\| `[a-z0-9]+://HOST:PORT` \|)");
    const auto readmeRows = std::distance(std::sregex_iterator(readme.begin(), readme.end(), row),
                                          std::sregex_iterator());
    for (const net::NetworkKind& kind : net::NetworkKinds()) {
        const std::string scheme(kind.scheme);
        EXPECT_TRUE(Holds(readme, "| `" + scheme + "HOST:PORT` |")) << "README.md lacks " << scheme;
        EXPECT_TRUE(Holds(page, "*" + scheme + "*_HOST_:_PORT_"))
            << "the man page lacks " << scheme;
        EXPECT_TRUE(Holds(windows, scheme + "HOST:PORT")) << "the Windows README lacks " << scheme;
    }
    EXPECT_EQ(static_cast<std::size_t>(readmeRows), net::NetworkKinds().size());
}

}  // namespace
}  // namespace korvalith
