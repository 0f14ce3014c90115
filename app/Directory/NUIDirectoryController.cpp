// The device directory: the account's and the local network's device rows, the last device, connecting to an
// account device by row, adding a device, the launch after the first directory of a login, the guide-only
// configuration load, forgetting the previous account's device, and the directory screen's commands, one
// table row each. Main thread only.
//
// A directory command without a row, or with a row at or beyond the number of account rows, only leaves the
// stored device as it was; the rest of the command runs as with a row.
#include "Directory/NUIDirectoryController.h"

#include <cctype>
#include <optional>
#include <string>

#include "Account/NUIAccountController.h"
#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIGuideController.h"
#include "Streaming/NUIStreamingStartController.h"
#include "UAL/Data.h"
#include "ViewManager/NUICommandTable.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/PendingOperations.h"
#include "ViewManager/SMText.h"
#include "platform/ui/Application.h"

namespace {

// The cache mask of the player's cached copy of the account's device list.
constexpr int32_t kCachedDeviceListMask = 4;
// Rows the account directory is padded to.
constexpr size_t kMinimumDirectoryRows = 5;
// Player property: the device comes from the account directory.
constexpr int32_t kDeviceFromAccountProperty = 506;
// Account update kind: add a device.
constexpr int32_t kTacUpdateAdd = 0;
// Launch preferences: connect to the last device, open the guide (any other value: home).
constexpr int32_t kLaunchPrefLastDevice = 0;
constexpr int32_t kLaunchPrefGuide = 1;
// Player properties: whether the device has been set up; the start flag the load-only connection clears.
constexpr int32_t kPlayerPropDeviceConfigured = 243;
// Same property number as kDeviceFromAccountProperty, so the two names share one setting of the
// player: setBoxPassword writes 1 before a stream and startloadConfig writes 0 before a load-only
// start. Whichever ran last decides what the player holds.
constexpr int32_t kPlayerPropStartFlag = 506;
// The account directory's answer for an entry it holds.
constexpr SE::SE_Result kEntryFound = 0x70000;
// The view switch used where no animation is asked for: the switch layer's default (its shortest) push.
constexpr int32_t kSwitchPlain = -1;

// Null for an object of any other class, so callers test the result before they read a row.
NUITavraBoxItem* Row(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

// A missing list and a failed count both read as 0, so loops over the directory do nothing and
// index checks against it fail without a separate null test.
uint32_t CountOf(SE::ISE_TB_BoxListEnum* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

// The reference is emptied on failure, so callers need to test only the pointer. Any result that
// is not a failure counts as found here; DirectoryEntryAt is stricter and wants exactly
// kEntryFound.
SE_Ref<SE::ISE_TB_BoxProps> EntryAt(SE::ISE_TB_BoxListEnum* list, uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (!list || SE::SE_Failed(list->GetAt(index, entry.Out()))) entry.Reset();
  return entry;
}

// The account directory's entry at index for the configuration load; none when the directory lacks it.
SE_Ref<SE::ISE_TB_BoxProps> DirectoryEntryAt(SE::ISE_TB_BoxListEnum* list, int32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  // The sign is tested before the cast because getLastConnectedBoxIndex answers -1 for no device,
  // and that value reaches this point through startloadConfig.
  if (!list || index < 0 || list->GetAt(static_cast<uint32_t>(index), entry.Out()) != kEntryFound) entry.Reset();
  return entry;
}

// Whether the entry carries a finder id of at least one byte.
bool HasFinderId(SE::ISE_TB_BoxProps* entry) {
  CSE_SMValue fid;
  if (SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid))) return false;
  ISE_SMData* data = fid.GetData();
  return data && data->SE_ActualLength() > 0;
}

// An absent property stays distinct from a stored 0: createDirectoryItem keeps its default id when
// nothing comes back, but takes over a 0.
std::optional<int32_t> IntProperty(SE::ISE_TB_BoxProps* entry, int32_t id) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(id, v))) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<std::string> TextProperty(SE::ISE_TB_BoxProps* entry, int32_t id) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(id, v))) return std::nullopt;
  return UISMValueText(v);
}

// Copies property id from one record to another when the source has it.
void CopyProperty(SE::ISE_TB_BoxProps* from, SE::ISE_TB_BoxProps* to, int32_t id) {
  // When the source lacks the property or cannot be read, the target is left untouched; on a newly
  // created record the property then simply stays unset.
  CSE_SMValue v;
  if (from && to && SE::SE_Succeeded(from->SE_GetProperty(id, v))) to->SE_SetProperty(id, v);
}

void ShowAlert(const char* messageKey) { showCustomAlert(std::nullopt, std::string(messageKey)); }

// "by orientation a/b": a while the status bar is landscape-left, b otherwise.
int32_t DirectoryTransitionByOrientation(int32_t landscapeLeft, int32_t other) {
  return PL::Application::Shared().StatusBarOrientation() == PL::Orientation::LandscapeLeft ? landscapeLeft : other;
}

