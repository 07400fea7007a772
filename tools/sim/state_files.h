#pragma once

#include <optional>
#include <string>

#include "tools/sim/unit_record.h"

namespace korvalith::sim {

// Replaces `path` with `content` whole (tools::WriteFileWhole), so a reader
// never sees half a file; without waiting for the disk. Gives false with `error` naming the file
// and why.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error);

// The record file holds the 29 record bytes as they travel. A missing file
// gives the defaults; a file of another size is refused (nothing is
// overwritten that the user may still want).
std::optional<UnitRecord> LoadRecordFile(const std::string& path, std::string& error);
bool SaveRecordFile(const std::string& path, const UnitRecord& record, std::string& error);

}  // namespace korvalith::sim
