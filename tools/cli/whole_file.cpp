#include "tools/cli/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <windows.h>

#include "tools/cli/windows_error.h"
#else
#include <unistd.h>
#endif

namespace korvalith::cli {
namespace {

#ifdef _WIN32
unsigned long ProcessId() { return GetCurrentProcessId(); }

// rename() on Windows refuses a target that exists.
bool PutInPlace(const std::string& from, const std::string& to, std::string& error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = "can't be written: " + WindowsErrorText(GetLastError());
    return false;
}
#else
long ProcessId() { return static_cast<long>(getpid()); }

bool PutInPlace(const std::string& from, const std::string& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "can't be written: " + std::string(std::strerror(errno));
    return false;
}
#endif

}  // namespace

bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error) {
    const std::string temporary = file + ".tmp-" + std::to_string(ProcessId());
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream) {
            error = "can't be written: " + std::string(std::strerror(errno));
            return false;
        }
        stream << text;
        stream.close();
        if (!stream) {
            error = "writing it failed";
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (!PutInPlace(temporary, file, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace korvalith::cli