using DirectoryControllerTable = NUICommandTable<NUIDirectoryController>;
// Handlers listed with const int32_t get a pointer to the chosen row, and the pointer may be null;
// they pass it to StoreChosenRow unchecked, which does the checking. Handlers listed with void
// take no data.
constexpr DirectoryControllerTable::Row kDirectoryControllerCommands[] = {
    DirectoryControllerTable::Command<const int32_t, &NUIDirectoryController::handleDirectoryViewWatchCmd>(
        EDirectoryViewWatchCmd),
    DirectoryControllerTable::Command<const int32_t, &NUIDirectoryController::handleDirectoryViewLaunchGuideCmd>(
        EDirectoryViewLaunchGuideCmd),
    DirectoryControllerTable::Command<const int32_t, &NUIDirectoryController::handleDirectoryViewSelectBoxCmd>(
        EDirectoryViewSelectBoxCmd),
    DirectoryControllerTable::Command<void, &NUIDirectoryController::handleDirectoryViewReturnCmd>(
        EDirectoryViewReturnCmd),
    DirectoryControllerTable::Command<void, &NUIDirectoryController::handleDirectoryViewRefreshCmd>(
        EDirectoryViewRefreshCmd),
    DirectoryControllerTable::Command<void, &NUIDirectoryController::handleDirectoryViewAddBoxCmd>(
        EDirectoryViewAddBoxCmd),
};

// Both checks run at compile time: the first stops the build when two rows carry the same command,
// the second when a command of the controller's range has no row or a row lies outside it.
static_assert(DirectoryControllerTable::HasUniqueCommands(kDirectoryControllerCommands));
static_assert(UIHasOneRowPerCommandWhere(kDirectoryControllerCommands,
                                         [](int32_t c) {
                                           return UICommandGroupOf(c) == EUICommandGroup::Account &&
                                                  NUIDirectoryController::IsDirectoryControllerCommand(c);
                                         }),
              "a row for each of 6-11, and no other");

}  // namespace

// mNavigator is declared before mLan, mPasswords and mLaunch, whose initializers use it, so it
// must stay first among the members. mLan and mPasswords are also given *this while the controller
// is still under construction.
NUIDirectoryController::NUIDirectoryController(NUIDirectoryNavigator& navigator) : mNavigator(navigator) {}

std::optional<std::string> NUIDirectoryController::FinderIdOf(SE::ISE_TB_BoxProps* entry) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, v))) return std::nullopt;
  return UIFinderIdText(v.GetData());
}

SE_Ref<ISE_SMData> NUIDirectoryController::FinderIdData(const std::string& text) {
  uint8_t bytes[16];
  ISE_SMData* raw = nullptr;
  // The text is converted first, so a malformed id creates no data object. Two digits make one
  // byte: 32 digits fill the 16 bytes exactly.
  if (!NUIDevicePasswords::convertFinderIdToByteArray(text, bytes) || SE::SE_Failed(ISE_SMData::SE_SMNewData(&raw)) ||
      !raw)
    return SE_Ref<ISE_SMData>();
  SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
  data->SE_SetData(bytes, sizeof bytes);
  return data;
}

// ---- The directory screen's commands

bool NUIDirectoryController::handleDirectoryCommand(int32_t command, NUICommandData data) {
  return DirectoryControllerTable::Dispatch(kDirectoryControllerCommands, *this, command, data);
}

// Watching a device is streaming's: the connection starts when the switch to the connect screen ends.
void NUIDirectoryController::handleDirectoryViewWatchCmd(const int32_t* row) {
  // The row is not handed on to the connect screen: the connection goes to the stored last device.
  // Storing must therefore come before the switch, or the previously stored device would be
  // connected.
  StoreChosenRow(row);
  mNavigator.accountActions()->switchToConnecting(0, &mNavigator.screens().mDirectoryView,
                                                     EViewTransitionFlipFromLeft);
}

void NUIDirectoryController::handleDirectoryViewLaunchGuideCmd(const int32_t* row) {
  // As with watching, the guide is opened for the stored device, so the row has to be stored
  // first.
  StoreChosenRow(row);
  mNavigator.guideActions()->launchGuideFromDirectory();
}

// The chosen device is watched, or, with the guide as the launch preference, its guide configuration loaded.
void NUIDirectoryController::handleDirectoryViewSelectBoxCmd(const int32_t* row) {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  StoreChosenRow(row);
  // Only the value 1 leads to the guide configuration load. The last-device preference 0 and any
  // other value both watch the device.
  if (archive->mSettingsViewData->mLaunchPref != kLaunchPrefGuide) {
    mNavigator.accountActions()->switchToConnecting(0, &mNavigator.screens().mDirectoryView,
                                                     EViewTransitionFlipFromLeft);
    return;
  }
  mNavigator.guideActions()->startGuideConfigLoad();
}

