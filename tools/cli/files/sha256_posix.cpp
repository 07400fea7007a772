// SHA-256 on OpenSSL's EVP interface: the digest of a file as it is read.
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>

#include "tools/cli/files/sha256.h"

namespace korvalith::cli {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::Add(const char* bytes, std::size_t count) {
    EVP_DigestUpdate(state_->context, bytes, count);
}

std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    std::string hex;
    char cell[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(cell, sizeof cell, "%02x", digest[i]);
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
