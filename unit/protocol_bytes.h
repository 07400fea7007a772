#pragma once

// Every byte of the unit protocol, shared by the PC's side and the virtual unit.
// Boot loader commands and replies begin with STX; DISCONNECT and the
// configuration commands travel without it.
namespace korvalith::protocol {

inline constexpr unsigned char STX = 0x02;
inline constexpr unsigned char ACK = 0x06;
inline constexpr unsigned char NAK = 0x15;

inline constexpr unsigned char CONNECT = 0xEA;        // PC, after STX
inline constexpr unsigned char CONNECT_REPLY = 0xEB;  // unit, after STX; four version bytes follow
inline constexpr unsigned char DISCONNECT = 0xEC;     // PC, alone; no reply

inline constexpr unsigned char CONFIG_UPLOAD = 0xD0;   // PC: send me the record
inline constexpr unsigned char CONFIG_DATA = 0xD1;     // both: a record follows
inline constexpr unsigned char CONFIG_RESTORE = 0xD2;  // PC: restore defaults and send them

inline constexpr unsigned char PROGRAM_WRITE = 0xE3;    // PC, after STX: address, n, checksum, data
inline constexpr unsigned char SET_APP_VALID = 0xE4;    // PC, after STX: two start-address bytes
inline constexpr unsigned char PMEM_DATA_ERASE = 0xE5;  // PC, after STX
inline constexpr unsigned char JUMP = 0xE7;             // PC, after STX

// The name of each byte above as the failure texts, the virtual unit's log and
// the tests give it: the one place a protocol byte is named.
struct ProtocolByte {
    unsigned char byte;
    const char* name;
};
inline constexpr ProtocolByte kProtocolBytes[] = {
    {STX, "STX"},
    {ACK, "ACK"},
    {NAK, "NAK"},
    {CONNECT, "CONNECT"},
    {CONNECT_REPLY, "CONNECT_REPLY"},
    {DISCONNECT, "DISCONNECT"},
    {CONFIG_UPLOAD, "CONFIG_UPLOAD"},
    {CONFIG_DATA, "CONFIG_DATA"},
    {CONFIG_RESTORE, "CONFIG_RESTORE"},
    {PROGRAM_WRITE, "PROGRAM_WRITE"},
    {SET_APP_VALID, "SET_APP_VALID"},
    {PMEM_DATA_ERASE, "PMEM_DATA_ERASE"},
    {JUMP, "JUMP"},
};

// The byte's name; nullptr for a byte the protocol does not name.
constexpr const char* NameOf(unsigned char byte) {
    for (const ProtocolByte& named : kProtocolBytes) {
        if (named.byte == byte) return named.name;
    }
    return nullptr;
}

inline constexpr int kVersionByteCount = 4;
inline constexpr int kPacketHeaderSize = 6;  // STX, PROGRAM_WRITE, address high, low, n, checksum
inline constexpr int kPacketMaxData = 32;
inline constexpr int kPacketBoundary = 0x40;  // no packet runs across a multiple of 64

}  // namespace korvalith::protocol
