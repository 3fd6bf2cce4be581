#pragma once
// Set-up shared by every control: the window font and the widget style.
#include <QFont>
#include <QString>

class QApplication;

namespace qv {

// Font styles of a stored font, a set of these bits.
using TFontStyles = unsigned;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

inline constexpr const char* kWindowFontName = "Tahoma";
inline constexpr int kWindowFontHeight = -11;  // 8 pt at 96 dpi
// The largest font height taken, in pixels; larger stored heights are held to it.
inline constexpr int kMaxFontPixels = 32767;

// GUI thread, once after the QApplication exists: the Fusion style, so every
// machine draws alike, and the window font. Tahoma is used where installed;
// otherwise the Tahoma of the Wine fonts (Debian fonts-wine, which the
// project's install script installs) is loaded from its folder.
void InitToolkit(QApplication& app);

// The family to draw `name` with: Tahoma resolves to the installed one or the
// loaded fallback. GUI thread.
QString FontFamilyFor(const QString& name);

// A stored font: height < 0 is the character height in pixels, > 0 the cell
// height (taken as pixels, too), at most kMaxFontPixels. Tahoma is drawn
// unsmoothed, from the font's own bitmaps where it has them. GUI thread.
QFont MakeFont(const QString& name, int height, TFontStyles style);

}  // namespace qv
