// NUIEPGView: the programme guide screen. Stand-in until the guide screens land; notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "TAC/TACSession.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIEPGView final : public PL::View {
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
  void updateRefreshedUserFavList(SE::ISE_TACChannelList* list) { Note("updateRefreshedUserFavList", list); }

  NUIViewManager* mProtocolObject = nullptr;
  int32_t mMode = 0;
  PL::Ref<PL::Object> mEPGData;
  void* mUserFavList = nullptr;

 private:
  static void Note(const char* op, SE::ISE_TACChannelList* list) {
    NUIPending::Note(std::string("NUIEPGView.") + op + (list ? " list" : " null"));
  }
};
