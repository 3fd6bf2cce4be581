#pragma once
// The texts the measurement window writes into its labels and captions, and
// the clip test. Any thread; pure. Numbers go through FormatFixed; the decimal
// separator is the caller's (the window passes the locale's).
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
