#pragma once

#include <optional>
#include <string>

namespace korvalith::net {

// How the bytes travel once connected.
enum class NetScheme {
    kRawTcp,   // tcp://: the bytes as they are; the device server owns the line settings
    kRfc2217,  // rfc2217://: telnet, with the serial line set up through the com port option
};

// A device given by URL: tcp://HOST:PORT or rfc2217://HOST:PORT. HOST is a name,
// an IPv4 address or a bracketed IPv6 address ([::1]).
struct NetAddress {
    NetScheme scheme = NetScheme::kRawTcp;
    std::string host;  // without brackets
    std::string port;  // decimal, 1 to 65535
};

// True when the name starts with one of the network schemes, whether or not the
// rest of it is well formed: such a name is never a path.
bool IsNetworkDeviceName(const std::string& name);

// The address in a network device name; nothing when it is not well formed, with
// the fault in plain words in `why`.
std::optional<NetAddress> ParseNetAddress(const std::string& name, std::string& why);

}  // namespace korvalith::net
