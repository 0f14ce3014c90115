// The view manager's device-directory category: the rows of the account's directory and of the local
// network's media-capable devices, the search for the last device watched, connecting to an account device
// by row (by finder id when the entry has one, else by address and port; as administrator or guest; the
// password asked for when the entry has none), reconnecting with a typed password, adding a device to the
// account, and the launch after the first directory of a login (the last device, the guide, the guide-only
// configuration load or the home screen, by the launch preference).
//
// The rows are rebuilt from the engine's lists, never edited in place; the account rows are padded with
// placeholder rows (no picture, id -2) up to five. Typed and stored passwords go only into the device record
// of the connection and are never logged. Main thread only.
#include <cctype>
#include <string>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Archive/NUIEPGData.h"
#include "Archive/SettingsRecords.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGView.h"
#include "UAL/Data.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"
#include "ViewManager/SMText.h"

namespace {

// The player's answer to a directory request that was sent; the account's directory kind.
constexpr SE::SE_Result kDirectoryRequestSent = 0x70000;
constexpr uint32_t kAccountDirectory = 4;
// Rows the account directory is padded to.
constexpr size_t kMinimumDirectoryRows = 5;
// Player property: the device comes from the account directory.
constexpr int32_t kDeviceFromAccountProperty = 506;
// Account update kind: add a device.
constexpr int32_t kTacUpdateAdd = 0;
// Capability flags bit 0: the device has not been set up.
constexpr uint32_t kNotConfiguredFlag = 1;
// Usage counter: the guide was opened.
constexpr int32_t kGuideLaunchCounter = 9;
// Launch preferences: connect to the last device, open the guide (any other value: home).
constexpr int32_t kLaunchPrefLastDevice = 0;
constexpr int32_t kLaunchPrefGuide = 1;

// Gives null for an empty reference or an object of another type, so the result needs a test
// before use.
NUITavraBoxItem* Row(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

// A null list and a failed count both read as 0, so the loops over a directory run zero times and
// checkForValidIndex refuses every index.
uint32_t CountOf(SE::ISE_TB_BoxListEnum* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

// A null list, a bad index and a failed read all end as an empty reference; the reset drops
// whatever the failed call may have left in it. Callers need just one test.
SE_Ref<SE::ISE_TB_BoxProps> EntryAt(SE::ISE_TB_BoxListEnum* list, uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (!list || SE::SE_Failed(list->GetAt(index, entry.Out()))) entry.Reset();
  return entry;
}

// Accepts a null entry, so the result of EntryAt can be passed straight in. The optional keeps a
// property that could not be read apart from one that holds 0.
std::optional<int32_t> IntProperty(SE::ISE_TB_BoxProps* entry, int32_t id) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(id, v))) return std::nullopt;
  return static_cast<int32_t>(v);
}

// No value means the property could not be read, while an empty text can still come back for one
// that was read. getBoxDetailsAndStartStreamingForIndex therefore tests the password for both.
std::optional<std::string> TextProperty(SE::ISE_TB_BoxProps* entry, int32_t id) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(id, v))) return std::nullopt;
  return UISMValueText(v);
}

// Turns the binary id into text for the rows and for the test in setBoxFinderId. The connection
// record does not get this text; it receives the raw property through CopyProperty.
std::optional<std::string> FinderIdOf(SE::ISE_TB_BoxProps* entry) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, v))) return std::nullopt;
  return NUIViewManager::convertFIDBinaryDataToObjCString(v.GetData());
}

// Copies property id from one record to another when the source has it.
void CopyProperty(SE::ISE_TB_BoxProps* from, SE::ISE_TB_BoxProps* to, int32_t id) {
  // The value moves across as it was read, with no conversion. When the source lacks the property
  // the target stays untouched, so a fresh record simply goes without it.
  CSE_SMValue v;
  if (from && to && SE::SE_Succeeded(from->SE_GetProperty(id, v))) to->SE_SetProperty(id, v);
}

