/*
 * Checks how the simulator's configuration record is loaded from and saved to disk, working on
 * real files in a temporary folder. Both calls report failure through their result and put the
 * reason in a string passed by reference. A missing file is not a failure when loading, but a file
 * of the wrong size is, and it must be left as it was.
 */
#include "tools/sim/state_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/hex_text.h"
#include "tests/support/temp_dir.h"

namespace korvalith::simtest {
namespace {

namespace fs = std::filesystem;

class RecordFile : public testing::Test {
protected:
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    test::TempDir temp_{"korvalith-sim-files"};
    fs::path dir_ = temp_.Dir();
};

TEST_F(RecordFile, MissingFileGivesTheDefaults) {
    std::string error;
    const auto record = sim::LoadRecordFile(Path("none.bin"), error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(*record, sim::DefaultRecord());
}

TEST_F(RecordFile, SavedRecordLoadsBackAndLeavesNoTemporaryFile) {
    sim::UnitRecord record{};
    // The values run down from 0xF0 to 0xD4 and none repeats, so a shifted or swapped byte shows.
    for (int i = 0; i < sim::kRecordSize; ++i) record[i] = static_cast<std::uint8_t>(0xF0 - i);
    std::string error;
    ASSERT_TRUE(sim::SaveRecordFile(Path("r.bin"), record, error)) << error;
    const auto loaded = sim::LoadRecordFile(Path("r.bin"), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(*loaded, record);
    // Counts the folder's entries: the saved record must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(RecordFile, FileOfAnotherSizeIsRefusedAndKept) {
    std::ofstream(Path("notes.txt")) << "not a record";
    std::string error;
    EXPECT_FALSE(sim::LoadRecordFile(Path("notes.txt"), error));
    // "not a record" is 12 characters long, and the message has to give that size.
    EXPECT_THAT(error, testing::HasSubstr("holds 12 bytes"));
    EXPECT_EQ(ReadWholeFile(Path("notes.txt")), "not a record");
}

// The same whole-file writer as the command-line tool's: the record kept
// behind a link stays there, with the permissions its owner gave it.
TEST_F(RecordFile, SaveWritesThroughALinkAndKeepsThePermissions) {
    fs::create_directory(Path("kept"));
    const std::string target = Path("kept/record.bin");
    std::ofstream(target) << std::string(sim::kRecordSize, '\0');
    // Owner-only permissions differ from what a newly created file usually gets, so a save that
    // put a new file in the target's place would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, Path("record.bin"));

    std::string error;
    ASSERT_TRUE(sim::SaveRecordFile(Path("record.bin"), sim::DefaultRecord(), error)) << error;
    EXPECT_TRUE(fs::is_symlink(Path("record.bin")));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const auto loaded = sim::LoadRecordFile(target, error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(*loaded, sim::DefaultRecord());
}

TEST_F(RecordFile, AFolderOrALongerFileIsRefusedAndKept) {
    fs::create_directory(Path("folder"));
    std::ofstream(Path("long.bin")) << std::string(4096, 'x');
    for (const char* name : {"folder", "long.bin"}) {
        std::string error;
        EXPECT_FALSE(sim::LoadRecordFile(Path(name), error)) << name;
        // The message must name the path, so that the user can tell which file was refused.
        EXPECT_THAT(error, testing::HasSubstr(Path(name))) << name;
    }
    EXPECT_EQ(fs::file_size(Path("long.bin")), 4096u);
}

TEST_F(RecordFile, UnwritablePlaceIsReported) {
    std::string error;
    // The parent folder does not exist, so the save fails for root too, which a mere lack of
    // permission would not ensure.
    EXPECT_FALSE(sim::SaveRecordFile(Path("no-such-dir/r.bin"), sim::DefaultRecord(), error));
    EXPECT_THAT(error, testing::HasSubstr("no-such-dir"));
}

}  // namespace
}  // namespace korvalith::simtest
