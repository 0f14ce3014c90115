// NUIAskPasswordView: asks for a device password (administrator, guest or cancel).
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIAskPasswordView final : public PL::View {
 public:
  // initWithProtocolObject:
  explicit NUIAskPasswordView(NUIViewManager* protocolObject) : mProtocolObject(protocolObject) {
    mLabel = PL::Make<PL::Label>(PL::Rect());
    AddSubview(mLabel);
    mButton1 = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect());
    AddSubview(mButton1);
    mButton2 = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect());
    AddSubview(mButton2);
  }
  std::string ClassName() const override { return "NUIAskPasswordView"; }

  // setTitle:AndMsg: (texts as shown).
  void setTitle(const std::string& title, const std::string& message) {
    mTitle = title;
    mLabel->SetText(message);
  }

  NUIViewManager* mProtocolObject;
  std::string mTitle;
  PL::Ref<PL::Label> mLabel;
  PL::Ref<PL::Button> mButton1;
  PL::Ref<PL::Button> mButton2;
};
