#include "unit/exchange.h"

namespace korvalith {

void Exchange::Begin(unsigned char command, std::initializer_list<unsigned char> expected) {
    Begin(command, expected, 0, 0);
}

void Exchange::Begin(unsigned char command, std::initializer_list<unsigned char> expected,
                     int packet, std::uint16_t address) {
    result_.command = command;
    result_.packet = packet;
    result_.address = address;
    result_.expected.assign(expected.begin(), expected.end());
    result_.answer.clear();
}

bool Exchange::Failed(ExchangeStop stop, IoOutcome io) {
    result_.stop = stop;
    result_.io = io;
    return false;
}

bool Exchange::WriteBytes(std::initializer_list<unsigned char> bytes) {
    for (unsigned char byte : bytes) {
        const IoResult done = link_.WriteByte(byte);
        if (!done.Done()) return Failed(ExchangeStop::kWriteFailed, done.outcome);
    }
    return true;
}

bool Exchange::WriteBlock(const unsigned char* bytes, int n) {
    const IoResult done = link_.WriteBlock(bytes, n);
    if (!done.Done()) return Failed(ExchangeStop::kWriteFailed, done.outcome);
    return true;
}

bool Exchange::Expect(unsigned char expected) {
    unsigned char byte = 0;
    const IoResult got = link_.ReadByte(byte);
    if (got.count == 0) return Failed(ExchangeStop::kNoAnswer, got.outcome);
    result_.answer.push_back(byte);
    if (byte != expected) return Failed(ExchangeStop::kWrongAnswer, IoOutcome::kDone);
    return true;
}

unsigned char Exchange::Take() {
    unsigned char byte = 0;
    if (link_.ReadByte(byte).count == 1) result_.answer.push_back(byte);
    return byte;
}

bool Exchange::StillThere() {
    if (link_.Lost()) return Failed(ExchangeStop::kNoAnswer, IoOutcome::kLost);
    return true;
}

}  // namespace korvalith
