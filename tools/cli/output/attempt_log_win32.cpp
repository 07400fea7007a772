#include <windows.h>

#include "tools/cli/output/attempt_log.h"
#include "tools/common/windows_error.h"

namespace korvalith::cli {

AttemptLog::~AttemptLog() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool AttemptLog::Open(const std::string& path, std::string& error) {
    // With FILE_APPEND_DATA alone every write goes to the end of the file as
    // it then is, whatever other writers did since.
    // Read too, to see how the file ends; a log this user may only append
    // to is still written.
    const DWORD accesses[] = {FILE_APPEND_DATA | FILE_READ_DATA, FILE_APPEND_DATA};
    for (const DWORD access : accesses) {
        file_ = CreateFileA(path.c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        error = "can't be written: " + tools::WindowsErrorText(GetLastError());
        return false;
    }
    path_ = path;
    return true;
}

bool AttemptLog::EndsInsideALine() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size) || size.QuadPart == 0) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return ReadFile(file_, &last, 1, &got, &at) && got == 1 && last != '\n';
}

bool AttemptLog::Write(const std::string& line, std::string& error) {
    // A record never continues the piece a short append left: it begins on a
    // line of its own.
    const std::string record = EndsInsideALine() ? '\n' + line : line;
    DWORD put = 0;
    if (!WriteFile(file_, record.data(), static_cast<DWORD>(record.size()), &put, nullptr) ||
        put != record.size()) {
        error = "can't be written: " + tools::WindowsErrorText(GetLastError());
        return false;
    }
    // Only a file on a disk is synced: NUL, a console or a pipe has no disk
    // to reach and refuses the flush, and the record is theirs once written.
    if (GetFileType(file_) == FILE_TYPE_DISK && !FlushFileBuffers(file_)) {
        error = "can't be synced: " + tools::WindowsErrorText(GetLastError());
        return false;
    }
    return true;
}

std::string HostName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return "";
    return std::string(name, size);
}

}  // namespace korvalith::cli
