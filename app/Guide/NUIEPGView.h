// NUIEPGView: the programme guide screen. Stand-in until the guide screens land; notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <string>

#include "TAC/TACSession.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIEPGView final : public PL::View {
 public:
  std::string ClassName() const override { return "NUIEPGView"; }
  // The lists are not retained beyond the call.
  void handleMasterListRefreshEvent(SE::ISE_TACChannelList* list) { Note("handleMasterListRefreshEvent", list); }
  void handleUserFavListRefreshEvent(SE::ISE_TACChannelList* list) { Note("handleUserFavListRefreshEvent", list); }
  void updateRefreshedUserFavList(SE::ISE_TACChannelList* list) { Note("updateRefreshedUserFavList", list); }

 private:
  static void Note(const char* op, SE::ISE_TACChannelList* list) {
    NUIPending::Note(std::string("NUIEPGView.") + op + (list ? " list" : " null"));
  }
};
