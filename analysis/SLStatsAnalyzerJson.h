#pragma once
// The JSON lines of the analysis tool: one object per statistics result with
// every field of the result and the peak frequency. Numbers are written as the
// shortest text that reads back as the same double (std::to_chars without a
// format gives the same characters), and as null where JSON cannot hold them.
#include <cstdint>
#include <string>

#include "analysis/SLNoiseStatResults.h"

namespace qv {

// At most this many characters per number; the formatter may write up to
// kJsonNumberRoom bytes at p (what follows the number is then overwritten).
inline constexpr std::size_t kMaxJsonNumberChars = 24;
inline constexpr std::size_t kJsonNumberRoom = 40;

// Writes v at p and returns the end: the shortest round-trip text, choosing
// fixed or scientific notation as std::to_chars does ("-0" for negative zero,
// "1e+22", "0.0001"), or "null" for NaN and infinities. Any thread.
char* FormatJsonNumber(char* p, double v);

// Appends {"channel":...,"frame":... and every field of the result up to
// "DCDataOffset" to line.
void AppendJsonResult(std::string& line, int channel, std::int64_t frame, const TSLNoiseStatResults& r);
// Appends the peak frequency and closes the object and the line.
void AppendJsonPeakFrequency(std::string& line, double peak);

}  // namespace qv
