// The tcp:// and rfc2217:// devices against a device server played on
// 127.0.0.1: bytes both ways, the purge at open, refusals, silence, a server
// that hangs up, and the reasons a connection fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/net/com_port_client.h"
#include "link/net/open_network_device.h"
#include "link/net/rfc2217_device.h"
#include "link/net/tcp_stream.h"
#include "tests/net/model_device_server.h"
#include "tests/support/stopwatch.h"

namespace korvalith::net {
namespace {

using korvalith::test::MillisecondsOf;
using std::chrono::milliseconds;
using test::LoopbackServer;
using test::ModelServer;
using testing::HasSubstr;
using Connection = LoopbackServer::Connection;

std::string Url(const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

ByteVector AllByteValues() {
    ByteVector all(256);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Reads until `count` bytes came or a read gave none.
ByteVector ReadAll(PortDevice& device, std::size_t count) {
    ByteVector got;
    unsigned char chunk[64];
    while (got.size() < count) {
        const IoResult r = device.Read(chunk, sizeof chunk);
        if (!r.Done()) break;
        got.insert(got.end(), chunk, chunk + r.count);
    }
    return got;
}

TEST(Rfc2217Device, EveryByteValuePassesBothWaysAndOptionTrafficStaysOut) {
    ModelServer model;
    LoopbackServer server([&](Connection& c) {
        if (!c.SetUp(model, milliseconds(2000))) return;
        // 0xFF cut between its two escaped bytes, and a notification between
        // data bytes: the client must read neither as data.
        c.Send({0x01, 0xFF});
        std::this_thread::sleep_for(milliseconds(30));
        c.Send({0xFF, 0x02});
        c.Send({0xFF, 0xFA, 44, 107, 0x30, 0xFF, 0xF0});
        ByteVector wire;
        const ByteVector all = AllByteValues();
        AppendEscaped(all.data(), all.size(), wire);
        c.Send(wire);
        c.AwaitData(model, 256, milliseconds(2000));
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error);
    ASSERT_TRUE(device) << error.detail;
    EXPECT_EQ(error.kind, OpenFailure::kNone);

    ByteVector expected{0x01, 0xFF, 0x02};
    const ByteVector all = AllByteValues();
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(ReadAll(*device, expected.size()), expected);

    const IoResult written = device->Write(all.data(), static_cast<int>(all.size()));
    EXPECT_TRUE(written.Done());
    EXPECT_EQ(written.count, 256);
    device.reset();  // the close waits for the server to take the bytes
    EXPECT_EQ(model.data, all);
}

TEST(Rfc2217Device, BytesFromBeforeThePurgeAreNeverRead) {
    ModelServer model;
    LoopbackServer server([&](Connection& c) {
        c.Send({0xAA, 0xBB});  // stale bytes that waited on the line
        if (!c.SetUp(model, milliseconds(2000))) return;
        c.Send({0x02, 0xEB});
        std::this_thread::sleep_for(milliseconds(300));
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error);
    ASSERT_TRUE(device) << error.detail;
    EXPECT_EQ(ReadAll(*device, 2), (ByteVector{0x02, 0xEB}));
}

TEST(Rfc2217Device, AReadWaitsForTheFirstByteAndGivesUpAfter250Ms) {
    ModelServer model;
    LoopbackServer server([&](Connection& c) {
        if (!c.SetUp(model, milliseconds(2000))) return;
        std::this_thread::sleep_for(milliseconds(80));
        c.Send({0xFF, 0xFA, 44, 106, 0x60, 0xFF, 0xF0});  // line state only
        std::this_thread::sleep_for(milliseconds(20));
        c.Send({0x33});
        std::this_thread::sleep_for(milliseconds(600));  // connected until the client is done
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error);
    ASSERT_TRUE(device) << error.detail;

    unsigned char byte = 0;
    IoResult r;
    const auto first = MillisecondsOf([&] { r = device->Read(&byte, 1); });
    EXPECT_TRUE(r.Done());
    EXPECT_EQ(byte, 0x33);
    EXPECT_GE(first, 70);
    EXPECT_LT(first, 240);

    const auto none = MillisecondsOf([&] { r = device->Read(&byte, 1); });
    EXPECT_EQ(r.outcome, IoOutcome::kTimedOut);
    EXPECT_EQ(r.count, 0);
    EXPECT_GE(none, 240);
    EXPECT_LT(none, 500);
}

struct RefusalCase {
    const char* name;
    void (*script)(Connection&);
    OpenFailure kind;
    std::string detail;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217Open : public testing::TestWithParam<RefusalCase> {};

// The set-up is given 400 ms here; every case ends within it.
TEST_P(Rfc2217Open, FailsWithTheReasonWithinItsTime) {
    LoopbackServer server(GetParam().script);
    ConnectError connectError;
    auto stream = TcpStream::Connect("127.0.0.1", std::to_string(server.Port()), milliseconds(1000),
                                     connectError);
    ASSERT_TRUE(stream) << connectError.detail;
    OpenError error;
    std::unique_ptr<Rfc2217Device> device;
    const auto ms = MillisecondsOf(
        [&] { device = Rfc2217Device::Open(std::move(stream), milliseconds(400), error); });
    EXPECT_FALSE(device);
    EXPECT_EQ(error.kind, GetParam().kind);
    EXPECT_THAT(error.detail, HasSubstr(GetParam().detail));
    EXPECT_LT(ms, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc2217Open,
    testing::Values(
        RefusalCase{"NoComPortOption",
                    [](Connection& c) {
                        ModelServer model;
                        model.refuseComPort = true;
                        c.SetUp(model, milliseconds(600));
                    },
                    OpenFailure::kSettingsRefused, "no com port option"},
        RefusalCase{"OtherBaudRate",
                    [](Connection& c) {
                        ModelServer model;
                        model.answerOverride[ComPortClient::kSetBaudRate] = {0, 0, 0x25, 0x80};
                        c.SetUp(model, milliseconds(600));
                        std::this_thread::sleep_for(milliseconds(600));
                    },
                    OpenFailure::kSettingsRefused, "baud rate 00 00 25 80"},
        RefusalCase{"NoAnswerToThePurge",
                    [](Connection& c) {
                        ModelServer model;
                        model.unanswered = ComPortClient::kPurgeData;
                        c.SetUp(model, milliseconds(600));
                        std::this_thread::sleep_for(milliseconds(600));
                    },
                    OpenFailure::kSettingsRefused,
                    "did not answer the serial port settings within 400 ms"},
        RefusalCase{"SilentServer", [](Connection& c) { c.Receive(1000, milliseconds(600)); },
                    OpenFailure::kSettingsRefused, "did not answer"},
        RefusalCase{"HangsUpWithAMessage",
                    [](Connection& c) {
                        ModelServer model;
                        c.Send(model.Greeting());
                        c.Send({'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
                    },
                    OpenFailure::kOther, "the device server closed the connection: Port in use"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(RawTcpDevice, BytesGoAsTheyAreBothWays) {
    ByteVector received;
    LoopbackServer server([&](Connection& c) {
        received = c.Receive(256, milliseconds(2000));
        c.Send(received);
        c.Receive(1, milliseconds(1000));
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url("tcp", server.Port()), error);
    ASSERT_TRUE(device) << error.detail;
    const ByteVector all = AllByteValues();
    ASSERT_TRUE(device->Write(all.data(), 256).Done());
    EXPECT_EQ(ReadAll(*device, 256), all);
    device.reset();
    EXPECT_EQ(received, all);  // 0xFF not doubled
}

class ServerHangsUp : public testing::TestWithParam<const char*> {};

// As an unplugged adapter: the read that follows fails at once, and so does
// everything after it.
TEST_P(ServerHangsUp, TheDeviceIsLostAtOnce) {
    const std::string scheme = GetParam();
    LoopbackServer server([&](Connection& c) {
        ModelServer model;
        if (scheme == "rfc2217") c.SetUp(model, milliseconds(2000));
        c.Send({0x02});
        std::this_thread::sleep_for(milliseconds(50));
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url(scheme.c_str(), server.Port()), error);
    ASSERT_TRUE(device) << error.detail;
    unsigned char byte = 0;
    ASSERT_TRUE(device->Read(&byte, 1).Done());  // sent before the hang-up: still the unit's
    EXPECT_EQ(byte, 0x02);

    IoResult r;
    const auto ms = MillisecondsOf([&] { r = device->Read(&byte, 1); });
    EXPECT_EQ(r.outcome, IoOutcome::kLost);
    EXPECT_LT(ms, 200);  // the hang-up ended the wait, not the 250 ms
    EXPECT_TRUE(device->Lost());
    EXPECT_EQ(device->Read(&byte, 1).outcome, IoOutcome::kLost);
    EXPECT_EQ(device->Write(&byte, 1).outcome, IoOutcome::kLost);
    EXPECT_FALSE(device->SetupBuffers());
}

INSTANTIATE_TEST_SUITE_P(Schemes, ServerHangsUp, testing::Values("tcp", "rfc2217"));

// A port of 127.0.0.1 held by a socket that does not listen: connecting to it
// is refused.
class ClosedPort {
public:
    ClosedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(NetworkOpen, ARefusedConnectionSaysSoAtOnce) {
    ClosedPort closed;
    for (const char* scheme : {"tcp", "rfc2217"}) {
        OpenError error;
        std::unique_ptr<PortDevice> device;
        const auto ms =
            MillisecondsOf([&] { device = OpenNetworkDevice(Url(scheme, closed.Port()), error); });
        EXPECT_FALSE(device);
        EXPECT_EQ(error.kind, OpenFailure::kRefused) << scheme;
        EXPECT_EQ(error.detail, "connection refused");
        EXPECT_LT(ms, 1000);
    }
}

TEST(NetworkOpen, AMalformedAddressIsNoDevice) {
    OpenError error;
    EXPECT_FALSE(OpenNetworkDevice("tcp://127.0.0.1", error));
    EXPECT_EQ(error.kind, OpenFailure::kNoSuchDevice);
    EXPECT_THAT(error.detail, HasSubstr("no port"));
}

// A listener whose queue is full takes no more connections: the connect is
// never answered, and gives up when its time is over.
TEST(NetworkOpen, AnUnansweredConnectGivesUpInItsTime) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    std::vector<std::unique_ptr<TcpStream>> filling;
    ConnectError error;
    std::unique_ptr<TcpStream> stream;
    for (int i = 0; i < 8; ++i) {
        stream = TcpStream::Connect("127.0.0.1", port, milliseconds(300), error);
        if (!stream) break;
        filling.push_back(std::move(stream));
    }
    ASSERT_FALSE(stream) << "the listener's queue never filled";
    EXPECT_EQ(error.kind, ConnectFailure::kTimedOut);
    EXPECT_EQ(error.detail, "connection timed out");
    close(listener);
}

}  // namespace
}  // namespace korvalith::net
