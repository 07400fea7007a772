// The database address check over arbitrary text, and over addresses that
// carry a password among arbitrary text. A refusal is a sentence of at most
// kMaxDatabaseReasonBytes. An address with a password is judged and worded
// exactly as the same address with another password of its length that
// differs in every character: nothing of the password reaches the words,
// whatever libpq quotes of the address it can't read.
//
// The input: a byte choosing where the password goes, a byte for its length,
// its characters (each byte mapped onto letters and digits), then the rest of
// the address as it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line/database/database_address.h"
#include "line/database/limits.h"

namespace {

using namespace korvalith::line;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Shorter passwords may be words of the refusal's own text.
constexpr std::size_t kDistinctPassword = 16;

std::string WithPassword(unsigned form, const std::string& password, const std::string& rest) {
    switch (form) {
    case 0:
        return "postgresql://station:" + password + "@" + rest;
    case 1:
        return "postgres://" + rest + "?password=" + password;
    case 2:
        return "password=" + password + " " + rest;
    case 3:
        return rest + " password='" + password + "'";
    default:
        return "sslpassword=" + password + " " + rest;
    }
}

void CheckRefusal(bool taken, const std::string& address, const std::string& why) {
    if (taken) {
        FUZZ_CHECK(why.empty());
        FUZZ_CHECK(!address.empty() && address.size() <= kMaxDatabaseAddressBytes);
        FUZZ_CHECK(address.find('\0') == std::string::npos);
    } else {
        FUZZ_CHECK(!why.empty() && why.size() <= kMaxDatabaseReasonBytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    std::string why;
    CheckRefusal(CheckDatabaseAddress(raw, why), raw, why);
    if (size < 3) return 0;

    const unsigned form = data[0] % 5;
    const std::size_t length = std::min<std::size_t>(1 + data[1] % 32, size - 2);
    std::string password;
    std::string other;
    for (std::size_t i = 0; i < length; ++i) {
        password += kAlphabet[data[2 + i] % kAlphabet.size()];
        other += kAlphabet[(data[2 + i] + 1u) % kAlphabet.size()];
    }
    const std::string rest = raw.substr(2 + length);
    const std::string address = WithPassword(form, password, rest);
    const std::string otherAddress = WithPassword(form, other, rest);
    std::string whyPassword;
    std::string whyOther;
    const bool taken = CheckDatabaseAddress(address, whyPassword);
    const bool otherTaken = CheckDatabaseAddress(otherAddress, whyOther);
    CheckRefusal(taken, address, whyPassword);
    FUZZ_CHECK(taken == otherTaken);
    FUZZ_CHECK(whyPassword == whyOther);
    if (!taken && password.size() >= kDistinctPassword)
        FUZZ_CHECK(whyPassword.find(password) == std::string::npos);
    return 0;
}