// A new 16-byte data object with the finder id's bytes; null for a text that is not 32 hexadecimal digits.
SE_Ref<ISE_SMData> FinderIdData(const std::string& text) {
  // Two hexadecimal digits make one byte, so 32 digits fill these 16 bytes exactly.
  uint8_t bytes[16];
  ISE_SMData* raw = nullptr;
  // The order matters: the text is converted first, so a malformed id returns before a data object
  // is created.
  if (!NUIViewManager::convertFinderIdToByteArray(text, bytes) || SE::SE_Failed(ISE_SMData::SE_SMNewData(&raw)) || !raw)
    return SE_Ref<ISE_SMData>();
  SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
  data->SE_SetData(bytes, sizeof bytes);
  return data;
}

// Hands over the message key itself, unlike the password dialog below, whose texts go through
// UILocalizedString first.
void ShowAlert(const char* messageKey) { showCustomAlert(std::nullopt, std::string(messageKey)); }

}  // namespace

// ---- Rows

void NUIViewManager::populateDitrectoryViewArray() {
  // Both arrays are cleared together because the second refers to row objects of the first. Rows
  // are appended in list order, since a row number is later used as an index into the directory
  // list.
  mTACTavraBoxItemsArray.clear();
  mTACOnlyHazelsArray.clear();
  const uint32_t count = CountOf(mTACDirectoryList.Get());
  for (uint32_t i = 0; i < count; ++i) createDirectoryItem(i);
  addDummyDirectoryItems();

  NUISettingsViewData& settings = *mDataArchiver->mSettingsViewData;
  // The search must follow the rebuild because it reads the new rows. It is also more than a
  // query: with a single device in the directory it stores that device as the last one. While
  // mIsEPGFirstTime is set, it is not run here at all.
  if (settings.mIsEPGFirstTime || getLastConnectedBoxIndex() != -1) return;
  NUIEPGData& guide = *mDataArchiver->mEPGData;
  // From here on the guide record is emptied, because the device it belonged to is no longer
  // found. The -1 makes autoConnectToGuide choose the configuration load instead of opening a
  // guide for a device that is gone.
  guide.mLastConnectedBoxId = -1;
  guide.mInputType = 0;
  guide.mFinderId.clear();
  guide.mLineUpId.clear();
  guide.mDoesBoxCountrySupportEpg = false;
  guide.mDoesInputSupportEPG = false;
  guide.mIsDVR = false;
  guide.mIsFavoriteEPG = false;
  const int32_t main = mStage->mMainState;
  // Only a running or starting stream is interrupted with an alert; in other states the guide
  // record is reset silently.
  if (main == EMainStateStreaming || main == EMainStateConnecting) {
    ShowAlert("LastConnectedBoxDeletedMsg");
    stopStreamingSwitchToNonStreamingView(EViewTransitionFlipFromLeft);
  }
}

// Defaults are set first and then overwritten by the properties that can be read, so an entry with
// missing details still gets a row. An entry that cannot be fetched adds none.
void NUIViewManager::createDirectoryItem(uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mTACDirectoryList.Get(), index);
  if (!entry) return;
  auto row = PL::Make<NUITavraBoxItem>();
  row->mBoxImage.reset();
  row->mBoxId = NUITavraBoxItem::kUnknownBoxId;
  row->mBoxHasGuideCapability = true;
  if (std::optional<std::string> name = TextProperty(entry.Get(), SE::SE_BoxProp::Name)) row->mBoxName = *name;
  const std::optional<int32_t> model = IntProperty(entry.Get(), SE::SE_BoxProp::ProductCode);
  row->mBoxImage = NUITavraBoxItem::PictureForModel(model);
  if (std::optional<int32_t> id = IntProperty(entry.Get(), SE::SE_BoxProp::AccountDeviceId)) row->mBoxId = *id;
  if (std::optional<std::string> fid = FinderIdOf(entry.Get())) row->mBoxFinderId = *fid;
  if (model && *model == NUITavraBoxItem::kHazelModelCode) {
    row->mIsHazel = true;
    // The same row object goes into both arrays, so a change made through one is seen through the
    // other.
    mTACOnlyHazelsArray.push_back(row);
  }
  mTACTavraBoxItemsArray.push_back(row);
}

