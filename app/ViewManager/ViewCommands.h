// The view commands and the protocol through which screens reach the view manager.
//
// Every screen and overlay reports each user action to the view manager as one numbered view command with
// at most one data object (an untyped pointer whose meaning depends on the command: nothing, a pointer to a
// 32-bit index or choice, a pointer to one byte, a text, a form record, a `_SSE_Time`, or a controller).
// Buttons carry their command number as their tag. The view manager's dispatcher (`handleCommand`) is the
// single place that turns a command into state changes, screen switches and engine calls, through the
// command table of the command's group (UICommandGroupOf); the guide's commands (106-116) are the guide
// controller's command table (Guide/NUIGuideController.h), Vi Vavid's (122-126) the Vi Vavid controller's
// (ViVavid/NUIViVavidController.h), the directory screen's (6-11) the directory controller's
// (Directory/NUIDirectoryController.h), and the login, home and feedback screens' (1-5, 12-16, 22, 27-31)
// the account controller's (Account/NUIAccountController.h). Numbers outside 1-132, and the unused 43 and
// 44, do nothing.
//
// Views keep the view manager only as a `NUIViewSwitching*` (not retained) and call nothing else on it; the
// guide screen keeps its guide controller as a `NUIEPGViewDelegate*` instead, which runs the guide's
// commands and passes every other one to the view manager's dispatcher. Everything here is for the main
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ViewManager/NUICommandData.h"
#include "platform/ui/Object.h"

class NUITavraBoxItem;

enum EUICommand : int32_t {
  // Account, directory, home and settings screens.
  EConnectViewCancelCmd = 1,
  ETACLoginViewLoginCmd = 2,
  ETACLoginViewNewUserLoginCmd = 3,
  EAddTavraboxViewCancelCmd = 4,
  EAddTavraboxViewAddCmd = 5,
  EDirectoryViewWatchCmd = 6,
  EDirectoryViewLaunchGuideCmd = 7,
  EDirectoryViewSelectBoxCmd = 8,
  EDirectoryViewReturnCmd = 9,
  EDirectoryViewRefreshCmd = 10,
  EDirectoryViewAddBoxCmd = 11,
  ENonStreamingViewSettingsCmd = 12,
  ENonStreamingViewConnectCmd = 13,
  ENonStreamingViewGuideCmd = 14,
  ENonStreamingViewDirectoryCmd = 15,
  ENonStreamingViewViVavidCmd = 16,
  ESettingsViewCellularQualityCmd = 17,
  ESettingsViewWifiQualityCmd = 18,
  ESettingsViewLogoutCmd = 19,
  ESettingsViewBackCmd = 20,
  ESettingsViewLaunchPreferenceCmd = 21,
  ESettingsViewFeedbackCmd = 22,
  ESettingsViewHomeChannelCmd = 23,
  ESettingsViewPrivacyPolicyCmd = 24,
  ESettingsViewHelpCmd = 25,
  EPrivacyPolicyViewReturnCmd = 26,
  EFeedbackViewSubjectsCmd = 27,
  EFeedbackViewCancelCmd = 28,
  EFeedbackViewSendCmd = 29,
  EFeedbackSubjectsReturnCmd = 30,
  EFeedbackSubjectsSelectCmd = 31,
  EHelpViewCloseCmd = 32,

  // Streaming overlays, remote control and device access.
  EGestureViewCloseCmd = 33,
  EWhatsConnectedViewSelectInputCmd = 34,  // data: pointer to the uint32_t input index (its low byte is read)
  EWhatsConnectedViewBackCmd = 35,
  EWhatsConnectedViewTouchOutsideCmd = 36,
  EStreamingBarFavoritesCmd = 37,
  EStreamingBarRemoteCmd = 38,
  EStreamingGuideCmd = 39,
  EStreamingBarSlot1Cmd = 40,
  EStreamingBarSlot2Cmd = 41,
  EStreamingBarOptionsCmd = 42,
  // 43 and 44 are not used.
  EStreamingBarVideoQualityCmd = 45,
  EOptionsBarBitrateRefreshCmd = 46,
  EStreamingViewSwipeRightCmd = 47,
  EStreamingViewSwipeLeftCmd = 48,
  EStreamingViewSwipeUpCmd = 49,
  EStreamingViewSwipeDownCmd = 50,
  EStreamingViewTapCmd = 51,
  EStreamingViewDoubleTapCmd = 52,
  EStreamingViewNaturalSizeCmd = 53,

  // Account, directory, home and settings screens.
  EHomeChannelViewReturnCmd = 54,
  EHomeChannelViewSetCmd = 55,  // data: the channel number text

