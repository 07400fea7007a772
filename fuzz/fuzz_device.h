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

    int Read(unsigned char* buffer, int n) override {
        int got = 0;
        while (got < n && at_ < size_) buffer[got++] = data_[at_++];
        return got;
    }
    int Write(const unsigned char*, int n) override {
        written_ += static_cast<std::size_t>(n);
        return 1;
    }
    int SetupBuffers() override { return 1; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t written_ = 0;
};

}  // namespace korvalith::fuzz