void NUIViewManager::addDummyDirectoryItems() {
  // Three real rows gain two placeholders, an empty directory gains five, and five or more rows
  // gain none. After this the array is never empty, which launchViewAfterTACLogin and
  // handleStartStreamingForBoxIndex test for.
  while (mTACTavraBoxItemsArray.size() < kMinimumDirectoryRows) {
    auto row = PL::Make<NUITavraBoxItem>();
    row->mBoxImage.reset();
    // The negative id keeps a placeholder from matching in getLastConnectedBoxIndex, which accepts
    // ids from 0 up.
    row->mBoxId = NUITavraBoxItem::kPlaceholderBoxId;
    row->mBoxName.clear();
    mTACTavraBoxItemsArray.push_back(row);
  }
}

// Unlike the account rows, these are filtered by model and not padded, so a row's position need
// not equal its index in the network list. Each row carries its own address and ports for that
// reason.
void NUIViewManager::populateLANDirectoryViewArray() {
  mLANOnlyHazelsArray.clear();
  const uint32_t count = CountOf(mLANBoxDirectoryList.Get());
  for (uint32_t i = 0; i < count; ++i) createLANDirectoryItem(i);
}

void NUIViewManager::createLANDirectoryItem(uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mLANBoxDirectoryList.Get(), index);
  if (!entry) return;
  const std::optional<int32_t> model = IntProperty(entry.Get(), SE::SE_BoxProp::ProductCode);
  // An entry whose model cannot be read is dropped like one of another model, before a row is made
  // for it.
  if (!model || *model != NUITavraBoxItem::kHazelModelCode) return;
  auto row = PL::Make<NUITavraBoxItem>();
  if (std::optional<std::string> name = TextProperty(entry.Get(), SE::SE_BoxProp::Name)) row->mBoxName = *name;
  row->mBoxImage = NUITavraBoxItem::PictureForModel(model);
  row->mIsHazel = true;
  row->mBoxHasGuideCapability = true;
  row->mBoxId = IntProperty(entry.Get(), SE::SE_BoxProp::AccountDeviceId).value_or(NUITavraBoxItem::kUnknownBoxId);
  if (std::optional<std::string> fid = FinderIdOf(entry.Get())) row->mBoxFinderId = *fid;
  // The test looks at the lowest bit alone: flags of 5 mark the device as not set up, flags of 4
  // do not. Without the property the row keeps its initial value.
  if (std::optional<int32_t> flags = IntProperty(entry.Get(), SE::SE_BoxProp::DiscoveryFlags))
    row->mIsBoxUnconfigured = (static_cast<uint32_t>(*flags) & kNotConfiguredFlag) != 0;
  if (std::optional<std::string> address = TextProperty(entry.Get(), SE::SE_BoxProp::Address)) row->mBoxLANAdd = *address;
  // A port of 0 stands for one that was not reported.
  row->mBoxLANPort = IntProperty(entry.Get(), SE::SE_BoxProp::Port).value_or(0);
  row->mBoxC2P2Port = IntProperty(entry.Get(), SE::SE_BoxProp::C2P2Port).value_or(0);
  mLANOnlyHazelsArray.push_back(row);
}

// ---- The last device

