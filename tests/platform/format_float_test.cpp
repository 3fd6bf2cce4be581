// Label numbers: 18 significant digits, then half away from zero; no "-0".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/FormatFloat.h"

using qv::FormatFixed;

// Exact halves go away from zero rather than to even, so 2.5 gives 3 and -2.5 gives -3. A carry
// can add a digit, as in 99.95 becoming 100.0.
TEST(FormatFixed, RoundsHalfAwayFromZeroAfterEighteenDigits) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.5, 0, "1"},          {1.5, 0, "2"},         {2.5, 0, "3"},      {-2.5, 0, "-3"},
      {0.25, 1, "0.3"},       {-0.25, 1, "-0.3"},    {0.35, 1, "0.3"},  // 0.35 is 0.349999999999999978 to 18 digits
      {-98.04, 1, "-98.0"},   {9.96, 1, "10.0"},     {99.95, 1, "100.0"}, {123456789.0, 0, "123456789"},
      {1e20, 0, "100000000000000000000"},            {0.04, 0, "0"},    {1e-30, 1, "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
}

// A value that rounds to zero at the given decimals, such as -0.04 with one decimal, is shown
// without a sign.
TEST(FormatFixed, ZeroNeverShowsAMinusSign) {
  EXPECT_EQ(FormatFixed(-0.0, 1), "0.0");
  EXPECT_EQ(FormatFixed(-0.04, 1), "0.0");
  EXPECT_EQ(FormatFixed(-0.4, 0), "0");
}

// NaN shows no sign even when negative, and the third argument replaces the decimal point.
TEST(FormatFixed, SpecialValuesAndSeparator) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatFixed(inf, 1), "INF");
  EXPECT_EQ(FormatFixed(-inf, 1), "-INF");
  EXPECT_EQ(FormatFixed(-std::nan(""), 1), "NAN");
  EXPECT_EQ(FormatFixed(-12.34, 1, ','), "-12,3");
}
