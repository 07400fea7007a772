// The sample firmware in samples/: what its generator makes, and what the
// PC's loader reads from it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "tests/support/hex_text.h"
#include "unit/hex_loader.h"

namespace korvalith::simtest {
namespace {

TEST(SampleFirmware, IsWhatItsGeneratorMakes) {
    char path[] = "/tmp/korvalith-sample-XXXXXX";
    // mkstemp creates the file and writes the chosen name into path. Only the name is needed, so
    // the descriptor is closed before the generator gets the path and opens the file itself.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command = std::string(KORVALITH_SAMPLE_GENERATOR) + " " + path;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string generated = ReadWholeFile(path);
    unlink(path);
    EXPECT_EQ(generated, ReadWholeFile(KORVALITH_SAMPLE_HEX))
        << "samples/korvalith-demo.hex differs from its generator's output";
}

TEST(SampleFirmware, LoadsWholeIntoThePcsImage) {
    std::string error;
    const auto content = ReadHexStrictly(ReadWholeFile(KORVALITH_SAMPLE_HEX), error);
    ASSERT_TRUE(content) << error;

    auto image = std::make_unique<FirmwareImage>();
    ASSERT_EQ(LoadHexFile(KORVALITH_SAMPLE_HEX, *image), 1);
    EXPECT_EQ(image->wordCount, 1560u);
    // A word holds two bytes, so 1560 words stand for 3120 bytes. A byte dropped by the loader
    // would break this equality.
    EXPECT_EQ(image->wordCount * 2, content->bytes.size())
        << "every byte of the file is in the image";
    for (std::uint32_t i = 0; i < image->wordCount; ++i) {
        const ImageWord& word = image->words[i];
        // A word's address counts bytes: byte0 belongs at the address and byte1 one above it. at()
        // throws for an address the file does not hold, so a misplaced word fails here.
        ASSERT_EQ(content->bytes.at(word.address), word.byte0) << "word " << i;
        ASSERT_EQ(content->bytes.at(word.address + 1u), word.byte1) << "word " << i;
    }
    // Start linear address 0x00000800.
    EXPECT_EQ(image->startAddressByte0, 0x00);
    EXPECT_EQ(image->startAddressByte2, 0x08);
}

}  // namespace
}  // namespace korvalith::simtest