int32_t NUIViewManager::getLastConnectedBoxIndex() {
  // A sole device counts as the last one whatever id was stored before, and its id is saved to
  // file on each such call. A launch from a notification skips this shortcut, so the stored id
  // must then match a row. If the sole entry has no readable id, the search below decides.
  if (!mLaunchedFromNotif && CountOf(mTACDirectoryList.Get()) == 1) {
    if (std::optional<int32_t> id = IntProperty(EntryAt(mTACDirectoryList.Get(), 0).Get(), SE::SE_BoxProp::AccountDeviceId)) {
      mDataArchiver->mMiscData->mLastStreamedBoxId = *id;
      mDataArchiver->commitAllDataToFile();
      return 0;
    }
  }
  const int64_t last = mDataArchiver->mMiscData->mLastStreamedBoxId;
  for (size_t i = 0; i < mTACTavraBoxItemsArray.size(); ++i) {
    NUITavraBoxItem* row = Row(mTACTavraBoxItemsArray[i]);
    // With row ids 11, 27 and three placeholders, a stored id of 27 gives index 1. The test for 0
    // or more stops a negative stored id from matching a row that has no real id.
    if (row && row->mBoxId >= 0 && row->mBoxId == last) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- Connecting by row

int32_t NUIViewManager::checkForValidIndex(uint32_t index) {
  // Answers 0 for a usable index, 1 when there is no directory list and 3 when the index is out of
  // range. The list is checked as well as the rows because of the padding: with two devices and
  // five rows, index 1 gives 0, while index 4 is a placeholder and gives 3.
  if (mTACTavraBoxItemsArray.empty() || index >= mTACTavraBoxItemsArray.size()) return 3;
  if (!mTACDirectoryList) return 1;
  return index < CountOf(mTACDirectoryList.Get()) ? 0 : 3;
}

// Needs mBoxProps to be created already. A missing or empty finder id falls back to address and
// port, and the ByFinderId mark is set only on the finder id path.
int32_t NUIViewManager::setBoxFinderId(SE::ISE_TB_BoxProps* entry) {
  if (std::optional<std::string> fid = FinderIdOf(entry); fid && !fid->empty()) {
    CopyProperty(entry, mBoxProps.Get(), SE::SE_BoxProp::FinderId);
    mBoxProps->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
    return 0;
  }
  return setBoxIPandPort(entry);
}

int32_t NUIViewManager::setBoxIPandPort(SE::ISE_TB_BoxProps* entry) {
  CSE_SMValue address, port;
  // Both values are read before either is written, so an entry with just one of them leaves the
  // connection record without a half-filled address.
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::Address, address)) ||
      SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::Port, port)))
    return 1;
  mBoxProps->SE_SetProperty(SE::SE_BoxProp::Address, address);
  mBoxProps->SE_SetProperty(SE::SE_BoxProp::Port, port);
  return 0;
}

// Writes the account name, not the password; callers put the password into mBoxProps themselves.
// It also tells the player, if there is one, that the device comes from the account directory.
void NUIViewManager::setBoxPassword(bool isAdmin) {
  mBoxProps->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(isAdmin ? "admin" : "guest")));
  if (mSDK_RuvuvIvizud) mSDK_RuvuvIvizud->SE_SetProperty(kDeviceFromAccountProperty, CSE_SMValue(static_cast<uint32_t>(1)));
}

