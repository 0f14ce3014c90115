// NUIFavoriteView: the favourites strip over the video. Stand-in until the streaming overlays land: it keeps
// what the view manager's switching and drains use of it and notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <string>

#include "TAC/TACSession.h"
#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIFavoriteView final : public PL::View {
 public:
  using PL::View::View;
  std::string ClassName() const override { return "NUIFavoriteView"; }
  void hideEditButton(bool hide) {
    mEditButtonHidden = hide;
    NUIPending::Note(std::string("NUIFavoriteView.hideEditButton ") + (hide ? "1" : "0"));
  }
  bool isEditButtonHidden() const { return mEditButtonHidden; }
  // list: not retained beyond the call.
  void refreshCarousel(SE::ISE_TACChannelList* list) {
    NUIPending::Note(std::string("NUIFavoriteView.refreshCarousel ") + (list ? "list" : "null"));
  }
  bool mEditButtonHidden = false;
};
