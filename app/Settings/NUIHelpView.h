// NUIHelpView: the help pages.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <utility>
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIHelpView final : public PL::View {
 public:
  // initWithProtocolObject:HelpPageUrl:andSizeDictionary:
  NUIHelpView(NUIViewManager* protocolObject, std::string url, PL::Value sizeDict)
      : mProtocolObject(protocolObject), mHelpPageUrl(std::move(url)), mSizeDict(std::move(sizeDict)) {}
  std::string ClassName() const override { return "NUIHelpView"; }

  NUIViewManager* mProtocolObject;
  std::string mHelpPageUrl;
  PL::Value mSizeDict;
};
