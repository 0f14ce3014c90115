// NUIFBConnectView: the view that shares a captured frame. This declares its initialiser and thumbnail;
// its controls come with the sharing screen. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIFBConnectView : public PL::View {
 public:
  NUIFBConnectView(NUIViewSwitching* protocol, PL::Image* thumbnail, const std::string& userName)
      : mProtocolObject(protocol), mUserName(userName) {
    mThumbnailView = PL::Make<PL::ImageView>(PL::Ref<PL::Image>(thumbnail));
    AddSubview(mThumbnailView);
  }
  std::string ClassName() const override { return "NUIFBConnectView"; }

  NUIViewSwitching* mProtocolObject;
  std::string mUserName;
  PL::Ref<PL::ImageView> mThumbnailView;
};
