#pragma once
// Complex arithmetic: class-level operations on TOWRealComplex values, computed
// in extended precision and stored as doubles (single precision where noted).
// No floating-point traps: where the arithmetic would fault, the operation
// throws the run time's floating-point exceptions (EInvalidOp, EZeroDivide).
// Every operation is pure; any thread may call it.
#include <cstdint>
#include <span>
#include <string>

#include "buffers/OWRealComplex.h"
#include "platform/Component.h"
#include "platform/FloatToText.h"

namespace qv {

class TComplexMath : public TComponent {
 public:
  using TComponent::TComponent;

  static TOWRealComplex Add(const TOWRealComplex& C1, const TOWRealComplex& C2);
  static TOWRealComplex Add(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3);
  static TOWRealComplex Add(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3,
                            const TOWRealComplex& C4);
  static TOWRealComplex Add(double R, const TOWRealComplex& C);
  static TOWRealComplex Subtract(const TOWRealComplex& C1, const TOWRealComplex& C2);
  static TOWRealComplex Subtract(double R, const TOWRealComplex& C);
  static TOWRealComplex Multiply(const TOWRealComplex& C1, const TOWRealComplex& C2);
  // Left to right with the two-operand product.
  static TOWRealComplex Multiply(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3);
  static TOWRealComplex Multiply(const TOWRealComplex& C1, const TOWRealComplex& C2, const TOWRealComplex& C3,
                                 const TOWRealComplex& C4);
  static TOWRealComplex Multiply(const TOWRealComplex& C, double R);
  // C2 = 0 raises EInvalidOp.
  static TOWRealComplex Divide(const TOWRealComplex& C1, const TOWRealComplex& C2);
  // R / C; C = 0 raises EInvalidOp.
  static TOWRealComplex Divide(double R, const TOWRealComplex& C);
  static TOWRealComplex Conjugate(const TOWRealComplex& C1);
  static TOWRealComplex Square(const TOWRealComplex& C1);
  // Principal root; the imaginary part is negative only when Im(C1) < 0.
  static TOWRealComplex SquareRoot(const TOWRealComplex& C1);
  // sqrt(Re^2 + Im^2), the squares summed directly.
  static double ComplexAbs(const TOWRealComplex& C1);
  // arctan(Im / Re) without quadrant correction, in (-pi/2, pi/2). Re = 0
  // raises EZeroDivide (EInvalidOp when Im is 0 too).
  static double Arg(const TOWRealComplex& C1);
  static TOWRealComplex ComplexExp(const TOWRealComplex& C1);
  // (ln |C1|, Arg(C1)); C1 = 0 raises EZeroDivide.
  static TOWRealComplex ComplexLn(const TOWRealComplex& C1);
  static TOWRealComplex ComplexPower(const TOWRealComplex& Base, const TOWRealComplex& Exponent);
  static TOWRealComplex ComplexTanh(const TOWRealComplex& C1);
  // The parts pass through single precision.
  static TOWRealComplex Complex(float RealPart, float ImaginaryPart);
  static double RealPart(const TOWRealComplex& C1) { return C1.Real; }
  static double ImaginaryPart(const TOWRealComplex& C1) { return C1.Imaginary; }
  static TOWRealComplex Becomes(double R) { return {R, 0}; }
  // The real part; the imaginary part is dropped.
  static double Becomes(const TOWRealComplex& C) { return C.Real; }
  // (cos theta, sin theta) in single precision.
  static TOWRealComplex expj(double theta);
  static TOWRealComplex cexp(const TOWRealComplex& z);
  // 1 / conj(z), the squared magnitude in single precision; z = 0 raises EInvalidOp.
  static TOWRealComplex Reflect(const TOWRealComplex& z);
  // Sum of coeffs[i] z^i for i = 0 ... npz (Horner); 0 for npz < 0. An npz
  // beyond the coefficients raises ERangeError.
  static TOWRealComplex eval(std::span<const TOWRealComplex> coeffs, std::int32_t npz, const TOWRealComplex& z);
  // eval(topco, nz, z) / eval(botco, np, z); a zero denominator raises EInvalidOp.
  static TOWRealComplex evaluate(std::span<const TOWRealComplex> topco, std::int32_t nz,
                                 std::span<const TOWRealComplex> botco, std::int32_t np, const TOWRealComplex& z);
  // Text of the form "a", "a + jb", "a - jb", "jb", "-jb" or "0"; a part below
  // 10^-Precision in magnitude is left out.
  static std::string ComplexToStringF(const TOWRealComplex& C1, TFloatFormat Format, int Precision, int Digits);
  static std::string ComplexToString(const TOWRealComplex& C1);
};

}  // namespace qv
