#pragma once

#include <initializer_list>

#include "link/link.h"
#include "unit/exchange_result.h"

namespace korvalith {

// The protocol operations' way of talking through a link: each command is
// begun with what it awaits, and every failed write or reply byte ends up in
// the operation's ExchangeResult.
class Exchange {
public:
    explicit Exchange(Link& link) : link_(link) {}

    // A new command: forgets the answer to the one before.
    void Begin(unsigned char command, std::initializer_list<unsigned char> expected);
    void Begin(unsigned char command, std::initializer_list<unsigned char> expected, int packet,
               std::uint16_t address);

    // Each is one write of its own; false once one failed.
    bool WriteBytes(std::initializer_list<unsigned char> bytes);
    bool WriteBlock(const unsigned char* bytes, int n);

    // Reads one byte, which must be `expected`.
    bool Expect(unsigned char expected);
    // Reads one byte whatever it is; one that does not come reads as 0x00.
    unsigned char Take();

    // Ends the operation as failed when the device went away since it began.
    bool StillThere();

    ExchangeResult& Result() { return result_; }

private:
    bool Failed(ExchangeStop stop, IoOutcome io);

    Link& link_;
    ExchangeResult result_;
};

}  // namespace korvalith
