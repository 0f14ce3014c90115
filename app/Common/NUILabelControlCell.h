// Table cells with a label on the left and any control (a switch, a value, a button) on the right, for the
// settings and form screens.
//
// NUILabelControlCell: default style, no highlight on selection; the label (black also when highlighted,
// system font 17, clear and not opaque) at (content x + 8, 5, content width - 110, 25). The control keeps
// its own size and lies 8 points from the right edge, centred vertically.
// NUIHighlightedLabelControlCell: the same with a grey highlight; the label made over the content view's
// bounds and laid out at (content x + 8, 5, content width, 25); the control's y rounded to a whole point.
//
// setView() takes the previous control out of its superview, keeps (retains) the new one, adds it to the
// content view and lays out. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class NUILabelControlCell : public PL::TableViewCell {
 public:
  explicit NUILabelControlCell(const std::string& reuseIdentifier);
  std::string ClassName() const override { return "NUILabelControlCell"; }

  void setView(const PL::Ref<PL::View>& control);
  PL::View* getView() const { return m_view.Get(); }
  // Sets the text; bold switches to the bold system font 17 (not bold leaves the font as it is).
  void setLabelText(const std::string& text, bool bold);
  void LayoutSubviews() override;

  PL::Label* mLabel() const { return m_label.Get(); }
  PL::View* mView() const { return m_view.Get(); }

 private:
  PL::Ref<PL::Label> m_label;
  PL::Ref<PL::View> m_view;
};

class NUIHighlightedLabelControlCell : public PL::TableViewCell {
 public:
  explicit NUIHighlightedLabelControlCell(const std::string& reuseIdentifier);
  std::string ClassName() const override { return "NUIHighlightedLabelControlCell"; }

  void setView(const PL::Ref<PL::View>& control);
  PL::View* getView() const { return m_view.Get(); }
  void setLabelText(const std::string& text, bool bold);
  void LayoutSubviews() override;

  PL::Label* mLabel() const { return m_label.Get(); }
  PL::View* mView() const { return m_view.Get(); }

 private:
  PL::Ref<PL::Label> m_label;
  PL::Ref<PL::View> m_view;
};
