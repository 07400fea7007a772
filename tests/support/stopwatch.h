#pragma once

#include <chrono>

namespace korvalith::test {

// How long a call took, in whole milliseconds.
template <typename F>
long long MillisecondsOf(F&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace korvalith::test
