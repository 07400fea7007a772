// Option negotiation and the serial line set-up over telnet, against a device
// server modelled in the test: what the client asks for, the answers it
// accepts, and every way a server can refuse.

#include "link/net/rfc2217_negotiation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "link/net/telnet_codec.h"
#include "link/net/telnet_options.h"
#include "tests/net/model_device_server.h"

namespace korvalith::net {
namespace {

using namespace telnet;
using Kind = TelnetEvent::Kind;
using Stage = Rfc2217Negotiation::Stage;
using test::ModelServer;
using testing::HasSubstr;

struct OptionStep {
    std::uint8_t verb;
    std::uint8_t option;
    ByteVector answer;  // what the client sends back
};

struct OptionsCase {
    const char* name;
    std::vector<std::uint8_t> requestLocal;  // asked for before the steps
    std::vector<OptionStep> steps;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class Negotiation : public testing::TestWithParam<OptionsCase> {};

// Answers come only where the state changes: a peer that confirms, or asks for
// what is on already, gets no answer, so two peers never loop.
TEST_P(Negotiation, AnswersOnlyWhatChangesTheState) {
    const OptionsCase& c = GetParam();
    TelnetOptions options({kBinary, kComPort}, {kBinary});
    ByteVector sent;
    for (std::uint8_t option : c.requestLocal) options.RequestLocal(option, sent);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        ByteVector answer;
        options.Handle(c.steps[i].verb, c.steps[i].option, answer);
        EXPECT_EQ(answer, c.steps[i].answer) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    testing::Values(
        OptionsCase{"PeerAsksForAcceptedOption",
                    {},
                    {{kDo, kBinary, {kIac, kWill, kBinary}}, {kDo, kBinary, {}}}},
        OptionsCase{"PeerOffersAcceptedOption",
                    {},
                    {{kWill, kBinary, {kIac, kDo, kBinary}}, {kWill, kBinary, {}}}},
        OptionsCase{"UnknownOptionsRefusedOnceEach",
                    {},
                    {{kWill, kEcho, {kIac, kDont, kEcho}},
                     {kDo, 24, {kIac, kWont, 24}},
                     {kDont, 24, {}},
                     {kWont, kEcho, {}}}},
        OptionsCase{"OurRequestConfirmedGetsNoAnswer", {kComPort}, {{kDo, kComPort, {}}}},
        OptionsCase{"OurRequestRefusedGetsNoAnswer", {kComPort}, {{kDont, kComPort, {}}}},
        OptionsCase{"PeerStopsAnOptionInUse",
                    {},
                    {{kDo, kBinary, {kIac, kWill, kBinary}},
                     {kDont, kBinary, {kIac, kWont, kBinary}},
                     {kDont, kBinary, {}}}}),
    [](const testing::TestParamInfo<OptionsCase>& param) { return std::string(param.param.name); });

TEST(TelnetOptionsState, RequestsAreSentOnceAndTrackedToTheirAnswer) {
    TelnetOptions options({kComPort}, {kBinary});
    ByteVector sent;
    options.RequestLocal(kComPort, sent);
    options.RequestLocal(kComPort, sent);
    options.RequestRemote(kBinary, sent);
    EXPECT_EQ(sent, (ByteVector{kIac, kWill, kComPort, kIac, kDo, kBinary}));
    EXPECT_TRUE(options.LocalPending(kComPort));
    EXPECT_FALSE(options.LocalOn(kComPort));

    ByteVector answer;
    options.Handle(kDo, kComPort, answer);
    options.Handle(kWont, kBinary, answer);
    EXPECT_TRUE(answer.empty());
    EXPECT_TRUE(options.LocalOn(kComPort));
    EXPECT_FALSE(options.RemoteOn(kBinary));
    EXPECT_FALSE(options.RemotePending(kBinary));
}

// Runs the exchange to its end, the server's bytes cut into pieces of `piece`.
Stage Exchange(Rfc2217Negotiation& client, ModelServer& server, std::size_t piece = 1000) {
    TelnetDecoder decoder;
    ByteVector toServer = client.Start();
    ByteVector toClient = server.Greeting();
    for (int round = 0; round < 20 && (!toServer.empty() || !toClient.empty()); ++round) {
        const ByteVector answer = server.Receive(toServer);
        toClient.insert(toClient.end(), answer.begin(), answer.end());
        toServer.clear();
        client.Sent();
        for (std::size_t at = 0; at < toClient.size(); at += piece) {
            ByteVector data;
            std::vector<TelnetEvent> events;
            decoder.Feed(toClient.data() + at, std::min(piece, toClient.size() - at), data, events);
            for (const TelnetEvent& e : events) client.Handle(e, toServer);
        }
        toClient.clear();
    }
    return client.GetStage();
}

TEST(ComPortSetUp, AsksFor19200EightNoneOneWithoutFlowControlAndPurgesBothWays) {
    Rfc2217Negotiation client;
    ModelServer server;
    EXPECT_EQ(Exchange(client, server, 1), Stage::kReady);
    EXPECT_TRUE(client.Purged());
    EXPECT_EQ(server.commandsSeen,
              (std::vector<ByteVector>{
                  {1, 0x00, 0x00, 0x4B, 0x00}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {12, 3}}));
}

// The six answers to the set-up, each with the value asked for.
std::vector<TelnetEvent> CannedAnswers() {
    std::vector<TelnetEvent> answers;
    for (const ByteVector& request : std::vector<ByteVector>{
             {1, 0x00, 0x00, 0x4B, 0x00}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {12, 3}}) {
        ByteVector payload = request;
        payload[0] = static_cast<std::uint8_t>(payload[0] + Rfc2217Negotiation::kServerOffset);
        answers.push_back({Kind::kSubnegotiation, kSb, kComPort, payload});
    }
    return answers;
}

// A server can't answer ahead what it was never asked: the set-up is ready
// only once the com port option is agreed and each answer came after its
// request went out. Until then, a canned purge answer lets no stale data in.
TEST(ComPortSetUp, AnswersCountOnlyAfterTheirRequestWentOut) {
    Rfc2217Negotiation client;
    ByteVector out = client.Start();
    const auto answerAll = [&] {
        for (const TelnetEvent& answer : CannedAnswers()) client.Handle(answer, out);
    };
    client.Handle({Kind::kOption, kDo, kBinary, {}}, out);
    client.Handle({Kind::kOption, kWill, kBinary, {}}, out);
    answerAll();  // binary both ways, and six answers nobody asked for
    EXPECT_EQ(client.GetStage(), Stage::kNegotiating);
    EXPECT_FALSE(client.Purged());

    out.clear();
    client.Handle({Kind::kOption, kDo, kComPort, {}}, out);
    TelnetDecoder decoder;
    ByteVector data;
    std::vector<TelnetEvent> requests;
    decoder.Feed(out.data(), out.size(), data, requests);
    EXPECT_EQ(requests.size(), 6u);  // the requests go out now
    answerAll();                     // answered again before the requests went out
    EXPECT_EQ(client.GetStage(), Stage::kNegotiating);
    EXPECT_FALSE(client.Purged());

    client.Sent();
    answerAll();
    EXPECT_EQ(client.GetStage(), Stage::kReady);
    EXPECT_TRUE(client.Purged());
}

TEST(ComPortSetUp, StaysUnsettledUntilEveryAnswerCame) {
    Rfc2217Negotiation client;
    ModelServer server;
    server.unanswered = Rfc2217Negotiation::kPurgeData;
    EXPECT_EQ(Exchange(client, server), Stage::kNegotiating);
    EXPECT_FALSE(client.Purged());
}

struct RefusalCase {
    const char* name;
    void (*configure)(ModelServer&);
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, EndsTheSetUpWithTheReason) {
    Rfc2217Negotiation client;
    ModelServer server;
    GetParam().configure(server);
    EXPECT_EQ(Exchange(client, server), Stage::kRefused);
    EXPECT_THAT(client.Refusal(), HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{"NoComPortOption", [](ModelServer& s) { s.refuseComPort = true; },
                    "no com port option"},
        RefusalCase{"NoBinaryTransfer", [](ModelServer& s) { s.refuseBinary = true; },
                    "refuses binary transfer"},
        RefusalCase{"OtherBaudRate",
                    [](ModelServer& s) {
                        s.answerOverride[Rfc2217Negotiation::kSetBaudRate] = {0, 0, 0x25, 0x80};
                    },
                    "answered baud rate 00 00 25 80 where 00 00 4B 00 was asked for"},
        RefusalCase{"FlowControlKept",
                    [](ModelServer& s) { s.answerOverride[Rfc2217Negotiation::kSetControl] = {3}; },
                    "answered flow control 03 where 01"},
        RefusalCase{"ParityAnsweredEmpty",
                    [](ModelServer& s) { s.answerOverride[Rfc2217Negotiation::kSetParity] = {}; },
                    "answered parity nothing where 01"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(ComPortSetUp, NotificationsAfterTheSetUpChangeNothing) {
    Rfc2217Negotiation client;
    ModelServer server;
    ASSERT_EQ(Exchange(client, server), Stage::kReady);
    ByteVector out;
    client.Handle({Kind::kSubnegotiation, kSb, kComPort, {107, 0x30}}, out);  // modem state
    client.Handle({Kind::kSubnegotiation, kSb, kComPort, {101, 0, 0, 0x25, 0x80}}, out);
    EXPECT_EQ(client.GetStage(), Stage::kReady);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace korvalith::net
