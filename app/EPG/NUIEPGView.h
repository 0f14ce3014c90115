// NUIEPGView: the programme-guide screen. This declares what the view manager's guide commands call on it;
// each keeps what it was given and records its call in mCalls, in call order. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.h"

class NUIEPGView : public PL::View {
 public:
  using PL::View::View;
  std::string ClassName() const override { return "NUIEPGView"; }

  void favoriteUpdated(bool ok) { mCalls.push_back(ok ? "favoriteUpdated:YES" : "favoriteUpdated:NO"); }
  void setTimeViewRefreshTimeText(const std::string& text) {
    mRefreshTimeText = text;
    mCalls.push_back("setTimeViewRefreshTimeText:" + text);
  }
  void masterListDownloaded(void* list, bool ok) {
    mCalls.push_back(std::string("masterListDownloaded:") + (list ? "list" : "nil") + (ok ? ",YES" : ",NO"));
  }
  void updateRefreshedUserFavList(void* list) {
    mCalls.push_back(std::string("updateRefreshedUserFavList:") + (list ? "list" : "nil"));
  }
  void epgSubViewEvent(int32_t event, void*) { mCalls.push_back("epgSubViewEvent:" + std::to_string(event)); }

  std::string mRefreshTimeText;
  std::vector<std::string> mCalls;
};
