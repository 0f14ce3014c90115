// A navigator double for the guide controller's tests, in place of the view manager: it notes, in order,
// every call that acts (what the user would see or the device would receive), and answers the questions
// from fields a test sets (by default: nothing there, usage not counted).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Account/NUIConnectView.h"
#include "Analytics/NUIReporterCount.h"
#include "Guide/NUIGuideController.h"
#include "app/Common/InterfaceStateStandIn.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/SessionStateStandIn.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/FeatureDoubles.h"
#include "platform/ui/View.h"

namespace NUI_Test {

class RecordingGuideNavigator final : public NUIGuideNavigator,
                                      public UI_Test::QuietInterfaceState,
                                      public UI_Test::SessionStateStandIn,
                                      public QuietUsageRecording,
                                      public QuietDirectoryActions,
                                      public QuietFavoritesActions,
                                      public QuietAccountActions {
 public:
  // What the controller asks of the other features: this double answers and notes it.
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.screenMaking = &screenMakingDouble,
                         .usageRecording = this,
                         .favoritesActions = this,
                         .streamingActions = &streamingActionsDouble,
                         .accountActions = this,
                         .directoryActions = this};
  struct Call {
    std::string name;
    int32_t number = 0;
    const void* data = nullptr;
    bool operator==(const Call&) const = default;
  };
  // The data's address as the kinds these tests pass (text or a number).
  void handleCommand(int32_t command, NUICommandData data) override {
    const void* seen = data.As<const std::string>();
    if (!seen) seen = data.As<const int32_t>();
    calls.push_back({"handleCommand", command, seen});
  }
  NUIEPGView* guideView() override { return nullptr; }
  bool isGuideOnScreen() const override { return guideOnScreen; }
  // The archive and the remote control the test put in archiver and remote; no player, session or device.
  NUIEngineHandles& handles() override {
    engine.mDataArchiver = PL::Ref<NUIDataArchiver>(archiver);
    engine.mSDK_RemoteControl = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>(remote);
    return engine;
  }
  NUIGuideChannelLists channelLists() override { return lists; }
  NUIReporterCount* allowedUsageCounter() override { return countingAllowed ? counter.Get() : nullptr; }
  void setCallSignName(const std::string& callSign, int32_t method) override {
    calls.push_back({"setCallSignName:" + callSign, method, nullptr});
  }
  void setEpgShowName(const std::string& show) override { calls.push_back({"setEpgShowName:" + show, 0, nullptr}); }
  bool downloadFavList(bool userFavorites) override {
    calls.push_back({"downloadFavList", userFavorites ? 1 : 0, nullptr});
    return true;
  }
  void showFirstTimeEPGLaunchTipMessage() override { calls.push_back({"showFirstTimeEPGLaunchTipMessage", 0, nullptr}); }

  bool isCurrentDeviceUsesIrBlast() { return irBlast; }
  const std::vector<PL::Ref<PL::Object>>& accountDeviceItems() const override { return deviceItems; }
  int32_t getLastConnectedBoxIndex() override { return lastConnectedIndex; }
  void switchToChannelNumber(const std::string& number) {
    calls.push_back({"switchToChannelNumber:" + number, 0, nullptr});
  }
  void sendIrCommand(uint8_t code) { calls.push_back({"sendIrCommand", code, nullptr}); }
  // Noted with the count; the codes themselves go to sentArrays.
  void sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) {
    calls.push_back({"sendIrCommandArrayWithCount", count, nullptr});
    sentArrays.push_back(codes);
  }
  bool isPrivacyPolicyEnabled() const override { return countingAllowed; }
  void remoteControlPressed(const std::string& key, int32_t count) override {
    calls.push_back({"remoteControlPressed:" + key, count, nullptr});
  }
  NUIScreens& screens() override { return slots.screens; }
  void setSubState(int32_t state) override { calls.push_back({"setSubState", state, nullptr}); }
  // Noted with the transition; the field is noted as the guide's slot (&guideSlot) or as null for another.
  void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) override {
    calls.push_back({retain ? "removeStreamingSubView retain" : "removeStreamingSubView", transition,
                     overlayField == NUIViewFieldAddress(&guideSlot) ? &guideSlot : nullptr});
  }

  int32_t mainState() const override { return main; }
  void setMainState(int32_t m, int32_t s, int32_t t) override {
    calls.push_back({"setMainState:" + std::to_string(m) + "," + std::to_string(s) + "," + std::to_string(t)});
  }
  // Puts a new view into the home screen's slot.
  // The screen requests come here through screenMaking().
  ScreenMakingOf<RecordingGuideNavigator> screenMakingDouble{*this};
  void createNonStreamingView() {
    calls.push_back({"createNonStreamingView"});
    homeSlot = PL::Make<PL::View>();
  }
  const PL::Value* getSizeDict(const std::string&) const { return nullptr; }
  NUIViewSwitching& commandTarget() override { return commands; }
  // Noted with the session's connect type, which the label reads.
  void setLabelForConnectingView() override {
    calls.push_back({"setLabelForConnectingView", mSessionState.mConnectType});
  }
  // Noted with the transition and the view coming in; the field left is noted in from. A switch that does
  // not retain takes the leaving view out of its field, as the switch's end does.
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) override {
    calls.push_back({retain ? "switchToView retain" : "switchToView", transition, newView});
    from.push_back(fromView.Address());
    if (!retain) fromView.Clear();
  }
  // The connect screen a switch leaves (its slot among the screens').
  NUIViewFieldAddress connectViewLeaving() override { return &slots.screens.mConnectView; }
  void showAcitivityIndicator(bool show) override { calls.push_back({"showAcitivityIndicator", show ? 1 : 0}); }
  void markCustomIr() override { calls.push_back({"markCustomIr"}); }
  void logWrenEventWithFIDAndMsg(const std::string& event) override {
    calls.push_back({"logWrenEventWithFIDAndMsg:" + event});
  }

  std::vector<Call> calls;
  std::vector<std::vector<uint8_t>> sentArrays;
  bool countingAllowed = false;
  PL::Ref<NUIReporterCount> counter = PL::Make<NUIReporterCount>();
  NUIEngineHandles engine;
  NUIDataArchiver* archiver = nullptr;
  SE_RCIL::ISE_TB_RemoteControl* remote = nullptr;
  bool irBlast = false;
  std::vector<PL::Ref<PL::Object>> deviceItems;
  int32_t lastConnectedIndex = -1;
  UI_Test::ScreenSlots slots;
  PL::Ref<PL::View>& guideSlot = slots.mEPGView;
  NUIGuideChannelLists lists;
  bool guideOnScreen = false;
  int32_t main = 0;
  PL::Ref<PL::View>& homeSlot = slots.mNonStreamingView;
  PL::Ref<NUIConnectView>& connectSlot = slots.mConnectView;
  std::vector<const void*> from;  // the field each switch left
  UI_Test::ViewSwitchingStandIn commands;
  // The stream's control: each request goes to this double's method of the same name.
  StreamingActionsOf<RecordingGuideNavigator> streamingActionsDouble{*this};
};

}  // namespace NUI_Test
