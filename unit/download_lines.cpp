#include "unit/download_lines.h"

#include "unit/protocol_bytes.h"

namespace korvalith {

std::vector<std::string> DownloadLines(const DownloadResult& result) {
    using namespace protocol;
    const unsigned char command = result.exchange.command;
    // After a packet only a missing STX is worth a line; after SET_APP_VALID
    // and PMEM_DATA_ERASE only a wrong second byte is.
    if (command == PROGRAM_WRITE && result.ackFault == AckFault::kNoStx)
        return {"No ACK response after PROGRAM_WRITE"};
    if (command == SET_APP_VALID && result.ackFault == AckFault::kNoAck)
        return {"No ACK response after SET_APP_VALID"};
    if (command == PMEM_DATA_ERASE && result.ackFault == AckFault::kNoAck)
        return {"No ACK response after PMEM_DATA_ERASE"};
    switch (result.jump) {
    case JumpAnswer::kNotReached:
        return {};
    case JumpAnswer::kAck:
        return {"Jumping to Main Application"};
    case JumpAnswer::kNak:
        return {"Main Application not valid"};
    case JumpAnswer::kNothing:
    case JumpAnswer::kOther:
        return {"Invalid response after JUMP command"};
    }
    return {};
}

}  // namespace korvalith
