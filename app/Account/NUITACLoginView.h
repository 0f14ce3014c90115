// NUITACLoginView: the account login form (login name, password, new-user login).
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <utility>
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUITACLoginView final : public PL::View {
 public:
  // initWithData:AndProtocolObject:StaticText:AndSizeDict:
  NUITACLoginView(PL::Object* data, NUIViewManager* protocolObject, std::string staticText, PL::Value sizeDict)
      : mData(data), mProtocolObject(protocolObject), mStaticText(std::move(staticText)), mSizeDict(std::move(sizeDict)) {}
  std::string ClassName() const override { return "NUITACLoginView"; }

  PL::Ref<PL::Object> mData;  // the archived login record
  NUIViewManager* mProtocolObject;
  std::string mStaticText;
  PL::Value mSizeDict;
};
