#pragma once

// A check the command-line tests share: after a flash, the memory the virtual
// unit wrote (korvalith-sim --memory-out) holds exactly the file's words and
// start-address bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "unit/hex_loader.h"

namespace korvalith::test {

// Address -> the word's two bytes, whatever order the words came in.
inline std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> WordsOf(
    const FirmwareImage& image) {
    std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> words;
    for (std::size_t i = 0; i < image.wordCount; ++i) {
        words[image.words[i].address] = {image.words[i].byte0, image.words[i].byte1};
    }
    return words;
}

inline void ExpectMemoryHolds(const std::string& firmware, const std::string& memory) {
    auto sent = std::make_unique<FirmwareImage>();
    auto written = std::make_unique<FirmwareImage>();
    ASSERT_EQ(LoadHexFile(firmware.c_str(), *sent), 1);
    ASSERT_EQ(LoadHexFile(memory.c_str(), *written), 1) << "no memory written";
    EXPECT_EQ(WordsOf(*written), WordsOf(*sent));
    EXPECT_EQ(written->startAddressByte0, sent->startAddressByte0);
    EXPECT_EQ(written->startAddressByte2, sent->startAddressByte2);
}

}  // namespace korvalith::test
