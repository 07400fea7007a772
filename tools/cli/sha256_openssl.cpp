/*
 * Hashes the bytes in one call to OpenSSL's EVP interface, then spells each digest byte as two
 * lower-case hex digits, so 0x0a becomes "0a".
 */
#include <cstdio>

#include <openssl/evp.h>

#include "tools/cli/sha256.h"

namespace korvalith::cli {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char cell[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, "%02x", digest[i]);
        hex += cell;
    }
    return hex;
}

}  // namespace korvalith::cli
