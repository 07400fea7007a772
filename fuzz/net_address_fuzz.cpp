// The network address parser over arbitrary names. An address it takes has a
// port from 1 to 65535 and a host without '/', '?', '#', '@', brackets, blanks
// or control characters, and scheme://host:port written out again (the host
// in brackets when it holds ':') parses to the same address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/net/net_address.h"
#include "link/net/network_kinds.h"

namespace {

using namespace korvalith::net;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto address = ParseNetAddress(name, why);
    if (!address) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(IsNetworkDeviceName(name));
    FUZZ_CHECK(address->kind != nullptr && name.starts_with(address->kind->scheme));

    FUZZ_CHECK(!address->port.empty() && address->port.size() <= 5);
    for (char c : address->port) FUZZ_CHECK(c >= '0' && c <= '9');
    const long port = std::stol(address->port);
    FUZZ_CHECK(port >= 1 && port <= 65535);

    FUZZ_CHECK(!address->host.empty());
    for (char c : address->host) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u > 0x20 && u != 0x7F);
        FUZZ_CHECK(std::string("/?#@[]").find(c) == std::string::npos);
    }

    const bool ipv6 = address->host.find(':') != std::string::npos;
    const std::string again = std::string(address->kind->scheme) +
                              (ipv6 ? "[" + address->host + "]" : address->host) + ":" +
                              address->port;
    std::string whyNot;
    const auto reparsed = ParseNetAddress(again, whyNot);
    FUZZ_CHECK(reparsed);
    FUZZ_CHECK(reparsed->kind == address->kind);
    FUZZ_CHECK(reparsed->host == address->host);
    FUZZ_CHECK(reparsed->port == address->port);
    return 0;
}
