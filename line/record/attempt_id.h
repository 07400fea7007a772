#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalith::line {

// An attempt's identity on the whole line: a random UUID (version 4) in its
// canonical lowercase text, "0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d". Empty
// when the system gave no random bytes (which no record is written without).
std::string NewAttemptId();

// The UUID of `version` that 16 bytes make: the version and the RFC 4122
// variant bits set, the rest kept.
std::string UuidText(std::array<std::uint8_t, 16> bytes, unsigned version);

// The UUID of version 4 that 16 random bytes make.
inline std::string UuidV4Text(const std::array<std::uint8_t, 16>& bytes) {
    return UuidText(bytes, 4);
}

// Eight, four, four, four and twelve lowercase hex digits, hyphens between.
bool IsCanonicalUuid(std::string_view text);

// The system's random bytes (OpenSSL's RAND_bytes, Windows' BCryptGenRandom);
// false when it has none to give.
bool RandomBytes(std::uint8_t* bytes, std::size_t count);

}  // namespace korvalith::line
