#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace korvalith::simtest {

// An Intel HEX text read strictly, as a check on whoever wrote it: every
// record must be well formed and carry a right checksum.
struct HexContent {
    std::map<std::uint32_t, std::uint8_t> bytes;         // address -> data byte
    std::optional<std::uint8_t> startByte0, startByte2;  // from a type 03/05 record
    int dataRecords = 0;
    bool endRecord = false;
};

// Gives nothing, with `error` naming the line, on any fault.
std::optional<HexContent> ReadHexStrictly(const std::string& text, std::string& error);
std::string ReadWholeFile(const std::string& path);

}  // namespace korvalith::simtest
