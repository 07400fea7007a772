#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include <windows.h>

#include "tools/common/whole_file.h"
#include "tools/common/windows_error.h"

namespace korvalith::tools {
namespace {

namespace fs = std::filesystem;

std::string Reason(DWORD code) { return "can't be written: " + WindowsErrorText(code); }

// The file itself, or the file its symbolic link leads to; `exists` says
// whether there is one to replace.
bool Locate(const std::string& file, std::string& path, bool& exists, std::string& error) {
    std::error_code ec;
    path = file;
    exists = false;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        const fs::path target = fs::canonical(file, ec);
        if (ec) {
            error = "is a symbolic link to a file that is not there; nothing was written";
            return false;
        }
        path = target.string();
    }
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return true;
    if (fs::is_directory(status)) {
        error = "is a folder, not a file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = "is not a regular file; nothing was written";
        return false;
    }
    // Replacing a read-only file would work; its owner meant it not to.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        error = Reason(ERROR_ACCESS_DENIED);
        return false;
    }
    exists = true;
    return true;
}

std::string RandomSuffix() {
    std::random_device random;
    const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A name of a folder entry holds at most 255 characters, and a path the
// ANSI file calls take at most MAX_PATH - 1; the temporary name adds ".tmp-"
// and 16 hex digits to the destination's, so it is cut where it would not
// fit where the destination's does.
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kPathMax = MAX_PATH - 1;
constexpr std::size_t kTemporaryTail = 5 + 16;

// The path with its last name cut, at a character, so that the temporary
// tail still fits. Counted in bytes of the ANSI code page the file calls
// take, which are never fewer than the characters they stand for.
std::string TemporaryBase(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t nameRoom = kNameMax - kTemporaryTail;
    const std::size_t pathRoom =
        start + kTemporaryTail < kPathMax ? kPathMax - kTemporaryTail - start : 0;
    const std::size_t room = std::min(nameRoom, pathRoom);
    if (path.size() - start <= room) return path;
    const char* name = path.c_str() + start;
    const char* end = name;
    for (const char* next = CharNextA(end);
         next != end && next - name <= static_cast<std::ptrdiff_t>(room); next = CharNextA(end)) {
        end = next;
    }
    return path.substr(0, start + static_cast<std::size_t>(end - name));
}

// CREATE_NEW fails on anything already there.
HANDLE CreateTemporary(const std::string& path, std::string& name, std::string& error) {
    const std::string base = TemporaryBase(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = base + ".tmp-" + RandomSuffix();
        const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error = Reason(GetLastError());
    return INVALID_HANDLE_VALUE;
}

// ReplaceFile has no write-through flag: the replaced file's entry and
// metadata go to the disk through a flush of the file itself.
bool FlushReplaced(const std::string& path, std::string& error) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    const DWORD code = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!flushed) {
        error = "was replaced, but may not be on the disk yet: " + WindowsErrorText(code);
    }
    return flushed;
}

}  // namespace

bool CheckReplaceable(const std::string& file, std::string& error) {
    std::string path;
    bool exists = false;
    if (!Locate(file, path, exists, error)) return false;
    std::string probe;
    const HANDLE handle = CreateTemporary(path, probe, error);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    DeleteFileA(probe.c_str());
    return true;
}

bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error,
                    Lasting lasting) {
    std::string path;
    bool exists = false;
    if (!Locate(file, path, exists, error)) return false;
    std::string temporary;
    const HANDLE handle = CreateTemporary(path, temporary, error);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool written = true;
    while (written && done < text.size()) {
        DWORD put = 0;
        written = WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                            &put, nullptr) &&
                  put > 0;
        done += put;
    }
    written = written && (lasting == Lasting::kForReaders || FlushFileBuffers(handle));
    const DWORD writeError = GetLastError();
    CloseHandle(handle);
    if (!written) {
        error = "writing it failed: " + WindowsErrorText(writeError);
        DeleteFileA(temporary.c_str());
        return false;
    }
    // A file that is there keeps what is its own: its owner and access
    // list, which a move would take from the temporary file (and so from the
    // folder). Without a backup name ReplaceFile leaves the file as it was
    // when it fails.
    if (exists) {
        if (!ReplaceFileA(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                          nullptr, nullptr)) {
            error = Reason(GetLastError());
            DeleteFileA(temporary.c_str());
            return false;
        }
        return FlushReplaced(path, error);
    }
    // The move is on the disk before it returns.
    if (!MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Reason(GetLastError());
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace korvalith::tools