void NUIDirectoryController::handleDirectoryViewReturnCmd() {
  mNavigator.setMainState(EMainStateHome);
  // The home screen is made before the switch because the switch reads it from the
  // mNonStreamingView slot. The transition is 1 with the status bar landscape-left and 0
  // otherwise.
  mNavigator.screenMaking()->createNonStreamingView();
  mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mDirectoryView,
                          DirectoryTransitionByOrientation(1, 0), false);
}

void NUIDirectoryController::handleDirectoryViewRefreshCmd() {
  // When the request goes out nothing is shown here, since the directory's answer arrives later
  // and updates the screen. When it does not go, no answer will come, so the table is shown again
  // at once and the alert follows.
  if (!refreshDirectory()) {
    refreshTable();
    showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
  }
}

void NUIDirectoryController::handleDirectoryViewAddBoxCmd() {
  mNavigator.setMainState(EMainStateAddDevice);
  mNavigator.screenMaking()->createAddTavraBoxView();
  mNavigator.switchToView(mNavigator.screens().mAddTavraBoxView.Get(), &mNavigator.screens().mDirectoryView,
                          EViewTransitionFlipFromRight, false);
}

void NUIDirectoryController::StoreChosenRow(const int32_t* row) {
  // The sign is tested before the cast to size_t, where a negative row would turn into a huge
  // number. The upper bound is the number of rows in the array, padding included.
  if (!row || *row < 0 || static_cast<size_t>(*row) >= mTACTavraBoxItemsArray.size()) return;
  NUITavraBoxItem* item = Row(mTACTavraBoxItemsArray[static_cast<size_t>(*row)]);
  if (!item) return;
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  archive->mMiscData->mLastStreamedBoxId = item->mBoxId;
  archive->commitAllDataToFile();
}

bool NUIDirectoryController::refreshDirectory() {
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  if (!player) return false;
  int32_t mask = kCachedDeviceListMask;
  // The purge has to succeed before the request is made, otherwise the player could answer from
  // its cached list. A true result means only that the request was accepted; the rows change when
  // the answer arrives.
  if (SE::SE_Failed(player->SE_PurgeCachedData(mask))) return false;
  return !SE::SE_Failed(player->GetTavraboxDirectory(kAccountDirectory, nullptr, 0, 0));
}

// ---- Rows

void NUIDirectoryController::populateDitrectoryViewArray() {
  // Both arrays are emptied together because createDirectoryItem puts one and the same row object
  // into both. Clearing only one would leave rows of the old directory beside the new ones.
  mTACTavraBoxItemsArray.clear();
  mTACOnlyHazelsArray.clear();
  const uint32_t count = CountOf(mNavigator.handles().mTACDirectoryList.Get());
  // Rows follow the directory's order, and the connecting methods use a row's index directly as
  // the index of the directory entry. Sorting or filtering this array would connect to the wrong
  // device.
  for (uint32_t i = 0; i < count; ++i) createDirectoryItem(i);
  addDummyDirectoryItems();

  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive) return;
  NUISettingsViewData& settings = *archive->mSettingsViewData;
  // The search must run after the rows are built, as it looks through them. It can also write the
  // archive: with a single device in the directory and no reminder, that device becomes the last
  // one, and the guide record below is kept. Before the guide's first use the search is not run at
  // all.
  if (settings.mIsEPGFirstTime || getLastConnectedBoxIndex() != -1) return;
  NUIEPGData& guide = *archive->mEPGData;
  // With -1 here autoConnectToGuide no longer trusts the record and takes the configuration load
  // instead, so the guide of a removed device is not opened at the next launch.
  guide.mLastConnectedBoxId = -1;
  guide.mInputType = 0;
  guide.mFinderId.clear();
  guide.mLineUpId.clear();
  guide.mDoesBoxCountrySupportEpg = false;
  guide.mDoesInputSupportEPG = false;
  guide.mIsDVR = false;
  guide.mIsFavoriteEPG = false;
  const int32_t main = mNavigator.mainState();
  // In other main states the record is forgotten without an alert, as there is no stream or
  // connection to the vanished device to stop.
  if (main == EMainStateStreaming || main == EMainStateConnecting) {
    ShowAlert("LastConnectedBoxDeletedMsg");
    mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(EViewTransitionFlipFromLeft);
  }
}

