#pragma once

// A plain HTTP/1.1 client for servers the tests start on 127.0.0.1 (a
// WebDriver, say): one request a connection, every wait bounded.

#include <chrono>
#include <string>

namespace korvalith::test {

struct HttpResponse {
    int status = 0;    // 0: no answer; then error says why
    std::string body;  // de-chunked
    std::string error;
};

HttpResponse HttpRequest(int port, const std::string& method, const std::string& path,
                         const std::string& body = "",
                         std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

}  // namespace korvalith::test
