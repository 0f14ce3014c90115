// NUITACLoginView: the account login form. Stand-in until the account screens land: it keeps what it was
// made with. Main thread only.
#pragma once

#include <string>

#include "Archive/SettingsRecords.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUITACLoginView final : public PL::View {
 public:
  // initWithData:AndProtocolObject:StaticText:AndSizeDict: the login record is retained, the view manager
  // is not.
  NUITACLoginView(PL::Ref<NUITACLoginViewData> data, NUIViewManager* protocolObject, std::string staticText,
                  PL::Value sizeDict)
      : mData(std::move(data)), mProtocolObject(protocolObject), mStaticText(std::move(staticText)),
        mSizeDict(std::move(sizeDict)) {}
  std::string ClassName() const override { return "NUITACLoginView"; }

  PL::Ref<NUITACLoginViewData> mData;
  NUIViewManager* mProtocolObject;
  std::string mStaticText;
  PL::Value mSizeDict;
};
