#pragma once
// The bar gauge: one level shown as a bar of flat blocks with a 1-pixel gap.
//
// Stored: Rotation.Angle (90: vertical, growing upwards; 0: horizontal,
// growing rightwards), Kind (bkFlat), Gap (1.0), BlockSize (3), Color (the
// unlit blocks), GaugeColor (the lit blocks), BackgroundColor, Min/Max/Value.
// The colours are alpha colours (claLime), the background a TColor.
//
// The input pin "InputPin" takes single values with their range (a level
// meter's ranged output pin); each sets Value, Min and Max. A plain value
// sets Value alone.
//
// Threads: the pin runs on the sending thread, stores the value under the
// bar's mutex and, when the number of lit blocks changes, posts one repaint
// to the GUI thread through the main-thread executor (keyed by the bar, so
// nothing runs after it is freed). A steady level posts and paints nothing.
// Everything else is for the GUI thread.
#include <memory>
#include <mutex>

#include "app/Control.h"
#include "platform/pins/OWPin.h"

namespace qv {

enum TILBarKind { bkFlat, bkRaised };

// A sink for single real values (and the ranges that come with them).
class TILRealSinkPin : public TOWDispatchSinkPin, public virtual IOWRealStream {
 public:
  TILRealSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock)
      : TOWDispatchSinkPin(owner, std::move(onNotify), std::move(ownerLock)) {}
  ~TILRealSinkPin() override { Disconnect(); }
};

class TILProgressBar : public TLockComponent, public TControl {
 public:
  explicit TILProgressBar(TComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TILProgressBar() override;

  double RotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(double value);
  TILBarKind Kind() const { return FKind; }
  void SetKind(TILBarKind value) { FKind = value; }
  double Gap() const { return FGap; }
  void SetGap(double value);
  int BlockSize() const { return FBlockSize; }
  void SetBlockSize(int value);
  TAlphaColor UnlitColor() const { return FUnlitColor; }
  void SetUnlitColor(TAlphaColor value);
  TAlphaColor GaugeColor() const { return FGaugeColor; }
  void SetGaugeColor(TAlphaColor value);
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor value);

  // Any thread.
  double Value() const;
  double Min() const;
  double Max() const;
  void SetValue(double value);
  void SetRange(double min, double max);
  // The lit part, 0 ... 1: (Value - Min) / (Max - Min) held inside 0 ... 1;
  // 0 for NaN and for an empty or reversed range.
  double Fraction() const;
  // The number of blocks the bar shows, and how many of them are lit. GUI thread.
  int BlockCount() const;
  int LitBlocks() const;

  TILRealSinkPin& InputPin() { return *FInputPin; }

 protected:
  bool Opaque() const override { return false; }

 private:
  friend class TILProgressBarWidget;
  bool PinNotify(const OWOperation& op);
  void PostRepaint();
  void Repaint();
  bool Vertical() const;
  // Expects FValueMutex held.
  double FractionLocked() const;
  int LitOfLocked(int blockCount) const;
  // The widget paints: the lit blocks are worked out for the paint. GUI thread.
  int LitForPaint(int blockCount);

  double FRotationAngle = 0.0;
  TILBarKind FKind = bkFlat;
  double FGap = 1.0;
  int FBlockSize = 3;
  TAlphaColor FUnlitColor = claDarkslategray;
  TAlphaColor FGaugeColor = claLime;
  TColor FBackgroundColor = clBlack;

  mutable std::mutex FValueMutex;
  double FValue = 0.0;
  double FMin = 0.0;
  double FMax = 100.0;
  bool FRepaintPosted = false;  // under FValueMutex
  // Under FValueMutex: the block count of the latest paint (-1: none yet),
  // and the lit blocks that the latest paint or posted repaint shows.
  int FBlockCountShown = -1;
  int FLitShown = -1;
  int FLitPainted = -1;  // GUI thread

  std::unique_ptr<TILRealSinkPin> FInputPin;
};

}  // namespace qv
