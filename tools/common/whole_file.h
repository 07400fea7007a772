#pragma once

#include <string>

namespace korvalith::tools {

// A file replaced whole: the text goes to a temporary file beside it, created
// exclusively under a name nobody can guess, synced, renamed over the file,
// and the folder is synced, so that a crash or a power cut leaves the old file
// or the new one, never a part of either. The new file keeps the permissions
// of the one it replaces (a new one gets the usual ones). A symbolic link is
// written through: the file it leads to is replaced and the link stays.
// Anything that is not a regular file (a folder, a device, a pipe) is never
// replaced, nor is a file its owner made read-only.

// Whether the file could be replaced now, without writing it: the checks
// above and a folder that takes a new file. False with the reason.
bool CheckReplaceable(const std::string& file, std::string& error);

// How long a replacement must last. Readers never see a part of the file
// either way; kThroughPowerCut also waits for the disk, which under heavy
// writing by others can take seconds.
enum class Lasting { kThroughPowerCut, kForReaders };

// Replaces the file (or makes it) with the text. False with the reason; the
// file is then as it was, unless the reason says otherwise.
bool WriteFileWhole(const std::string& file, const std::string& text, std::string& error,
                    Lasting lasting = Lasting::kThroughPowerCut);

}  // namespace korvalith::tools
