// A picker (rows of titles in components, one selected row per component, told to its delegate when the
// user picks one) and a segmented control (titled segments, one selected, value-changed when the user picks
// another). Selecting from code tells nobody. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace PL {

class Picker;

class PickerDataSource {
 public:
  virtual ~PickerDataSource() = default;
  virtual int32_t NumberOfComponents(Picker& picker) {
    (void)picker;
    return 1;
  }
  virtual int32_t NumberOfRows(Picker& picker, int32_t component) = 0;
  virtual std::string TitleForRow(Picker& picker, int32_t row, int32_t component) = 0;
  virtual void DidSelectRow(Picker& picker, int32_t row, int32_t component) { (void)picker, (void)row, (void)component; }
};

class Picker : public View {
 public:
  // The natural size of a picker.
  static constexpr double kWidth = 320, kHeight = 216;

  explicit Picker(Rect frame = {}) : View(frame) {}
  std::string ClassName() const override { return "Picker"; }

  PickerDataSource* DataSource() const { return m_source; }
  void SetDataSource(PickerDataSource* s) { m_source = s; }
  bool ShowsSelectionIndicator() const { return m_indicator; }
  void SetShowsSelectionIndicator(bool s) { m_indicator = s; }
  // The selected row of the component (-1: none).
  int32_t SelectedRow(int32_t component) const;
  // Selects from code (nobody is told); false for a row outside the data source's rows.
  bool SelectRow(int32_t row, int32_t component, bool animated);
  // The user picks a row: selected, then the data source is told.
  bool UserSelectRow(int32_t row, int32_t component);
  std::vector<std::string> Titles(int32_t component);

 private:
  PickerDataSource* m_source = nullptr;
  bool m_indicator = false;
  std::vector<int32_t> m_selected;
};

// Segments of equal width side by side, each showing its title in a label (the chosen one on a lighter
// ground); a touch going down on a segment chooses it.
class SegmentedControl : public Control {
 public:
  explicit SegmentedControl(std::vector<std::string> items, Rect frame = {});
  std::string ClassName() const override { return "SegmentedControl"; }

  const std::vector<std::string>& Items() const { return m_items; }
  int32_t SelectedSegmentIndex() const { return m_selected; }
  // From code: nothing is sent.
  void SetSelectedSegmentIndex(int32_t i);
  // The user picks a segment: a change sends value-changed.
  void UserSelectSegment(int32_t i);
  Color TintColor() const { return m_tint; }
  void SetTintColor(Color c) { m_tint = c; }
  // The label that shows segment i's title (null outside the segments).
  Label* SegmentLabel(int32_t i) const;

  void LayoutSubviews() override;
  void TouchesBegan(const Touch& t) override;

 private:
  void ShowSelection();

  std::vector<std::string> m_items;
  std::vector<Ref<Label>> m_labels;
  int32_t m_selected = -1;
  Color m_tint = Color::Gray();
};

}  // namespace PL
