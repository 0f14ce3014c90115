/*
 * Builds one labelled table row and restyles it when marked; the constructor and later layout
 * passes share LayoutSubviews for the label's frame.
 */
#include "Settings/NUIPrefViewCell.h"

namespace {
const PL::Color kMarkedTextColor = PL::Color::RGBA(0, 0, 1, 1);
}

NUIPrefViewCell::NUIPrefViewCell(const std::string& reuseIdentifier, const std::string& text)
    : PL::TableViewCell(PL::TableViewCell::Style::Default, reuseIdentifier) {
  SetSelectionStyle(SelectionStyle::None);
  mLabel = PL::Make<PL::Label>();
  mLabel->SetText(text);
  mLabel->SetFont(PL::Font::Named(KFontName, 16, true));
  mLabel->SetTextColor(PL::Color::Black());
  mLabel->SetAlignment(PL::TextAlignment::Left);
  mLabel->SetBackgroundColor(PL::Color::Clear());
  ContentView()->AddSubview(mLabel);
  LayoutSubviews();
}

void NUIPrefViewCell::setSelected(bool selected) {
  SetAccessoryType(selected ? AccessoryType::Checkmark : AccessoryType::None);
  mLabel->SetTextColor(selected ? kMarkedTextColor : PL::Color::Black());
}

void NUIPrefViewCell::LayoutSubviews() {
  // The base class goes first because it may resize the content view, whose frame is read next.
  PL::TableViewCell::LayoutSubviews();
  const PL::Rect content = ContentView()->Frame();
  // A content view 320 wide at x 0 gives a label 300 wide starting at 10.
  mLabel->SetFrame(PL::Rect(content.X() + 10, 5, content.Width() - 20, 40));
}
