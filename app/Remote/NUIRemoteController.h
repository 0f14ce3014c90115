// NUIRemoteController: the remote-control data of the connected device, moved out of the view manager: the
// full remote's key list (the IR list in a fixed priority order, or the four tuner keys), the labels of the
// streaming bar's two remote slots, the six DVR keys, the remote bar's tab switches, the D-pad keys the
// remote offers, and the decision whether a key just sent brings up the D-pad. Nothing here draws or sends
// a key. It also assembles the remote bar's record from these, with the layout's sizes and the keypad's
// digit counts, which it asks of the navigator.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIRemoteNavigator (not retained). The controller owns the key list and the
// remote-bar record; the remote bar, the streaming bar's slots and the full remote read them. The device's
// remote handle stays with the navigator, since the streaming, guide and D-pad code send keys through it as
// well; the controller reads it through handles() and keeps no reference of its own. The streaming
// screen is the navigator's too; the controller dims or offers its remote button by the key list.
//
// The remote keys' commands (the DVR bar, the full remote, the D-pad) are the remote-keys controller's
// (Remote/NUIRemoteKeysController.h): each sends its key through the streaming session, counts the key and
// drives the bars, reading the key list and the remote-bar record here.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteControl.h"
#include "Remote/NUIRemoteBarData.h"
#include "Remote/NUIRemoteItems.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUISessionState.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"

namespace SE {
class ISE_TB_VideoInput;
}  // namespace SE

class NUIStreamingActions;
class NUIStreamingView;

// What the remote controller asks of the navigator that owns it. Main thread only.
class NUIRemoteNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIRemoteNavigator() = default;

  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the connected device's remote control (null without one).
  virtual NUIEngineHandles& handles() = 0;
  // The stream's control (Streaming/NUIStreamingController.h): whether the connected device's current input
  // exists and is not a tuner (keys go out as IR).
  // (NUIFeatureAccess's streamingActions().)
  // The streaming screen (null without one), whose remote button the key list dims or offers.
  virtual NUIStreamingView* streamingView() = 0;
  // (The layout entry of a view class, the remote bar's and the keypad's sizes, is the screen making's
  // getSizeDict; the layout's "UIController" entry, with the keypad's digit counts
  // MaxMajorDigitCountForChannelEntry and MaxMinorDigitCountForChannelEntry, is the session's mControllerDict.)
};

class NUIRemoteController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIRemoteController(NUIRemoteNavigator& navigator);
  NUIRemoteController(const NUIRemoteController&) = delete;
  NUIRemoteController& operator=(const NUIRemoteController&) = delete;

  // Rebuilds mRemoteUIArray as the IR list: every non-digit command of the remote control, in the
  // priority order, the first two labelled for the streaming bar.
  void createRemoteUIArray();
  // True for a digit key (function names "F_DIGIT_...", read up to the first other long name).
  bool checkIfNumericCommand(SE_RCIL::ISE_RemoteCommand* command);
  // Moves the items of working into mRemoteUIArray in priority order (working ends up empty) and sets
  // mNoOfRemotesSorted to the number placed by the priority list.
  void sortUIRemoteArray(std::vector<PL::Ref<PL::Object>>& working);
  // The streaming-bar label and picture of a guide, DVR, menu or last-channel key; others stay unchanged.
  void changeCommandNameAndImageForMainControlBar(NUIIrRemoteItem* item);
  // The tuner remote or the IR list, and the full-remote tab switch of mRemoteBarData.
  void createRemoteDBArray();
  // Dims (true) or offers (false) the streaming screen's remote button; nothing without that screen.
  void disableRemoteBtn(bool disable);
  // The six DVR keys of mRemoteBarData; the DVR tab goes when none has a command.
  void createDVRBarData();
  bool decideToAddRewind();
  bool decideToAddReplay();
  bool decideToAddPlay();
  bool decideToAddPause();
  bool decideToAddQuickSkip();
  bool decideToAddFastForward();
  // True when the key just sent opens the D-pad menu (next-menu name exactly "D-PAD").
  bool showOSDView(SE_RCIL::ISE_RemoteCommand* command);
  void cleanRemoteUIArray();
  // The tab switches of mRemoteBarData (a new record when there is none): an IR-blast input shows the DVR,
  // D-pad and full-remote tabs only with remote keys; a tuner input shows the keypad and full-remote tabs.
  void determineRmtTabVisibility();
  // The D-pad keys the remote offers (all off without a remote control); the menu key shows only without an
  // exit key. Without any of them the D-pad tab of mRemoteBarData goes. Nothing for a null record.
  void populateOSDViewVisibilityData(NUIOSDViewVisibility* data);
  // The function names of the priority order of the full remote's keys.
  static const std::vector<std::string>& RemotePriorityFunctions();
  // Whether one of the command's remote functions is function: exactly, or without regard to case. False
  // for a null command or one without a function list.
  static bool HasFunction(SE_RCIL::ISE_RemoteCommand* command, std::string_view function, bool anyCase = false);

  // ---- The remote bar's record
  // A new remote-bar record (mRemoteBarData) for the connected device's remote and current input: the tabs,
  // keys and D-pad keys above, with the layout's sizes and the keypad's settings (the dot-dash key offered
  // when the current input takes major-minor channel numbers).
  void populateRemoteBarData();
  // Whether input takes major-minor channel numbers: true for none, a non-tuner input or one whose channel
  // kind (input property 4003) cannot be read; false for the kinds 20 and 21.
  bool isMajorMinorSupported(SE::ISE_TB_VideoInput* input);

  // ===== State
  NUIRemoteNavigator& mNavigator;
  // The full remote's keys: NUIIrRemoteItem for an IR-blast input, NUITunerRemoteItem for a tuner input.
  // The remote-bar record points at this list without holding it.
  std::vector<PL::Ref<PL::Object>> mRemoteUIArray;
  // The remote bar's record (null until the remote-control data is first built).
  PL::Ref<NUIRemoteBarData> mRemoteBarData;
  // Whether the key list is the tuner's four keys.
  bool mRemoteTypeTuner = false;
  // How many keys of the list the priority order placed (4 for a tuner remote).
  uint32_t mNoOfRemotesSorted = 0;

 private:
  // The DVR keys of the remote-bar record (a new record when there is none).
  std::vector<PL::Ref<NUIDVRBarBtnItem>>& dvrArray();
};
