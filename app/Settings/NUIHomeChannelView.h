// NUIHomeChannelView: the home channel number.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <utility>
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIHomeChannelView final : public PL::View {
 public:
  // initWithProtocolObject:AndData:AndSizeDictionary:
  NUIHomeChannelView(NUIViewManager* protocolObject, PL::Object* data, PL::Value sizeDict)
      : mProtocolObject(protocolObject), mData(data), mSizeDict(std::move(sizeDict)) {}
  std::string ClassName() const override { return "NUIHomeChannelView"; }

  NUIViewManager* mProtocolObject;
  PL::Ref<PL::Object> mData;
  PL::Value mSizeDict;
};
