// The tcp:// and rfc2217:// devices against a device server played on
// 127.0.0.1: bytes both ways, the purge at open, refusals, silence, a server
// that hangs up, and the reasons a connection fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/link.h"
#include "link/net/open_network_device.h"
#include "link/net/raw_tcp_device.h"
#include "link/net/rfc2217_device.h"
#include "link/net/rfc2217_negotiation.h"
#include "link/net/stop_waits.h"
#include "link/net/tcp_stream.h"
#include "tests/net/model_device_server.h"
#include "tests/net/scripted_stream.h"
#include "tests/support/local_port.h"
#include "tests/support/stopwatch.h"

namespace korvalith::net {
namespace {

using korvalith::test::MillisecondsOf;
using std::chrono::milliseconds;
using namespace telnet;
using test::LoopbackServer;
using test::ModelServer;
using test::ScriptedStream;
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

std::unique_ptr<TcpStream> ConnectTo(const LoopbackServer& server) {
    ConnectError error;
    auto stream = TcpStream::Connect("127.0.0.1", std::to_string(server.Port()), milliseconds(1000),
                                     nullptr, error);
    EXPECT_TRUE(stream) << error.detail;
    return stream;
}

// Asks for a stop of its flag after `delay`, as the tool's signal handler
// asks for its links' stop.
class StopAfter {
public:
    explicit StopAfter(milliseconds delay)
        : thread_([flag = flag_, delay] {
              std::this_thread::sleep_for(delay);
              flag->Request();
          }) {}
    ~StopAfter() { thread_.join(); }
    std::shared_ptr<const StopFlag> Flag() const { return flag_; }

private:
    std::shared_ptr<StopFlag> flag_ = std::make_shared<StopFlag>();
    std::thread thread_;
};

class Rfc2217Manner : public testing::TestWithParam<bool> {};

// The client speaks first, so a server that waits to be asked is set up as
// well as one that greets on connecting.
TEST_P(Rfc2217Manner, SetsUpWhetherTheServerGreetsOrWaitsToBeAsked) {
    ModelServer model;
    model.greetFirst = GetParam();
    {
        LoopbackServer server([&](Connection& c) {
            if (!c.SetUp(model, milliseconds(2000))) return;
            c.Send({0x02, 0xEB});
            c.AwaitData(model, 2, milliseconds(2000));
        });
        OpenError error;
        auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error, nullptr);
        ASSERT_TRUE(device) << error.detail;
        EXPECT_EQ(ReadAll(*device, 2), (ByteVector{0x02, 0xEB}));
        const unsigned char reply[] = {0x02, 0xEA};
        EXPECT_TRUE(device->Write(reply, 2).Done());
    }
    EXPECT_EQ(model.data, (ByteVector{0x02, 0xEA}));
}

INSTANTIATE_TEST_SUITE_P(Manners, Rfc2217Manner, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "GreetsFirst" : "WaitsToBeAsked";
                         });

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
    auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error, nullptr);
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
    auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error, nullptr);
    ASSERT_TRUE(device) << error.detail;
    EXPECT_EQ(ReadAll(*device, 2), (ByteVector{0x02, 0xEB}));
}

