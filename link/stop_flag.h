#pragma once

#include <atomic>

namespace korvalith {

// A stop for one handle: a link and whatever waits on its behalf (a connect,
// a name lookup, a network read). Whoever owns the handle asks for the stop,
// from any thread or from a signal handler; every wait that reads it ends
// within kStopCheck. A flag may follow another one (a program's stop for all
// its links): it counts as asked for once either is. The one it follows must
// outlive it.
class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // Safe in a signal handler.
    void Request() noexcept { requested_.store(true); }
    // Lets waits run their time again; the flag followed is not touched.
    void Clear() noexcept { requested_.store(false); }
    bool Requested() const noexcept {
        if (requested_.load()) return true;
        const StopFlag* followed = followed_.load();
        return followed != nullptr && followed->Requested();
    }

    // From now on a stop of `other` is a stop of this one too; nullptr ends that.
    void Follow(const StopFlag* other) noexcept { followed_.store(other); }

private:
    std::atomic<bool> requested_{false};
    std::atomic<const StopFlag*> followed_{nullptr};
    static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");
    static_assert(std::atomic<const StopFlag*>::is_always_lock_free, "read in a signal handler");
};

}  // namespace korvalith
