// A navigator double for the favourites controller's tests, in place of the view manager: it notes, in order,
// every call that acts (what the user would see or the device would receive), holds the screens' slots the
// controller fills and empties, and answers the questions from fields a test sets (by default: nothing there,
// usage not counted). A view switch takes the leaving view out of its field unless it is retained, as the
// switch's end does. It is its own analytics recorder: the counters and the errors naming the device are noted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Analytics/NUIReporterCount.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/FeatureDoubles.h"
#include "platform/ui/View.h"

namespace NUI_Test {

class RecordingFavoritesNavigator final : public NUIFavoritesNavigator,
                                          public UI_Test::SessionStateStandIn,
                                          public QuietDirectoryActions,
                                          public QuietGuideActions,
                                          public QuietUsageRecording {
 public:
  // The listen-only kind starts at -1, which the controller never sets: a test tells a kind set from none.
  RecordingFavoritesNavigator() { mSessionState.mListenOnlyViewType = -1; }
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  // (The guide controller, null unless a test puts one into mFeatures.guide.)
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble,
                        .usageRecording = this,
                        .guideActions = this,
                        .streamingActions = &streamingActionsDouble,
                        .directoryActions = this};
  struct Call {
    std::string name;
    int32_t number = 0;
    const void* data = nullptr;
    bool operator==(const Call&) const = default;
  };

  int32_t mainState() const override { return main; }
  int32_t subState() const override { return sub; }
  int32_t transitionState() const override { return transition; }
  void setMainState(int32_t m, int32_t s, int32_t t) override {
    calls.push_back({"setMainState:" + std::to_string(m) + "," + std::to_string(s) + "," + std::to_string(t)});
  }
  void setMainState(int32_t m) override { calls.push_back({"setMainState:" + std::to_string(m)}); }
  void setSubState(int32_t state) override { calls.push_back({"setSubState", state}); }
  // Noted with the mask in the name (the flags are told apart by it).
  void setBooleanState(uint32_t mask, bool value) override {
    calls.push_back({std::string(value ? "setBooleanState on:" : "setBooleanState off:") + std::to_string(mask)});
  }
  bool getBoolFlagValue(uint32_t mask) const override { return (flags & mask) != 0; }
  bool isEPGSupported() const override { return epgSupported; }

  // The archive and the account session the test put in archiver and session; no player or device.
  NUIEngineHandles& handles() override {
    engine.mDataArchiver = PL::Ref<NUIDataArchiver>(archiver);
    engine.mSDK_TACSession = SE_Ref<SE::ISE_TACSession>(session);
    return engine;
  }
  // The lock the controller takes the lists under.
  PL::Monitor& eventMonitor() override { return monitor; }
  // The stream's control (mFeatures.streamingActions): the selected favourite's position.
  int32_t& selectedFavIndex() { return selectedFavourite; }
  StreamingActionsOf<RecordingFavoritesNavigator> streamingActionsDouble{*this};
  NUIReporterCount* allowedUsageCounter() override { return countingAllowed ? counter.Get() : nullptr; }
  void countUsage(int32_t n) override { calls.push_back({"countUsage", n}); }
  // Noted with the user's list held at the time (null once it is dropped).
  void logWrenErrorWithFIDAndErr(const std::string& error, const std::string&) override {
    calls.push_back({"logWrenErrorWithFIDAndErr:" + error, 0, lists.favourites.Get()});
  }

  NUIScreens& screens() override { return slots.screens; }
  // Notes the user's list each time the guide screen is asked for while there is one.
  NUIEPGView* guideView() override {
    auto* guide = dynamic_cast<NUIEPGView*>(guideSlot.Get());
    if (guide) guideAsked.push_back(lists.favourites.Get());
    return guide;
  }
  bool isGuideOnScreen() const override { return guideOnScreen; }
  // Puts a new view into the home screen's slot.
  // The screen requests come here through screenMaking().
  ScreenMakingOf<RecordingFavoritesNavigator> screenMakingDouble{*this};
  void createNonStreamingView() {
    calls.push_back({"createNonStreamingView"});
    homeSlot = PL::Make<PL::View>();
  }
  NUIViewSwitching& commandTarget() override { return commands; }
  NUIStreamingView* streamingView() override { return nullptr; }
  // Noted with the transition and the view coming in; the field left is noted in from (the address of the
  // double's slot, or null for none).
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) override {
    calls.push_back({retain ? "switchToView retain" : "switchToView", transition, newView});
    from.push_back(fromView.Address());
    if (!retain) fromView.Clear();
  }
  void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) override {
    calls.push_back({retain ? "removeStreamingSubView retain" : "removeStreamingSubView", transition,
                     overlayField.Address()});
  }
  NUIViewFieldAddress connectViewLeaving() override { return &connectSlot; }
  void showFirstTimeEPGLaunchTipMessage() override { calls.push_back({"showFirstTimeEPGLaunchTipMessage"}); }
  void handleLoadConfigError() override { calls.push_back({"handleLoadConfigError"}); }

  // The names of the calls noted, in order; a name that starts with prefix is noted as prefix.
  std::vector<std::string> Names(const std::string& prefix = std::string()) const {
    std::vector<std::string> names;
    for (const Call& c : calls)
      names.push_back(!prefix.empty() && c.name.rfind(prefix, 0) == 0 ? prefix : c.name);
    return names;
  }

  std::vector<Call> calls;
  std::vector<const void*> from;  // the field each switch left
  // The user's favourite list each time the guide screen was asked for while there was one.
  std::vector<SE::ISE_TACChannelList*> guideAsked;
  UI_Test::ViewSwitchingStandIn commands;
  bool countingAllowed = false;
  PL::Ref<NUIReporterCount> counter = PL::Make<NUIReporterCount>();
  NUIEngineHandles engine;
  // The account's channel lists, held in the handles as the view manager holds them, and the last list
  // request's result, the session's mTacError; a test sets them whole or one by one.
  struct ChannelLists {
    SE_Ref<SE::ISE_TACChannelList>& favourites;
    SE_Ref<SE::ISE_TACChannelList>& master;
    int32_t& error;
    ChannelLists& operator=(const NUIGuideChannelLists& l) {
      favourites = l.favourites;
      master = l.master;
      error = l.error;
      return *this;
    }
  } lists{engine.mUserFavoriteList, engine.mMasterFavList, mSessionState.mTacError};
  PL::Monitor monitor;
  int32_t selectedFavourite = -1;
  NUIDataArchiver* archiver = nullptr;
  SE::ISE_TACSession* session = nullptr;
  int32_t main = 0, sub = 0, transition = 0;
  uint32_t flags = 0;  // the boolean flags getBoolFlagValue() reads
  bool epgSupported = false;
  bool guideOnScreen = false;
  UI_Test::ScreenSlots slots;
  PL::Ref<PL::View>& guideSlot = slots.mEPGView;
  PL::Ref<PL::View>& homeSlot = slots.mNonStreamingView;
  PL::Ref<PL::View>& favoriteSlot = slots.mFavoriteView;
  PL::Ref<PL::View>& listenOnlySlot = slots.mListenOnlyView;
  PL::Ref<PL::View> connectSlot;  // the connect screen connectViewLeaving() hands over
};

}  // namespace NUI_Test
