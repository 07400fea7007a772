// Inputs that never end or never begin: /dev/zero, a FIFO nobody writes to,
// one whose writer never closes. A firmware file has a bound; and SIGTERM ends
// every read of every command as a stop, whatever the read waits for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "unit/hex_diagnostics.h"

namespace korvalith::test {
namespace {

using testing::HasSubstr;

constexpr int kFile = 5;

TEST(EndlessInput, AFirmwareFileBeyondTheBoundIsRefusedNamingIt) {
    TempDir files;
    // A whole firmware file and then more than any firmware file holds.
    const std::string whole = SmallFirmware();
    const std::string big =
        files.Write("big.hex", whole + std::string(kMaxHexFileBytes + 1 - whole.size(), '\n'));
    for (const std::string& file : {std::string("/dev/zero"), big}) {
        SCOPED_TRACE(file);
        const ProcessResult r = RunCli({"--port", "/nonexistent", "flash", file});
        EXPECT_EQ(r.exitCode, kFile);
        EXPECT_THAT(r.err, HasSubstr(file + ": is larger than 16 MiB"));
        EXPECT_THAT(r.out, HasSubstr("ERROR loading hex file!"));
    }
}

// The tool started in the background, then SIGTERM once it waits on its input.
// $0 is the tool, $1 a FIFO, $2 a firmware file.
struct StopCase {
    const char* name;
    const char* start;    // what runs before the tool: a writer that stays
    const char* command;  // the tool's arguments
    const char* out;      // what stdout holds
};

TEST(EndlessInput, SigtermEndsEveryReadAsAStop) {
    TempDir files;
    const std::string fifo = files.Path("fifo");
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string loading = "Loading hex file: \n" + fifo + "\nERROR loading hex file!\n";
    const StopCase cases[] = {
        {"report of /dev/zero", "", "report /dev/zero", ""},
        {"report of a FIFO that has no writer", "", "report \"$1\"", ""},
        {"report of a FIFO whose writer never writes", "exec 3<>\"$1\";", "report \"$1\"", ""},
        {"flash of a FIFO that has no writer", "", "--port /nonexistent flash \"$1\"",
         loading.c_str()},
        {"flash of a FIFO that never ends after the end record", "exec 3<>\"$1\"; cat \"$2\" >&3;",
         "--port /nonexistent flash \"$1\"", loading.c_str()},
        {"flash of a FIFO that stops before the end record",
         "exec 3<>\"$1\"; head -c 30 \"$2\" >&3;", "--port /nonexistent flash \"$1\"",
         loading.c_str()},
        {"config load of a FIFO that has no writer", "", "--port /nonexistent config load \"$1\"",
         ""},
        {"config load of a FIFO whose record never ends", "exec 3<>\"$1\"; printf '{' >&3;",
         "--port /nonexistent config load \"$1\"", ""},
        {"station's --config of a FIFO that has no writer", "",
         "station \"$2\" --port /nonexistent --config \"$1\"", ""},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string script =
            std::string(c.start) + " \"$0\" " + c.command + " & sleep 1; kill -TERM $!; wait $!";
        const ProcessResult r =
            RunProcess("/bin/sh", {"-c", script, KORVALITH_CLI_PATH, fifo, firmware});
        EXPECT_EQ(r.exitCode, 143);
        EXPECT_THAT(r.err, HasSubstr("stopped by SIGTERM"));
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
}  // namespace korvalith::test
