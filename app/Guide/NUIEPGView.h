// NUIEPGView: the programme guide, over the video or as a screen. Stand-in until the guide screens land: it
// keeps its initialiser's arguments and what the view manager's commands and drains tell it; the refresh
// events are noted (ViewManager/PendingOperations.h), the guide commands' answers recorded in mCalls, in
// call order. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "EPG/EPG.h"
#include "SM/Base.h"
#include "TAC/TACSession.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIEPGView : public PL::View {
 public:
  NUIEPGView() = default;
  // initWithProtocolObject:mode:AndEPGData:AndUserFavList: modes 0 guide, 1 no line-up, 2 favourites
  // editing. The protocol object is not retained; the data and the list (either may be null) are.
  NUIEPGView(NUIViewSwitching* protocolObject, int32_t mode, NUIEPGData* data, SE::ISE_TACChannelList* favorites)
      : mProtocolObject(protocolObject), mMode(mode), mEPGData(data), mUserFavList(favorites) {}
  std::string ClassName() const override { return "NUIEPGView"; }

  // The lists are not retained beyond the call.
  void handleMasterListRefreshEvent(SE::ISE_TACChannelList* list) { Note("handleMasterListRefreshEvent", list); }
  void handleUserFavListRefreshEvent(SE::ISE_TACChannelList* list) { Note("handleUserFavListRefreshEvent", list); }
  void startFavQueryWithFavList(SE::ISE_TACChannelList* list) { mQueriedFavList = SE_Ref<SE::ISE_TACChannelList>(list); }
  void updateRefreshedUserFavList(SE::ISE_TACChannelList* list) {
    mUserFavList = SE_Ref<SE::ISE_TACChannelList>(list);
    ++mFavListUpdates;
    Note("updateRefreshedUserFavList", list);
    mCalls.push_back(std::string("updateRefreshedUserFavList:") + (list ? "list" : "nil"));
  }
  // The guide commands' answers.
  void favoriteUpdated(bool ok) { mCalls.push_back(ok ? "favoriteUpdated:YES" : "favoriteUpdated:NO"); }
  void setTimeViewRefreshTimeText(const std::string& text) {
    mRefreshTimeText = text;
    mCalls.push_back("setTimeViewRefreshTimeText:" + text);
  }
  void masterListDownloaded(void* list, bool ok) {
    mCalls.push_back(std::string("masterListDownloaded:") + (list ? "list" : "nil") + (ok ? ",YES" : ",NO"));
  }
  virtual void updateResponse(SE::ISE_EPGResponse*) { mCalls.push_back("updateResponse:"); }
  virtual void handleOnDataCompleteWithError(int32_t status, SE::ISE_EPGResponse*) {
    mCalls.push_back("handleOnDataCompleteWithError:" + std::to_string(status));
  }
  void epgSubViewEvent(int32_t event, void*) { mCalls.push_back("epgSubViewEvent:" + std::to_string(event)); }

  NUIViewSwitching* mProtocolObject = nullptr;
  int32_t mMode = 0;
  PL::Ref<NUIEPGData> mEPGData;
  SE_Ref<SE::ISE_TACChannelList> mUserFavList;
  SE_Ref<SE::ISE_TACChannelList> mQueriedFavList;
  int32_t mFavListUpdates = 0;
  std::string mRefreshTimeText;
  std::vector<std::string> mCalls;

 private:
  static void Note(const char* op, SE::ISE_TACChannelList* list) {
    NUIPending::Note(std::string("NUIEPGView.") + op + (list ? " list" : " null"));
  }
};