void NUIDirectoryController::createDirectoryItem(uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mNavigator.handles().mTACDirectoryList.Get(), index);
  if (!entry) return;
  auto row = PL::Make<NUITavraBoxItem>();
  row->mBoxImage.reset();
  // The defaults set here stay when the entry lacks a property; a row is still added, so one
  // unreadable name or id does not drop the device from the list.
  row->mBoxId = NUITavraBoxItem::kUnknownBoxId;
  row->mBoxHasGuideCapability = true;
  if (std::optional<std::string> name = TextProperty(entry.Get(), SE::SE_BoxProp::Name)) row->mBoxName = *name;
  const std::optional<int32_t> model = IntProperty(entry.Get(), SE::SE_BoxProp::ProductCode);
  row->mBoxImage = NUITavraBoxItem::PictureForModel(model);
  if (std::optional<int32_t> id = IntProperty(entry.Get(), SE::SE_BoxProp::AccountDeviceId)) row->mBoxId = *id;
  if (std::optional<std::string> fid = FinderIdOf(entry.Get())) row->mBoxFinderId = *fid;
  if (model && *model == NUITavraBoxItem::kHazelModelCode) {
    row->mIsHazel = true;
    // The same object goes into both arrays, so a change made to it through one is seen through
    // the other.
    mTACOnlyHazelsArray.push_back(row);
  }
  mTACTavraBoxItemsArray.push_back(row);
}

void NUIDirectoryController::addDummyDirectoryItems() {
  // Two devices get three placeholders, seven get none, and an empty directory gets five. After
  // this the array is never empty, so the number of real devices has to be taken from the
  // directory list, not from the array's size.
  while (mTACTavraBoxItemsArray.size() < kMinimumDirectoryRows) {
    auto row = PL::Make<NUITavraBoxItem>();
    row->mBoxImage.reset();
    row->mBoxId = NUITavraBoxItem::kPlaceholderBoxId;
    row->mBoxName.clear();
    mTACTavraBoxItemsArray.push_back(row);
  }
}

// ---- Connecting

bool NUIDirectoryController::takeCustomIr() {
  const bool customIr = mCustomIR;
  mCustomIR = false;
  return customIr;
}

// ---- The last device

int32_t NUIDirectoryController::getLastConnectedBoxIndex() {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  // The directory list is counted, not the rows, because one device still gives five rows. A start
  // from a reminder skips this shortcut and keeps the stored device; so does an entry whose id
  // cannot be read, and both go on to the search.
  if (!mNavigator.guideActions()->launchedFromReminder() &&
      CountOf(mNavigator.handles().mTACDirectoryList.Get()) == 1) {
    if (std::optional<int32_t> id = IntProperty(EntryAt(mNavigator.handles().mTACDirectoryList.Get(), 0).Get(),
                                                SE::SE_BoxProp::AccountDeviceId)) {
      archive->mMiscData->mLastStreamedBoxId = *id;
      archive->commitAllDataToFile();
      return 0;
    }
  }
  const int64_t last = archive->mMiscData->mLastStreamedBoxId;
  for (size_t i = 0; i < mTACTavraBoxItemsArray.size(); ++i) {
    NUITavraBoxItem* row = Row(mTACTavraBoxItemsArray[i]);
    // The test for 0 or more keeps placeholder rows, whose id is negative, from matching a
    // negative stored id. A stored -1, meaning no device, therefore matches nothing and the result
    // is -1. With equal ids the first row wins.
    if (row && row->mBoxId >= 0 && row->mBoxId == last) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- Connecting by row

int32_t NUIDirectoryController::checkForValidIndex(uint32_t index) {
  // Two bounds are needed because of the padding. With two devices, row 3 is inside the five rows
  // but beyond the directory's count, and so gives 3 from the last line. A missing directory gives
  // 1, even when rows from an earlier one are still held.
  if (mTACTavraBoxItemsArray.empty() || index >= mTACTavraBoxItemsArray.size()) return 3;
  if (!mNavigator.handles().mTACDirectoryList) return 1;
  return index < CountOf(mNavigator.handles().mTACDirectoryList.Get()) ? 0 : 3;
}

int32_t NUIDirectoryController::setBoxFinderId(SE::ISE_TB_BoxProps* entry) {
  // The connection's record must already exist when this runs, as it is written without a null
  // test. An entry whose finder id gives no text falls back to address and port, and ByFinderId is
  // then not written.
  if (std::optional<std::string> fid = FinderIdOf(entry); fid && !fid->empty()) {
    CopyProperty(entry, mNavigator.handles().mBoxProps.Get(), SE::SE_BoxProp::FinderId);
    mNavigator.handles().mBoxProps->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
    return 0;
  }
  return setBoxIPandPort(entry);
}

int32_t NUIDirectoryController::setBoxIPandPort(SE::ISE_TB_BoxProps* entry) {
  CSE_SMValue address, port;
  // Both values are read before either is written, so the record never ends up with an address but
  // no port.
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::Address, address)) ||
      SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::Port, port)))
    return 1;
  mNavigator.handles().mBoxProps->SE_SetProperty(SE::SE_BoxProp::Address, address);
  mNavigator.handles().mBoxProps->SE_SetProperty(SE::SE_BoxProp::Port, port);
  return 0;
}

