// OpenSSL's random bytes for an attempt's id.
#include <climits>

#include <openssl/rand.h>

#include "line/record/attempt_id.h"

namespace korvalith::line {

bool RandomBytes(std::uint8_t* bytes, std::size_t count) {
    return count <= INT_MAX && RAND_bytes(bytes, static_cast<int>(count)) == 1;
}

}  // namespace korvalith::line
