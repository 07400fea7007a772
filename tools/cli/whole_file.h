#pragma once

#include <string>

namespace korvalith::cli {

// Writes text to file beside it first and then puts it in the file's place,
// so that a failed save never leaves half a file where a good one was. An
// existing file is replaced. False with the reason in error.
bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error);

}  // namespace korvalith::cli
