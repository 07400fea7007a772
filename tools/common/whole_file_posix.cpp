#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/shared_folder.h"
#include "tools/common/whole_file.h"

namespace korvalith::tools {
namespace {

std::string Reason(int error) { return "can't be written: " + std::string(std::strerror(error)); }

std::string KindOf(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "something other than a file";
}

// Where the text goes, and what stands there now.
struct Destination {
    std::string path;  // the file itself, or the file its symbolic link leads to
    bool exists = false;
    struct stat info {};
};

bool Locate(const std::string& file, Destination& where, std::string& error) {
    struct stat link {};
    if (lstat(file.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            error = Reason(errno);
            return false;
        }
        where.path = file;
        return true;
    }
    where.path = file;
    if (S_ISLNK(link.st_mode)) {
        // Another user's link in a shared folder points wherever they chose,
        // and a writer running as root would replace a file its owner could
        // never write (shared_folder.h).
        if (PutThereByAnother(file, link.st_uid)) {
            error =
                "is a symbolic link that another user put in a folder anyone may write to; "
                "nothing was written";
            return false;
        }
        char* target = realpath(file.c_str(), nullptr);
        if (target == nullptr) {
            error = errno == ENOENT ? "is a symbolic link to a file that is not there; nothing "
                                      "was written"
                                    : Reason(errno);
            return false;
        }
        where.path = target;
        std::free(target);
    }
    if (stat(where.path.c_str(), &where.info) != 0) {
        error = Reason(errno);
        return false;
    }
    if (S_ISDIR(where.info.st_mode)) {
        error = "is a folder, not a file";
        return false;
    }
    // A device renamed over would be gone for every program on the machine.
    if (!S_ISREG(where.info.st_mode)) {
        error = "is " + KindOf(where.info.st_mode) + ", not a regular file; nothing was written";
        return false;
    }
    // Renaming over a read-only file would work; its owner meant it not to.
    if ((where.info.st_mode & S_IWUSR) == 0) {
        error = Reason(EACCES);
        return false;
    }
    where.exists = true;
    return true;
}

std::string RandomSuffix() {
    std::random_device random;
    const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// The temporary file's name: the destination's with ".tmp-" and 16 random hex
// digits after it, the destination's part cut short where the whole would be
// longer than the folder's file system takes a name.
std::string TemporaryName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string suffix = ".tmp-" + RandomSuffix();
    long maxName = pathconf(FolderOf(path).c_str(), _PC_NAME_MAX);
    if (maxName <= 0) maxName = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(maxName) > suffix.size()
                                 ? static_cast<std::size_t>(maxName) - suffix.size()
                                 : 0;
    const std::size_t baseLength = std::min(path.size() - baseStart, room);
    return path.substr(0, baseStart + baseLength) + suffix;
}

// A new file beside the destination that no one else can have made or
// pointed anywhere: O_EXCL fails on anything already there, a symbolic link
// included. Its permissions are the destination's before any byte goes in.
int CreateTemporary(const Destination& where, std::string& name, std::string& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = TemporaryName(where.path);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            where.exists ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = Reason(errno);
            return -1;
        }
        if (where.exists) {
            // Only root may give it away; for anyone else it is theirs already.
            if (where.info.st_uid != geteuid() || where.info.st_gid != getegid()) {
                (void)!fchown(fd, where.info.st_uid, where.info.st_gid);
            }
            if (fchmod(fd, where.info.st_mode & 07777) != 0) {
                error = Reason(errno);
                close(fd);
                unlink(name.c_str());
                return -1;
            }
        }
        return fd;
    }
    error = Reason(EEXIST);
    return -1;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The rename is only lasting once the folder's entry is on the disk.
bool SyncFolder(const std::string& path, std::string& error) {
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error =
            "was replaced, but its folder can't be synced: " + std::string(std::strerror(errno));
        return false;
    }
    // Some file systems can't sync a folder and say so with EINVAL.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int syncError = errno;
    close(fd);
    if (!synced) {
        error = "was replaced, but its folder can't be synced: " +
                std::string(std::strerror(syncError));
    }
    return synced;
}

}  // namespace

bool CheckReplaceable(const std::string& file, std::string& error) {
    Destination where;
    if (!Locate(file, where, error)) return false;
    // The folder must take the new file that is renamed into place.
    std::string probe;
    const int fd = CreateTemporary(where, probe, error);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error,
                    Lasting lasting) {
    const bool toDisk = lasting == Lasting::kThroughPowerCut;
    Destination where;
    if (!Locate(file, where, error)) return false;
    std::string temporary;
    const int fd = CreateTemporary(where, temporary, error);
    if (fd < 0) return false;
    // Synced before the rename, so that a crash leaves the old file or the
    // new one, never an empty one.
    const bool written = WriteAll(fd, text) && (!toDisk || fsync(fd) == 0);
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        error = "writing it failed: " + std::string(std::strerror(written ? errno : writeError));
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), where.path.c_str()) != 0) {
        error = Reason(errno);
        unlink(temporary.c_str());
        return false;
    }
    return !toDisk || SyncFolder(where.path, error);
}

}  // namespace korvalith::tools
