// SHA-256 on Windows' own bcrypt: the digest of a file as it is read.
#include <cstdio>
#include <stdexcept>

// bcrypt.h needs the types windows.h defines first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "tools/cli/files/sha256.h"

namespace korvalith::cli {

// Windows' own SHA-256 (bcrypt.dll), so that the program needs no library
// Windows does not ship.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const bool ready =
        BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
        BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) >= 0;
    if (!ready) throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::Add(const char* bytes, std::size_t count) {
    // One call takes at most 4 GiB.
    while (count > 0) {
        const ULONG piece = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
        BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)), piece, 0);
        bytes += piece;
        count -= piece;
    }
}

std::string Sha256::Hex() {
    unsigned char digest[32] = {};
    if (BCryptFinishHash(state_->hash, digest, sizeof digest, 0) < 0) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::string hex;
    char cell[3];
    for (unsigned char byte : digest) {
        std::snprintf(cell, sizeof cell, "%02x", byte);
        hex += cell;
    }
    return hex;
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.Hex();
}

}  // namespace korvalith::cli
