#pragma once

#include <string>
#include <vector>

#include "unit/programming.h"

namespace korvalith {

// The status log's lines for a finished download, in order: the reply that
// ended it, or what the boot loader said to JUMP. None for an end the log
// does not name (a failed write, a packet whose ACK alone was wrong, a
// closing command whose STX never came).
std::vector<std::string> DownloadLines(const DownloadResult& result);

}  // namespace korvalith
