#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/file_trust.h"

namespace korvalith {
namespace {

// A folder is opened only to look inside it, never to list it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// As the kernel allows on one path.
constexpr int kMaxLinks = 40;

std::string CantBeLookedAt(const std::string& what, int error) {
    return "can't be looked at (" + what + "): " + std::strerror(error);
}

std::deque<std::string> Parts(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The folders from the root down to where the walk is, each open.
class FolderChain {
public:
    explicit FolderChain(std::string root)
        : shownRoot_(root.size() > 1 && root.ends_with('/') ? root.substr(0, root.size() - 1)
                                                            : root) {
        if (shownRoot_ == "/") shownRoot_.clear();
    }
    ~FolderChain() {
        for (const Folder& folder : folders_) close(folder.fd);
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    void Push(int fd, const std::string& name) {
        folders_.push_back({fd, folders_.empty() ? "" : folders_.back().inner + "/" + name});
    }
    // "..": the root's parent is the root, as for "/".
    void Up() {
        if (folders_.size() <= 1) return;
        close(folders_.back().fd);
        folders_.pop_back();
    }
    void BackToRoot() {
        while (folders_.size() > 1) Up();
    }
    int Fd() const { return folders_.back().fd; }
    // The folder where the walk is, or a name in it, as a person finds it.
    std::string Shown(const std::string& name = "") const {
        const std::string inner = folders_.empty() ? "" : folders_.back().inner;
        const std::string path = name.empty() ? inner : inner + "/" + name;
        return path.empty() ? (shownRoot_.empty() ? "/" : shownRoot_) : shownRoot_ + path;
    }

private:
    struct Folder {
        int fd;
        std::string inner;  // below the root: "" for the root, "/etc", "/etc/korvalith"
    };
    std::string shownRoot_;
    std::vector<Folder> folders_;
};

}  // namespace

BelievedOpen OpenBelievedFile(const std::string& path, const std::string& root) {
    BelievedOpen result;
    if (!path.starts_with('/')) {
        result.reason = "is not a path from the root folder";
        return result;
    }
    FolderChain chain(root);
    // The first folder on the way that is not to be believed: a walk goes on
    // past it to tell a missing file, but then never opens the file.
    std::string refusal;
    const auto enter = [&](int fd, const std::string& name) {
        chain.Push(fd, name);
        struct stat info {};
        if (fstat(fd, &info) != 0) return CantBeLookedAt(chain.Shown(), errno);
        if (refusal.empty()) {
            refusal = PosixFolderRefusal(chain.Shown(), {info.st_uid, info.st_mode});
        }
        return std::string();
    };
    const int rootFd = open(root.c_str(), kFolderFlags & ~O_NOFOLLOW);
    if (rootFd < 0) {
        result.reason = CantBeLookedAt(root, errno);
        return result;
    }
    if (result.reason = enter(rootFd, ""); !result.reason.empty()) return result;

    std::deque<std::string> rest = Parts(path);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            chain.Up();
            continue;
        }
        struct stat there {};
        if (fstatat(chain.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR) {
                result.missing = true;
            } else if (error == EACCES) {
                result.reason = "can't be read: the folder " + chain.Shown() +
                                " can't be searched: " + std::strerror(EACCES);
            } else {
                result.reason = CantBeLookedAt(chain.Shown(name), error);
            }
            return result;
        }
        if (S_ISLNK(there.st_mode)) {
            // The link is judged by the folders that hold it, which the walk
            // came through; where it leads is walked and judged in turn.
            if (++links > kMaxLinks) {
                result.reason = CantBeLookedAt(chain.Shown(name), ELOOP);
                return result;
            }
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length =
                readlinkat(chain.Fd(), name.c_str(), target.data(), target.size() - 1);
            if (length < 0) {
                result.reason = CantBeLookedAt(chain.Shown(name), errno);
                return result;
            }
            const std::string to(target.data(), static_cast<std::size_t>(length));
            if (to.starts_with('/')) chain.BackToRoot();
            std::deque<std::string> parts = Parts(to);
            rest.insert(rest.begin(), parts.begin(), parts.end());
            continue;
        }
        if (!rest.empty()) {
            if (!S_ISDIR(there.st_mode)) {
                result.missing = true;
                return result;
            }
            const int fd = openat(chain.Fd(), name.c_str(), kFolderFlags);
            if (fd < 0) {
                result.reason = CantBeLookedAt(chain.Shown(name), errno);
                return result;
            }
            if (result.reason = enter(fd, name); !result.reason.empty()) return result;
            continue;
        }
        // The file itself, in a folder the walk holds open.
        if (S_ISDIR(there.st_mode)) {
            result.reason = "is a folder, not a file";
            return result;
        }
        // A device would act on its opening (a serial port raises its lines),
        // a pipe would wait for a writer.
        if (!S_ISREG(there.st_mode)) {
            result.reason = "is not a regular file";
            return result;
        }
        if (!refusal.empty()) {
            result.reason = refusal;
            return result;
        }
        const int fd = openat(chain.Fd(), name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            result.reason = "can't be read: " + std::string(std::strerror(errno));
            return result;
        }
        struct stat file {};
        if (fstat(fd, &file) != 0) {
            result.reason = CantBeLookedAt(chain.Shown(name), errno);
        } else if (!S_ISREG(file.st_mode)) {
            result.reason = "is not a regular file";
        } else {
            result.reason = PosixFileRefusal({file.st_uid, file.st_mode});
        }
        if (!result.reason.empty()) {
            close(fd);
            return result;
        }
        result.fd = fd;
        return result;
    }
    result.reason = "is a folder, not a file";
    return result;
}

}  // namespace korvalith
