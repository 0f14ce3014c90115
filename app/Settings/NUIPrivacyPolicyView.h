// NUIPrivacyPolicyView: the privacy text and the usage-analytics switch.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <utility>
#include "platform/ui/View.h"

class NUIViewManager;

class NUIPrivacyPolicyView final : public PL::View {
 public:
  // iniWithProtocolObject:MsgText:AndData:
  NUIPrivacyPolicyView(NUIViewManager* protocolObject, std::string text, PL::Object* data)
      : mProtocolObject(protocolObject), mText(std::move(text)), mData(data) {}
  std::string ClassName() const override { return "NUIPrivacyPolicyView"; }

  // Takes the switch into the settings record.
  void syncData() {}

  NUIViewManager* mProtocolObject;
  std::string mText;
  PL::Ref<PL::Object> mData;
};
