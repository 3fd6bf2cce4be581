#pragma once
// Colour values as the window description stores them.
//
// A TColor is a BGR value ($00BBGGRR) or, with the high byte $FF, a system
// colour index; a TAlphaColor (the bar gauges' colours) is ARGB ($AARRGGBB).
// Both are turned into the colours they name, so a stored $0000FF is red.
#include <QColor>
#include <cstdint>
#include <string>

namespace qv {

using TColor = std::int32_t;
using TAlphaColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
// System colours: the index of the system's colour table behind $FF000000.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clGrayText = clSystemColor | 17;

inline constexpr TAlphaColor claBlack = 0xFF000000u;
inline constexpr TAlphaColor claLime = 0xFF00FF00u;
inline constexpr TAlphaColor claRed = 0xFFFF0000u;
inline constexpr TAlphaColor claDarkslategray = 0xFF2F4F4Fu;

// The stored names ("clLime", "clBtnFace"; "claDarkslategray"); false for an
// unknown name. Any thread; pure.
bool ColorFromName(const std::string& name, TColor& color);
bool AlphaColorFromName(const std::string& name, TAlphaColor& color);

// Any thread; pure. System colours take the classic Windows scheme, so every
// machine draws the window alike; an unknown system index gives the face colour.
QColor ColorToQColor(TColor color);
QColor AlphaColorToQColor(TAlphaColor color);

}  // namespace qv
