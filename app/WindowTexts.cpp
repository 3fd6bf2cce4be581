/*
 * Formats the measurement window's label and caption texts and runs the clip test. The
 * whole-number cache reuses a text for every value that rounds to a number it holds, keeping the
 * latest first. The clip test compares two values after half-to-even rounding.
 */
#include "app/WindowTexts.h"

#include <algorithm>
#include <cmath>

#include "app/uMaths.h"
#include "platform/FormatFloat.h"

namespace qv {

std::string ResultLevelText(double value, char decimalSeparator) {
  return FormatFixed(value, 0, decimalSeparator) + " dB";
}

std::string MaxFrequencyText(double frequency, char decimalSeparator) {
  return "Max à " + FormatFixed(frequency, 0, decimalSeparator) + " Hz";
}

std::string OutputLevelText(double position, char decimalSeparator) {
  return FormatFixed(AmplitudeToDB16(position), 1, decimalSeparator) + " dB";
}

std::string FrequencyCaption(std::string_view format, std::int64_t value) {
  std::string text(format);
  const auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

const std::string& TWholeNumberText::operator()(double value) {
  const double rounded = std::round(value);
  auto known =
      std::find_if(FKnown.begin(), FKnown.end(), [&](const TKnown& k) { return k.Rounded == rounded; });
  if (known == FKnown.end()) {
    // On a miss the last entry, the one used least lately, is overwritten, so at most four texts
    // are held.
    known = FKnown.end() - 1;
    known->Rounded = rounded;
    known->Text = FFormat(value, FDecimalSeparator);
  }
  // Moves the found or refilled entry to the front and shifts the ones before it back; a hit at
  // index 2 gives the order 2, 0, 1, 3.
  std::rotate(FKnown.begin(), known, known + 1);
  return FKnown.front().Text;
}

std::optional<std::int64_t> RoundHalfEven(double value) {
  // 2^63 is exact as a double; anything at or past it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value)) return std::nullopt;
  double rounded = std::round(value);  // halves away from zero
  // Exact halves go to the even neighbour: 2.5 gives 2 * round(1.25) = 2, and -3.5 gives 2 *
  // round(-1.75) = -4.
  if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
  if (rounded >= kLimit || rounded < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

bool ClipReached(double value, double maximum) {
  const auto a = RoundHalfEven(value);
  const auto b = RoundHalfEven(maximum);
  return a && b && *a == *b;
}

}  // namespace qv
