#pragma once

#include <string>

#include "config/config_record.h"
#include "link/link.h"
#include "unit/exchange_result.h"

namespace korvalith::cli {

// An upload or restore whose answer is CONFIG_DATA and all 29 bytes; `problem`
// says why not when the exchange itself went well but the record stopped
// short (a unit that stops part-way leaves 0x00 in the rest of the buffer,
// which must not pass for its settings).
struct RecordTransfer {
    ExchangeResult exchange;
    std::string problem;

    bool Ok() const { return exchange.Ok() && problem.empty(); }
};

using RecordRequest = ExchangeResult (*)(Link&, unsigned char*, int);

RecordTransfer RequestWholeRecord(Link& link, RecordRequest request, ConfigRecord& record);

// Downloads the record and reads it back: the unit confirms nothing, so the
// read-back is the only proof that it took it. `problem` names the first
// byte that reads back different.
RecordTransfer DownloadAndReadBack(Link& link, const ConfigRecord& record);

}  // namespace korvalith::cli
