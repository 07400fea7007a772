#include "tests/support/http_client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvalith::test {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The body of a chunked answer, put together; nullopt-like false when it is
// not whole.
bool Dechunk(const std::string& chunked, std::string& body) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = chunked.find("\r\n", at);
        if (end == std::string::npos) return false;
        const std::size_t size = std::strtoul(chunked.c_str() + at, nullptr, 16);
        at = end + 2;
        if (size == 0) return true;
        if (at + size > chunked.size()) return false;
        body.append(chunked, at, size);
        at += size + 2;
    }
}

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The whole answer's length, once its head is in and gives a Content-Length.
std::optional<std::size_t> ContentLength(const std::string& answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return std::nullopt;
    const std::string head = Lowered(answer.substr(0, headEnd));
    const std::size_t at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return std::nullopt;
    return headEnd + 4 + std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

HttpResponse HttpRequest(int port, const std::string& method, const std::string& path,
                         const std::string& body, std::chrono::milliseconds limit) {
    HttpResponse response;
    const auto deadline = Clock::now() + limit;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        response.error = std::strerror(errno);
        return response;
    }
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        response.error = std::string("connect: ") + std::strerror(errno);
        close(fd);
        return response;
    }
    const std::string request = method + " " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/json; charset=utf-8\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            response.error = std::string("send: ") + std::strerror(errno);
            close(fd);
            return response;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, MillisLeft(deadline));
        if (ready <= 0) {
            response.error = "no whole answer within " + std::to_string(limit.count()) + " ms";
            close(fd);
            return response;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        // A server may keep the connection open after an answer whose length
        // it gave.
        if (const auto length = ContentLength(answer); length && answer.size() >= *length) break;
    }
    close(fd);
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.") || headEnd == std::string::npos || answer.size() < 12) {
        response.error = "not an HTTP answer: " + answer.substr(0, 200);
        return response;
    }
    response.status = std::atoi(answer.c_str() + 9);
    const std::string head = answer.substr(0, headEnd);
    const std::string rest = answer.substr(headEnd + 4);
    if (Lowered(head).find("transfer-encoding: chunked") != std::string::npos) {
        if (!Dechunk(rest, response.body)) response.error = "a chunked answer cut short";
    } else {
        response.body = rest;
    }
    return response;
}

}  // namespace korvalith::test
