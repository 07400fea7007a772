// LoadHexStream over arbitrary bytes: any lengths, characters and line ends.
// The image must never grow past its table, and whatever was stored must be
// what a second load of the same bytes stores.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "unit/hex_loader.h"

namespace {

int LoadFromMemory(const std::uint8_t* data, std::size_t size, korvalith::FirmwareImage& image) {
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!stream) std::abort();
    const int result = korvalith::LoadHexStream(stream, image);
    std::fclose(stream);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer; the tests load empty files
    auto first = std::make_unique<korvalith::FirmwareImage>();
    auto second = std::make_unique<korvalith::FirmwareImage>();
    const int a = LoadFromMemory(data, size, *first);
    const int b = LoadFromMemory(data, size, *second);
    if (a != 0 && a != 1) std::abort();
    if (a != b) std::abort();
    if (first->wordCount > korvalith::kImageCapacity) std::abort();
    if (first->wordCount != second->wordCount) std::abort();
    if (std::memcmp(first->words.data(), second->words.data(),
                    first->wordCount * sizeof(korvalith::ImageWord)) != 0)
        std::abort();
    return 0;
}
