// The socket calls the connect sequence (tcp_connect.cpp) makes, as each
// platform makes them: POSIX's in tcp_stream_posix.cpp, Winsock's in
// tcp_stream_winsock.cpp, beside the rest of the platform's socket layer. A
// socket is held as an intptr_t (a descriptor, or a Winsock SOCKET).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "link/net/tcp_stream.h"

struct addrinfo;

namespace korvalith::net::sockets {

inline constexpr std::intptr_t kNoSocket = -1;
// A connect begun and not yet finished; no platform's error code.
inline constexpr int kPending = -1;
// The platform's code for a time-out (ETIMEDOUT, WSAETIMEDOUT).
extern const int kTimedOutCode;

// Starts the platform's sockets, once; false with `error` set when they can't.
bool Started(ConnectError& error);

// The addresses of a TCP stream to host:port (a numeric port): 0 with `found`
// set, or the resolver's code with the system's own code in `systemCode`.
int LookUp(const std::string& host, const std::string& port, addrinfo*& found, int& systemCode);
void FreeAddresses(addrinfo* found);
const addrinfo* NextAddress(const addrinfo& address);
// Why the lookup found nothing, from its codes.
ConnectError NameNotFound(int result, int systemCode);

// A non-blocking socket for the address with its connect begun: `code` 0 once
// connected, kPending while under way, else the platform's error code (then
// the socket is kNoSocket or still to be closed).
std::intptr_t BeginConnect(const addrinfo& address, int& code);
// Waits up to `slice` for a connect under way: leaves `code` kPending when it
// is still under way, else sets it as BeginConnect does.
void AwaitConnect(std::intptr_t socket, std::chrono::steady_clock::duration slice, int& code);
void Close(std::intptr_t socket);
// The connection a link runs on: every packet out at once, each of the
// server's acknowledged at once, and kept alive.
void SetLinkOptions(std::intptr_t socket);
// The failure a platform's error code stands for.
ConnectError ErrorFromCode(int code);

}  // namespace korvalith::net::sockets
