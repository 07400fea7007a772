// Files replaced whole (config save, ports assign, the virtual unit's state
// files): what stands at the destination or beside it never decides where the
// bytes go, and the file keeps what its owner gave it.

#include "tools/common/whole_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

TEST(WholeFile, ALinkPlantedBesideTheFileIsNotFollowed) {
    TempDir dir;
    const std::string victim = dir.Write("victim", "precious");
    const std::string file = dir.Write("unit.json", "old");
    // Where a writer that named its temporary file after its process would
    // put it.
    fs::create_symlink(victim, file + ".tmp-" + std::to_string(getpid()));

    std::string error;
    ASSERT_TRUE(tools::WriteFileWhole(file, "new", error)) << error;
    EXPECT_EQ(TempDir::Read(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(TempDir::Read(file), "new");
    EXPECT_EQ(EntriesIn(dir.Dir()), 3u) << "a temporary file was left behind";
}

TEST(WholeFile, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    // Whether or not it waits for the disk, a replacement is the same file.
    for (const tools::Lasting lasting :
         {tools::Lasting::kThroughPowerCut, tools::Lasting::kForReaders}) {
        for (const mode_t mode : {0600, 0640, 0755}) {
            const std::string name =
                "f" + std::to_string(mode) + "-" + std::to_string(static_cast<int>(lasting));
            const std::string file = dir.Write(name, "old");
            ASSERT_EQ(chmod(file.c_str(), mode), 0);
            std::string error;
            ASSERT_TRUE(tools::WriteFileWhole(file, "new", error, lasting)) << error;
            EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
            EXPECT_EQ(TempDir::Read(file), "new");
        }
    }
    EXPECT_EQ(EntriesIn(dir.Dir()), 6u) << "a temporary file was left behind";
    // A new file gets what the user's umask gives any new file.
    const mode_t saved = umask(077);
    std::string error;
    const bool made = tools::WriteFileWhole(dir.Path("new.json"), "x", error);
    umask(saved);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(ModeOf(dir.Path("new.json")), 0600u);
}

TEST(WholeFile, WritesThroughASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    fs::create_directory(dir.Path("real"));
    const std::string target = dir.Write("real/ports.conf", "old");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir.Path("ports.conf");
    fs::create_symlink(target, link);

    std::string error;
    ASSERT_TRUE(tools::WriteFileWhole(link, "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(TempDir::Read(target), "new");
    EXPECT_EQ(ModeOf(target), 0600u);
}

// In a sticky folder anyone may write to (the system's temporary folder),
// another user's link is a trap laid for a writer running as root: it is
// followed only when it is the writer's own or the folder owner's, the rule
// the kernel keeps where protected_symlinks is on.
TEST(WholeFile, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
    constexpr uid_t kOther = 65534;
    TempDir dir;
    const std::string victim = dir.Write("victim", "precious");
    fs::create_directory(dir.Path("shared"));
    const std::string shared = dir.Path("shared");
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    struct Case {
        const char* name;
        uid_t linkOwner;
        uid_t folderOwner;
        mode_t folderMode;
        bool followed;
    };
    for (const Case& c : {
             Case{"another user's link", kOther, 0, 01777, false},
             Case{"the writer's own link", 0, 0, 01777, true},
             Case{"the folder owner's link", kOther, kOther, 01777, true},
             Case{"another user's link, folder not sticky", kOther, 0, 0777, true},
             Case{"another user's link, folder not shared", kOther, 0, 01755, true},
         }) {
        SCOPED_TRACE(c.name);
        const std::string link = shared + "/page.html";
        fs::remove(link);
        dir.Write("victim", "precious");
        fs::create_symlink(victim, link);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);

        std::string checkError;
        std::string error;
        const bool checked = tools::CheckReplaceable(link, checkError);
        const bool written = tools::WriteFileWhole(link, "new", error);
        EXPECT_EQ(checked, c.followed) << checkError;
        EXPECT_EQ(written, c.followed) << error;
        EXPECT_EQ(TempDir::Read(victim), c.followed ? "new" : "precious");
        EXPECT_TRUE(fs::is_symlink(link));
        if (!c.followed) {
            EXPECT_EQ(error,
                      "is a symbolic link that another user put in a folder anyone may write to; "
                      "nothing was written");
        }
    }
}

// The temporary name fits wherever the file's own name fits, up to the
// longest name the file system takes.
TEST(WholeFile, AFileWithTheLongestNameIsReplacedToo) {
    TempDir dir;
    for (const std::size_t length : {235u, 245u, 255u}) {
        SCOPED_TRACE(length);
        const std::string file = dir.Path(std::string(length - 5, 'n') + ".html");
        for (const char* text : {"first", "second"}) {
            std::string error;
            ASSERT_TRUE(tools::CheckReplaceable(file, error)) << error;
            ASSERT_TRUE(tools::WriteFileWhole(file, text, error)) << error;
            EXPECT_EQ(TempDir::Read(file), text);
        }
        fs::remove(file);
    }
    EXPECT_EQ(EntriesIn(dir.Dir()), 0u) << "a temporary file was left behind";
}

struct Refused {
    const char* name;
    std::string reason;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class WholeFileRefuses : public testing::TestWithParam<Refused> {
protected:
    // What stands at the destination before and after.
    std::string Make(const std::string& name) {
        const std::string path = dir_.Path("dest");
        if (name == "LinkToADevice") fs::create_symlink("/dev/null", path);
        if (name == "Pipe") {
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (name == "Folder") fs::create_directory(path);
        if (name == "LinkToNothing") fs::create_symlink(dir_.Path("gone"), path);
        if (name == "ReadOnlyFile") {
            dir_.Write("dest", "kept");
            EXPECT_EQ(chmod(path.c_str(), 0444), 0);
        }
        return path;
    }

    TempDir dir_;
};

TEST_P(WholeFileRefuses, WhatIsNoRegularFileItMayReplace) {
    const std::string path = Make(GetParam().name);
    const fs::file_status before = fs::symlink_status(path);
    std::string checkError;
    EXPECT_FALSE(tools::CheckReplaceable(path, checkError));
    EXPECT_THAT(checkError, HasSubstr(GetParam().reason));
    std::string error;
    EXPECT_FALSE(tools::WriteFileWhole(path, "new", error));
    EXPECT_THAT(error, HasSubstr(GetParam().reason));
    EXPECT_EQ(fs::symlink_status(path).type(), before.type());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(EntriesIn(dir_.Dir()), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, WholeFileRefuses,
    testing::Values(Refused{"LinkToADevice", "is a character device, not a regular file"},
                    Refused{"Pipe", "is a pipe, not a regular file"},
                    Refused{"Folder", "is a folder, not a file"},
                    Refused{"LinkToNothing", "is a symbolic link to a file that is not there"},
                    Refused{"ReadOnlyFile", "can't be written: Permission denied"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvalith::test