// Returns 0 once the connection has been asked for, 1 when the entry cannot be fetched, 2 when
// account, password or a new record is lacking, and 3 for an index out of range.
// handleStartStreamingForBoxIndex picks its reaction from these codes, so the two must change
// together.
int32_t NUIViewManager::getBoxDetailsAndStartStreamingForIndex(uint32_t index) {
  if (const int32_t valid = checkForValidIndex(index); valid != 0) return valid;
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mTACDirectoryList.Get(), index);
  if (!entry) return 1;
  const std::optional<std::string> user = TextProperty(entry.Get(), SE::SE_BoxProp::Account);
  if (!user) return 2;
  // Any account text other than exactly "admin" connects as guest.
  const bool isAdmin = *user == "admin";
  const std::optional<std::string> password = TextProperty(entry.Get(), SE::SE_BoxProp::Password);
  if (!password || password->empty()) return 2;
  // A new record is made for each connection so that nothing of the previous device carries over,
  // such as its finder id beside a new address. It replaces the old one only after the credentials
  // have been checked.
  mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!mBoxProps) return 2;
  CopyProperty(entry.Get(), mBoxProps.Get(), SE::SE_BoxProp::AutoPassword);
  setBoxFinderId(entry.Get());
  CopyProperty(entry.Get(), mBoxProps.Get(), SE::SE_BoxProp::Password);
  setBoxPassword(isAdmin);
  // The flag serves one connection. It is cleared before the call, so the next connection takes
  // the ordinary path unless it is set again.
  if (mCustomIR) {
    mCustomIR = false;
    connectToSpecifiedboxWithCustomIr(mBoxProps.Get(), true);
  } else {
    connectToSpecifiedbox(mBoxProps.Get());
  }
  return 0;
}

void NUIViewManager::handleStartStreamingForBoxIndex(int32_t index) {
  if (mTACTavraBoxItemsArray.empty()) return;
  // The -1 of a failed search becomes 4294967295 here, which lies beyond every row. The test below
  // thus handles "no last device" and a row that has vanished in the same way.
  const uint32_t row = static_cast<uint32_t>(index);
  if (row >= mTACTavraBoxItemsArray.size()) {
    setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
    ShowAlert("LastConnectedBoxDeletedMsg");
    launchNonStreamingScreen();
    return;
  }
  // Shared by the two failures that end on the home screen; they differ only in the alert.
  auto home = [this](const char* alert) {
    ShowAlert(alert);
    setMainState(EMainStateHome);
    createNonStreamingView();
    switchToView(mNonStreamingView.Get(), connectViewToRemove(), EViewTransitionFadeIn, false);
  };
  switch (getBoxDetailsAndStartStreamingForIndex(row)) {
    case 0:
      break;
    case 2: {
      setMainState(EMainStateDevicePassword);
      // An earlier dialog is taken down first, so repeated attempts do not stack dialogs on top of
      // each other.
      removeSuperViewAndRelease(mAskPwdViewForTACParseError);
      auto dialog = PL::Make<NUIAskPasswordView>(this);
      dialog->setTitleAndMsg(UILocalizedString("AskPasswordViewNoPasswordTitle"),
                             UILocalizedString("AskPasswordViewNoPasswordMsg"));
      if (dialog->mButton1) dialog->mButton1->mLabel()->SetText(UILocalizedString("AskPasswordViewEnterText"));
      if (dialog->mButton2) dialog->mButton2->mLabel()->SetText(UILocalizedString("AskPasswordViewCancelText"));
      mAskPwdViewForTACParseError = dialog;
      if (mViewController && mViewController->IsViewLoaded()) mViewController->GetView()->AddSubview(dialog);
      break;
    }
    case 1:
      home("TACParsingErrorNotEnoughDetails");
      break;
    default:
      home("TACParsingErrorInvalidIndex");
      break;
  }
}

// Works like getBoxDetailsAndStartStreamingForIndex, but the password and the admin choice come
// from the caller, so the stored ones are not read and there is no code 2. A record that cannot be
// created gives 1 here.
int32_t NUIViewManager::reconnectTacBoxForIndex(int32_t index, const std::string& password, bool isAdmin) {
  const uint32_t row = static_cast<uint32_t>(index);
  if (const int32_t valid = checkForValidIndex(row); valid != 0) return valid;
  SE_Ref<SE::ISE_TB_BoxProps> entry = EntryAt(mTACDirectoryList.Get(), row);
  if (!entry) return 1;
  mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!mBoxProps) return 1;
  CopyProperty(entry.Get(), mBoxProps.Get(), SE::SE_BoxProp::AutoPassword);
  setBoxFinderId(entry.Get());
  mBoxProps->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password.c_str())));
  setBoxPassword(isAdmin);
  connectToSpecifiedbox(mBoxProps.Get());
  return 0;
}

