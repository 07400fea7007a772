// Windows' own random bytes (bcrypt) for an attempt's id.
// bcrypt.h needs the types windows.h defines first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "line/record/attempt_id.h"

namespace korvalith::line {

bool RandomBytes(std::uint8_t* bytes, std::size_t count) {
    // An NTSTATUS below zero is an error.
    return count <= 0xFFFFFFFFu && BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace korvalith::line