// Despite the name, no password is written here. The callers put it into the record just before:
// getBoxDetailsAndStartStreamingForIndex copies the stored one, reconnectTacBoxForIndex writes the
// typed one.
void NUIDirectoryController::setBoxPassword(bool isAdmin) {
  mNavigator.handles().mBoxProps->SE_SetProperty(SE::SE_BoxProp::Account,
                                                 CSE_SMValue(CSE_UAL_Desc16(isAdmin ? "admin" : "guest")));
  if (SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get())
    player->SE_SetProperty(kDeviceFromAccountProperty, CSE_SMValue(static_cast<uint32_t>(1)));
}

int32_t NUIDirectoryController::getBoxDetailsAndStartStreamingForIndex(uint32_t index) {
  if (const int32_t valid = checkForValidIndex(index); valid != 0) return valid;
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mNavigator.handles().mTACDirectoryList.Get(), index);
  if (!entry) return 1;
  const std::optional<std::string> user = TextProperty(entry.Get(), SE::SE_BoxProp::Account);
  // An entry without a user name is treated like one without a password: the result 2 makes the
  // caller ask for both in the dialog.
  if (!user) return 2;
  // Any stored user name other than exactly "admin" connects as guest.
  const bool isAdmin = *user == "admin";
  const std::optional<std::string> password = TextProperty(entry.Get(), SE::SE_BoxProp::Password);
  if (!password || password->empty()) return 2;
  // A new record for each connection keeps properties of the previous device, such as its address
  // or password, out of this one. It is made only after the checks above, so a row refused by them
  // leaves the earlier record in place.
  mNavigator.handles().mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!mNavigator.handles().mBoxProps) return 2;
  CopyProperty(entry.Get(), mNavigator.handles().mBoxProps.Get(), SE::SE_BoxProp::AutoPassword);
  setBoxFinderId(entry.Get());
  CopyProperty(entry.Get(), mNavigator.handles().mBoxProps.Get(), SE::SE_BoxProp::Password);
  setBoxPassword(isAdmin);
  // The mark is taken only when the record is complete and the connection is about to start. The
  // early returns above leave it set, because no connection has used it yet.
  if (takeCustomIr())
    mNavigator.streamingStartActions()->connectToSpecifiedboxWithCustomIr(mNavigator.handles().mBoxProps.Get(),
                                                                             true);
  else
    mNavigator.streamingStartActions()->connectToSpecifiedbox(mNavigator.handles().mBoxProps.Get());
  return 0;
}

void NUIDirectoryController::handleStartStreamingForBoxIndex(int32_t index) {
  if (mTACTavraBoxItemsArray.empty()) return;
  // An index of -1, no last device found, becomes 4294967295 as an unsigned number. The size test
  // below then catches it, so this one comparison covers both a missing device and a row that is
  // too high.
  const uint32_t row = static_cast<uint32_t>(index);
  if (row >= mTACTavraBoxItemsArray.size()) {
    mNavigator.setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
    ShowAlert("LastConnectedBoxDeletedMsg");
    mLaunch.launchNonStreamingScreen();
    return;
  }
  // Shared by the results that end the attempt. The connect screen is handed over through
  // connectViewLeaving, which takes it out of its slot, so nothing should use that slot after the
  // switch.
  auto home = [this](const char* alert) {
    ShowAlert(alert);
    mNavigator.setMainState(EMainStateHome);
    mNavigator.screenMaking()->createNonStreamingView();
    mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), mNavigator.connectViewLeaving(),
                            EViewTransitionFadeIn, false);
  };
  switch (getBoxDetailsAndStartStreamingForIndex(row)) {
    case 0:
      break;
    case 2: {
      mNavigator.setMainState(EMainStateDevicePassword);
      // An earlier dialog is taken off the screen before its slot is filled again; otherwise it
      // would stay visible with nothing in the slot leading to it.
      removeSuperViewAndRelease(mNavigator.screens().mAskPwdViewForTACParseError);
      auto dialog = PL::Make<NUIAskPasswordView>(&mNavigator.commandTarget());
      dialog->setTitleAndMsg(UILocalizedString("AskPasswordViewNoPasswordTitle"),
                             UILocalizedString("AskPasswordViewNoPasswordMsg"));
      if (dialog->mButton1) dialog->mButton1->mLabel()->SetText(UILocalizedString("AskPasswordViewEnterText"));
      if (dialog->mButton2) dialog->mButton2->mLabel()->SetText(UILocalizedString("AskPasswordViewCancelText"));
      mNavigator.screens().mAskPwdViewForTACParseError = dialog;
      if (PL::View* root = mNavigator.overlaysRootView()) root->AddSubview(dialog);
      break;
    }
    case 1:
      home("TACParsingErrorNotEnoughDetails");
      break;
    // Reached with 3, for instance when a placeholder row was chosen: it lies inside the array but
    // has no entry in the directory.
    default:
      home("TACParsingErrorInvalidIndex");
      break;
  }
}