// A one-byte read takes no more from the socket than the queue has room for,
// however much the server has sent; all of it still comes, in order.
TEST(Rfc2217Device, AReadTakesNoMoreThanTheQueueHolds) {
    ByteVector sent(10000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
    LoopbackServer server([&](Connection& c) {
        ModelServer model;
        // The unit says it all once asked.
        if (!c.SetUp(model, milliseconds(2000)) || !c.AwaitData(model, 1, milliseconds(2000)))
            return;
        ByteVector wire;
        AppendEscaped(sent.data(), sent.size(), wire);
        c.Send(wire);
        c.Receive(1, milliseconds(3000));  // connected until the client is done
    });
    OpenError error;
    auto device = Rfc2217Device::Open(ConnectTo(server), milliseconds(2000), error);
    ASSERT_TRUE(device) << error.detail;
    const unsigned char ask = 0xD0;
    ASSERT_TRUE(device->Write(&ask, 1).Done());
    ByteVector got;
    unsigned char chunk[64];
    for (int n : {1, 1, 64}) {
        const IoResult r = device->Read(chunk, n);
        ASSERT_TRUE(r.Done());
        got.insert(got.end(), chunk, chunk + r.count);
        EXPECT_LE(device->Queued(), kMaxUnreadNetworkBytes);
    }
    const ByteVector rest = ReadAll(*device, sent.size() - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, sent);
}

// Sends cut short by their time. The rest of a cut answer goes before
// anything else; an escaped 0xFF cut in two is closed with a NOP, so the
// byte the write could not send never reaches the unit. Either way the server
// never reads the next byte as part of a command.
TEST(Rfc2217Device, ASequenceCutByATimeOutIsFinishedBeforeTheNextByte) {
    ModelServer model;
    auto owned = std::make_unique<ScriptedStream>(&model);
    ScriptedStream* stream = owned.get();
    OpenError error;
    auto device = Rfc2217Device::Open(std::move(owned), milliseconds(1000), error);
    ASSERT_TRUE(device) << error.detail;
    const std::size_t setUp = stream->Sent().size();
    const unsigned char ff = 0xFF, a = 0x41;
    unsigned char byte = 0;

    stream->Say({kIac, kDo, 24});  // answered with IAC WONT 24
    stream->TakeAtMost(1);
    EXPECT_EQ(device->Read(&byte, 1).outcome, IoOutcome::kTimedOut);
    stream->TakeAtMost(100);
    EXPECT_TRUE(device->Write(&a, 1).Done());

    stream->TakeAtMost(1);
    EXPECT_EQ(device->Write(&ff, 1).outcome, IoOutcome::kTimedOut);
    stream->TakeAtMost(100);
    EXPECT_TRUE(device->Write(&a, 1).Done());

    const ByteVector wire(stream->Sent().begin() + static_cast<std::ptrdiff_t>(setUp),
                          stream->Sent().end());
    EXPECT_EQ(wire, (ByteVector{kIac, kWont, 24, 0x41, kIac, kNop, 0x41}));
    EXPECT_EQ(model.data, (ByteVector{0x41, 0x41}));
}

// A server that asks and asks and takes none of the answers: what waits for
// it to take them is bounded, and past the bound the device is lost.
TEST(Rfc2217Device, AnswersAServerDoesNotTakeAreBounded) {
    ModelServer model;
    auto owned = std::make_unique<ScriptedStream>(&model);
    ScriptedStream* stream = owned.get();
    OpenError error;
    auto device = Rfc2217Device::Open(std::move(owned), milliseconds(1000), error);
    ASSERT_TRUE(device) << error.detail;
    stream->TakeAtMost(0);
    ByteVector requests;
    for (int i = 0; i < 200; ++i) AppendOption(kDo, 24, requests);
    stream->Say(requests);
    unsigned char byte = 0;
    EXPECT_EQ(device->Read(&byte, 1).outcome, IoOutcome::kLost);
    EXPECT_TRUE(device->Lost());
    EXPECT_THAT(device->Fault(), HasSubstr("does not take the answers to its option requests"));
    EXPECT_EQ(device->Write(&byte, 1).outcome, IoOutcome::kLost);
}

// The same over a socket: a flood of option requests and nothing read back.
// Each read still ends in its time, however full the connection is.
TEST(Rfc2217Device, ReadsEndInTimeWhileTheServerFloodsOptionRequestsAndReadsNothing) {
    LoopbackServer server([&](Connection& c) {
        ModelServer model;
        if (!c.SetUp(model, milliseconds(2000)) || !c.AwaitData(model, 1, milliseconds(2000)))
            return;
        ByteVector requests;
        for (int i = 0; i < 300; ++i) AppendOption(i % 2 ? kDo : kDont, 24, requests);
        c.Flood(requests, milliseconds(4000));
    });
    OpenError error;
    auto device = Rfc2217Device::Open(ConnectTo(server), milliseconds(2000), error);
    ASSERT_TRUE(device) << error.detail;
    unsigned char byte = 0xEA;
    ASSERT_TRUE(device->Write(&byte, 1).Done());
    IoResult r;
    long long slowest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
        slowest = std::max(slowest, MillisecondsOf([&] { r = device->Read(&byte, 1); }));
    } while (r.outcome == IoOutcome::kTimedOut && std::chrono::steady_clock::now() < until);
    EXPECT_NE(r.outcome, IoOutcome::kDone);
    EXPECT_LT(slowest, 700);
    if (r.outcome == IoOutcome::kLost) {
        EXPECT_THAT(device->Fault(), HasSubstr("does not take the answers"));
    }
}

