#include "app/Colors.h"

namespace qv {

QColor ColorToQColor(TColor color) {
  const auto value = static_cast<std::uint32_t>(color);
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
  return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                static_cast<int>((value >> 16) & 0xFFu));
}

QColor AlphaColorToQColor(TAlphaColor color) {
  return QColor(static_cast<int>((color >> 16) & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                static_cast<int>(color & 0xFFu), static_cast<int>((color >> 24) & 0xFFu));
}

}  // namespace qv