  // Streaming overlays, remote control and device access.
  EOptionsBarBackCmd = 56,
  EOptionsBarTouchOutsideCmd = 57,
  EOptionsBarAudioVideoModeCmd = 58,
  EOptionsBarWhatsConnectedCmd = 59,
  EOptionsBarHelpCmd = 60,
  EOptionsBarLetterboxCmd = 61,
  EOptionsBarStandardCmd = 62,
  EOptionsBarZoomCmd = 63,
  EOptionsBarAutoCmd = 64,
  EOptionsBarGestureHelpCmd = 65,
  EOptionsBarFormatCmd = 66,
  EOptionsBarDisconnectCmd = 67,
  EFavoriteViewBackCmd = 68,
  EFavoriteViewTouchOutsideCmd = 69,
  EFavoriteViewSelectCmd = 70,  // data: pointer to the 32-bit favourite index
  EFavoriteViewEditCmd = 71,
  EEPGViewFavoritesDoneCmd = 72,
  EKickUserViewKickCmd = 73,
  EKickUserViewKickWithPasswordCmd = 74,  // data: the password text
  EKickUserViewCancelCmd = 75,
  EListenOnlyViewBackCmd = 76,
  EAskPasswordViewAdminCmd = 77,  // data: the password text
  EAskPasswordViewGuestCmd = 78,  // data: the password text
  EAskPasswordViewCancelCmd = 79,

  // Account, directory, home and settings screens.
  EEulaViewAcceptCmd = 80,
  EEulaViewRejectCmd = 81,
  ELaunchPreferenceReturnCmd = 82,
  EVideoQualityScreenReturnCmd = 83,

  // Streaming overlays, remote control and device access. 84 and 87 share one handler, as do 85 and 105,
  // 88-93, 94-99, and 119 and 120.
  ERemoteBarCloseCmd = 84,
  ERemoteBarAllTabCloseCmd = 85,
  EDVRBarButtonCmd = 86,  // data: pointer to the 32-bit slot index
  EDVRBarTouchOutsideCmd = 87,
  EOSDViewRecordCmd = 88,
  EOSDViewLiveTVCmd = 89,
  EOSDViewExitCmd = 90,
  EOSDViewMenuCmd = 91,
  EOSDViewJumpCmd = 92,
  EOSDViewSelectCmd = 93,
  EOSDViewCursorUpCmd = 94,  // 94-99, data: pointer to the int32_t repeat count
  EOSDViewCursorDownCmd = 95,
  EOSDViewCursorLeftCmd = 96,
  EOSDViewCursorRightCmd = 97,
  EOSDViewPageUpCmd = 98,
  EOSDViewPageDownCmd = 99,
  ERemoteBarKeypadTabEnterCmd = 100,  // data: the typed channel number text
  ERemoteBarKeypadTabCancelCmd = 101,
  ERemoteBarBackCmd = 102,
  ERemoteBarIrButtonCmd = 103,     // data: pointer to the 32-bit remote item index
  ERemoteBarTunerButtonCmd = 104,  // data: pointer to the 32-bit tuner key (1-4)
  ERemoteBarTouchOutsideCmd = 105,

  // Guide (the guide controller's command table).
  EEPGViewCloseCmd = 106,
  EEPGViewUpdateFavoritesCmd = 107,
  EEPGViewQueryCmd = 108,
  EEPGViewCancelQueryCmd = 109,
  EEPGViewLastUpdateTimeCmd = 110,
  EEPGViewDownloadMasterListCmd = 111,
  EEPGViewRefreshCmd = 112,  // data: pointer to a _SSE_Time record
  EEPGPurgeCmd = 113,        // data: pointer to a _SSE_Time record
  EEPGViewCellClickedCmd = 114,
  EEPGViewRefreshFavoritesCmd = 115,
  ELaunchEPGCmd = 116,

  // Streaming overlays, remote control and device access.
  EConnectionLostCmd = 117,
  EChangeVideoQualityViewSelectCmd = 118,  // data: pointer to the int32_t quality 0-2
  EChangeVideoQualityViewBackCmd = 119,
  EChangeVideoQualityViewTouchOutsideCmd = 120,
  EChangeVideoQualityViewHelpCmd = 121,

  // Vi Vavid (122-126, the Vi Vavid controller's command table), frame sharing and logging (127-132, the
  // sharing controller's command table).
  ECommitDataCmd = 122,
  EViVavidUserActionCmd = 123,  // data: the sending Vi Vavid screen
  ERefreshLANDirectoryCmd = 124,
  EStopLANDiscoveryCmd = 125,
  EStartAutoCopyToCmd = 126,
  EShareComposeViewRefreshCmd = 127,
  EShareComposeViewCancelCmd = 128,
  EShareComposeViewShareCmd = 129,
  EShareComposeViewLogoutCmd = 130,
  ECaptureAndShareCmd = 131,
  ELogEventCmd = 132,  // data: the text to log as a usage event
};

