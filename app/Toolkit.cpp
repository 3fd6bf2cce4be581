#include "app/Toolkit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qv {

namespace {

constexpr const char* kFallbackFonts[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                          "/usr/share/wine/fonts/tahomabd.ttf"};

bool TahomaAvailable() {
  static const bool available = [] {
    if (QFontDatabase::families().contains(kWindowFontName, Qt::CaseInsensitive)) return true;
    bool loaded = false;
    for (const char* file : kFallbackFonts) loaded = QFontDatabase::addApplicationFont(file) >= 0 || loaded;
    return loaded;
  }();
  return available;
}

}  // namespace

void InitToolkit(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  app.setFont(MakeFont(kWindowFontName, kWindowFontHeight, 0));
}

QString FontFamilyFor(const QString& name) {
  if (name.compare(kWindowFontName, Qt::CaseInsensitive) == 0) {
    TahomaAvailable();
    return kWindowFontName;
  }
  return name;
}

QFont MakeFont(const QString& name, int height, TFontStyles style) {
  QFont font(FontFamilyFor(name));
  const std::int64_t pixels = height == 0 ? -kWindowFontHeight : std::abs(std::int64_t{height});
  font.setPixelSize(static_cast<int>(std::min<std::int64_t>(pixels, kMaxFontPixels)));
  font.setBold(style & fsBold);
  font.setItalic(style & fsItalic);
  font.setUnderline(style & fsUnderline);
  font.setStrikeOut(style & fsStrikeOut);
  font.setHintingPreference(QFont::PreferFullHinting);
  // The Tahoma files carry hand-made bitmaps for the window's small sizes,
  // with the widths the stored captions were laid out for and real bold
  // strokes; Qt draws them only for text that is not smoothed. Smoothed, the
  // outlines come out wider than the stored sizes and bold as thin as regular.
  if (font.family().compare(kWindowFontName, Qt::CaseInsensitive) == 0)
    font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace qv
