/*
 * Lays out a small box of labels, with or without a logo, entirely in its constructors; afterwards
 * only DrawRect runs, to paint the background behind them. The two-argument form chooses between
 * logo and plain text by whether a picture name was given, while the three-argument form shows two
 * text lines. Both create their labels through AddLabel.
 */
#include "Streaming/NUIChannelLogoView.h"

#include "Common/UILayout.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

namespace {
// Goes through a byte offset because substr counts bytes, and a cut at a plain character count
// could split a multi-byte character.
std::string Head(const std::string& s, size_t characters) { return s.substr(0, PL::ByteOffsetOfCharacter(s, characters)); }
}  // namespace

std::string NUIChannelLogoView::Shortened(const std::string& text) {
  // A text of 15 characters therefore comes back whole; one of 16 loses its last character.
  return PL::CharacterCount(text) > 14 ? Head(text, 15) : text;
}

PL::Ref<PL::Label> NUIChannelLogoView::AddLabel(PL::Rect frame, const std::string& text) {
  auto label = PL::Make<PL::Label>(frame);
  label->SetFont(PL::Font::System(12));
  label->SetTextColor(PL::Color::WhiteColor());
  label->SetAlignment(PL::TextAlignment::Center);
  label->SetBackgroundColor(PL::Color::Clear());
  label->SetText(text);
  AddSubview(label.Get());
  return label;
}

// The parameters are moved from in the initializer list, so the body must read the members
// instead.
NUIChannelLogoView::NUIChannelLogoView(std::string imageName, std::string displayString)
    : mImageName(std::move(imageName)), mDisplayString(std::move(displayString)) {
  SetFrame(getAdjustedRectForControl(PL::Rect(190, 0, 100, 90), EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  mBackgroundImage = PL::Image::Named("ChLogoViewBG.png");
  if (!mImageName.empty()) {
    mLogoImageView = PL::Make<PL::ImageView>(PL::Rect(20, 10, 60, 60));
    AddSubview(mLogoImageView.Get());
    // Find's result is tested for null to detect a missing logo, which selects the blank one.
    if (PL::Ref<PL::Image> logo = PL::Image::Find(mImageName)) {
      mLogoImageView->SetImage(logo);
    } else {
      mLogoImageView->SetImage(PL::Image::Named(kBlankLogo));
      // The first three characters over the blank logo; nothing for a shorter text.
      if (PL::CharacterCount(mDisplayString) >= 3) mDisplayLabel = AddLabel(PL::Rect(5, 30, 90, 20), Head(mDisplayString, 3));
    }
    // Applies to real and blank logos alike. With no logo file, "5-1 WXYZ" gives "5-1" over the
    // blank picture and the whole text here.
    if (!mDisplayString.empty()) mDiscriptionLabel = AddLabel(PL::Rect(5, 70, 90, 20), mDisplayString);
  } else {
    mDisplayLabel = AddLabel(PL::Rect(5, 30, 90, 20), Shortened(mDisplayString));
  }
}

NUIChannelLogoView::NUIChannelLogoView(std::string imageName, std::string displayString, std::string secondaryString)
    : mImageName(std::move(imageName)),
      mDisplayString(std::move(displayString)),
      mSecondaryString(std::move(secondaryString)) {
  SetFrame(PL::Rect(190, 0, 100, 90));
  SetBackgroundColor(PL::Color::Clear());
  mBackgroundImage = PL::Image::Named("ChLogoViewBG.png");
  // Both labels are made even for empty texts, unlike in the other constructor.
  mDisplayLabel = AddLabel(PL::Rect(5, 20, 90, 20), Shortened(mDisplayString));
  mDiscriptionLabel = AddLabel(PL::Rect(5, 50, 90, 20), Shortened(mSecondaryString));
}

void NUIChannelLogoView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (mBackgroundImage) context.DrawImage(rect, mBackgroundImage.Get());
}
