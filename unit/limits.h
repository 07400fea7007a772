// The protocol layer's limits, in one place (the link's are in link/limits.h).
// The README and the man pages state them; tests/cli/limits_test.cpp holds
// the documents to these figures.
#pragma once

#include <cstddef>

namespace korvalith {

// The most a firmware file may hold. A HEX file of the whole 64 KiB memory
// takes some 180 KiB, so nothing near this is ever a firmware file: /dev/zero,
// a pipe that never ends, a disk image picked by mistake. Past it the load
// stops and fails.
inline constexpr std::size_t kMaxHexFileBytes = 16 * 1024 * 1024;

}  // namespace korvalith
