#include "link/net/open_network_device.h"

#include "link/limits.h"
#include "link/net/net_address.h"
#include "link/net/network_kinds.h"
#include "link/net/tcp_stream.h"

namespace korvalith::net {
namespace {

OpenFailure KindOf(ConnectFailure failure) {
    switch (failure) {
    case ConnectFailure::kNameNotFound:
        return OpenFailure::kNameNotFound;
    case ConnectFailure::kRefused:
        return OpenFailure::kRefused;
    case ConnectFailure::kNoRoute:
        return OpenFailure::kNoRoute;
    case ConnectFailure::kTimedOut:
        return OpenFailure::kTimedOut;
    case ConnectFailure::kNone:
    case ConnectFailure::kStopped:
    case ConnectFailure::kOther:
        break;
    }
    return OpenFailure::kOther;
}

}  // namespace

std::unique_ptr<PortDevice> OpenNetworkDevice(const std::string& name, OpenError& error,
                                              std::shared_ptr<const StopFlag> stop) {
    std::string why;
    const auto address = ParseNetAddress(name, why);
    if (!address) {
        error = {OpenFailure::kNoSuchDevice, 0, why};
        return nullptr;
    }
    ConnectError failure;
    auto stream = TcpStream::Connect(address->host, address->port, kNetworkConnectTimeout,
                                     std::move(stop), failure);
    if (!stream) {
        error = {KindOf(failure.kind), failure.systemCode, failure.detail};
        return nullptr;
    }
    return address->kind->open(std::move(stream), error);
}

}  // namespace korvalith::net
