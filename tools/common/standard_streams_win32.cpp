#include <cstdio>

#include <windows.h>

#include "tools/common/standard_streams.h"

namespace korvalith::tools {
namespace {

struct Stream {
    DWORD handleId;
    std::FILE* file;
    bool output;
};

}  // namespace

void OpenMissingStandardStreams() {
    const Stream streams[] = {{STD_INPUT_HANDLE, stdin, false},
                              {STD_OUTPUT_HANDLE, stdout, true},
                              {STD_ERROR_HANDLE, stderr, true}};
    for (const Stream& s : streams) {
        const HANDLE current = GetStdHandle(s.handleId);
        if (current != nullptr && current != INVALID_HANDLE_VALUE &&
            GetFileType(current) != FILE_TYPE_UNKNOWN) {
            continue;
        }
        const HANDLE null =
            CreateFileW(L"NUL", s.output ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) continue;
        SetStdHandle(s.handleId, null);
        // The C library's descriptor too, so that printf does not find it missing.
        if (_fileno(s.file) < 0) {
            (void)std::freopen("NUL", s.output ? "w" : "r", s.file);
        }
    }
}

}  // namespace korvalith::tools
