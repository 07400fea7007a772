#include "link/net/net_address.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "link/net/network_kinds.h"

namespace korvalith::net {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ValidPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

}  // namespace

bool IsNetworkDeviceName(const std::string& name) { return NetworkKindOf(name) != nullptr; }

std::string NetworkNameRefusal(const std::string& name) {
    if (IsNetworkDeviceName(name)) {
        std::string why;
        return ParseNetAddress(name, why) ? "" : why;
    }
    if (name.find("://") != std::string::npos) {
        return "not a network address this tool opens (" + NetworkAddressForms(", ") + ")";
    }
    return "";
}

std::optional<NetAddress> ParseNetAddress(const std::string& name, std::string& why) {
    NetAddress address;
    address.kind = NetworkKindOf(name);
    if (!address.kind) {
        why = "not a network address (" + NetworkAddressForms(" or ") + ")";
        return std::nullopt;
    }
    const std::string rest = name.substr(address.kind->scheme.size());

    std::string::size_type portColon;
    if (StartsWith(rest, "[")) {
        const auto close = rest.find(']');
        if (close == std::string::npos || close == 1) {
            why = "an IPv6 host goes in brackets: [::1]:PORT";
            return std::nullopt;
        }
        address.host = rest.substr(1, close - 1);
        portColon = close + 1;
        if (portColon >= rest.size() || rest[portColon] != ':') {
            why = "no port after the host (HOST:PORT)";
            return std::nullopt;
        }
    } else {
        portColon = rest.rfind(':');
        if (portColon == std::string::npos) {
            why = "no port after the host (HOST:PORT)";
            return std::nullopt;
        }
        address.host = rest.substr(0, portColon);
        if (address.host.find(':') != std::string::npos) {
            why = "an IPv6 host goes in brackets: [::1]:PORT";
            return std::nullopt;
        }
    }
    if (address.host.empty()) {
        why = "no host before the port";
        return std::nullopt;
    }
    // Brackets only around an IPv6 host, never inside one: the address must
    // read back the same when written out again.
    const auto badCharacter = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F || std::string_view("/?#@[]").find(c) != std::string::npos;
    };
    if (std::any_of(address.host.begin(), address.host.end(), badCharacter)) {
        why = "the host holds a character no host name has";
        return std::nullopt;
    }
    address.port = rest.substr(portColon + 1);
    if (!ValidPort(address.port)) {
        why = "the port is not a number from 1 to 65535";
        return std::nullopt;
    }
    return address;
}

}  // namespace korvalith::net
