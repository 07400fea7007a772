#include "tests/net/model_device_server.h"

#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/net/rfc2217_negotiation.h"
#include "tests/support/local_port.h"

namespace korvalith::net::test {

using namespace telnet;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

ByteVector ModelServer::Greeting() const {
    ByteVector out;
    if (!greetFirst) return out;
    for (auto [verb, option] : {std::pair{kWill, kSuppressGoAhead},
                                {kDo, kSuppressGoAhead},
                                {kWill, kEcho},
                                {kDont, kEcho},
                                {kDo, kBinary},
                                {kWill, kBinary},
                                {kDo, kComPort}}) {
        if (refuseComPort && option == kComPort) continue;
        if (refuseBinary && option == kBinary) continue;
        AppendOption(verb, option, out);
    }
    return out;
}

ByteVector ModelServer::Receive(const ByteVector& fromClient) {
    ByteVector out;
    std::vector<TelnetEvent> events;
    decoder_.Feed(fromClient.data(), fromClient.size(), data, events);
    for (const TelnetEvent& e : events) {
        if (e.kind == TelnetEvent::Kind::kOption) Answer(e, out);
        if (e.kind == TelnetEvent::Kind::kSubnegotiation && e.option == kComPort)
            Command(e.payload, out);
    }
    return out;
}

void ModelServer::Answer(const TelnetEvent& e, ByteVector& out) const {
    const bool refuse = (e.option == kComPort && refuseComPort) ||
                        (e.option == kBinary && refuseBinary) ||
                        (e.option != kComPort && e.option != kBinary);
    if (e.verb == kWill) AppendOption(refuse ? kDont : kDo, e.option, out);
    if (e.verb == kDo) AppendOption(refuse ? kWont : kWill, e.option, out);
}

void ModelServer::Command(const ByteVector& payload, ByteVector& out) {
    commandsSeen.push_back(payload);
    if (payload.empty() || payload[0] == unanswered) return;
    ByteVector answer{static_cast<std::uint8_t>(payload[0] + Rfc2217Negotiation::kServerOffset)};
    const auto o = answerOverride.find(payload[0]);
    const ByteVector value =
        o != answerOverride.end() ? o->second : ByteVector(payload.begin() + 1, payload.end());
    answer.insert(answer.end(), value.begin(), value.end());
    AppendSubnegotiation(kComPort, answer, out);
}

void LoopbackServer::Connection::Send(const ByteVector& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0 && errno != EINTR) return;
        if (put > 0) done += static_cast<std::size_t>(put);
    }
}

ByteVector LoopbackServer::Connection::Receive(std::size_t atLeast, milliseconds wait) {
    ByteVector got;
    const auto deadline = Clock::now() + wait;
    do {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
        std::uint8_t chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    } while (got.size() < atLeast && Clock::now() < deadline);
    return got;
}

bool LoopbackServer::Connection::SetUp(ModelServer& model, milliseconds wait) {
    Send(model.Greeting());
    const auto deadline = Clock::now() + wait;
    while (!model.SetUpSeen() && Clock::now() < deadline) {
        const ByteVector in = Receive(1, milliseconds(50));
        Send(model.Receive(in));
    }
    return model.SetUpSeen();
}

bool LoopbackServer::Connection::AwaitData(ModelServer& model, std::size_t count,
                                           milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (model.data.size() < count && Clock::now() < deadline) {
        Send(model.Receive(Receive(1, milliseconds(50))));
    }
    return model.data.size() >= count;
}

bool LoopbackServer::Connection::AwaitDelivered(milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    int unacknowledged = 0;
    while (ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    return unacknowledged == 0;
}

void LoopbackServer::Connection::Flood(const ByteVector& bytes, milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        pollfd pfd{fd_, POLLOUT, 0};
        if (poll(&pfd, 1, 20) < 0 && errno != EINTR) return;
        if (!(pfd.revents & POLLOUT)) continue;
        if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN && errno != EINTR)
            return;
    }
}

void LoopbackServer::Connection::ShrinkReceiveBuffer(int bytes) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void LoopbackServer::Connection::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

LoopbackServer::LoopbackServer(std::function<void(Connection&)> script) {
    listener_ = korvalith::test::LoopbackSocket(1, port_);
    if (listener_ < 0) return;
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd pfd{listener_, POLLIN, 0};
        if (poll(&pfd, 1, 5000) <= 0) return;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Connection connection(fd);
        script(connection);
        connection.Close();
    });
}

LoopbackServer::~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

}  // namespace korvalith::net::test
