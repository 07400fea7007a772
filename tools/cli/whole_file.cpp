/*
 * Replaces a file's content as a whole: the text goes to a temporary file in the same folder,
 * which is then moved over the target. Windows and POSIX each have their own ProcessId,
 * WriteTemporary and PutInPlace behind the shared WriteFileWhole. The move comes only after the
 * temporary file is completely written and closed, so a failure before it leaves the target
 * untouched.
 */
#include "tools/cli/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <windows.h>

#include "tools/cli/windows_error.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korvalith::cli {
namespace {

#ifdef _WIN32
unsigned long ProcessId() { return GetCurrentProcessId(); }

bool WriteTemporary(const std::string& path, const std::string& text, std::string& error) {
    // Binary mode keeps line ends as they are in text; the default mode would turn each "\n" into
    // "\r\n".
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) {
        error = "can't be written: " + std::string(std::strerror(errno));
        return false;
    }
    stream << text;
    stream.close();
    // One test covers both steps: a failed write or a failed flush in close leaves the stream in a
    // failed state.
    if (!stream) {
        error = "writing it failed";
        return false;
    }
    return true;
}

// rename() on Windows refuses a target that exists; the move goes to the
// disk before it returns.
bool PutInPlace(const std::string& from, const std::string& to, std::string& error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = "can't be written: " + WindowsErrorText(GetLastError());
    return false;
}
#else
long ProcessId() { return static_cast<long>(getpid()); }

// Synced before it is renamed into place, so that a crash leaves the old
// file or the new one, never an empty one.
bool WriteTemporary(const std::string& path, const std::string& text, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "can't be written: " + std::string(std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    // write may take less than it is given: if 4096 of 10000 bytes go out, the next round starts
    // at byte 4096. A return of 0 ends the loop, which could otherwise spin forever, and leaves
    // done short.
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    const bool written = done == text.size() && fsync(fd) == 0;
    // Saved because close may overwrite errno.
    const int writeError = errno;
    // close stands first so that it runs after a failed write too. If the writing went well, the
    // error is close's own and errno is current.
    if (close(fd) != 0 || !written) {
        error = "writing it failed: " + std::string(std::strerror(written ? errno : writeError));
        return false;
    }
    return true;
}

bool PutInPlace(const std::string& from, const std::string& to, std::string& error) {
    // POSIX rename replaces an existing target in one step, so a reader finds either the old file
    // or the new one.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "can't be written: " + std::string(std::strerror(errno));
    return false;
}
#endif

}  // namespace

bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error) {
    // The process id keeps two processes that save the same file apart: "a.json" in process 4242
    // goes through "a.json.tmp-4242".
    const std::string temporary = file + ".tmp-" + std::to_string(ProcessId());
    if (!WriteTemporary(temporary, text, error) || !PutInPlace(temporary, file, error)) {
        // Reached when either step failed; if the temporary file was never created, remove just
        // fails and error keeps its reason.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace korvalith::cli
