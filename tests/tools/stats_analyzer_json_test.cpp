// The analysis tool's JSON numbers are character for character what
// std::to_chars writes (the formatter the tool used before), and null where
// JSON holds no number.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/SLNoiseStatsCalculator.h"
#include "analysis/SLStatsAnalyzerJson.h"

using namespace qv;

namespace {

std::string Formatted(double v) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  char* end = FormatJsonNumber(buf, v);
  EXPECT_LE(end - buf, static_cast<std::ptrdiff_t>(kMaxJsonNumberChars)) << v;
  return std::string(buf, end);
}

std::string Reference(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

double FromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Counts the values that differ and shows the first few.
int Mismatches(const std::vector<double>& values) {
  int bad = 0;
  for (double v : values) {
    const std::string got = Formatted(v), want = Reference(v);
    if (got != want && ++bad <= 5) ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(v) << ": "
                                                 << got << " instead of " << want;
  }
  return bad;
}

TEST(StatsAnalyzerJson, NumbersAreWrittenAsToCharsWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 2.0 / 3, 1e-5, 1e-4, 1e-3, 12345.678,
                                55555, -55555, 55558.01, 984.375, 21, 21.25, 1e5, 1e4, 2.5e6, 123456789012,
                                1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 9007199254740992.0, 9007199254740993.0 * 2,
                                123456789012345680000.0, 1.2345678901234567e20, 5e-324, 2.2250738585072014e-308,
                                2.2250738585072009e-308, 1.7976931348623157e308, -1.7976931348623157e308,
                                std::numeric_limits<double>::epsilon(), -98.08, 6.02, 1.76};
  // Powers of two and ten, and their neighbours: the rounding interval is
  // lopsided just above a power of two, and powers of ten end in zeros.
  for (int e = -1074; e <= 1023; ++e) {
    const double v = std::ldexp(1.0, e);
    values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, inf)});
  }
  for (int e = -323; e <= 308; ++e) {
    const double v = std::pow(10.0, e);
    values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, inf)});
  }
  // Integers up to and beyond 2^53, whose fixed form shows every digit.
  for (std::uint64_t i = 1; i < 100000; i = i * 3 + 1) values.push_back(static_cast<double>(i));
  for (int shift = 40; shift < 70; ++shift) values.push_back(std::ldexp(12345.0, shift));
  // Any bits at all, and the magnitudes the levels and bins take.
  std::mt19937_64 gen(20240601);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int i = 0; i < 300000; ++i) {
    values.push_back(FromBits(gen()));
    values.push_back(std::ldexp(unit(gen), exponent(gen)));
    values.push_back(std::nearbyint(unit(gen) * 1e6) / 100);  // two decimals, as 55558.01
  }
  EXPECT_EQ(Mismatches(values), 0);
}

// The forms the tool prints, spelled out rather than taken from to_chars:
// whole numbers and bins, the level sentinels, the negative zero of a silent
// frame's mean, fixed and exponent forms at both ends of the range, and null.
TEST(StatsAnalyzerJson, TheFormsTheToolPrintsReadAsExpected) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {21, "21"},
      {984.375, "984.375"},
      {55555, "55555"},
      {-55555, "-55555"},
      {55558.01, "55558.01"},
      {(-55555 - 1.76) / 6.02, "-9228.697674418605"},
      {-98.08, "-98.08"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {1e-5, "1e-05"},
      {-1.2e-14, "-1.2e-14"},
      {1e20, "1e+20"},
      {123456789012345680000.0, "123456789012345683968"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.Value), c.Text) << std::hexfloat << c.Value;
}

// Short decimals (d * 10^e with up to 17 digits) and their neighbours, at
// every exponent, and integers of every size: where shortest-text formatters
// tend to slip.
TEST(StatsAnalyzerJson, ShortDecimalsAndIntegersOfEverySizeAreWrittenAsToCharsWritesThem) {
  std::mt19937_64 gen(99);
  std::uniform_int_distribution<int> digits(1, 17), exponent(-330, 310);
  std::vector<double> values;
  for (int i = 0; i < 200000; ++i) {
    const int n = digits(gen);
    std::uint64_t d = gen() % 100000000000000000ULL;
    for (int k = n; k < 17; ++k) d /= 10;
    const double v = std::strtod((std::to_string(d) + "e" + std::to_string(exponent(gen))).c_str(), nullptr);
    values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)});
    values.push_back(static_cast<double>(static_cast<std::int64_t>(gen()) >> (gen() % 64)));
  }
  EXPECT_EQ(Mismatches(values), 0);
}

// A whole line, character for character: a silent frame, whose levels are
// the sentinels, and a peak frequency that is no number.
TEST(StatsAnalyzerJson, ASilentFramesLineReadsExactly) {
  constexpr int kOrder = 10;
  std::vector<TOWRealComplex> spectrum(1 << kOrder), window(1 << kOrder);
  window[0] = {1, 0};
  TSLStatsSettings s;
  s.NumHarmonics = 7;
  s.DCBinWidth = 5;
  s.HarmonicBinWidth = 5;
  s.FreqDomainWindow = window.data();
  TSLNoiseStatsCalculator calculator(kOrder);
  TSLNoiseStatResults r(nullptr, s.NumHarmonics);
  calculator.Calculate(spectrum.data(), s, r);
  std::string line = "kept";
  AppendJsonResult(line, 1, 12345678901, r);
  AppendJsonPeakFrequency(line, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(line,
            "kept{\"channel\":1,\"frame\":12345678901,\"FundBin\":6,\"FundBinFractional\":6,"
            "\"HarmonicBin\":[12,18,24,30,36,42,48],\"Fundamental\":55555,"
            "\"Harmonic\":[55558.01,55558.01,55558.01,55558.01,55558.01,55558.01,55558.01],"
            "\"SINAD\":-55555,\"SNR\":-55555,\"THD\":55555,\"ENOB\":-9228.697674418605,"
            "\"IntNoiseFloor\":55555,\"AvgNoise\":0,\"SFDR\":55558.01,\"SFDRBin\":6,\"DataMean\":-0,"
            "\"DCDataOffset\":0,\"PeakFrequency\":null}\n");
}

TEST(StatsAnalyzerJson, NanAndInfinitiesAreNull) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(Formatted(v), "null");
}

}  // namespace
