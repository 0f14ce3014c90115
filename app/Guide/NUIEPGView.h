// NUIEPGView: the programme guide screen. Stand-in until the guide screens land; notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TAC/TACSession.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIEPGView : public PL::View {
 public:
  NUIEPGView() = default;
  // initWithProtocolObject:mode:AndEPGData:AndUserFavList: the guide data is retained, the view manager and
  // the favourite list are not.
  NUIEPGView(NUIViewManager* protocolObject, int32_t mode, PL::Object* epgData, void* userFavList)
      : mProtocolObject(protocolObject), mMode(mode), mEPGData(epgData), mUserFavList(userFavList) {}
  std::string ClassName() const override { return "NUIEPGView"; }
  // The lists are not retained beyond the call.
  void handleMasterListRefreshEvent(SE::ISE_TACChannelList* list) { Note("handleMasterListRefreshEvent", list); }
  void handleUserFavListRefreshEvent(SE::ISE_TACChannelList* list) { Note("handleUserFavListRefreshEvent", list); }
  void updateRefreshedUserFavList(SE::ISE_TACChannelList* list) {
    Note("updateRefreshedUserFavList", list);
    mCalls.push_back(std::string("updateRefreshedUserFavList:") + (list ? "list" : "nil"));
  }
  // The guide commands' answers to the guide screen; each is recorded in mCalls, in call order.
  void favoriteUpdated(bool ok) { mCalls.push_back(ok ? "favoriteUpdated:YES" : "favoriteUpdated:NO"); }
  void setTimeViewRefreshTimeText(const std::string& text) {
    mRefreshTimeText = text;
    mCalls.push_back("setTimeViewRefreshTimeText:" + text);
  }
  void masterListDownloaded(void* list, bool ok) {
    mCalls.push_back(std::string("masterListDownloaded:") + (list ? "list" : "nil") + (ok ? ",YES" : ",NO"));
  }
  void epgSubViewEvent(int32_t event, void*) { mCalls.push_back("epgSubViewEvent:" + std::to_string(event)); }
  std::string mRefreshTimeText;
  std::vector<std::string> mCalls;

  NUIViewManager* mProtocolObject = nullptr;
  int32_t mMode = 0;
  PL::Ref<PL::Object> mEPGData;
  void* mUserFavList = nullptr;

 private:
  static void Note(const char* op, SE::ISE_TACChannelList* list) {
    NUIPending::Note(std::string("NUIEPGView.") + op + (list ? " list" : " null"));
  }
};
