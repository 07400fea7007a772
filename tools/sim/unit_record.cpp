#include "tools/sim/unit_record.h"

#include <algorithm>
#include <cstring>

namespace korvalith::sim {

UnitRecord DefaultRecord() {
    UnitRecord record{};
    record[0] = kDefaultFlags;
    std::copy(kDefaultPid.begin(), kDefaultPid.end(), record.begin() + 1);
    record[8] = 0x00;  // PID output off
    const std::size_t textLength = std::strlen(kDefaultStartUpText);
    static_assert(sizeof(kDefaultStartUpText) - 1 <= 20);
    std::copy_n(kDefaultStartUpText, textLength, record.begin() + 9);
    return record;
}

}  // namespace korvalith::sim
