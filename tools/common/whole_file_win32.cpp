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

// The file itself, or the file its symbolic link leads to.
bool Locate(const std::string& file, std::string& path, std::string& error) {
    std::error_code ec;
    path = file;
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
    return true;
}

std::string RandomSuffix() {
    std::random_device random;
    const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// CREATE_NEW fails on anything already there.
HANDLE CreateTemporary(const std::string& path, std::string& name, std::string& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = path + ".tmp-" + RandomSuffix();
        const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error = Reason(GetLastError());
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool CheckReplaceable(const std::string& file, std::string& error) {
    std::string path;
    if (!Locate(file, path, error)) return false;
    std::string probe;
    const HANDLE handle = CreateTemporary(path, probe, error);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    DeleteFileA(probe.c_str());
    return true;
}

bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error) {
    std::string path;
    if (!Locate(file, path, error)) return false;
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
    written = written && FlushFileBuffers(handle);
    const DWORD writeError = GetLastError();
    CloseHandle(handle);
    if (!written) {
        error = "writing it failed: " + WindowsErrorText(writeError);
        DeleteFileA(temporary.c_str());
        return false;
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
