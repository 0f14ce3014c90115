/*
 * Builds a fixed box with a caption, a direction word and an arrow, all in the constructor. Type 0
 * gives the up form and any other value the down form, which mirrors the layout: the arrow sits
 * above the text for up and below it for down.
 */
#include "Streaming/NUIChannelUpDownView.h"

#include "Common/UIText.h"

NUIChannelUpDownView::NUIChannelUpDownView(int32_t type) : PL::View(PL::Rect(0, 90, 200, 150)), mType(type) {
  const bool up = type == 0;
  SetBackgroundColor(PL::Color::Clear());
  // Larger than the 200 x 150 view: it reaches 7 above, 7 below and 10 to the right.
  mBgImageView = PL::Make<PL::ImageView>(PL::Rect(0, -7, 210, 164));
  mBgImageView->SetImage(PL::Image::Named("ChUpDownViewBG.png"));
  AddSubview(mBgImageView.Get());

  // Both text lines sit 40 lower in the up form, leaving room for the arrow at the top.
  mLabel1 = PL::Make<PL::Label>(up ? PL::Rect(20, 52, 160, 40) : PL::Rect(20, 12, 160, 40));
  mLabel1->SetFont(PL::Font::System(32));
  mLabel1->SetTextColor(PL::Color::WhiteColor());
  mLabel1->SetAlignment(PL::TextAlignment::Center);
  mLabel1->SetBackgroundColor(PL::Color::Clear());
  mLabel1->SetText(UILocalizedString("ChannelUpDownViewChannelText"));
  AddSubview(mLabel1.Get());

  mLabel2 = PL::Make<PL::Label>(up ? PL::Rect(20, 87, 160, 60) : PL::Rect(20, 47, 160, 60));
  mLabel2->SetFont(PL::Font::BoldSystem(38));
  mLabel2->SetTextColor(PL::Color::WhiteColor());
  mLabel2->SetAlignment(PL::TextAlignment::Center);
  mLabel2->SetBackgroundColor(PL::Color::Clear());
  mLabel2->SetText(UILocalizedString(up ? "ChannelUpDownViewUpText" : "ChannelUpDownViewDownText"));
  AddSubview(mLabel2.Get());

  // Added last, so it lies over the caption where they overlap: the up arrow ends at 62 and the
  // caption starts at 52.
  mChannelUpOrDownImageView = PL::Make<PL::ImageView>(up ? PL::Rect(70, 2, 60, 60) : PL::Rect(70, 102, 60, 60));
  mChannelUpOrDownImageView->SetImage(PL::Image::Named(up ? "Channel_Up.png" : "Channel_Down.png"));
  AddSubview(mChannelUpOrDownImageView.Get());
}
