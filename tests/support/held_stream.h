#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>

namespace korvalith::test {

// A stream buffer that takes nothing until it is let go, as a terminal held
// with Ctrl-S or a pipe whose reader stopped reading: a write waits in it.
class HeldStream final : public std::streambuf {
public:
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // True once a write waits on the stream (within 10 s).
    bool AwaitWriter() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_; });
    }
    // What was written once it was let go.
    std::string Taken() {
        std::lock_guard lock(mutex_);
        return taken_;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        taken_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool waiting_ = false;
    std::string taken_;
};

}  // namespace korvalith::test
