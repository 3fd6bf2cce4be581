/*
 * Builds a statistics result's JSON line by writing straight into a std::string: each append grows
 * the string to an upper bound, writes through a raw pointer, then shrinks it to the bytes
 * written. AppendJsonResult leaves the object open, so AppendJsonPeakFrequency must follow to add
 * the last field and close it with "}\n".
 */
#include "analysis/SLStatsAnalyzerJson.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

template <std::size_t N>
char* Literal(char* p, const char (&text)[N]) {
  // N counts the terminating NUL, so N - 1 bytes are copied and no terminator lands in the line.
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// 24 bytes hold any int64, whose longest text, the minimum, is 20 characters.
char* Integer(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

}  // namespace

char* FormatJsonNumber(char* p, double v) {
  if (!std::isfinite(v)) return Literal(p, "null");
  return std::to_chars(p, p + kMaxJsonNumberChars, v).ptr;
}

void AppendJsonResult(std::string& line, int channel, std::int64_t frame, const TSLNoiseStatResults& r) {
  const std::uint32_t n = r.NumHarmonics();
  const std::size_t start = line.size();
  // Reserves 400 bytes for keys, brackets and integers plus 25 per number and its separator; with
  // 7 harmonics that is 400 + 25 * 30 = 1150 bytes.
  line.resize(start + 400 + (kMaxJsonNumberChars + 1) * (2 * std::size_t{n} + 16));
  char* p = line.data() + start;
  p = Integer(Literal(p, "{\"channel\":"), channel);
  p = Integer(Literal(p, ",\"frame\":"), frame);
  p = FormatJsonNumber(Literal(p, ",\"FundBin\":"), r.FundBin());
  p = FormatJsonNumber(Literal(p, ",\"FundBinFractional\":"), r.FundBinFractional());
  p = Literal(p, ",\"HarmonicBin\":[");
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i) *p++ = ',';
    p = Integer(p, r.HarmonicBin(i));
  }
  p = FormatJsonNumber(Literal(p, "],\"Fundamental\":"), r.Fundamental());
  p = Literal(p, ",\"Harmonic\":[");
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i) *p++ = ',';
    p = FormatJsonNumber(p, r.Harmonic(i));
  }
  p = FormatJsonNumber(Literal(p, "],\"SINAD\":"), r.SINAD());
  p = FormatJsonNumber(Literal(p, ",\"SNR\":"), r.SNR());
  p = FormatJsonNumber(Literal(p, ",\"THD\":"), r.THD());
  p = FormatJsonNumber(Literal(p, ",\"ENOB\":"), r.ENOB());
  p = FormatJsonNumber(Literal(p, ",\"IntNoiseFloor\":"), r.IntNoiseFloor());
  p = FormatJsonNumber(Literal(p, ",\"AvgNoise\":"), r.AvgNoise());
  p = FormatJsonNumber(Literal(p, ",\"SFDR\":"), r.SFDR());
  p = FormatJsonNumber(Literal(p, ",\"SFDRBin\":"), r.SFDRBin());
  p = FormatJsonNumber(Literal(p, ",\"DataMean\":"), r.DataMean());
  p = FormatJsonNumber(Literal(p, ",\"DCDataOffset\":"), r.DCDataOffset());
  // Trims the unused part of the reserve.
  line.resize(static_cast<std::size_t>(p - line.data()));
}

void AppendJsonPeakFrequency(std::string& line, double peak) {
  const std::size_t start = line.size();
  // The key and the closing "}\n" take 19 of the 20 bytes.
  line.resize(start + 20 + kMaxJsonNumberChars);
  char* p = FormatJsonNumber(Literal(line.data() + start, ",\"PeakFrequency\":"), peak);
  p = Literal(p, "}\n");
  line.resize(static_cast<std::size_t>(p - line.data()));
}

}  // namespace qv
