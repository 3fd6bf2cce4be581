#pragma once
// A text label. Stored: Caption, Alignment, Layout, AutoSize (default True:
// the label takes its text's size, keeping its right edge when right-
// justified), Transparent (default True: the parent shows through), Color,
// Font.*, Enabled, OnClick. GUI thread only.
//
// The result labels change their text many times a second, among a few
// texts: a caption equal to the shown one changes nothing; each text is
// measured and drawn once and then shown from its picture (as QLabel draws
// it); a new text asks the window for no layout pass (the widget is fixed at
// the label's bounds).
#include "app/Control.h"

namespace qv {

class TLabelWidget;

class TLabel : public TComponent, public TControl {
 public:
  explicit TLabel(TComponent* owner = nullptr, QWidget* parent = nullptr);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);
  void SetBounds(int left, int top, int width, int height) override;

  TNotifyEvent OnClick;
  // As a user's click: raises OnClick.
  void Click() { Fire(OnClick); }

 protected:
  void ApplyLook() override;
  bool Opaque() const override { return !FTransparent; }

 private:
  void AdjustBounds();
  void AdjustBounds(const QString& caption);
  void ApplyAlignment();
  TLabelWidget* FLabel;
  std::string FCaption;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FAutoSize = true;
  bool FTransparent = true;
};

}  // namespace qv
