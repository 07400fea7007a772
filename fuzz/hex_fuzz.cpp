// LoadHexStream over arbitrary bytes: any lengths, characters and line ends.
// The image must never grow past its table, whatever was stored must be what
// a second load of the same bytes stores, and an observer must see every byte
// once, in order, with the same load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "unit/hex_loader.h"

namespace {

int LoadFromMemory(const std::uint8_t* data, std::size_t size, korvalith::FirmwareImage& image,
                   std::string* seen = nullptr) {
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!stream) std::abort();
    korvalith::HexDiagnostics diagnostics;
    const int result = seen ? korvalith::LoadHexStream(stream, image, diagnostics,
                                                       [seen](const char* bytes, std::size_t n) {
                                                           seen->append(bytes, n);
                                                       })
                            : korvalith::LoadHexStream(stream, image, diagnostics);
    std::fclose(stream);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer; the tests load empty files
    auto first = std::make_unique<korvalith::FirmwareImage>();
    auto second = std::make_unique<korvalith::FirmwareImage>();
    const int a = LoadFromMemory(data, size, *first);
    std::string seen;
    const int b = LoadFromMemory(data, size, *second, &seen);
    if (seen != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    if (a != 0 && a != 1) std::abort();
    if (a != b) std::abort();
    if (first->wordCount > korvalith::kImageCapacity) std::abort();
    if (first->wordCount != second->wordCount) std::abort();
    if (std::memcmp(first->words.data(), second->words.data(),
                    first->wordCount * sizeof(korvalith::ImageWord)) != 0)
        std::abort();
    return 0;
}
