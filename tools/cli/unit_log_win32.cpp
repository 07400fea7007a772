/*
 * Appends lines to a log file on Windows and finds the host's name. Write needs the handle that a
 * successful Open leaves in file_, and flushes each line before it reports success; the destructor
 * closes the handle.
 */
#include <windows.h>

#include "tools/cli/unit_log.h"
#include "tools/cli/windows_error.h"

namespace korvalith::cli {

UnitLog::~UnitLog() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool UnitLog::Open(const std::string& path, std::string& error) {
    // With FILE_APPEND_DATA alone every write goes to the end of the file as
    // it then is, whatever other writers did since.
    file_ = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA fails with INVALID_HANDLE_VALUE, not null, and the destructor tests for the same
    // value.
    if (file_ == INVALID_HANDLE_VALUE) {
        error = "can't be written: " + WindowsErrorText(GetLastError());
        return false;
    }
    // Set only after a successful open, so a failed one leaves path_ as it was.
    path_ = path;
    return true;
}

bool UnitLog::Write(const std::string& line, std::string& error) {
    DWORD put = 0;
    if (!WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) ||
        put != line.size()) {
        error = "can't be written: " + WindowsErrorText(GetLastError());
        return false;
    }
    if (!FlushFileBuffers(file_)) {
        error = "can't be synced: " + WindowsErrorText(GetLastError());
        return false;
    }
    return true;
}

std::string HostName() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return "";
    // On success size no longer holds the buffer's size but the name's length without the
    // terminating zero.
    return std::string(name, size);
}

}  // namespace korvalith::cli