// Works as the ordinary start does, with two differences: the entry's stored user and password are
// not looked at, and there is no result 2, since the password has just been typed. The typed
// password goes only into the connection's record here; the account's entry is not changed.
int32_t NUIDirectoryController::reconnectTacBoxForIndex(int32_t index, const std::string& password, bool isAdmin) {
  const uint32_t row = static_cast<uint32_t>(index);
  if (const int32_t valid = checkForValidIndex(row); valid != 0) return valid;
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mNavigator.handles().mTACDirectoryList.Get(), row);
  if (!entry) return 1;
  mNavigator.handles().mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!mNavigator.handles().mBoxProps) return 1;
  CopyProperty(entry.Get(), mNavigator.handles().mBoxProps.Get(), SE::SE_BoxProp::AutoPassword);
  setBoxFinderId(entry.Get());
  mNavigator.handles().mBoxProps->SE_SetProperty(SE::SE_BoxProp::Password,
                                                 CSE_SMValue(CSE_UAL_Desc16(password.c_str())));
  setBoxPassword(isAdmin);
  mNavigator.streamingStartActions()->connectToSpecifiedbox(mNavigator.handles().mBoxProps.Get());
  return 0;
}

// ---- Adding a device

bool NUIDirectoryController::addTavraBox(PL::Object* form) {
  // Null and a form of another class both fail the cast and are refused, as is a call while logged
  // out.
  auto* record = dynamic_cast<NUITavraboxAddViewData*>(form);
  if (!record || !mNavigator.handles().mSDK_TACSession) return false;
  SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!box) return false;
  box->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16(record->mTavraboxName.c_str())));
  box->SE_SetProperty(SE::SE_BoxProp::Account,
                      CSE_SMValue(CSE_UAL_Desc16(record->mIsAdminPassWord ? "admin" : "guest")));
  box->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(record->mPassword.c_str())));
  if (record->mIsConnectionTypeFinderId) {
    // A missing finder id becomes an empty text, which is not 32 digits, so FinderIdData returns
    // null and no request is sent. The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    std::string upper = record->mFinderId.value_or(std::string());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SE_Ref<ISE_SMData> data = FinderIdData(upper);
    if (!data) return false;
    box->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(data.Get()));
    box->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  } else {
    box->SE_SetProperty(SE::SE_BoxProp::Address,
                        CSE_SMValue(CSE_UAL_Desc16(record->mIPAddress.value_or(std::string()).c_str())));
    box->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(record->mPortNo));
    // Written out as 0, so that the service gets an explicit choice between finder id and address
    // in both branches.
    box->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
  }
  // True means only that the request was accepted. Whether the device was added is reported later
  // to addTavraboxCompletedWithError.
  return !SE::SE_Failed(
      mNavigator.handles().mSDK_TACSession->SE_UpdateTACBox(*box, static_cast<SE::ETACUpdateType>(kTacUpdateAdd), 1));
}

void NUIDirectoryController::addTavraboxCompletedWithError(int32_t code) {
  NUIPending::Note("addTavraboxCompletedWithError " + std::to_string(code));
  // An answer that arrives after the user has left the add-a-device screen is dropped here, so it
  // neither fetches the directory nor touches the form.
  if (mNavigator.mainState() != EMainStateAddDevice) return;
  // Only the exact answer for a sent request leaves the form waiting for the new directory. An
  // error code, a missing player or any other answer falls through and tells the form that adding
  // failed, so it does not wait forever.
  if (code == 0 && mNavigator.handles().mSDK_RuvuvIvizud &&
      mNavigator.handles().mSDK_RuvuvIvizud->GetTavraboxDirectory(kAccountDirectory, nullptr, 0, 0) ==
          kDirectoryRequestSent)
    return;
  if (auto* add = dynamic_cast<NUIAddTavraboxView*>(mNavigator.screens().mAddTavraBoxView.Get()))
    add->handleAddTavraboxResponse(false);
}

// ---- The launch after the first directory

void NUIDirectoryController::handlePopulatingOfTavraBoxes() {
  mNavigator.setBooleanState(EBooleanStateDeviceListLoaded, true);
  // The rows are built before the launch because launchViewAfterTACLogin searches them for the
  // last device.
  populateDitrectoryViewArray();
  uint32_t count = 0;
  SE::ISE_TB_BoxListEnum* list = mNavigator.handles().mTACDirectoryList.Get();
  // The list is counted rather than the rows, which are padded to five even for an account without
  // devices.
  if (list && SE::SE_Succeeded(list->GetCount(count)) && count > 0) {
    launchViewAfterTACLogin();
    return;
  }
  mNavigator.setMainState(EMainStateHome);
  mLaunch.launchNonStreamingScreen();
  ShowAlert("TACNoTavraboxesMsg");
}

void NUIDirectoryController::handleNoTavrabox() { ShowAlert("TACNoTavraboxesMsg"); }

