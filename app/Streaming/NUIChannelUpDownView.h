// NUIChannelUpDownView: the short-lived box after a vertical swipe changed the channel: "channel up" with
// the arrow above the texts (type 0), "channel down" with the arrow below them (any other type). Main
// thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIChannelUpDownView : public PL::View {
 public:
  explicit NUIChannelUpDownView(int32_t type);
  std::string ClassName() const override { return "NUIChannelUpDownView"; }

  const int32_t mType;
  PL::Ref<PL::Label> mLabel1;
  PL::Ref<PL::Label> mLabel2;
  PL::Ref<PL::ImageView> mChannelUpOrDownImageView;
  PL::Ref<PL::ImageView> mBgImageView;
};
