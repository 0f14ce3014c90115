// A bar of items along the bottom of a screen. An item is a custom view (a button) or a fixed space of a
// width; the toolbar lays its items out left to right, each custom view centred in the bar's height.
// Enabling an item enables its custom view when that view is a control. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace PL {

class BarButtonItem : public Object {
 public:
  static Ref<BarButtonItem> WithCustomView(const Ref<View>& view);
  static Ref<BarButtonItem> FixedSpace(double width);

  View* CustomView() const { return m_view.Get(); }
  // The space's width, or the custom view's.
  double Width() const;
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool e);

 private:
  Ref<View> m_view;
  double m_width = 0;
  bool m_enabled = true;
};

class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;

  explicit Toolbar(Rect frame = {}) : View(frame) {}
  std::string ClassName() const override { return "Toolbar"; }

  BarStyle GetBarStyle() const { return m_barStyle; }
  void SetBarStyle(BarStyle s) { m_barStyle = s; }
  // The height a bar of this kind takes.
  double FittingHeight() const { return kHeight; }
  const std::vector<Ref<BarButtonItem>>& Items() const { return m_items; }
  void SetItems(std::vector<Ref<BarButtonItem>> items, bool animated);
  void LayoutSubviews() override;

 private:
  std::vector<Ref<BarButtonItem>> m_items;
  BarStyle m_barStyle = BarStyle::Default;
};

}  // namespace PL