struct BreakCase {
    const char* name;
    void (*script)(Connection&);
    std::string fault;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217Broken : public testing::TestWithParam<BreakCase> {};

// A server that breaks the protocol after the open: every read still ends in
// its time, and the device is soon lost, with the reason.
TEST_P(Rfc2217Broken, EachReadEndsInItsTimeAndTheDeviceIsLost) {
    LoopbackServer server([&](Connection& c) {
        ModelServer model;
        if (c.SetUp(model, milliseconds(2000)) && c.AwaitData(model, 1, milliseconds(2000)))
            GetParam().script(c);
    });
    OpenError error;
    auto device = Rfc2217Device::Open(ConnectTo(server), milliseconds(2000), error);
    ASSERT_TRUE(device) << error.detail;
    unsigned char byte = 0xEA;
    ASSERT_TRUE(device->Write(&byte, 1).Done());
    IoResult r;
    long long slowest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        slowest = std::max(slowest, MillisecondsOf([&] { r = device->Read(&byte, 1); }));
    } while (r.outcome != IoOutcome::kLost && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(r.outcome, IoOutcome::kLost);
    EXPECT_TRUE(device->Lost());
    EXPECT_THAT(device->Fault(), HasSubstr(GetParam().fault));
    EXPECT_LT(slowest, 700);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rfc2217Broken,
                         testing::Values(
                             // A subnegotiation that never ends would swallow every byte after it.
                             BreakCase{"EndlessSubnegotiation",
                                       [](Connection& c) {
                                           c.Send({kIac, kSb, kComPort, 107});
                                           c.Flood(ByteVector(1024, 0x41), milliseconds(3000));
                                       },
                                       "subnegotiation longer than 256 bytes"},
                             // Data after a subnegotiation that came whole but too long.
                             BreakCase{"OverlongSubnegotiation",
                                       [](Connection& c) {
                                           ByteVector sub{kIac, kSb, kComPort, 107};
                                           sub.insert(sub.end(), 300, 0x30);
                                           sub.insert(sub.end(), {kIac, kSe, 0x02});
                                           c.Send(sub);
                                           c.Receive(1, milliseconds(2000));
                                       },
                                       "subnegotiation longer than 256 bytes"}),
                         [](const testing::TestParamInfo<BreakCase>& param) {
                             return std::string(param.param.name);
                         });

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
    auto device = OpenNetworkDevice(Url("rfc2217", server.Port()), error, nullptr);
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
                                     nullptr, connectError);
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
                        model.answerOverride[Rfc2217Negotiation::kSetBaudRate] = {0, 0, 0x25, 0x80};
                        c.SetUp(model, milliseconds(600));
                        std::this_thread::sleep_for(milliseconds(600));
                    },
                    OpenFailure::kSettingsRefused, "baud rate 00 00 25 80"},
        RefusalCase{"NoAnswerToThePurge",
                    [](Connection& c) {
                        ModelServer model;
                        model.unanswered = Rfc2217Negotiation::kPurgeData;
                        c.SetUp(model, milliseconds(600));
                        std::this_thread::sleep_for(milliseconds(600));
                    },
                    OpenFailure::kSettingsRefused,
                    "did not answer the serial port settings within 400 ms"},
        RefusalCase{"SilentServer", [](Connection& c) { c.Receive(1000, milliseconds(600)); },
                    OpenFailure::kSettingsRefused, "did not answer"},
        // Binary both ways and an answer to every setting, nobody having asked,
        // and no com port option: nothing is set up, whatever it claims.
        RefusalCase{"CannedAnswersWithoutTheComPortOption",
                    [](Connection& c) {
                        ByteVector canned;
                        AppendOption(kWill, kBinary, canned);
                        AppendOption(kDo, kBinary, canned);
                        for (const ByteVector& answer :
                             std::vector<ByteVector>{{101, 0x00, 0x00, 0x4B, 0x00},
                                                     {102, 8},
                                                     {103, 1},
                                                     {104, 1},
                                                     {105, 1},
                                                     {112, 3}}) {
                            AppendSubnegotiation(kComPort, answer, canned);
                        }
                        canned.insert(canned.end(), {0xAA, 0xBB});
                        c.Send(canned);
                        c.Receive(1000, milliseconds(600));
                    },
                    OpenFailure::kSettingsRefused,
                    "did not answer the serial port settings within 400 ms"},
        // The purge answered, another answer withheld, and data on and on:
        // what nobody reads is bounded.
        RefusalCase{"FloodWhileAnAnswerIsWithheld",
                    [](Connection& c) {
                        ModelServer model;
                        model.unanswered = Rfc2217Negotiation::kSetBaudRate;
                        if (c.SetUp(model, milliseconds(600)))
                            c.Flood(ByteVector(4096, 0x55), milliseconds(1000));
                    },
                    OpenFailure::kOther, "more than 256 bytes that nobody read"},
        RefusalCase{"EndlessSubnegotiation",
                    [](Connection& c) {
                        ModelServer model;
                        c.Send(model.Greeting());
                        c.Send({kIac, kSb, kComPort, 107});
                        c.Flood(ByteVector(1024, 0x41), milliseconds(1000));
                    },
                    OpenFailure::kOther, "subnegotiation longer than 256 bytes"},
        RefusalCase{"HangsUpWithAMessage",
                    [](Connection& c) {
                        ModelServer model;
                        c.Send(model.Greeting());
                        c.Send({'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
                        // What the client said first is read, or the close
                        // would reset the connection and the message could
                        // be lost on the way.
                        c.Receive(1000, milliseconds(200));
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
    auto device = OpenNetworkDevice(Url("tcp", server.Port()), error, nullptr);
    ASSERT_TRUE(device) << error.detail;
    const ByteVector all = AllByteValues();
    ASSERT_TRUE(device->Write(all.data(), 256).Done());
    EXPECT_EQ(ReadAll(*device, 256), all);
    device.reset();
    EXPECT_EQ(received, all);  // 0xFF not doubled
}

// As the purge of a local port: bytes the server sent before the open are
// never read, and nothing more is waited for.
TEST(RawTcpDevice, BytesWaitingAtOpenAreDropped) {
    std::promise<void> staleDelivered;
    LoopbackServer server([&](Connection& c) {
        c.Send({0xAA, 0xBB});
        c.AwaitDelivered(milliseconds(2000));
        staleDelivered.set_value();
        if (c.Receive(1, milliseconds(2000)).empty()) return;
        c.Send({0x02, 0xEB});
        c.Receive(1, milliseconds(1000));
    });
    auto stream = ConnectTo(server);
    ASSERT_TRUE(stream);
    ASSERT_EQ(staleDelivered.get_future().wait_for(std::chrono::seconds(3)),
              std::future_status::ready);
    std::unique_ptr<RawTcpDevice> device;
    const auto ms = MillisecondsOf([&] { device = RawTcpDevice::Open(std::move(stream)); });
    EXPECT_LT(ms, 200);
    const unsigned char go = 0x02;
    ASSERT_TRUE(device->Write(&go, 1).Done());
    EXPECT_EQ(ReadAll(*device, 2), (ByteVector{0x02, 0xEB}));
}

// What came in and was not read is dropped at once, and no more than the bound
// a call: a server that sends on and on can't hold a discard, and what came
// after it is read as usual.
TEST(NetworkDevices, DiscardInputDropsWhatCameUpToItsBound) {
    const ByteVector stale(4096, 0x41);
    const int pieces = kMaxDiscardedAtOnce / 4096 + 4;
    const auto queueStale = [&](ScriptedStream& stream, bool escaped) {
        for (int i = 0; i < pieces; ++i) {
            ByteVector wire;
            if (escaped) {
                AppendEscaped(stale.data(), stale.size(), wire);
            } else {
                wire = stale;
            }
            stream.Say(wire);
        }
    };
    for (const bool rfc2217 : {false, true}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "tcp");
        ModelServer model;
        auto owned = std::make_unique<ScriptedStream>(rfc2217 ? &model : nullptr);
        ScriptedStream* stream = owned.get();
        std::unique_ptr<PortDevice> device;
        OpenError error;
        if (rfc2217) {
            device = Rfc2217Device::Open(std::move(owned), milliseconds(1000), error);
        } else {
            device = RawTcpDevice::Open(std::move(owned));
        }
        ASSERT_TRUE(device) << error.detail;
        unsigned char chunk[64];

        stream->Say({0x00, 0x02});
        device->DiscardInput();
        EXPECT_EQ(device->Read(chunk, sizeof chunk).outcome, IoOutcome::kTimedOut);

        queueStale(*stream, rfc2217);
        device->DiscardInput();
        EXPECT_FALSE(device->Lost());
        const IoResult beyond = device->Read(chunk, sizeof chunk);
        EXPECT_TRUE(beyond.Done()) << "all of it was dropped in one call";
        device->DiscardInput();
        EXPECT_EQ(device->Read(chunk, sizeof chunk).outcome, IoOutcome::kTimedOut);

        stream->Say({0x02, 0xEB});
        EXPECT_EQ(ReadAll(*device, 2), (ByteVector{0x02, 0xEB}));
        EXPECT_FALSE(device->Lost());
    }
}

// Data a read left in the queue goes too; option traffic among what is
// dropped is still answered.
TEST(Rfc2217Device, DiscardInputAnswersTheOptionTrafficItDrops) {
    ModelServer model;
    auto owned = std::make_unique<ScriptedStream>(&model);
    ScriptedStream* stream = owned.get();
    OpenError error;
    auto device = Rfc2217Device::Open(std::move(owned), milliseconds(1000), error);
    ASSERT_TRUE(device) << error.detail;
    const std::size_t setUp = stream->Sent().size();

    stream->Say({0x01, 0x02, 0x03});
    unsigned char byte = 0;
    ASSERT_TRUE(device->Read(&byte, 1).Done());
    EXPECT_EQ(device->Queued(), 2u);
    stream->Say({0x04, kIac, kDo, 24, 0x05});
    device->DiscardInput();
    EXPECT_EQ(device->Queued(), 0u);
    const ByteVector answered(stream->Sent().begin() + static_cast<std::ptrdiff_t>(setUp),
                              stream->Sent().end());
    EXPECT_EQ(answered, (ByteVector{kIac, kWont, 24}));
    stream->Say({0x06});
    EXPECT_EQ(ReadAll(*device, 1), ByteVector{0x06});
}

class CloseWhileTheServerSendsOn : public testing::TestWithParam<const char*> {};

// The close waits a short while for the server to take our last bytes, not
// for as long as it keeps sending.
TEST_P(CloseWhileTheServerSendsOn, EndsWithinItsBound) {
    const std::string scheme = GetParam();
    LoopbackServer server([&](Connection& c) {
        ModelServer model;
        if (scheme == "rfc2217" && !c.SetUp(model, milliseconds(2000))) return;
        if (c.Receive(1, milliseconds(2000)).empty()) return;  // the client is there
        c.Flood(ByteVector(65536, 0x41), milliseconds(5000));
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url(scheme.c_str(), server.Port()), error, nullptr);
    ASSERT_TRUE(device) << error.detail;
    unsigned char byte = 0x02;
    ASSERT_TRUE(device->Write(&byte, 1).Done());
    ASSERT_TRUE(device->Read(&byte, 1).Done());
    const auto ms = MillisecondsOf([&] { device.reset(); });
    EXPECT_LT(ms, 1000);
}

INSTANTIATE_TEST_SUITE_P(Schemes, CloseWhileTheServerSendsOn, testing::Values("tcp", "rfc2217"));

// A stop (the tool's SIGINT or SIGTERM) ends the set-up's wait at once.
TEST(NetworkOpen, AStopEndsTheSetUpAtOnce) {
    LoopbackServer server([](Connection& c) { c.Receive(1000, milliseconds(3000)); });
    OpenError error;
    std::unique_ptr<PortDevice> device;
    long long ms = 0;
    {
        StopAfter stop(milliseconds(100));
        ms = MillisecondsOf(
            [&] { device = OpenNetworkDevice(Url("rfc2217", server.Port()), error, stop.Flag()); });
    }
    EXPECT_FALSE(device);
    EXPECT_EQ(error.detail, "stopped before the serial port was set up");
    EXPECT_LT(ms, 1500);  // the set-up alone may take 3000 ms
}

class ServerHangsUp : public testing::TestWithParam<const char*> {};

// As an unplugged adapter: the read that follows fails at once, and so does
// everything after it.
TEST_P(ServerHangsUp, TheDeviceIsLostAtOnce) {
    const std::string scheme = GetParam();
    LoopbackServer server([&](Connection& c) {
        ModelServer model;
        if (scheme == "rfc2217") c.SetUp(model, milliseconds(2000));
        c.Receive(1, milliseconds(2000));  // asked: what comes now is no stale byte
        c.Send({0x02});
        std::this_thread::sleep_for(milliseconds(50));
    });
    OpenError error;
    auto device = OpenNetworkDevice(Url(scheme.c_str(), server.Port()), error, nullptr);
    ASSERT_TRUE(device) << error.detail;
    unsigned char byte = 0xEA;
    ASSERT_TRUE(device->Write(&byte, 1).Done());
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
    ClosedPort() : fd_(korvalith::test::LoopbackSocket(-1, port_)) {}
    ~ClosedPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int port_ = 0;
    int fd_ = -1;
};

// A listener on 127.0.0.1 whose queue is full: it takes no more connections,
// so a connect to it is never answered.
class FullListener {
public:
    FullListener() : fd_(korvalith::test::LoopbackSocket(0, port_)) {
        for (int i = 0; i < 8 && fd_ >= 0; ++i) {
            ConnectError error;
            auto stream = Connect(milliseconds(300), nullptr, error);
            if (!stream) {
                full_ = error.kind == ConnectFailure::kTimedOut;
                break;
            }
            filling_.push_back(std::move(stream));
        }
    }
    ~FullListener() {
        if (fd_ >= 0) close(fd_);
    }
    bool Full() const { return full_; }
    std::unique_ptr<TcpStream> Connect(milliseconds timeout, std::shared_ptr<const StopFlag> stop,
                                       ConnectError& error) const {
        return TcpStream::Connect("127.0.0.1", std::to_string(port_), timeout, std::move(stop),
                                  error);
    }

private:
    int port_ = 0;
    int fd_ = -1;
    bool full_ = false;
    std::vector<std::unique_ptr<TcpStream>> filling_;
};

TEST(NetworkOpen, ARefusedConnectionSaysSoAtOnce) {
    ClosedPort closed;
    for (const char* scheme : {"tcp", "rfc2217"}) {
        OpenError error;
        std::unique_ptr<PortDevice> device;
        const auto ms = MillisecondsOf(
            [&] { device = OpenNetworkDevice(Url(scheme, closed.Port()), error, nullptr); });
        EXPECT_FALSE(device);
        EXPECT_EQ(error.kind, OpenFailure::kRefused) << scheme;
        EXPECT_EQ(error.detail, "connection refused");
        EXPECT_LT(ms, 1000);
    }
}

TEST(NetworkOpen, AMalformedAddressIsNoDevice) {
    OpenError error;
    EXPECT_FALSE(OpenNetworkDevice("tcp://127.0.0.1", error, nullptr));
    EXPECT_EQ(error.kind, OpenFailure::kNoSuchDevice);
    EXPECT_THAT(error.detail, HasSubstr("no port"));
}

// A connect that is never answered gives up when its time is over, or at
// once on a stop.
TEST(NetworkOpen, AnUnansweredConnectGivesUpInItsTime) {
    FullListener listener;
    ASSERT_TRUE(listener.Full()) << "the listener's queue never filled";
    ConnectError error;
    std::unique_ptr<TcpStream> stream = listener.Connect(milliseconds(300), nullptr, error);
    EXPECT_FALSE(stream);
    EXPECT_EQ(error.kind, ConnectFailure::kTimedOut);
    EXPECT_EQ(error.detail, "connection timed out");

    long long ms = 0;
    {
        StopAfter stop(milliseconds(100));
        ms = MillisecondsOf(
            [&] { stream = listener.Connect(milliseconds(5000), stop.Flag(), error); });
    }
    EXPECT_FALSE(stream);
    EXPECT_EQ(error.kind, ConnectFailure::kStopped);
    EXPECT_LT(ms, 1500);
}

// Each link has a stop of its own: one asked for stops that link alone, and a
// stop the links follow (the tool's, on SIGINT) stops them all.
TEST(LinkStop, StopsItsOwnLinkAndNoOther) {
    std::promise<ByteVector> firstGot;
    LoopbackServer first(
        [&](Connection& c) { firstGot.set_value(c.Receive(1, milliseconds(600))); });
    LoopbackServer second([](Connection& c) {
        if (!c.Receive(1, milliseconds(2000)).empty()) c.Send({0x02});
    });
    StopFlag program;
    Link a;
    Link b;
    a.Stop().Follow(&program);
    b.Stop().Follow(&program);
    ASSERT_TRUE(a.Open(Url("tcp", first.Port()))) << a.LastOpenError().detail;
    ASSERT_TRUE(b.Open(Url("tcp", second.Port()))) << b.LastOpenError().detail;

    a.Stop().Request();
    EXPECT_TRUE(a.Stopped());
    EXPECT_FALSE(b.Stopped());
    unsigned char byte = 0xEA;
    const IoResult refused = a.WriteByte(byte);
    EXPECT_EQ(refused.outcome, IoOutcome::kTimedOut);
    EXPECT_EQ(refused.count, 0);
    EXPECT_EQ(a.ReadByte(byte).outcome, IoOutcome::kTimedOut);
    EXPECT_FALSE(a.Lost());
    EXPECT_TRUE(firstGot.get_future().get().empty()) << "a stopped link wrote to the line";

    ASSERT_TRUE(b.WriteByte(0xEA).Done());
    ASSERT_TRUE(b.ReadByte(byte).Done());
    EXPECT_EQ(byte, 0x02);

    // Clearing a link's own stop does not undo the one it follows.
    a.Stop().Clear();
    EXPECT_FALSE(a.Stopped());
    program.Request();
    EXPECT_TRUE(a.Stopped());
    EXPECT_TRUE(b.Stopped());
    a.Stop().Clear();
    EXPECT_TRUE(a.Stopped());
    EXPECT_EQ(b.WriteByte(0xEA).outcome, IoOutcome::kTimedOut);
}

// A connect in progress ends on its own link's stop; another one beside it
// runs its full time.
TEST(LinkStop, EndsOneConnectOfTwo) {
    FullListener listener;
    ASSERT_TRUE(listener.Full()) << "the listener's queue never filled";
    auto stopped = std::make_shared<StopFlag>();
    auto running = std::make_shared<StopFlag>();
    ConnectError stoppedError;
    ConnectError runningError;
    std::thread other([&] { (void)listener.Connect(milliseconds(1500), running, runningError); });
    std::thread stopper([stopped] {
        std::this_thread::sleep_for(milliseconds(100));
        stopped->Request();
    });
    EXPECT_FALSE(listener.Connect(milliseconds(1500), stopped, stoppedError));
    stopper.join();
    other.join();
    EXPECT_EQ(stoppedError.kind, ConnectFailure::kStopped);
    EXPECT_EQ(runningError.kind, ConnectFailure::kTimedOut);
}

}  // namespace
}  // namespace korvalith::net
