// NUISettingsController: the settings feature's commands, moved out of the view manager: the settings
// screen's rows (video quality, log out, back, launch preference, home channel, privacy, help), the
// sub-screens they open and their returns, and the terms of use (commands 17-21, 23-26, 32, 54-55, 80-83).
//
// It runs those commands from its own command table (NUISettingsController.cpp); the feedback rows of the
// settings screen are the account controller's, and so is the rest of the account group (connect, login,
// add a device, directory, home). The view manager routes an account-group command to the account
// controller first, then here.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUISettingsNavigator (not retained). The controller owns the slots of the
// four sub-screens that only its commands open: video quality, launch preference, home channel and privacy.
// What the feature shares with others stays with the navigator and is reached through that interface: the
// interface state's main state, the view switch, the archive (the settings record the screens edit, the
// configuration, the terms' flag), the settings screen itself (the home screen and the feedback screens
// return to it too), the help page (the streaming options open it as well), the terms-of-use screen (made at
// start-up), and what the commands that leave settings drive: the home screen, and the account session's
// logout with the login screen.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIScreenMaking;
class NUIDataArchiver;

class NUIUsageRecording;
class NUIAccountActions;
class NUIGuideActions;

// What the settings controller asks of the navigator that owns it. Main thread only.
class NUISettingsNavigator : public virtual NUIFeatureAccess {
 public:
  virtual ~NUISettingsNavigator() = default;

  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Sets the main state of the interface state.
  virtual void setMainState(int32_t state) = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the archive: the settings record the sub-screens edit, the configuration (bit rates), the terms'
  // flag.
  virtual NUIEngineHandles& handles() = 0;
  // The screen factories: the layout entry of a view class (null for classes without one), the settings
  // screen and the home screen (each made anew).
  // (NUIFeatureAccess's screenMaking().)

  // The screens' slots (ViewManager/NUIScreens.h): the settings screen's, the help page's, the home screen's,
  // the login screen's and the terms-of-use screen's (made at start-up while the terms are pending).
  virtual NUIScreens& screens() = 0;

  // (Whether the engine start is still to come, and the start itself, are the life cycle's.)

  // ---- What it asks of the other features
  // The analytics recorder (the engine's usage analytics capture, switched with the privacy setting).
  // (NUIFeatureAccess's usageRecording().)
  // The account controller (the account session's logout).
  // (NUIFeatureAccess's accountActions().)
  // The guide controller (whether the guide is offered: the launch preference screen offers it exactly when
  // the home screen does).
  // (NUIFeatureAccess's guideActions().)
};

// What the account and streaming-overlays features ask of the settings controller (reached through their
// navigators' settingsActions()). Main thread only.
class NUISettingsActions {
 public:
  // The way back to the settings screen: main state settings, the settings screen (made when missing),
  // switched to with a slide from the left from the view in from.
  virtual void backToSettings(NUIViewFieldAddress from) = 0;
  // The help page with the configured help address in its slot, made only when there is none.
  virtual void createHelpView() = 0;

 protected:
  ~NUISettingsActions() = default;
};

class NUISettingsController final : public NUISettingsActions {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUISettingsController(NUISettingsNavigator& navigator);
  NUISettingsController(const NUISettingsController&) = delete;
  NUISettingsController& operator=(const NUISettingsController&) = delete;

  // Whether command is one of the controller's (17-21, 23-26, 32, 54-55, 80-83).
  static constexpr bool IsSettingsControllerCommand(int32_t command) {
    return (command >= ESettingsViewCellularQualityCmd && command <= EPrivacyPolicyViewReturnCmd &&
            command != ESettingsViewFeedbackCmd) ||
           command == EHelpViewCloseCmd || command == EHomeChannelViewReturnCmd || command == EHomeChannelViewSetCmd ||
           (command >= EEulaViewAcceptCmd && command <= EVideoQualityScreenReturnCmd);
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleSettingsCommand(int32_t command, NUICommandData data);

  // ---- What the other features ask of it (see NUISettingsActions)
  void backToSettings(NUIViewFieldAddress from) override;
  void createHelpView() override;

  // ---- The table's handlers (data: the home channel's text)
  // Commands 17-18: the video-quality screen for the cellular or the Wi-Fi bit rate.
  void handleSettingsViewVideoQualityCmd(int32_t command);
  void handleSettingsViewLogoutCmd();
  void handleSettingsViewBackCmd();
  void handleSettingsViewLaunchPreferenceCmd();
  void handleSettingsViewHomeChannelCmd();
  void handleSettingsViewPrivacyPolicyCmd();
  void handleSettingsViewHelpCmd();
  void handlePrivacyPolicyViewReturnCmd();
  void handleHelpViewCloseCmd();
  void handleHomeChannelViewReturnCmd();
  void handleHomeChannelViewSetCmd(const std::string* channel);
  void handleEulaViewAcceptCmd();
  void handleEulaViewRejectCmd();
  // Commands 82-83: back to settings from the launch-preference or the video-quality screen.
  void handleSettingsSubScreenReturnCmd(int32_t command);

  // ===== State
  NUISettingsNavigator& mNavigator;
  // The sub-screens only these commands open (a switch away from one releases it and clears its slot). The
  // home channel and privacy screens are made only when their slot is empty; the launch preference and
  // video quality screens are made anew each time (the old one leaves the screen first). Declared in the
  // order the view manager held them, so they go in the same order.
  PL::Ref<PL::View> mHomeChannelView;
  PL::Ref<PL::View> mPrivacyPolicyView;
  PL::Ref<PL::View> mLaunchPreferenceScreen;
  PL::Ref<PL::View> mVideoQualityScreen;
};
