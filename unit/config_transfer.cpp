#include "unit/config_transfer.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "unit/exchange.h"
#include "unit/protocol_bytes.h"

namespace korvalith {
namespace {

// Upload and restore differ only in the command byte; the unit answers both
// with CONFIG_DATA and the record.
ExchangeResult RequestRecord(Link& link, unsigned char command, unsigned char* buffer, int n) {
    Exchange exchange(link);
    exchange.Begin(command, {protocol::CONFIG_DATA});
    if (!exchange.WriteBytes({command})) return exchange.Result();
    if (!exchange.Expect(protocol::CONFIG_DATA)) return exchange.Result();
    // Every position is read, whatever arrives: a unit that stops part-way
    // leaves 0x00 in the rest, and a late byte lands at the next free place.
    // A device that went away part-way leaves no record at all: the caller's
    // buffer keeps what it held.
    std::vector<unsigned char> record(static_cast<std::size_t>(std::max(n, 0)));
    for (unsigned char& byte : record) byte = exchange.Take();
    if (!exchange.StillThere()) return exchange.Result();
    std::copy(record.begin(), record.end(), buffer);
    return exchange.Result();
}

}  // namespace

ExchangeResult UploadConfiguration(Link& link, unsigned char* buffer, int n) {
    return RequestRecord(link, protocol::CONFIG_UPLOAD, buffer, n);
}

ExchangeResult RestoreConfiguration(Link& link, unsigned char* buffer, int n) {
    return RequestRecord(link, protocol::CONFIG_RESTORE, buffer, n);
}

ExchangeResult DownloadConfiguration(Link& link, const unsigned char* buffer, int n) {
    Exchange exchange(link);
    exchange.Begin(protocol::CONFIG_DATA, {});
    if (!exchange.WriteBytes({protocol::CONFIG_DATA})) return exchange.Result();
    // The unit needs a moment after CONFIG_DATA before the record comes.
    link.Pause(std::chrono::milliseconds(3));
    exchange.WriteBlock(buffer, n);
    return exchange.Result();
}

}  // namespace korvalith
