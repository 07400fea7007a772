#include <cstdio>
#include <stdexcept>

// bcrypt.h needs the types windows.h defines first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "tools/cli/sha256.h"

namespace korvalith::cli {

// Windows' own SHA-256 (bcrypt.dll), so that the program needs no library
// Windows does not ship.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[32] = {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0;
    done = done && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    done = done && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                  static_cast<ULONG>(bytes.size()), 0) >= 0;
    done = done && BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done) throw std::runtime_error("SHA-256 is not available");
    std::string hex;
    char cell[3];
    for (unsigned char byte : digest) {
        std::snprintf(cell, sizeof cell, "%02x", byte);
        hex += cell;
    }
    return hex;
}

}  // namespace korvalith::cli
