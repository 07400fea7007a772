// Times LoadHexFile on the full-capacity image against srec_cat reading the
// same file, in one run, and prints the ratio.
//
//     hex_load_bench [--runs N] [--srec-cat PATH]
//
// srec_cat runs as a process of its own, so its time includes starting up;
// the start-up alone is timed on a file of one two-byte record (srec_cat
// refuses a file without data), and the ratio is given both with and without
// it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/full_image_hex.h"
#include "tests/support/temp_dir.h"
#include "unit/hex_loader.h"

extern char** environ;

namespace {

using namespace korvalith;
using Clock = std::chrono::steady_clock;

int Fail(const std::string& what) {
    std::fprintf(stderr, "hex_load_bench: %s\n", what.c_str());
    return 1;
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// srec_cat FILE -intel -o /dev/null -binary: reads and converts the whole file.
// Gives the wall time in seconds, or a negative value when it failed.
double TimeSrecCat(const std::string& program, const std::string& hexPath) {
    std::vector<std::string> words{program, hexPath, "-intel", "-o", "/dev/null", "-binary"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    const Clock::time_point end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21;
    std::string srecCat = "/usr/bin/srec_cat";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--srec-cat" && i + 1 < argc) {
            srecCat = argv[++i];
        } else {
            std::fprintf(stderr, "usage: hex_load_bench [--runs N] [--srec-cat PATH]\n");
            return 2;
        }
    }

    std::unique_ptr<test::TempDir> dir;
    try {
        dir = std::make_unique<test::TempDir>("korvalith-bench");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    const std::string hexPath = dir->Path("full_image.hex");
    const std::string tinyPath = dir->Path("one_record.hex");
    if (!bench::WriteFullImageHex(hexPath)) return Fail("cannot write " + hexPath);
    if (std::FILE* file = std::fopen(tinyPath.c_str(), "wb")) {
        std::fputs(":020800001234B0\r\n:00000001FF\r\n", file);
        std::fclose(file);
    } else {
        return Fail("cannot write " + tinyPath);
    }

    static FirmwareImage image;  // too large for the stack
    std::vector<double> load, srec, srecStartUp;
    // Alternate the two, so that neither gets a quieter machine than the other.
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        const int loaded = LoadHexFile(hexPath.c_str(), image);
        load.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (loaded != 1 || image.wordCount != bench::kFullImageWords)
            return Fail("LoadHexFile did not read the whole image");

        const double whole = TimeSrecCat(srecCat, hexPath);
        const double startUp = TimeSrecCat(srecCat, tinyPath);
        if (whole < 0 || startUp < 0) return Fail("cannot run " + srecCat + " (Debian srecord)");
        srec.push_back(whole);
        srecStartUp.push_back(startUp);
    }

    const double loadMs = Median(load) * 1e3;
    const double srecMs = Median(srec) * 1e3;
    const double startUpMs = Median(srecStartUp) * 1e3;
    std::printf("file:            %zu words, %ld bytes of Intel HEX; median of %d runs each\n",
                bench::kFullImageWords, static_cast<long>(bench::FullImageHexText().size()), runs);
    std::printf("LoadHexFile:     %.3f ms (fastest %.3f ms)\n", loadMs,
                *std::min_element(load.begin(), load.end()) * 1e3);
    std::printf("srec_cat:        %.3f ms as a process, of which %.3f ms start-up\n", srecMs,
                startUpMs);
    std::printf(
        "ratio:           srec_cat / LoadHexFile = %.1f (%.1f without srec_cat's start-up)\n",
        srecMs / loadMs, (srecMs - startUpMs) / loadMs);
    return 0;
}
