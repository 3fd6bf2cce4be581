/*
 * Converts a double to text in four formats. The value is first taken to 18 significant decimal
 * digits with snprintf, then that digit string is rounded once, half away from zero, to what the
 * format shows. Decompose produces the digits and exponent, RoundTo trims them, Positional splits
 * them around the point, and Scientific builds the mantissa-and-exponent form. FloatToStrF picks
 * the path for each format and adds the sign last; separators are read from the current C locale
 * on each call.
 */
#include "platform/FloatToText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {

struct TDecimal {
  std::string Digits;  // significant digits, first one non-zero unless the value is 0
  int Exponent = 0;    // value = d.ddd * 10^Exponent
};

// Reads the digits out of the %e text, skipping the point: 1234.5 at precision 3 prints 1.23e+03,
// giving Digits "123" and Exponent 3.
TDecimal Decompose(double magnitude, int precision) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, magnitude);
  TDecimal d;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.Digits.push_back(*p);
  d.Exponent = *p ? std::atoi(p + 1) : 0;
  if (magnitude == 0) d.Exponent = 0;
  return d;
}

char DecimalPoint() {
  const std::lconv* lc = std::localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}
char ThousandsSeparator() {
  const std::lconv* lc = std::localeconv();
  return lc && lc->thousands_sep && lc->thousands_sep[0] ? lc->thousands_sep[0] : ',';
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
  std::string e = std::to_string(std::abs(exponent));
  // Pads to minDigits: exponent -5 with 2 gives "E-05"; with 0 there is no padding.
  if (static_cast<int>(e.size()) < minDigits) e.insert(0, static_cast<std::size_t>(minDigits) - e.size(), '0');
  std::string out = "E";
  if (exponent < 0 || plusSign) out += exponent < 0 ? '-' : '+';
  out += e;
  return out;
}

std::string Scientific(TDecimal d, int expDigits, bool stripZeros) {
  if (stripZeros) {
    while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  }
  std::string out(1, d.Digits[0]);
  if (d.Digits.size() > 1) {
    out += DecimalPoint();
    out.append(d.Digits, 1);
  }
  out += ExponentText(d.Exponent, expDigits, !stripZeros);
  return out;
}

// Rounds the digit string half away from zero to keep significant digits;
// keep may be 0 (the value may round up to one unit of the next place).
void RoundTo(TDecimal& d, int keep) {
  if (keep >= static_cast<int>(d.Digits.size())) return;
  if (keep < 0) {
    d.Digits.assign(1, '0');
    d.Exponent = 0;
    return;
  }
  // Only the first dropped digit decides: "1996" kept to 3 rounds up, the 9s roll over and give
  // "200".
  const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
  d.Digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    for (; i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9'; --i) d.Digits[static_cast<std::size_t>(i)] = '0';
    if (i >= 0) {
      ++d.Digits[static_cast<std::size_t>(i)];
    } else {
      // Every kept digit was 9, or none was kept: "7" at Exponent -1 kept to 0 becomes "1" at
      // Exponent 0.
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    }
  }
  // Rounding down at keep 0 leaves no digits; any all-zero string is reset to the one canonical
  // zero.
  if (d.Digits.empty() || d.Digits.find_first_not_of('0') == std::string::npos) {
    d.Digits.assign(1, '0');
    d.Exponent = 0;
  }
}

// Integer and fraction digits of d in positional notation.
void Positional(const TDecimal& d, std::string& intPart, std::string& frac) {
  const int e = d.Exponent;
  if (e >= 0) {
    // Exponent 2 with Digits "12345" gives "123" and "45"; with Digits "1" the integer part is
    // padded to "100".
    const std::size_t n = static_cast<std::size_t>(e) + 1;
    intPart = d.Digits.substr(0, std::min(n, d.Digits.size()));
    if (intPart.size() < n) intPart.append(n - intPart.size(), '0');
    frac.clear();
    if (d.Digits.size() > n) frac.append(d.Digits, n);
  } else {
    intPart.assign(1, '0');
    // Exponent -3 with Digits "12" gives "0" and "0012", that is 0.0012.
    frac.assign(static_cast<std::size_t>(-e - 1), '0');
    frac += d.Digits;
  }
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 1, 18);
  const bool negative = value < 0;
  const double mag = std::fabs(value);
  // 18 significant digits, then one rounding, half away from zero, to what is shown.
  TDecimal d = Decompose(mag, 18);
  const bool fixed = format == TFloatFormat::ffFixed || format == TFloatFormat::ffNumber;
  const int fixedDigits = std::clamp(digits, 0, 18);
  // Fixed formats round at the last shown decimal, never past precision: 3.14159 with digits 2
  // keeps min(precision, 0 + 1 + 2) = 3 digits, "314".
  if (fixed && d.Exponent + 1 <= precision) {
    RoundTo(d, std::min(precision, d.Exponent + 1 + fixedDigits));
  } else {
    RoundTo(d, precision);
  }
  // Zero's digit string is a single "0" after rounding; this pads it, and any short string, to
  // precision digits.
  if (format == TFloatFormat::ffExponent && static_cast<int>(d.Digits.size()) < precision)
    d.Digits.append(static_cast<std::size_t>(precision) - d.Digits.size(), '0');
  const bool zero = d.Digits.find_first_not_of('0') == std::string::npos;
  std::string body;
  switch (format) {
    case TFloatFormat::ffGeneral: {
      if (zero) return "0";
      // mag is the unrounded value, so a value below 0.00001 goes scientific even when it rounds
      // up to 0.00001.
      if (d.Exponent + 1 <= precision && mag >= 0.00001) {
        std::string intPart, frac;
        Positional(d, intPart, frac);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        body = intPart;
        if (!frac.empty()) {
          body += DecimalPoint();
          body += frac;
        }
      } else {
        body = Scientific(d, std::clamp(digits, 0, 4), true);
      }
      break;
    }
    case TFloatFormat::ffExponent:
      body = Scientific(d, std::clamp(digits, 0, 4), false);
      break;
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
      digits = fixedDigits;
      // Rounding can add a digit before the point: 999.9 with precision 3 rounds to "1000",
      // Exponent 3, and shows as "1E3".
      if (d.Exponent + 1 > precision) {
        body = Scientific(d, 0, true);
        break;
      }
      std::string intPart, frac;
      Positional(d, intPart, frac);
      // Pads the fraction with zeros to exactly digits places.
      frac.resize(static_cast<std::size_t>(digits), '0');
      if (format == TFloatFormat::ffNumber) {
        // Inserts from the right every three digits: "1234567" becomes "1,234,567".
        for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3)
          intPart.insert(static_cast<std::size_t>(i), 1, ThousandsSeparator());
      }
      body = intPart;
      if (digits > 0) {
        body += DecimalPoint();
        body += frac;
      }
      break;
    }
  }
  // The sign follows the shown text: -0.001 with 2 decimals shows "0.00", not "-0.00".
  const bool shownZero = body.find_first_of("123456789") == std::string::npos;
  if (negative && !shownZero) body.insert(body.begin(), '-');
  return body;
}

}  // namespace qv
