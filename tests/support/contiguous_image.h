#pragma once

#include <cstdint>
#include <memory>

#include "unit/firmware_image.h"

namespace korvalith::test {

// `packets` full packets of 32 bytes from 0x0800, each word's bytes told
// apart, the start address at 0x0800.
inline std::unique_ptr<FirmwareImage> ContiguousImage(int packets) {
    auto image = std::make_unique<FirmwareImage>();
    for (int i = 0; i < packets * 16; ++i)
        image->words[image->wordCount++] = {static_cast<std::uint16_t>(0x0800 + 2 * i),
                                            static_cast<std::uint8_t>(i),
                                            static_cast<std::uint8_t>(~i)};
    image->startAddressByte2 = 0x08;
    return image;
}

}  // namespace korvalith::test
