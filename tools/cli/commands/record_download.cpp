#include "tools/cli/commands/record_download.h"

#include "tools/cli/output/text_encoding.h"
#include "unit/config_transfer.h"

namespace korvalith::cli {

RecordTransfer RequestWholeRecord(Link& link, RecordRequest request, ConfigRecord& record) {
    RecordTransfer transfer{request(link, record.data(), kRecordSize), ""};
    if (!transfer.exchange.Ok()) return transfer;
    const std::size_t received = transfer.exchange.answer.size();
    if (received < 1 + static_cast<std::size_t>(kRecordSize)) {
        transfer.problem = "the record stopped after " + std::to_string(received - 1) + " of " +
                           std::to_string(kRecordSize) + " bytes";
    }
    return transfer;
}

RecordTransfer DownloadAndReadBack(Link& link, const ConfigRecord& record) {
    RecordTransfer transfer{DownloadConfiguration(link, record.data(), kRecordSize), ""};
    if (!transfer.exchange.Ok()) return transfer;
    ConfigRecord readBack{};
    transfer = RequestWholeRecord(link, UploadConfiguration, readBack);
    if (!transfer.Ok()) return transfer;
    for (int i = 0; i < kRecordSize; ++i) {
        if (readBack[i] != record[i]) {
            transfer.problem = "the unit kept a different record: byte " + std::to_string(i) +
                               " reads back as " + HexBytes(&readBack[i], 1) + ", sent " +
                               HexBytes(&record[i], 1);
            break;
        }
    }
    return transfer;
}

}  // namespace korvalith::cli
