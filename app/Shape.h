#pragma once
// A filled rectangle with a 1-pixel outline (the channels' colour keys).
// Stored: Brush.Color (default white), Pen.Color (default black). GUI thread only.
#include "app/Control.h"

namespace qv {

class TShape : public TComponent, public TControl {
 public:
  explicit TShape(TComponent* owner = nullptr, QWidget* parent = nullptr);

  TColor BrushColor() const { return FBrushColor; }
  void SetBrushColor(TColor value);
  TColor PenColor() const { return FPenColor; }
  void SetPenColor(TColor value);

 protected:
  bool Opaque() const override { return false; }

 private:
  TColor FBrushColor = clWhite;
  TColor FPenColor = clBlack;
};

}  // namespace qv
