#pragma once
// The number formatter of every label: fixed notation with 0 or more decimals.
//
// The value is first taken to 18 significant digits, then rounded half away
// from zero to the requested decimals. A result that is zero shows no minus
// sign; there is no thousands separator; infinity shows "INF" ("-INF") and
// not-a-number "NAN" (never signed). The decimal separator is the caller's
// (the window passes the locale's).
#include <string>

namespace qv {

// Any thread; pure. decimals is clamped to 0 ... 17.
std::string FormatFixed(double value, int decimals, char decimalSeparator = '.');

}  // namespace qv
