#pragma once
// The texts the measurement window writes into its labels and captions, and
// the clip test. Any thread; pure. Numbers go through FormatFixed; the decimal
// separator is the caller's (the window passes the locale's).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// "%.0f dB": a result label (fundamental, SNR, THD, SINAD).
std::string ResultLevelText(double value, char decimalSeparator = '.');
// "Max à %.0f Hz": the peak-frequency label.
std::string MaxFrequencyText(double frequency, char decimalSeparator = '.');
// "%.1f dB" of AmplitudeToDB16(position): the generator level label.
std::string OutputLevelText(double position, char decimalSeparator = '.');
// The caption format with its "%d" filled.
std::string FrequencyCaption(std::string_view format, std::int64_t value);

// The text of a label that shows one number as a whole number (ResultLevelText
// or MaxFrequencyText), formatted again only for a whole number it has not
// shown lately: the result labels take some 400 values a second, which mostly
// round to one of a few numbers (a tone that does not fit the frame whole
// makes THD and SINAD alternate between two). "%.0f" of a double depends on
// nothing but the value rounded half away from zero, as std::round gives it
// (the 18 significant digits it is first taken to never move a double onto or
// across a half), so a text serves every value that rounds the same.
// Not thread-safe: one per label, on the thread that sets the label.
class TWholeNumberText {
 public:
  using TFormat = std::string (*)(double value, char decimalSeparator);
  explicit TWholeNumberText(TFormat format, char decimalSeparator = '.')
      : FFormat(format), FDecimalSeparator(decimalSeparator) {}

  // format(value, decimalSeparator). The reference holds until the next call.
  const std::string& operator()(double value);

 private:
  static constexpr std::size_t kKept = 4;
  struct TKnown {
    double Rounded;
    std::string Text;
  };
  TFormat FFormat;
  char FDecimalSeparator;
  // The latest first; NaN rounds to NaN, which matches nothing.
  std::array<TKnown, kKept> FKnown{
      {{std::nan(""), {}}, {std::nan(""), {}}, {std::nan(""), {}}, {std::nan(""), {}}}};
};

inline constexpr std::string_view kToneCaptionFormat = "Activer générateur audio (%d Hz)";
inline constexpr std::string_view kFilterCaptionFormat = "Activer filtre réjecteur (%d Hz)";
inline constexpr std::string_view kFilterAutoCaptionFormat =
    "Filtre réjecteur centré sur fréquence générateur (%d Hz)";

// To the nearest whole number, halves to even; nothing for NaN, infinities and
// values outside the 64-bit range.
std::optional<std::int64_t> RoundHalfEven(double value);
// The clip indicator lights when a level and the meter's maximum round to the
// same whole number. A value that cannot be rounded never lights it.
bool ClipReached(double value, double maximum);

}  // namespace qv
