/*
 * Tests the static complex helpers on TOWRealComplex against std::complex and hand-worked values.
 * They cover arithmetic, an argument taken without quadrant correction, a square root that follows
 * the sign of the imaginary part, float rounding in the single-precision helpers, polynomial
 * evaluation, exceptions for divisions by zero and undefined results, and text output that omits
 * parts below its precision.
 */
#include "analysis/ComplexMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "platform/Exceptions.h"

namespace qv {
namespace {

using CM = TComplexMath;
constexpr double kPi = std::numbers::pi;

// Compares the real and imaginary parts separately, each within an absolute tolerance of 1e-14
// unless one is given.
void ExpectNear(const TOWRealComplex& got, std::complex<double> want, double tol = 1e-14) {
  EXPECT_NEAR(got.Real, want.real(), tol);
  EXPECT_NEAR(got.Imaginary, want.imag(), tol);
}
std::complex<double> Std(const TOWRealComplex& c) { return {c.Real, c.Imaginary}; }

// For example (1+2j)(3+4j) = 3+4j+6j+8j² = -5+10j; multiplied again by j it gives -10-5j; (1+j)^4
// = (2j)^2 = -4. Becomes applied to a complex keeps only its real part. Reflect, 1 over the
// conjugate, is checked only to 1e-8.
TEST(ComplexMath, ArithmeticMatchesTheTextbookFormulas) {
  EXPECT_EQ(CM::Multiply({1, 2}, {3, 4}), (TOWRealComplex{-5, 10}));
  EXPECT_EQ(CM::ComplexAbs({3, 4}), 5.0);
  EXPECT_EQ(CM::Becomes(2.5), (TOWRealComplex{2.5, 0}));
  EXPECT_EQ(CM::Becomes(TOWRealComplex{2.5, 7}), 2.5);
  EXPECT_EQ(CM::Multiply({1, 2}, {3, 4}, {0, 1}), (TOWRealComplex{-10, -5}));
  EXPECT_EQ(CM::Multiply({1, 1}, {1, 1}, {1, 1}, {1, 1}), (TOWRealComplex{-4, 0}));
  EXPECT_EQ(CM::Add({1, 2}, {3, 4}, {5, 6}, {7, 8}), (TOWRealComplex{16, 20}));
  EXPECT_EQ(CM::Subtract(1, {3, 4}), (TOWRealComplex{-2, -4}));
  EXPECT_EQ(CM::Add(1, {3, 4}), (TOWRealComplex{4, 4}));
  EXPECT_EQ(CM::Multiply({3, 4}, 2), (TOWRealComplex{6, 8}));
  ExpectNear(CM::Divide({-5, 10}, {3, 4}), {1, 2});
  ExpectNear(CM::Divide(2, {1, 1}), {1, -1});
  ExpectNear(CM::ComplexExp({1, kPi / 2}), std::exp(std::complex<double>(1, kPi / 2)));
  ExpectNear(CM::ComplexLn({-1, -1}), {std::log(std::sqrt(2.0)), kPi / 4});
  ExpectNear(CM::ComplexPower({1, 1}, {2, 0}), {0, 2});
  ExpectNear(CM::ComplexTanh({0.3, -0.7}), std::tanh(std::complex<double>(0.3, -0.7)));
  ExpectNear(CM::Reflect({3, 4}), 1.0 / std::conj(std::complex<double>(3, 4)), 1e-8);
}

// {-1, -1} gives π/4, the same as {1, 1}, because only the ratio -1/-1 = 1 counts; {-1, 1} gives
// -π/4.
TEST(ComplexMath, ArgHasNoQuadrantCorrection) {
  EXPECT_NEAR(CM::Arg({-1, -1}), kPi / 4, 1e-15);
  EXPECT_NEAR(CM::Arg({1, 1}), kPi / 4, 1e-15);
  EXPECT_NEAR(CM::Arg({-1, 1}), -kPi / 4, 1e-15);
}

// √-4 = 2j, and √(-2j) = 1-j because (1-j)² = 1-2j-1 = -2j. The other cases are checked by
// squaring back and against std::sqrt.
TEST(ComplexMath, SquareRootTakesTheSignOfTheImaginaryPart) {
  EXPECT_EQ(CM::SquareRoot({-4, 0}), (TOWRealComplex{0, 2}));
  EXPECT_EQ(CM::SquareRoot({0, -2}), (TOWRealComplex{1, -1}));
  for (auto c : {TOWRealComplex{3, -4}, TOWRealComplex{-2, 5}, TOWRealComplex{7, 0.5}}) {
    const auto r = CM::SquareRoot(c);
    ExpectNear(CM::Square(r), Std(c), 1e-13);
    ExpectNear(r, std::sqrt(Std(c)), 1e-14);
  }
}

// Complex(float, float) and expj store parts rounded to float, so their results equal the
// float-cast values exactly; cexp is held only to 1e-6.
TEST(ComplexMath, SinglePrecisionOperationsRoundTheirParts) {
  EXPECT_EQ(CM::Complex(0.1f, 0.2f), (TOWRealComplex{static_cast<float>(0.1), static_cast<float>(0.2)}));
  const auto e = CM::expj(1.0);
  EXPECT_EQ(e.Real, static_cast<double>(static_cast<float>(std::cos(1.0))));
  EXPECT_EQ(e.Imaginary, static_cast<double>(static_cast<float>(std::sin(1.0))));
  ExpectNear(CM::cexp({1, 1}), std::exp(std::complex<double>(1, 1)), 1e-6);
}

// The coefficients run from the constant term up. At 2: 1 + 2·2 + 3·4 = 17; at j: 1 + 2j - 3 =
// -2+2j. Degree 0 gives 1 and degree -1 gives 0. evaluate divides by 1 + 2·2 = 5, giving 17/5;
// degree 3 overruns the three coefficients and throws ERangeError.
TEST(ComplexMath, PolynomialsAreEvaluatedByHornersRule) {
  const std::vector<TOWRealComplex> c{{1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(CM::eval(c, 2, {2, 0}), (TOWRealComplex{17, 0}));
  EXPECT_EQ(CM::eval(c, 0, {2, 0}), (TOWRealComplex{1, 0}));
  EXPECT_EQ(CM::eval(c, -1, {2, 0}), (TOWRealComplex{0, 0}));
  ExpectNear(CM::eval(c, 2, {0, 1}), {-2, 2});
  ExpectNear(CM::evaluate(c, 2, c, 1, {2, 0}), {17.0 / 5, 0});
  EXPECT_THROW(CM::eval(c, 3, {1, 0}), ERangeError);
}

// A zero divisor or Reflect of zero throws EInvalidOp. Arg({0, 1}) divides a nonzero part by zero
// and throws EZeroDivide, while Arg({0, 0}) is 0/0 and throws EInvalidOp; the log of zero throws
// EZeroDivide.
TEST(ComplexMath, FaultsTheFloatingPointUnitWouldRaiseAreThrown) {
  EXPECT_THROW(CM::Divide({1, 1}, {0, 0}), EInvalidOp);
  EXPECT_THROW(CM::Divide(1, {0, 0}), EInvalidOp);
  EXPECT_THROW(CM::Reflect({0, 0}), EInvalidOp);
  EXPECT_THROW(CM::Arg({0, 1}), EZeroDivide);
  EXPECT_THROW(CM::Arg({0, 0}), EInvalidOp);
  EXPECT_THROW(CM::ComplexLn({0, 0}), EZeroDivide);
  // z^2 - 1 over z - 1 at z = 1: the denominator vanishes.
  const std::vector<TOWRealComplex> top{{-1, 0}, {0, 0}, {1, 0}}, bot{{-1, 0}, {1, 0}};
  EXPECT_THROW(CM::evaluate(top, 2, bot, 1, {1, 0}), EInvalidOp);
  try {
    CM::Arg({0, 1});
  } catch (const EZeroDivide& e) {
    EXPECT_STREQ(e.what(), kZeroDivideMessage);
  }
}

// An imaginary part of 4e-6 is left out (-3 stays "-3") while 2e-5 is printed. A negative
// imaginary part is written " - j", and 123456 switches to the exponent form "1.2346E0005".
TEST(ComplexMath, TextLeavesOutPartsBelowThePrecision) {
  struct Case {
    TOWRealComplex c;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0}, "0"},          {{1, -1}, "1 - j1"},       {{0, 2}, "j2"},
      {{0, -2.5}, "-j2.5"},   {{1.5, 0.25}, "1.5 + j0.25"}, {{-3, 4e-6}, "-3"},
      {{4e-6, -4e-6}, "0"},   {{123456, 0}, "1.2346E0005"}, {{2e-5, 0}, "0.00002"},
  };
  for (const auto& c : cases) EXPECT_EQ(CM::ComplexToString(c.c), c.text);
  // Fixed format with two digits pads -0.5 to "0.50"; exponent format with one digit writes 1e-3
  // as "1.000E-3".
  EXPECT_EQ(CM::ComplexToStringF({1.25, -0.5}, TFloatFormat::ffFixed, 15, 2), "1.25 - j0.50");
  EXPECT_EQ(CM::ComplexToStringF({1e-3, 0}, TFloatFormat::ffExponent, 4, 1), "1.000E-3");
}

}  // namespace
}  // namespace qv
