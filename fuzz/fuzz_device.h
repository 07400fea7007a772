#pragma once

#include <cstddef>
#include <cstdint>

#include "link/port_device.h"

namespace korvalith::fuzz {

// A unit that answers with whatever bytes the fuzzer gives, one read at a
// time, and then falls silent: a read past the end is a time-out that costs
// nothing. Writes always succeed and are only counted.
class FuzzDevice final : public PortDevice {
public:
    FuzzDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    IoResult Read(unsigned char* buffer, int n) override {
        int got = 0;
        while (got < n && at_ < size_) buffer[got++] = data_[at_++];
        return {got > 0 ? IoOutcome::kDone : IoOutcome::kTimedOut, got};
    }
    IoResult Write(const unsigned char*, int n) override {
        written_ += static_cast<std::size_t>(n);
        return {IoOutcome::kDone, n};
    }
    // Its bytes come as they are read: none is waiting to be dropped.
    void DiscardInput() override {}
    bool SetupBuffers() override { return true; }
    void Pause(std::chrono::microseconds) override {}

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t written_ = 0;
};

}  // namespace korvalith::fuzz
