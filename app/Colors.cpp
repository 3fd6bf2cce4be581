/*
 * Turns stored colour values and their names into numbers and Qt colours. A TColor with high byte
 * $FF is read as a system colour index; any other TColor is unpacked from its low three bytes as
 * blue-green-red. A TAlphaColor is unpacked as ARGB. The name lookups fill the out-parameter only
 * on a match.
 */
#include "app/Colors.h"

namespace qv {

QColor ColorToQColor(TColor color) {
  const auto value = static_cast<std::uint32_t>(color);
  // The unsigned cast lets the negative system values be tested bit by bit; clBtnFace (index 15)
  // has no case and falls to the default.
  if ((value & 0xFF000000u) == 0xFF000000u) {
    switch (value & 0xFFu) {
      case 5:  // window background
        return QColor(255, 255, 255);
      case 8:   // window text
      case 18:  // button text
        return QColor(0, 0, 0);
      case 17:  // disabled text
        return QColor(109, 109, 109);
      default:  // button face and anything else
        return QColor(240, 240, 240);
    }
  }
  // The high byte is ignored here, so a stored $0000FF gives QColor(255, 0, 0), red.
  return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                static_cast<int>((value >> 16) & 0xFFu));
}

bool ColorFromName(const std::string& name, TColor& color) {
  static const std::pair<const char*, TColor> kNames[] = {
      {"clBlack", clBlack},     {"clMaroon", clMaroon},   {"clGreen", clGreen},
      {"clOlive", 0x008080},    {"clNavy", clNavy},       {"clPurple", 0x800080},
      {"clTeal", 0x808000},     {"clGray", clGray},       {"clSilver", clSilver},
      {"clRed", clRed},         {"clLime", clLime},       {"clYellow", clYellow},
      {"clBlue", clBlue},       {"clFuchsia", 0xFF00FF},  {"clAqua", 0xFFFF00},
      {"clWhite", clWhite},     {"clWindow", clWindow},   {"clWindowText", clWindowText},
      {"clBtnFace", clBtnFace}, {"clBtnText", clBtnText}, {"clGrayText", clGrayText},
  };
  // Linear scan in table order; on no match, color is left as it was.
  for (const auto& [n, c] : kNames)
    if (name == n) {
      color = c;
      return true;
    }
  return false;
}

bool AlphaColorFromName(const std::string& name, TAlphaColor& color) {
  static const std::pair<const char*, TAlphaColor> kNames[] = {
      {"claBlack", claBlack},    {"claLime", claLime},
      {"claRed", claRed},        {"claDarkslategray", claDarkslategray},
      {"claWhite", 0xFFFFFFFFu},
  };
  for (const auto& [n, c] : kNames)
    if (name == n) {
      color = c;
      return true;
    }
  return false;
}

QColor AlphaColorToQColor(TAlphaColor color) {
  // For example, $FF2F4F4F gives red 47, green 79, blue 79 and alpha 255.
  return QColor(static_cast<int>((color >> 16) & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                static_cast<int>(color & 0xFFu), static_cast<int>((color >> 24) & 0xFFu));
}

}  // namespace qv
