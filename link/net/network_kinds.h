#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/net/net_stream.h"
#include "link/port_device.h"

namespace korvalith::net {

// A kind of device reached over the network, named by the scheme its URL
// starts with. The address parser, the help, the refusal texts and what
// `ports assign` keeps all read the one table of these (NetworkKinds), so a
// kind is added by a row there and its device's own files.
struct NetworkKind {
    std::string_view scheme;   // with its "://": "tcp://"
    std::string_view carries;  // for the help: what goes over the connection
    // Makes the device on a connection just made: nullptr with `error` when
    // its set-up fails.
    std::unique_ptr<PortDevice> (*open)(std::unique_ptr<NetStream> stream, OpenError& error);
};

// Every kind, in the order the help and the refusals name them.
std::span<const NetworkKind> NetworkKinds();

// The kind whose scheme the name starts with; nullptr for any other name,
// another scheme ("telnet://") included.
const NetworkKind* NetworkKindOf(std::string_view name);

// "tcp://HOST:PORT<separator>rfc2217://HOST:PORT": the forms a refusal names.
std::string NetworkAddressForms(std::string_view separator);

// "tcp://HOST:PORT for <carries><separator>rfc2217://HOST:PORT for ...": the
// kinds as the help lists them.
std::string NetworkKindsHelp(std::string_view separator);

}  // namespace korvalith::net
