// The link's limits, in one place: every wait the link makes and every buffer
// it keeps for a peer's bytes is bounded by one of these. The README states
// some of them; tests/cli/limits_test.cpp holds it to these figures.
#pragma once

#include <chrono>
#include <cstddef>

namespace korvalith {

// The read rule: bytes already waiting come back at once, else the first byte
// within this.
inline constexpr std::chrono::milliseconds kReadFirstByteTimeout{250};
// The write rule: n bytes written within kWriteTimeoutBase + n * kWriteTimeoutPerByte.
inline constexpr std::chrono::milliseconds kWriteTimeoutBase{250};
inline constexpr std::chrono::milliseconds kWriteTimeoutPerByte{1};

// A device server on a production line answers within milliseconds; one that
// takes seconds is not there. The connect's time covers the name lookup.
inline constexpr std::chrono::milliseconds kNetworkConnectTimeout{5000};
// The RFC 2217 set-up after the connect: every answer in this time.
inline constexpr std::chrono::milliseconds kRfc2217SetUpTimeout{3000};
// A close gives the peer at most this to take the bytes written last.
inline constexpr std::chrono::milliseconds kNetworkCloseWait{250};
// How long a network wait runs at most before it looks whether a stop was
// asked for.
inline constexpr std::chrono::milliseconds kStopCheck{50};

// A telnet subnegotiation longer than this is cut; the rest of it is dropped.
inline constexpr std::size_t kMaxSubnegotiationBytes = 256;
// The most data an RFC 2217 device keeps between reads. The unit says no more
// than a few bytes it was not asked for, and the link reads its answers a
// byte at a time.
inline constexpr std::size_t kMaxUnreadNetworkBytes = 256;
// The most bytes of answers to the server's option traffic left waiting for a
// server that does not take them.
inline constexpr std::size_t kMaxPendingOptionAnswers = 256;
// The most of the server's own words (its signature) kept for a refusal's text.
inline constexpr std::size_t kMaxServerWordsKept = 120;
// The most bytes a network device drops at once, at a raw TCP open or when the
// waiting input is discarded: a server that sends on and on gets no more than
// this read from it each time.
inline constexpr int kMaxDiscardedAtOnce = 64 * 1024;

// An assignment file holds a few lines; anything longer is no assignment file.
inline constexpr std::size_t kMaxPortsFileSize = 64 * 1024;

}  // namespace korvalith
