#pragma once
// A drop-down list with an attached label. Stored: Items, ItemIndex (-1: no
// selection), Style (csDropDownList, the default, or csDropDown, editable),
// Color (default clWindow), Enabled, Font.*, LabelCaption, LabelPosition,
// LabelMargin, OnChange.
//
// OnChange is raised by the user's choice only, also when the user chooses
// the item already selected; setting Items or ItemIndex in code raises
// nothing. The wheel chooses only while the box has the focus. GUI thread only.
#include <vector>

#include "app/Control.h"

class QComboBox;
class QLabel;

namespace qv {

enum TComboStyle { csDropDown, csDropDownList };
// Where the attached label sits: above the box (left-aligned) or to its left.
enum TLabelPosition { lpTopLeft, lpLeftCenter };

class TAdvComboBox : public TComponent, public TControl {
 public:
  explicit TAdvComboBox(TComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TAdvComboBox() override;

  const std::vector<std::string>& Items() const { return FItems; }
  // Replaces the list; the selection is cleared.
  void SetItems(const std::vector<std::string>& items);
  // Appends an item; the selection stays as it was.
  void AddItem(const std::string& item);
  void ClearItems() { SetItems({}); }
  int ItemIndex() const;
  // An index outside the list clears the selection.
  void SetItemIndex(int value);
  // The selected item's text ("" without a selection).
  std::string Text() const;
  TComboStyle Style() const { return FStyle; }
  void SetStyle(TComboStyle value);

  const std::string& LabelCaption() const { return FLabelCaption; }
  void SetLabelCaption(const std::string& value);
  TLabelPosition LabelPosition() const { return FLabelPosition; }
  void SetLabelPosition(TLabelPosition value);
  int LabelMargin() const { return FLabelMargin; }
  void SetLabelMargin(int value);
  // The attached label's widget (hidden while its caption is empty).
  QLabel* LabelWidget() const;

  TNotifyEvent OnChange;

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  bool Opaque() const override { return false; }
  void ApplyLook() override;
  void BoundsChanged() override;

 private:
  void PlaceLabel();
  QComboBox* FCombo;
  QPointer<QLabel> FLabel;
  std::vector<std::string> FItems;
  TComboStyle FStyle = csDropDownList;
  std::string FLabelCaption;
  TLabelPosition FLabelPosition = lpTopLeft;
  int FLabelMargin = 4;
};

}  // namespace qv
