#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "unit/firmware_image.h"
#include "unit/line_time.h"

namespace korvalith::cli {

// Words at consecutive addresses, in file order: byte addresses first..last.
struct AddressRun {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t words = 0;
};

// What a download of the image puts on the line.
struct HexSummary {
    std::uint32_t words = 0;
    std::vector<AddressRun> runs;
    std::uint32_t packets = 0;
    std::uint8_t startAddressByte0 = 0;
    std::uint8_t startAddressByte2 = 0;
    // Packets and their STX ACK answers, then SET_APP_VALID, PMEM_DATA_ERASE
    // and JUMP with theirs.
    std::uint64_t lineBytes = 0;
    double lineSeconds = 0;  // at 19200 baud, 10 bits a byte, one exchange at a time
};

HexSummary SummarizeImage(const FirmwareImage& image);

void PrintHexSummary(const HexSummary& summary, const std::string& file, std::ostream& out);
nlohmann::ordered_json HexSummaryJson(const HexSummary& summary, const std::string& file);

}  // namespace korvalith::cli