// ---- Adding a device

bool NUIViewManager::addTavraBox(PL::Object* form) {
  // A form of another type, or no account session, is refused before anything is built. True means
  // that the update call did not fail, not that the device is already in the directory.
  auto* record = dynamic_cast<NUITavraboxAddViewData*>(form);
  if (!record || !mSDK_TACSession) return false;
  SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!box) return false;
  box->SE_SetProperty(SE::SE_BoxProp::Name, CSE_SMValue(CSE_UAL_Desc16(record->mTavraboxName.c_str())));
  box->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(record->mIsAdminPassWord ? "admin" : "guest")));
  box->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(record->mPassword.c_str())));
  if (record->mIsConnectionTypeFinderId) {
    std::string upper = record->mFinderId.value_or(std::string());
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII input.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SE_Ref<ISE_SMData> data = FinderIdData(upper);
    // A missing finder id became an empty text above, so it ends here too, just like one with the
    // wrong number of digits.
    if (!data) return false;
    box->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(data.Get()));
    box->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  } else {
    box->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(record->mIPAddress.value_or(std::string()).c_str())));
    box->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(record->mPortNo));
    box->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
  }
  return !SE::SE_Failed(mSDK_TACSession->SE_UpdateTACBox(*box, static_cast<SE::ETACUpdateType>(kTacUpdateAdd), 1));
}

void NUIViewManager::addTavraboxCompletedWithError(int32_t code) {
  NUIPending::Note("addTavraboxCompletedWithError " + std::to_string(code));
  // An answer that arrives after the user has left the add screen is ignored.
  if (mStage->mMainState != EMainStateAddDevice) return;
  // After a successful add the directory is requested again, and if that request goes out the add
  // view is left as it is. An error code, a missing player or a request not sent falls through to
  // the failure response.
  if (code == 0 && mSDK_RuvuvIvizud &&
      mSDK_RuvuvIvizud->GetTavraboxDirectory(kAccountDirectory, nullptr, 0, 0) == kDirectoryRequestSent)
    return;
  if (auto* add = dynamic_cast<NUIAddTavraboxView*>(mAddTavraBoxView.Get())) add->handleAddTavraboxResponse(false);
}

// ---- The launch after the first directory

void NUIViewManager::handlePopulatingOfTavraBoxes() {
  setBooleanState(EBooleanStateDeviceListLoaded, true);
  // The rows must be rebuilt before the launch, because launchViewAfterTACLogin looks for the last
  // device among them.
  populateDitrectoryViewArray();
  uint32_t count = 0;
  if (mTACDirectoryList && SE::SE_Succeeded(mTACDirectoryList->GetCount(count)) && count > 0) {
    launchViewAfterTACLogin();
    return;
  }
  setMainState(EMainStateHome);
  launchNonStreamingScreen();
  ShowAlert("TACNoTavraboxesMsg");
}

void NUIViewManager::handleNoTavrabox() { ShowAlert("TACNoTavraboxesMsg"); }

void NUIViewManager::launchViewAfterTACLogin() {
  // The rows have just been padded when this is reached from handlePopulatingOfTravaBoxes, so
  // there the index alone decides.
  if (getLastConnectedBoxIndex() == -1 && !mTACTavraBoxItemsArray.empty()) {
    launchNonStreamingScreen();  // no last device: home, the main state stays
    return;
  }
  // A launch from a notification connects to the last device under every preference; the
  // preference matters only for an ordinary launch.
  switch (mDataArchiver->mSettingsViewData->mLaunchPref) {
    case kLaunchPrefLastDevice:
      connectToLastTavraBox();
      break;
    case kLaunchPrefGuide:
      if (mLaunchedFromNotif)
        connectToLastTavraBox();
      else
        autoConnectToGuide();
      break;
    default:
      if (mLaunchedFromNotif) {
        connectToLastTavraBox();
      } else {
        setMainState(EMainStateHome);
        launchNonStreamingScreen();
      }
      break;
  }
}

