// The telnet decoder over arbitrary bytes. However the bytes are cut between
// reads (whole, one at a time, or at cuts the input chooses), the data, the
// events and the overlong flag come out the same; escaped data decodes back
// to itself with no event; a framed subnegotiation or option decodes to one
// event carrying it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/net/telnet_codec.h"

namespace {

using namespace korvalith::net;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

struct Decoded {
    ByteVector data;
    std::vector<TelnetEvent> events;
    bool overlong = false;

    bool operator==(const Decoded&) const = default;
};

// Feeds `wire` in the pieces between the cuts: each a byte that places it
// at byte/256 of the wire, in order.
Decoded Decode(const ByteVector& wire, const ByteVector& cuts) {
    TelnetDecoder decoder;
    Decoded out;
    std::size_t at = 0;
    for (std::uint8_t place : cuts) {
        const std::size_t cut = std::max(at, place * wire.size() / 256);
        decoder.Feed(wire.data() + at, cut - at, out.data, out.events);
        at = cut;
    }
    decoder.Feed(wire.data() + at, wire.size() - at, out.data, out.events);
    out.overlong = decoder.Overlong();
    return out;
}

}  // namespace

// Input: a count of cuts (low 3 bits of the first byte), one byte per cut
// placing it at byte/256 of the rest, then the wire bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cutCount = std::min<std::size_t>(data[0] & 0x07, size - 1);
    ByteVector cuts(data + 1, data + 1 + cutCount);
    std::sort(cuts.begin(), cuts.end());
    const ByteVector wire(data + 1 + cutCount, data + size);

    const Decoded whole = Decode(wire, {});
    FUZZ_CHECK(Decode(wire, cuts) == whole);
    TelnetDecoder single;
    Decoded byByte;
    for (std::uint8_t b : wire) single.Feed(&b, 1, byByte.data, byByte.events);
    byByte.overlong = single.Overlong();
    FUZZ_CHECK(byByte == whole);

    // Nothing comes out of thin air, and no payload passes its bound.
    FUZZ_CHECK(whole.data.size() <= wire.size());
    for (const TelnetEvent& e : whole.events) {
        FUZZ_CHECK(e.payload.size() <= korvalith::kMaxSubnegotiationBytes);
        if (e.kind != TelnetEvent::Kind::kSubnegotiation) FUZZ_CHECK(e.payload.empty());
    }

    // The same bytes as data: escaped, they come back as they were.
    ByteVector escaped;
    AppendEscaped(wire.data(), wire.size(), escaped);
    const Decoded back = Decode(escaped, cuts);
    FUZZ_CHECK(back.data == wire && back.events.empty() && !back.overlong);

    // Framed as a subnegotiation (cut to its bound) and followed by an
    // option: two events carrying exactly that.
    const std::uint8_t option = wire.empty() ? 0 : wire[0];
    const ByteVector payload(wire.begin(),
                             wire.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                wire.size(), korvalith::kMaxSubnegotiationBytes)));
    ByteVector framed;
    AppendSubnegotiation(option, payload, framed);
    AppendOption(telnet::kWill, option, framed);
    const Decoded sub = Decode(framed, cuts);
    FUZZ_CHECK(sub.data.empty() && !sub.overlong && sub.events.size() == 2);
    FUZZ_CHECK(sub.events[0] ==
               (TelnetEvent{TelnetEvent::Kind::kSubnegotiation, telnet::kSb, option, payload}));
    FUZZ_CHECK(sub.events[1] ==
               (TelnetEvent{TelnetEvent::Kind::kOption, telnet::kWill, option, {}}));
    return 0;
}
