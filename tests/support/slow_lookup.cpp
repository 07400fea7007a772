#include "tests/support/slow_lookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <netdb.h>

namespace {

struct SlowResolver {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
};
SlowResolver slow;

bool IsSlow(const char* node) {
    const std::size_t length = node ? std::strlen(node) : 0;
    return length >= 5 && std::strcmp(node + length - 5, ".slow") == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (IsSlow(node)) {
        std::unique_lock<std::mutex> lock(slow.mutex);
        ++slow.running;
        slow.changed.notify_all();
        slow.changed.wait_for(lock, std::chrono::seconds(20), [] { return slow.released; });
        --slow.running;
        slow.changed.notify_all();
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace korvalith::test {

void AwaitSlowLookup() {
    std::unique_lock<std::mutex> lock(slow.mutex);
    slow.changed.wait_for(lock, std::chrono::seconds(20), [] { return slow.running > 0; });
}

void HoldSlowLookups() {
    const std::lock_guard<std::mutex> lock(slow.mutex);
    slow.released = false;
}

void ReleaseSlowLookups() {
    std::unique_lock<std::mutex> lock(slow.mutex);
    slow.released = true;
    slow.changed.notify_all();
    slow.changed.wait_for(lock, std::chrono::seconds(5), [] { return slow.running == 0; });
}

}  // namespace korvalith::test
