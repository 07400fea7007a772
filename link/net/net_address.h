#pragma once

#include <optional>
#include <string>

namespace korvalith::net {

struct NetworkKind;

// A device given by URL: SCHEME://HOST:PORT, the scheme one of NetworkKinds().
// HOST is a name, an IPv4 address or a bracketed IPv6 address ([::1]).
struct NetAddress {
    const NetworkKind* kind = nullptr;  // how the bytes travel once connected
    std::string host;                   // without brackets
    std::string port;                   // decimal, 1 to 65535
};

// True when the name starts with one of the network kinds' schemes, whether or
// not the rest of it is well formed: such a name is never a path.
bool IsNetworkDeviceName(const std::string& name);

// Why a device name can't stand for a network device, or "": a name of a
// network kind that does not parse, or a URL of a scheme no kind has
// ("ftp://"), which would otherwise be taken for a path.
std::string NetworkNameRefusal(const std::string& name);

// The address in a network device name; nothing when it is not well formed, with
// the fault in plain words in `why`.
std::optional<NetAddress> ParseNetAddress(const std::string& name, std::string& why);

}  // namespace korvalith::net
