#pragma once

#include <string>

namespace korvalith::cli {

// "-" where a FILE is named stands for stdin (a file read) or stdout (one
// written).
inline bool IsStandardStream(const std::string& file) { return file == "-"; }

// The name an error line gives the file.
inline std::string FileSubject(const std::string& file, bool written = false) {
    if (!IsStandardStream(file)) return file;
    return written ? "stdout" : "stdin";
}

}  // namespace korvalith::cli
