#pragma once

#include <optional>
#include <string>

#include "tools/sim/program_memory.h"

namespace korvalith::sim {

// The written bytes of program memory as Intel HEX text: each run of written
// bytes as data records of up to 16 bytes from the run's start, then, when
// there is one, the start address as a start linear address record (its data
// bytes 0 and 2 carry the two bytes; 1 and 3 are 0x00), then the end-of-file
// record. Addresses stay below 64 KiB, so no extended address record is needed.
std::string FormatIntelHex(const ProgramMemory& memory, const std::optional<StartAddress>& start);

}  // namespace korvalith::sim
