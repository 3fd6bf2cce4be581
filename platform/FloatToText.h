#pragma once
// The run time's general float-to-text conversion (the formatter behind the
// complex-number texts): a value rounded to Precision significant digits, shown
// in one of four formats. The separators come from the current C locale
// (decimal point; thousands separator for ffNumber, ',' when the locale has
// none). Infinity reads "INF" / "-INF", not-a-number "NAN"; zero is never signed.
#include <string>

namespace qv {

enum class TFloatFormat {
  // Shortest text: fixed notation when the value has at most Precision digits
  // before the point and is at least 0.00001 in magnitude, else scientific;
  // trailing zeros dropped. Digits = least exponent digits (0 ... 4).
  ffGeneral,
  // d.ddd...E+xxxx with Precision digits; Digits = least exponent digits (0 ... 4).
  ffExponent,
  // Fixed notation with Digits decimals (0 ... 18); scientific when the value
  // has more than Precision digits before the point.
  ffFixed,
  // As ffFixed, with thousands separators.
  ffNumber,
};

// Any thread; pure apart from reading the locale. Precision is held within 1 ... 18.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

}  // namespace qv
