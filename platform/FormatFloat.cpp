/*
 * Formats a double in fixed notation with a given count of decimals. The magnitude is printed with
 * %.17e to 18 significant digits, that digit string is rounded half away from zero at the last
 * shown decimal, and the rounded digits are split into integer and fraction parts around the
 * caller's separator. The sign is added only when the shown text is not zero.
 */
#include "platform/FormatFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {

std::string FormatFixed(double value, int decimals, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  decimals = std::clamp(decimals, 0, 17);
  // signbit also sees -0.0, which the zero test below then shows unsigned.
  const bool negative = std::signbit(value);
  // 18 significant digits: d.ddddddddddddddddde±XX
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));
  std::string digits;
  digits.reserve(18);
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  int exponent = std::atoi(p + 1);  // value = 0.digits * 10^(exponent + 1)
  if (digits.find_first_not_of('0') == std::string::npos) exponent = 0;

  // Digits that stay: the integer part and the decimals.
  int keep = exponent + 1 + decimals;
  std::string kept;
  // keep below 0 means the first digit lies two or more places past the last decimal, so the
  // result is zero: 0.0004 with 2 decimals gives keep -1.
  if (keep < 0) {
    kept = "";
  } else if (keep >= static_cast<int>(digits.size())) {
    kept = digits + std::string(static_cast<std::size_t>(keep) - digits.size(), '0');
  } else {
    kept = digits.substr(0, static_cast<std::size_t>(keep));
    // 2.5 with 0 decimals: keep 1, next digit '5', so "2" rounds up to "3".
    if (digits[static_cast<std::size_t>(keep)] >= '5') {
      // Half away from zero: round the magnitude up.
      int i = keep - 1;
      for (; i >= 0; --i) {
        if (kept[static_cast<std::size_t>(i)] == '9') {
          kept[static_cast<std::size_t>(i)] = '0';
        } else {
          ++kept[static_cast<std::size_t>(i)];
          break;
        }
      }
      // Every kept digit rolled over, or none was kept: 0.006 with 2 decimals gives kept "1",
      // shown "0.01".
      if (i < 0) {
        kept.insert(kept.begin(), '1');
        ++exponent;
      }
    }
  }
  // kept holds the digits of round(|value| * 10^decimals).
  std::string intPart, fracPart;
  if (static_cast<int>(kept.size()) > decimals) {
    intPart = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    fracPart = kept.substr(kept.size() - static_cast<std::size_t>(decimals));
  } else {
    intPart = "0";
    fracPart = std::string(static_cast<std::size_t>(decimals) - kept.size(), '0') + kept;
  }
  const auto nz = intPart.find_first_not_of('0');
  // Leading zeros, as a zero value's kept digits have, collapse to one "0".
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  const bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
  std::string out = (negative && !zero) ? "-" : "";
  out += intPart;
  if (decimals > 0) {
    out.push_back(decimalSeparator);
    out += fracPart;
  }
  return out;
}

}  // namespace qv