void NUIDirectoryController::launchViewAfterTACLogin() {
  if (getLastConnectedBoxIndex() == -1 && !mTACTavraBoxItemsArray.empty()) {
    mLaunch.launchNonStreamingScreen();  // no last device: home, the main state stays
    return;
  }
  // A start from a reminder overrides the preference: all three branches then connect to the last
  // device. Without a reminder, 0 connects, 1 goes to the guide and any other value shows the home
  // screen.
  switch (mNavigator.handles().mDataArchiver->mSettingsViewData->mLaunchPref) {
    case kLaunchPrefLastDevice:
      connectToLastTavraBox();
      break;
    case kLaunchPrefGuide:
      if (mNavigator.guideActions()->launchedFromReminder())
        connectToLastTavraBox();
      else
        autoConnectToGuide();
      break;
    default:
      if (mNavigator.guideActions()->launchedFromReminder()) {
        connectToLastTavraBox();
      } else {
        mNavigator.setMainState(EMainStateHome);
        mLaunch.launchNonStreamingScreen();
      }
      break;
  }
}

void NUIDirectoryController::autoConnectToGuide() {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  const NUIEPGData& guide = *archive->mEPGData;
  // The archived record is used only when it belongs to the last streamed device and has a finder
  // id. A record of device 7 with device 9 streamed last is out of date, so the configuration is
  // loaded anew.
  if (guide.mLastConnectedBoxId == -1 || guide.mLastConnectedBoxId != archive->mMiscData->mLastStreamedBoxId ||
      !UIIsStringValid(guide.mFinderId)) {
    launchLoadConfigScreen();
  } else if (guide.mDoesBoxCountrySupportEpg && guide.mDoesInputSupportEPG) {
    // Country and input both support the guide at this point. The line-up decides between the full
    // guide and the blank one; without that support the device is simply connected.
    if (UIIsStringValid(guide.mLineUpId))
      mNavigator.guideActions()->launchEPGScreen();
    else
      mNavigator.guideActions()->launchBlankEPGScreen();
  } else {
    connectToLastTavraBoxAndSendGuideIrCmd();
  }
}

void NUIDirectoryController::connectToLastTavraBox() {
  // Set before the label is made, because setLabelForConnectingView chooses the text by the
  // connect type.
  mNavigator.session().mConnectType = 2;
  const int32_t index = getLastConnectedBoxIndex();
  mNavigator.setMainState(EMainStateConnecting);
  mNavigator.setLabelForConnectingView();
  handleStartStreamingForBoxIndex(index);
}

// Does the same as connectToLastTavraBox; no key is sent or marked for sending here.
void NUIDirectoryController::connectToLastTavraBoxAndSendGuideIrCmd() { connectToLastTavraBox(); }

void NUIDirectoryController::launchLoadConfigScreen() {
  // The current sub-state is passed back in, so only the main and transition states change.
  mNavigator.setMainState(EMainStateGuideConfigLoad, mNavigator.subState(), ETransitionStateGuideConfigLoad);
  if (mNavigator.screens().mConnectView) mNavigator.screens().mConnectView->setLabelText("ConnectViewLoadConfigText");
  // With no last device the index is -1, startloadConfig refuses it, and the launch ends in the
  // load's ordinary failure: alert and home screen.
  if (!startloadConfig(getLastConnectedBoxIndex())) handleLoadConfigError();
}

// ---- The load-only connection

bool NUIDirectoryController::startLoadOnlyConnection(SE::ISE_TB_BoxProps* entry) {
  // Holds the very entry passed in, not a new record filled from it as the streaming start does.
  // Writes through mBoxProps during a load-only connection therefore reach that entry.
  mNavigator.handles().mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>(entry);
  return mLaunch.startConnectOnly(entry);
}

bool NUIDirectoryController::startloadConfig(int32_t index) {
  if (!mNavigator.handles().mSDK_RuvuvIvizud) return false;
  SE_Ref<SE::ISE_TB_BoxProps> entry = DirectoryEntryAt(mNavigator.handles().mTACDirectoryList.Get(), index);
  if (!entry) return false;
  if (HasFinderId(entry.Get()))
    entry->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  // The session is changed only after the player and the entry have been found, so a refusal above
  // leaves a running connection and its mode as they were.
  mNavigator.session().bLoadOnlyMode = true;
  // The connected device is let go before the new connection starts.
  mNavigator.releaseConnectedDevice();
  mNavigator.handles().mSDK_RuvuvIvizud->SE_SetProperty(kPlayerPropStartFlag, CSE_SMValue(static_cast<int32_t>(0)));
  return startLoadOnlyConnection(entry.Get());
}

