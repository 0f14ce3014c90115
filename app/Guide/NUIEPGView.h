// NUIEPGView: the programme guide, over the video or as a screen. This declares the initialiser and the
// calls the streaming commands make; the grid and its queries come with the guide screens. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "SM/Base.h"
#include "TAC/TACSession.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIEPGView : public PL::View {
 public:
  // Modes: 0 guide, 1 no line-up, 2 favourites editing. The protocol object is not retained; the data and
  // the list (either may be null) are.
  NUIEPGView(NUIViewSwitching* protocolObject, int32_t mode, NUIEPGData* data, SE::ISE_TACChannelList* favorites)
      : mProtocolObject(protocolObject), mMode(mode), mEPGData(data), mUserFavList(favorites) {}
  std::string ClassName() const override { return "NUIEPGView"; }

  void startFavQueryWithFavList(SE::ISE_TACChannelList* list) { mQueriedFavList = SE_Ref<SE::ISE_TACChannelList>(list); }
  void updateRefreshedUserFavList(SE::ISE_TACChannelList* list) {
    mUserFavList = SE_Ref<SE::ISE_TACChannelList>(list);
    ++mFavListUpdates;
  }

  NUIViewSwitching* mProtocolObject;
  int32_t mMode;
  PL::Ref<NUIEPGData> mEPGData;
  SE_Ref<SE::ISE_TACChannelList> mUserFavList;
  SE_Ref<SE::ISE_TACChannelList> mQueriedFavList;
  int32_t mFavListUpdates = 0;
};
