/*
 * Checks the three standard streams in turn and opens NUL for each that is missing, both as the
 * Win32 standard handle and, where needed, as the C library's stream. The first NUL that can't be
 * opened ends the work with false.
 */
#include <cstdio>
#include <string>

#include <windows.h>

#include "tools/common/standard_streams.h"

namespace korvalith::tools {
namespace {

// Ties a stream's Win32 handle id to its C stream; output chooses the access to NUL, and name is
// for the error message.
struct Stream {
    DWORD handleId;
    std::FILE* file;
    bool output;
    const char* name;
};

}  // namespace

bool OpenMissingStandardStreams(const char* program) {
    const Stream streams[] = {{STD_INPUT_HANDLE, stdin, false, "standard input"},
                              {STD_OUTPUT_HANDLE, stdout, true, "standard output"},
                              {STD_ERROR_HANDLE, stderr, true, "standard error"}};
    for (const Stream& s : streams) {
        const HANDLE current = GetStdHandle(s.handleId);
        // A handle may be absent (null), invalid, or a number that no longer refers to anything
        // open; GetFileType answers unknown for the last.
        if (current != nullptr && current != INVALID_HANDLE_VALUE &&
            GetFileType(current) != FILE_TYPE_UNKNOWN) {
            continue;
        }
        const HANDLE null =
            CreateFileW(L"NUL", s.output ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) {
            // Running on with a missing stream: end as on POSIX, saying why
            // on stderr when it is there.
            const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
            // Stderr comes last in the table, so it may itself be missing and not yet replaced
            // when stdin or stdout fails; it is tested here before use.
            if (s.handleId != STD_ERROR_HANDLE && err != nullptr && err != INVALID_HANDLE_VALUE &&
                GetFileType(err) != FILE_TYPE_UNKNOWN) {
                const std::string message =
                    std::string(program) + ": NUL can't be opened to stand in for the missing " +
                    s.name + " (Windows error " + std::to_string(GetLastError()) +
                    "); nothing was done\r\n";
                DWORD put = 0;
                WriteFile(err, message.data(), static_cast<DWORD>(message.size()), &put, nullptr);
            }
            return false;
        }
        // The handle is left open on purpose: from here on it is the process's standard handle.
        SetStdHandle(s.handleId, null);
        // The C library's descriptor too, so that printf does not find it missing.
        if (_fileno(s.file) < 0) {
            (void)std::freopen("NUL", s.output ? "w" : "r", s.file);
        }
    }
    return true;
}

}  // namespace korvalith::tools
