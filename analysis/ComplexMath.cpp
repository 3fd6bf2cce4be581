/*
 * Implements TComplexMath's static operations: each converts its operands to long double (Ext),
 * computes there and rounds each part to double once through Store. Division by a complex number
 * goes through DivideExt, multiplying by the conjugate and dividing by the squared magnitude. Arg
 * and ComplexLn raise on a zero real part or a zero value, and ComplexPower, ComplexTanh, Reflect
 * and evaluate build on Divide, ComplexLn and ComplexExp, so they raise in the same cases. eval
 * evaluates a polynomial by Horner's rule, evaluate takes the ratio of two such polynomials, and
 * the ToString functions turn a value into text, leaving out parts that are too small.
 */
#include "analysis/ComplexMath.h"

#include <cmath>

#include "platform/Exceptions.h"

namespace qv {
namespace {

using Ext = long double;

// The only place extended results are rounded to double, so sums and products keep long double
// precision until the end.
TOWRealComplex Store(Ext re, Ext im) { return {static_cast<double>(re), static_cast<double>(im)}; }

// C1 * conj(C2) / |C2|^2 with the fault the floating-point unit would report.
TOWRealComplex DivideExt(Ext re1, Ext im1, Ext re2, Ext im2) {
  // d is |C2|^2; for C2 = 3 + 4j, d = 25.
  const Ext d = re2 * re2 + im2 * im2;
  if (d == 0) RaiseInvalidOp();  // 0/0: both numerator parts vanish with C2
  // For (1 + 2j) / (3 + 4j): re = (3 + 8) / 25 = 0.44 and im = (6 - 4) / 25 = 0.08.
  return Store((re1 * re2 + im1 * im2) / d, (im1 * re2 - re1 * im2) / d);
}

}  // namespace

TOWRealComplex TComplexMath::Add(const TOWRealComplex& C1, const TOWRealComplex& C2) {
  // Widening the first operand makes every following addition run in long double.
  return Store(Ext(C1.Real) + C2.Real, Ext(C1.Imaginary) + C2.Imaginary);
}
TOWRealComplex TComplexMath::Add(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3) {
  return Store(Ext(C1.Real) + C2.Real + C3.Real, Ext(C1.Imaginary) + C2.Imaginary + C3.Imaginary);
}
TOWRealComplex TComplexMath::Add(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3,
                                 const TOWRealComplex& C4) {
  return Store(Ext(C1.Real) + C2.Real + C3.Real + C4.Real,
               Ext(C1.Imaginary) + C2.Imaginary + C3.Imaginary + C4.Imaginary);
}
TOWRealComplex TComplexMath::Add(double R, const TOWRealComplex& C) { return Store(Ext(R) + C.Real, C.Imaginary); }

TOWRealComplex TComplexMath::Subtract(const TOWRealComplex& C1, const TOWRealComplex& C2) {
  return Store(Ext(C1.Real) - C2.Real, Ext(C1.Imaginary) - C2.Imaginary);
}
TOWRealComplex TComplexMath::Subtract(double R, const TOWRealComplex& C) {
  return Store(Ext(R) - C.Real, -Ext(C.Imaginary));
}

TOWRealComplex TComplexMath::Multiply(const TOWRealComplex& C1, const TOWRealComplex& C2) {
  // (a + bj)(c + dj) = (ac - bd) + (ad + bc)j; for (1 + 2j)(3 + 4j) that is -5 + 10j.
  return Store(Ext(C1.Real) * C2.Real - Ext(C1.Imaginary) * C2.Imaginary,
               Ext(C1.Real) * C2.Imaginary + Ext(C2.Real) * C1.Imaginary);
}
TOWRealComplex TComplexMath::Multiply(const TOWRealComplex& C1, const TOWRealComplex& C2,
                                      const TOWRealComplex& C3) {
  // Each partial product is rounded to double before the next multiplication.
  return Multiply(Multiply(C1, C2), C3);
}
TOWRealComplex TComplexMath::Multiply(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3,
                                      const TOWRealComplex& C4) {
  return Multiply(Multiply(Multiply(C1, C2), C3), C4);
}
TOWRealComplex TComplexMath::Multiply(const TOWRealComplex& C, double R) {
  return Store(Ext(C.Real) * R, Ext(C.Imaginary) * R);
}

TOWRealComplex TComplexMath::Divide(const TOWRealComplex& C1, const TOWRealComplex& C2) {
  return DivideExt(C1.Real, C1.Imaginary, C2.Real, C2.Imaginary);
}
TOWRealComplex TComplexMath::Divide(double R, const TOWRealComplex& C) {
  return DivideExt(R, 0, C.Real, C.Imaginary);
}

TOWRealComplex TComplexMath::Conjugate(const TOWRealComplex& C1) { return {C1.Real, -C1.Imaginary}; }
TOWRealComplex TComplexMath::Square(const TOWRealComplex& C1) { return Multiply(C1, C1); }

double TComplexMath::ComplexAbs(const TOWRealComplex& C1) {
  // With no scaling, the squares themselves can overflow or underflow before the root is taken.
  return static_cast<double>(std::sqrt(Ext(C1.Real) * C1.Real + Ext(C1.Imaginary) * C1.Imaginary));
}

TOWRealComplex TComplexMath::SquareRoot(const TOWRealComplex& C1) {
  const Ext r = std::sqrt(Ext(C1.Real) * C1.Real + Ext(C1.Imaginary) * C1.Imaginary);
  // Clamps small negative rounding results to 0, so sqrt never sees a negative argument.
  auto s = [](Ext x) { return x < 0 ? Ext(0) : std::sqrt(x); };
  const Ext im = s((r - C1.Real) / 2);
  // For 3 + 4j: r = 5, so the result is sqrt(4) + sqrt(1)j = 2 + j. For -4: r = 4, so the result
  // is 0 + 2j.
  return Store(s((r + C1.Real) / 2), C1.Imaginary < 0 ? -im : im);
}

double TComplexMath::Arg(const TOWRealComplex& C1) {
  if (C1.Real == 0) {
    // Reaching this needs Re = 0; with Im = 0 as well the quotient would be 0/0, otherwise x/0.
    if (C1.Imaginary == 0) RaiseInvalidOp();
    RaiseZeroDivide();
  }
  // For -1 + j this gives atan(-1) = -pi/4, not the 3pi/4 of the second quadrant.
  return static_cast<double>(std::atan(Ext(C1.Imaginary) / C1.Real));
}

TOWRealComplex TComplexMath::ComplexExp(const TOWRealComplex& C1) {
  const Ext e = std::exp(Ext(C1.Real));
  return Store(e * std::cos(Ext(C1.Imaginary)), e * std::sin(Ext(C1.Imaginary)));
}

TOWRealComplex TComplexMath::ComplexLn(const TOWRealComplex& C1) {
  const Ext abs = std::sqrt(Ext(C1.Real) * C1.Real + Ext(C1.Imaginary) * C1.Imaginary);
  // Checked before Arg is called, so a zero value raises EZeroDivide rather than Arg's EInvalidOp.
  if (abs == 0) RaiseZeroDivide();  // ln 0
  return Store(std::log(abs), Arg(C1));
}

TOWRealComplex TComplexMath::ComplexPower(const TOWRealComplex& Base, const TOWRealComplex& Exponent) {
  // exp(Exponent * ln Base), so Base = 0 raises through ComplexLn.
  return ComplexExp(Multiply(Exponent, ComplexLn(Base)));
}

TOWRealComplex TComplexMath::ComplexTanh(const TOWRealComplex& C1) {
  const TOWRealComplex ep = ComplexExp(C1);
  const TOWRealComplex em = ComplexExp(Multiply(C1, Complex(-1, 0)));
  // (e^z - e^-z) / (e^z + e^-z); a zero denominator raises EInvalidOp in Divide.
  return Divide(Subtract(ep, em), Add(ep, em));
}

TOWRealComplex TComplexMath::Complex(float RealPart, float ImaginaryPart) { return {RealPart, ImaginaryPart}; }

TOWRealComplex TComplexMath::expj(double theta) {
  // GCC 12 at -O2 fuses cos and sin into sincos and then loses the rounding to
  // single precision; going through volatile floats keeps it.
  volatile float c = static_cast<float>(std::cos(theta));
  volatile float s = static_cast<float>(std::sin(theta));
  return Complex(c, s);
}

// The unit phasor comes through single precision; only the scaling by e^Re runs in long double.
TOWRealComplex TComplexMath::cexp(const TOWRealComplex& z) { return Multiply(expj(z.Imaginary), std::exp(z.Real)); }

TOWRealComplex TComplexMath::Reflect(const TOWRealComplex& z) {
  const double m = ComplexAbs(z);
  // z / |z|^2 equals 1 / conj(z); for z = 2j: 2j / 4 = 0.5j.
  return Divide(z, Complex(static_cast<float>(m * m), 0));
}

TOWRealComplex TComplexMath::eval(std::span<const TOWRealComplex> coeffs, std::int32_t npz,
                                  const TOWRealComplex& z) {
  TOWRealComplex acc{0, 0};
  // A negative degree returns 0 without looking at coeffs, so an empty span is accepted here.
  if (npz < 0) return acc;
  if (static_cast<std::size_t>(npz) >= coeffs.size()) RaiseIndexOutOfRange(npz);
  // For coeffs {1, 2, 3}, npz = 2, z = 2: acc runs 3, 8, 17, which is 1 + 2*2 + 3*4.
  for (std::int32_t i = npz; i >= 0; --i) acc = Add(Multiply(acc, z), coeffs[static_cast<std::size_t>(i)]);
  return acc;
}

TOWRealComplex TComplexMath::evaluate(std::span<const TOWRealComplex> topco, std::int32_t nz,
                                      std::span<const TOWRealComplex> botco, std::int32_t np,
                                      const TOWRealComplex& z) {
  // A negative np makes the denominator 0, so Divide raises EInvalidOp.
  return Divide(eval(topco, nz, z), eval(botco, np, z));
}

std::string TComplexMath::ComplexToStringF(const TOWRealComplex& C1, TFloatFormat Format, int Precision,
                                           int Digits) {
  // Threshold for showing a part; Precision 5 gives 1e-5.
  const double t = std::pow(10.0, -Precision);
  auto text = [&](double v) { return FloatToStrF(v, Format, Precision, Digits); };
  const double re = C1.Real, im = C1.Imaginary;
  const bool showRe = std::fabs(re) >= t, showIm = std::fabs(im) >= t;
  if (!showRe && !showIm) return "0";
  std::string out;
  if (showRe) out = text(re);
  if (showIm) {
    // The sign is written here and the magnitude after it, so 1.5 - 2j gives the text of 1.5, then
    // " - j", then the text of 2.
    if (showRe) out += im < 0 ? " - j" : " + j";
    else out += im < 0 ? "-j" : "j";
    out += text(std::fabs(im));
  }
  return out;
}

std::string TComplexMath::ComplexToString(const TOWRealComplex& C1) {
  // With Precision 5, parts below 1e-5 in magnitude are dropped.
  return ComplexToStringF(C1, TFloatFormat::ffGeneral, 5, 5);
}

}  // namespace qv