// The typed password (never logged) and user go into the account's entry, which the load-only connection
// then starts with again. A start the player refuses ends in the load's failure, as the first load's does:
// otherwise the connect screen would wait for an outcome that never comes.
void NUIDirectoryController::reloadConfifForBoxIndex(int32_t index, const std::string& password, bool isAdmin) {
  SE_Ref<SE::ISE_TB_BoxProps> entry = DirectoryEntryAt(mNavigator.handles().mTACDirectoryList.Get(), index);
  if (!entry) return;
  // Unlike reconnectTacBoxForIndex, this changes the entry itself, because the load-only
  // connection is started with the entry and not with a separate record.
  entry->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password.c_str())));
  entry->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(isAdmin ? "admin" : "guest")));
  if (!mNavigator.handles().mSDK_RuvuvIvizud) return;
  mNavigator.session().bLoadOnlyMode = true;
  mNavigator.releaseConnectedDevice();
  if (!startLoadOnlyConnection(entry.Get())) handleLoadConfigError();
}

void NUIDirectoryController::handleLoadConfigError() {
  const std::string text = UILocalizedString("LoadConfigFailureGenericText");
  mNavigator.usageRecording()->deviceUsageLog()->logWrenErrorWithFIDAndErr("Load Config: " + text, std::string());
  showCustomAlert(std::nullopt, std::string("LoadConfigFailureGenericText"));
  mNavigator.setMainState(EMainStateHome);
  mNavigator.setSubState(EStreamingSubStateNone);
  // Made first, as the switch below reads the new home screen from its slot.
  mNavigator.screenMaking()->createNonStreamingView();
  mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mConnectView,
                          kSwitchPlain, false);
}

// ---- The load-only connection's refused password

void NUIDirectoryController::handleInvalidCredentialsForLoadConfig() {
  // Done for every outcome, so a dialog left from an earlier refusal neither stays up nor is
  // doubled.
  removeSuperViewAndRelease(mNavigator.screens().mAskPasswordView);
  if (mNavigator.handles().mBoxProps &&
      UIPropNumber(mNavigator.handles().mBoxProps.Get(), SE::SE_BoxProp::AutoPassword).value_or(0) != 0) {
    std::optional<int64_t> configured =
        mNavigator.handles().mSDK_RuvuvIvizud.Get()
            ? UIPropNumber(mNavigator.handles().mSDK_RuvuvIvizud.Get(), kPlayerPropDeviceConfigured)
            : std::nullopt;
    // No value, because there is no player or the property cannot be read, is kept apart from a
    // value of 0. The first shows an alert and then runs the dialog's own cancel command, so the
    // load ends the way a cancelled prompt does; the second means the device is not set up and
    // goes home.
    if (!configured) {
      mNavigator.usageRecording()->deviceUsageLog()->logWrenEventWithFIDAndMsg("Load Config: Invalid Credentials");
      showCustomAlert(std::string("AskPasswordViewHeaderText"), std::string("InvalidPwdReadOnlyMessage"));
      mNavigator.commandTarget().handleCommand(EAskPasswordViewCancelCmd, nullptr);
    } else if (*configured == 0) {
      mNavigator.screenMaking()->stopStreamingSwitchToNonStreamingView(4);
      showCustomAlert(std::string("TBILErrorsBoxUnconfiguredTitle"),
                      std::string("ViVavidDirectoryBoxUnconfiguredErrorText"));
    }
    return;
  }
  // The dialog says that the password given was refused.
  auto ask = PL::Make<NUIAskPasswordView>(&mNavigator.commandTarget());
  ask->setTitleAndMsg(std::nullopt, UILocalizedString("AskPasswordViewWrongPasswordMsg"));
  // Kept in the slot so that the next refusal finds and removes it.
  mNavigator.screens().mAskPasswordView = ask;
  if (PL::View* root = mNavigator.overlaysRootView()) root->AddSubview(ask);
}

// ---- A new account

void NUIDirectoryController::resetDataOnEmailIdChange() {
  NUIDataArchiver* archive = mNavigator.handles().mDataArchiver.Get();
  if (!archive) return;
  if (archive->mMiscData) archive->mMiscData->mLastStreamedBoxId = -1;
  // Also keeps the next populateDitrectoryViewArray from treating the cleared last device as a
  // deleted one: while this flag is set, that method returns before its alert.
  if (archive->mSettingsViewData) archive->mSettingsViewData->mIsEPGFirstTime = true;
  if (NUIEPGData* data = archive->mEPGData.Get()) {
    data->mLastConnectedBoxId = -1;
    data->mInputType = 0;
    data->mFinderId.clear();
    data->mLineUpId.clear();
    // The two support flags are set to true here, whereas populateDitrectoryViewArray sets them to
    // false. autoConnectToGuide reads neither while the device id is -1, as it loads the
    // configuration first.
    data->mDoesBoxCountrySupportEpg = true;
    data->mDoesInputSupportEPG = true;
    data->mIsDVR = false;
    data->mIsFavoriteEPG = false;
  }
}
