// Network device names: what is an address, and why a malformed one is not.

#include "link/net/net_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "link/net/network_kinds.h"

namespace korvalith::net {
namespace {

using testing::HasSubstr;

struct AddressCase {
    std::string name;
    bool valid;
    std::string scheme;
    std::string host;
    std::string portOrWhy;  // the port when valid, a part of the reason when not
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class Address : public testing::TestWithParam<AddressCase> {};

TEST_P(Address, ParsesOrSaysWhyNot) {
    const AddressCase& c = GetParam();
    // A name of no kind in the table is no network device even when it looks
    // like a URL: it is a path.
    const bool ofNoKind = c.portOrWhy.starts_with("not a network");
    EXPECT_EQ(IsNetworkDeviceName(c.name), !ofNoKind);
    std::string why;
    const auto address = ParseNetAddress(c.name, why);
    ASSERT_EQ(address.has_value(), c.valid) << why;
    if (c.valid) {
        EXPECT_EQ(address->kind->scheme, c.scheme);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.portOrWhy);
    } else {
        EXPECT_THAT(why, HasSubstr(c.portOrWhy));
    }
    // What `ports assign` says of the name: nothing for an address or a path,
    // the parser's reason for a malformed address, the table's forms for a URL
    // of another scheme.
    const std::string refusal = NetworkNameRefusal(c.name);
    if (c.valid || (ofNoKind && c.name.find("://") == std::string::npos)) {
        EXPECT_EQ(refusal, "");
    } else if (!ofNoKind) {
        EXPECT_EQ(refusal, why);
    } else {
        EXPECT_EQ(refusal,
                  "not a network address this tool opens (tcp://HOST:PORT, rfc2217://HOST:PORT)");
    }
}

const std::string kTcp = "tcp://";
const std::string kTelnet = "rfc2217://";

INSTANTIATE_TEST_SUITE_P(
    Cases, Address,
    testing::Values(AddressCase{"tcp://127.0.0.1:4001", true, kTcp, "127.0.0.1", "4001"},
                    AddressCase{"rfc2217://line7-depot.example:65535", true, kTelnet,
                                "line7-depot.example", "65535"},
                    AddressCase{"rfc2217://[::1]:2217", true, kTelnet, "::1", "2217"},
                    AddressCase{"tcp://host:0", false, kTcp, "", "from 1 to 65535"},
                    AddressCase{"tcp://host:65536", false, kTcp, "", "from 1 to 65535"},
                    AddressCase{"tcp://host:40x1", false, kTcp, "", "from 1 to 65535"},
                    AddressCase{"tcp://host", false, kTcp, "", "no port"},
                    AddressCase{"tcp://:4001", false, kTcp, "", "no host"},
                    AddressCase{"tcp://::1:4001", false, kTcp, "", "in brackets"},
                    AddressCase{"tcp://[::1]4001", false, kTcp, "", "no port"},
                    AddressCase{"tcp://host:4001/path", false, kTcp, "", "from 1 to 65535"},
                    AddressCase{"tcp://user@host:4001", false, kTcp, "", "no host name has"},
                    AddressCase{"tcp://line\t7:4001", false, kTcp, "", "no host name has"},
                    AddressCase{"tcp://line\x7F:4001", false, kTcp, "", "no host name has"},
                    AddressCase{"rfc2217://[[::1]:2217", false, kTelnet, "", "no host name has"},
                    AddressCase{"tcp://a]b:4001", false, kTcp, "", "no host name has"},
                    AddressCase{"/dev/ttyUSB0", false, kTcp, "", "not a network address"},
                    AddressCase{"telnet://host:23", false, kTcp, "", "not a network address"},
                    AddressCase{"foo://10.0.0.7:4001", false, kTcp, "",
                                "not a network address (tcp://HOST:PORT or rfc2217://HOST:PORT)"},
                    AddressCase{"TCP://host:4001", false, kTcp, "", "not a network address"}));

}  // namespace
}  // namespace korvalith::net
