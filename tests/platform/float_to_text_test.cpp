/*
 * Checks FloatToStrF against a table in which each row gives a value, a format, a precision, a
 * digit count and the exact text expected; the rows cover the switch to exponent form, ties,
 * values whose binary form lies below the decimal tie, and fixed, thousands-separated and
 * non-finite output.
 */
#include "platform/FloatToText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

TEST(FloatToText, FormatsLikeTheRunTimeConversion) {
  using F = TFloatFormat;
  struct Case {
    double v;
    F f;
    int precision, digits;
    const char* text;
  };
  // At precision 5, 123456 needs six digits, so general form switches to exponent form with digits
  // as the exponent width; 0.00001 stays plain while 0.000009 switches; fixed 1e20 exceeds the
  // precision and also switches; -0.004 rounds to zero and loses its sign.
  const Case cases[] = {
      {0.5, F::ffGeneral, 15, 0, "0.5"},
      {-0.0, F::ffGeneral, 15, 0, "0"},
      {1e20, F::ffGeneral, 15, 0, "1E20"},
      {1e-20, F::ffGeneral, 15, 0, "1E-20"},
      {123456, F::ffGeneral, 5, 5, "1.2346E0005"},
      {12345, F::ffGeneral, 5, 0, "12345"},
      {0.00001, F::ffGeneral, 5, 0, "0.00001"},
      {0.000009, F::ffGeneral, 5, 0, "9E-6"},
      {0.125, F::ffGeneral, 2, 0, "0.13"},  // an exact tie rounds away from zero
      {2.675, F::ffGeneral, 3, 0, "2.67"},  // 2.67499999999999982 in binary
      {-1234.5678, F::ffExponent, 4, 2, "-1.235E+03"},
      {0.00123, F::ffExponent, 3, 0, "1.23E-3"},
      {1234.567, F::ffFixed, 15, 2, "1234.57"},
      {-0.004, F::ffFixed, 15, 2, "0.00"},
      {0.006, F::ffFixed, 15, 2, "0.01"},
      {1.23456789, F::ffFixed, 4, 6, "1.235000"},
      {1e20, F::ffFixed, 5, 2, "1E20"},
      {1234567.891, F::ffNumber, 15, 1, "1,234,567.9"},
      {NAN, F::ffGeneral, 15, 0, "NAN"},
      {-INFINITY, F::ffFixed, 15, 2, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.text) << c.v;
}

}  // namespace
}  // namespace qv
