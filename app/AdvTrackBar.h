#pragma once
// A horizontal slider with a step button at each end. Stored: Min (default
// 0), Max (default 10), Position, TickMark (tmNone or tmBottomRight),
// ShowTrackHint, TrackLabel.Format, Buttons.Visible (ShowButtons, default
// True), Buttons.Size (ButtonSize, default 16), Enabled, OnChange.
//
// The buttons move the position one step down or up. OnChange is raised when
// the user moves the position (slider, keys, the wheel while it has the focus,
// or buttons), not when Position is set in code. GUI thread only.
#include <cstdint>

#include "app/Control.h"

class QSlider;
class QToolButton;

namespace qv {

enum TTickMark { tmNone, tmBottomRight };

class TAdvTrackBar : public TComponent, public TControl {
 public:
  explicit TAdvTrackBar(TComponent* owner = nullptr, QWidget* parent = nullptr);

  int Min() const { return FMin; }
  void SetMin(int value);
  int Max() const { return FMax; }
  void SetMax(int value);
  int Position() const;
  // Clamped into Min ... Max.
  void SetPosition(int value);
  TTickMark TickMark() const { return FTickMark; }
  void SetTickMark(TTickMark value);
  bool ShowTrackHint() const { return FShowTrackHint; }
  void SetShowTrackHint(bool value) { FShowTrackHint = value; }
  // The format of the track label ("Pos: %d"); the label itself is not shown.
  const std::string& TrackLabelFormat() const { return FTrackLabelFormat; }
  void SetTrackLabelFormat(const std::string& value) { FTrackLabelFormat = value; }
  bool ShowButtons() const { return FShowButtons; }
  void SetShowButtons(bool value);
  int ButtonSize() const { return FButtonSize; }
  void SetButtonSize(int value);

  // As the user's press on the left / right step button.
  void StepDown();
  void StepUp();

  TNotifyEvent OnChange;

 protected:
  bool Opaque() const override { return false; }
  void BoundsChanged() override;

 private:
  void ApplyRange();
  void Layout();
  void UserMove(std::int64_t position);
  QSlider* FSlider = nullptr;
  QToolButton* FDown = nullptr;
  QToolButton* FUp = nullptr;
  int FMin = 0;
  int FMax = 10;
  TTickMark FTickMark = tmBottomRight;
  bool FShowTrackHint = true;
  std::string FTrackLabelFormat = "Pos: %d";
  bool FShowButtons = true;
  int FButtonSize = 16;
  bool FSettingInCode = false;
};

}  // namespace qv
