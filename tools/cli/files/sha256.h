#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace korvalith::cli {

// SHA-256 over bytes that come in pieces (a file as it is read).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* bytes, std::size_t count);
    // 64 lower-case hex digits; once, after the last Add.
    std::string Hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace korvalith::cli
