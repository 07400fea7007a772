#include "unit/config_transfer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "link/serial_link.h"
#include "unit/protocol_bytes.h"

namespace korvalith {
namespace {

// Upload and restore differ only in the command byte; the unit answers both
// with CONFIG_DATA and the record.
int RequestRecord(unsigned char command, unsigned char* buffer, int n) {
    if (!WriteByte(command)) return 0;
    if (ReadByte() != protocol::CONFIG_DATA) return 0;
    // Every position is read, whatever arrives: a unit that stops part-way
    // leaves 0x00 in the rest, and a late byte lands at the next free place.
    // A device that went away part-way leaves no record at all: the caller's
    // buffer keeps what it held.
    std::vector<unsigned char> record(static_cast<std::size_t>(std::max(n, 0)));
    for (unsigned char& byte : record) byte = ReadByte();
    if (PortLost()) return 0;
    std::copy(record.begin(), record.end(), buffer);
    return n;
}

}  // namespace

int UploadConfiguration(unsigned char* buffer, int n) {
    return RequestRecord(protocol::CONFIG_UPLOAD, buffer, n);
}

int RestoreConfiguration(unsigned char* buffer, int n) {
    return RequestRecord(protocol::CONFIG_RESTORE, buffer, n);
}

int DownloadConfiguration(const unsigned char* buffer, int n) {
    if (!WriteByte(protocol::CONFIG_DATA)) return 0;
    // The unit needs a moment after CONFIG_DATA before the record comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (!WriteBlock(buffer, n)) return 0;
    return 1;
}

}  // namespace korvalith
