// NUIEPGView: the programme guide (mode 0 guide, 1 no line-up, 2 favourites editing).
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <cstdint>
#include "platform/ui/View.h"

class NUIViewManager;

class NUIEPGView final : public PL::View {
 public:
  // initWithProtocolObject:mode:AndEPGData:AndUserFavList:
  NUIEPGView(NUIViewManager* protocolObject, int32_t mode, PL::Object* epgData, void* userFavList)
      : mProtocolObject(protocolObject), mMode(mode), mEPGData(epgData), mUserFavList(userFavList) {}
  std::string ClassName() const override { return "NUIEPGView"; }

  NUIViewManager* mProtocolObject;
  int32_t mMode;
  PL::Ref<PL::Object> mEPGData;
  void* mUserFavList;  // the user's favourite list (not held here)
};
