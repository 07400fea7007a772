#pragma once

// The link's calls in the shape the port tests check them in: a byte that did
// not come reads as 0x00, the others give 1 (or a count) for success and 0 for
// failure.

#include "link/link.h"

namespace korvalith::test {

inline unsigned char ReadByte(Link& link) {
    unsigned char byte = 0;
    (void)link.ReadByte(byte);
    return byte;
}
inline int ReadBlock(Link& link, unsigned char* buffer, int n) {
    return link.ReadBlock(buffer, n).count;
}
// Only the low 8 bits of `value` go out.
inline int WriteByte(Link& link, int value) {
    return link.WriteByte(static_cast<unsigned char>(value & 0xFF)).Done() ? 1 : 0;
}
inline int WriteBlock(Link& link, const unsigned char* buffer, int n) {
    return link.WriteBlock(buffer, n).Done() ? 1 : 0;
}
inline int SetupPortBuffers(Link& link) { return link.SetupPortBuffers() ? 1 : 0; }

}  // namespace korvalith::test
