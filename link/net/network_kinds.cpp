#include "link/net/network_kinds.h"

#include "link/limits.h"
#include "link/net/raw_tcp_device.h"
#include "link/net/rfc2217_device.h"

namespace korvalith::net {
namespace {

std::unique_ptr<PortDevice> OpenRawTcp(std::unique_ptr<NetStream> stream, OpenError& error) {
    error = {};
    return RawTcpDevice::Open(std::move(stream));
}

std::unique_ptr<PortDevice> OpenRfc2217(std::unique_ptr<NetStream> stream, OpenError& error) {
    return Rfc2217Device::Open(std::move(stream), kRfc2217SetUpTimeout, error);
}

constexpr NetworkKind kKinds[] = {
    {"tcp://", "the line's bytes as they are", OpenRawTcp},
    {"rfc2217://", "telnet with the com port option", OpenRfc2217},
};

}  // namespace

std::span<const NetworkKind> NetworkKinds() { return kKinds; }

const NetworkKind* NetworkKindOf(std::string_view name) {
    for (const NetworkKind& kind : kKinds) {
        if (name.starts_with(kind.scheme)) return &kind;
    }
    return nullptr;
}

std::string NetworkAddressForms(std::string_view separator) {
    std::string forms;
    for (const NetworkKind& kind : kKinds) {
        if (!forms.empty()) forms += separator;
        forms += std::string(kind.scheme) + "HOST:PORT";
    }
    return forms;
}

std::string NetworkKindsHelp(std::string_view separator) {
    std::string help;
    for (const NetworkKind& kind : kKinds) {
        if (!help.empty()) help += separator;
        help += std::string(kind.scheme) + "HOST:PORT for " + std::string(kind.carries);
    }
    return help;
}

}  // namespace korvalith::net