constexpr int32_t kUIFirstCommand = EConnectViewCancelCmd;
constexpr int32_t kUILastCommand = ELogEventCmd;

// Whether a command number names a command (1-132 without the unused 43 and 44); the dispatcher does
// nothing for any other number.
constexpr bool UIIsCommandInRange(int32_t command) {
  return command >= kUIFirstCommand && command <= kUILastCommand && command != 43 && command != 44;
}

// The groups of view commands; each group's handlers are one command table.
enum class EUICommandGroup : int32_t {
  None,            // not a command
  Account,         // account, directory, home and settings screens (the login, directory, home and
                   // feedback screens' in the account controller; the settings screen's rows, its
                   // sub-screens and the terms of use in the settings controller)
  Streaming,       // streaming bars, options bar, errors, overlays and remote keys (their controllers)
  Guide,           // the guide (the guide controller)
  ViVavidSharing,  // Vi Vavid (the Vi Vavid controller), frame sharing and logging (the sharing controller)
};

// The group of a command number: account 1-32, 54-55 and 80-83; guide 106-116; Vi Vavid, sharing and
// logging 122-132; streaming every other command (33-42, 45-53, 56-79, 84-105, 117-121); None for a number
// that names no command. The dispatcher routes by it and each table checks its rows against it.
constexpr EUICommandGroup UICommandGroupOf(int32_t command) {
  if (!UIIsCommandInRange(command)) return EUICommandGroup::None;
  if (command <= EHelpViewCloseCmd || command == EHomeChannelViewReturnCmd || command == EHomeChannelViewSetCmd ||
      (command >= EEulaViewAcceptCmd && command <= EVideoQualityScreenReturnCmd))
    return EUICommandGroup::Account;
  if (command >= EEPGViewCloseCmd && command <= ELaunchEPGCmd) return EUICommandGroup::Guide;
  if (command >= ECommitDataCmd) return EUICommandGroup::ViVavidSharing;
  return EUICommandGroup::Streaming;
}

// Whether a command table has exactly one row for each command number that `owns` holds for and no row
// for any other number (the tables check this at compile time). A Row is any record with the number in
// `command`.
template <class Row, size_t N, class Owns>
constexpr bool UIHasOneRowPerCommandWhere(const Row (&rows)[N], Owns owns) {
  for (const Row& row : rows)
    if (!UIIsCommandInRange(row.command) || !owns(row.command)) return false;
  for (int32_t command = kUIFirstCommand; command <= kUILastCommand; ++command) {
    if (!UIIsCommandInRange(command) || !owns(command)) continue;
    size_t found = 0;
    for (const Row& row : rows) found += row.command == command ? 1 : 0;
    if (found != 1) return false;
  }
  return true;
}

// A group's whole table: a row for each command of the group.
template <class Row, size_t N>
constexpr bool UIHasOneRowPerCommand(const Row (&rows)[N], EUICommandGroup group) {
  return UIHasOneRowPerCommandWhere(rows, [group](int32_t c) { return UICommandGroupOf(c) == group; });
}

// A table serving part of a group (the commands first-last of it; a group split between two owners checks
// each part).
template <class Row, size_t N>
constexpr bool UIHasOneRowPerCommandIn(const Row (&rows)[N], EUICommandGroup group, int32_t first, int32_t last) {
  return UIHasOneRowPerCommandWhere(
      rows, [=](int32_t c) { return UICommandGroupOf(c) == group && c >= first && c <= last; });
}

// What a view may ask of the view manager. Main thread only.
class NUIViewSwitching {
 public:
  virtual ~NUIViewSwitching() = default;

  // The dispatcher: one view command with its data (see EUICommand); the caller keeps the data.
  virtual void handleCommand(int32_t command, NUICommandData data) = 0;
  // Shows (or hides) the view manager's activity indicator over the root view.
  virtual void showAcitivityIndicator(bool show) = 0;
  // Sets the main state of the interface state.
  virtual void setMainState(int32_t state) = 0;
  // The media-capable devices found on the local network only.
  virtual std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() = 0;
  // Starts automatic copying to the device of the row (null does nothing); the caller keeps the row.
  virtual void startAutoCopyToForBox(NUITavraBoxItem* box) = 0;
  // The 64-bit id of the device last connected to.
  virtual int64_t getCurrentTavraBoxId() = 0;
  // Whether the list of every known device exists and is not empty.
  virtual bool isDirectoryListPresent() = 0;
  // Whether copying and showing media goes over Wi-Fi (not cellular).
  virtual bool isCurrentC2P2ConnectionTypeWiFi() = 0;
};
