// The analysis tool's JSON numbers are character for character what
// std::to_chars writes (the formatter the tool used before), and null where
// JSON holds no number.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

TEST(StatsAnalyzerJson, NanAndInfinitiesAreNull) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(Formatted(v), "null");
}

}  // namespace