void NUIViewManager::autoConnectToGuide() {
  const NUIEPGData& guide = *mDataArchiver->mEPGData;
  // The stored guide data is usable only if it belongs to the last device streamed. Stored for
  // device 27 while the last one is 31, it leads to the configuration load, as do an id of -1 and
  // an invalid finder id.
  if (guide.mLastConnectedBoxId == -1 || guide.mLastConnectedBoxId != mDataArchiver->mMiscData->mLastStreamedBoxId ||
      !UIIsStringValid(guide.mFinderId)) {
    launchLoadConfigScreen();
  } else if (guide.mDoesBoxCountrySupportEpg && guide.mDoesInputSupportEPG) {
    // Country and input both support the guide at this point; without a valid line-up id there is
    // nothing to fill it with, so the blank form opens.
    if (UIIsStringValid(guide.mLineUpId))
      launchEPGScreen();
    else
      launchBlankEPGScreen();
  } else {
    connectToLastTavraBoxAndSendGuideIrCmd();
  }
}

void NUIViewManager::connectToLastTavraBox() {
  mConnectType = 2;
  const int32_t index = getLastConnectedBoxIndex();
  // The state is set before the start, since handleStartStreamingForBoxIndex may move on to the
  // password or home state, and setting it afterwards would overwrite that. An index of -1 is
  // passed on and ends there with the alert and the home screen.
  setMainState(EMainStateConnecting);
  setLabelForConnectingView();
  handleStartStreamingForBoxIndex(index);
}

void NUIViewManager::connectToLastTavraBoxAndSendGuideIrCmd() { connectToLastTavraBox(); }

void NUIViewManager::launchEPGScreen() {
  setMainState(EMainStateGuide);
  mStage->mSubState = EStreamingSubStateNone;
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 0, mDataArchiver->mEPGData.Get(), nullptr);
  switchToView(mEPGView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
  countUsage(kGuideLaunchCounter);
  // The transition state is in place before the favorites are requested. The guide is already on
  // screen by then, so a refused request has to flip back from it to home below.
  mStage->mTransitionState = ETransitionStateGuideFavoritesDownload;
  if (downloadFavList(true)) {
    handleCommand(ELaunchEPGCmd, nullptr);
    return;
  }
  ShowAlert("UserFavDownloadErrorForEPG");
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
}

// Shows the guide view without requesting favorites, so no transition state is left pending,
// unlike launchEPGScreen.
void NUIViewManager::launchBlankEPGScreen() {
  setMainState(EMainStateGuide, EStreamingSubStateNone, ETransitionStateNone);
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), 1, mDataArchiver->mEPGData.Get(), nullptr);
  switchToView(mEPGView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
  countUsage(kGuideLaunchCounter);
}

void NUIViewManager::launchLoadConfigScreen() {
  setMainState(EMainStateGuideConfigLoad);
  mStage->mTransitionState = ETransitionStateGuideConfigLoad;
  if (mConnectView) mConnectView->setLabelText("ConnectViewLoadConfigText");
  // The index is looked up afresh and may be -1. A load that does not start is handled at once, as
  // no later answer would end the loading state.
  if (!startloadConfig(getLastConnectedBoxIndex())) handleLoadConfigError();
}

// Leaves the main state alone, so a caller that wants the home state sets it beforehand, as
// handlePopulatingOfTavraBoxes does.
void NUIViewManager::launchNonStreamingScreen() {
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
}

// Sets the main state itself, unlike launchNonStreamingScreen, so callers need not do so first.
void NUIViewManager::launchDirectoryScreen() {
  setMainState(EMainStateDirectory);
  createDirectoryViewWithMode(1);
  switchToView(mDirectoryView.Get(), connectViewToRemove(), EViewTransitionFlipOrSlide, false);
}
