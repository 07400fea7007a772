#pragma once

#include <cstdint>
#include <string>

namespace korvalith::cli {

// How the terminal and the page write the report's figures.

// "35.20 s"; from 1000 s on "1234 s".
std::string SecondsText(double seconds);
// "1.02x": a time against the line limit; "0.004x" far below it.
std::string RatioText(double ratio);
// A port whose median download takes this many times the line limit or more
// waits on something between the PC and the unit on every packet.
inline constexpr double kSlowLineRatio = 1.25;
// The likely cause of a slow port's median, for the note beside its figure;
// empty when the figure is not slow.
std::string SlowPortNote(double medianLineRatio);
// "91.7 %"; "0.0 %" of nothing.
std::string ShareText(std::uint64_t part, std::uint64_t whole);
// The first 12 digits of a SHA-256, for a narrow column.
std::string ShortDigest(const std::string& sha256);

}  // namespace korvalith::cli
