// The remote controller: the full remote's key list, the streaming bar's slot labels, the DVR keys, the
// remote bar's tab switches and the D-pad's keys, built from the connected device's remote control (see
// NUIRemoteController.h).
// Nothing here draws or sends a key. Main thread only.
#include "Remote/NUIRemoteController.h"

#include <algorithm>
#include <cstring>

#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "Remote/NUIRemoteKeys.h"
#include "Streaming/NUIStreamingController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "Streaming/NUIStreamingView.h"

namespace {

constexpr const char* kDigitPrefix = "F_DIGIT_";
// Has to equal the number of characters in kDigitPrefix, because checkIfNumericCommand uses it
// both as the shortest length it compares and as the memcmp size.
constexpr uint32_t kDigitPrefixLength = 8;
constexpr const char* kDPadMenuName = "D-PAD";
// The input property holding a tuner's channel kind (20 and 21 take no major-minor numbers).
constexpr int32_t kInputChannelKind = 4003;

using SE_RCIL::ISE_RemoteCommand;
using SE_RCIL::ISE_TB_RemoteFunctions;

// The function names of a command, in order; names that cannot be read are left out. Empty for a command
// without a function list.
std::vector<std::string> FunctionNames(ISE_RemoteCommand* command) {
  std::vector<std::string> names;
  if (!command) return names;
  // Adopt takes over the reference the getter hands out, so the function list is released on every
  // return path.
  SE_Ref<ISE_TB_RemoteFunctions> functions = SE_Ref<ISE_TB_RemoteFunctions>::Adopt(command->GetRemoteFunctions());
  if (!functions) return names;
  const uint16_t count = functions->GetFunctionCount();
  for (uint16_t i = 0; i < count; ++i) {
    CSE_UAL_Desc8 name;
    if (functions->GetFunctionNameByIndex(i, name) && name.Data()) names.emplace_back(name.Data(), name.Length());
  }
  return names;
}


// The label key and picture of the streaming bar's remote slots, by function name.
struct BarLabel {
  const char* function;
  const char* nameKey;
  const char* image;
};
// Table order does not rank the keys. changeCommandNameAndImageForMainControlBar walks the
// command's own functions first and looks each one up here.
constexpr BarLabel kBarLabels[] = {
    {"F_PROGUIDE", "GuideRemoteText", "RMTGUIDE.png"},
    {"F_DVR", "DVRRemoteText", "RMTDVR.png"},
    {"F_MENU", "MenuRemoteText", "RMTMENU.png"},
    {"F_LASTCH", "LastChannelRemoteText", "RMTLASTCH.png"},
};

// One DVR slot: the function tried first, the one tried when the first is missing (or none), and the
// picture and label of each.
struct DvrSlot {
  const char* first;
  const char* second;
  const char* image;
  const char* secondImage;
  const char* label;
  const char* secondLabel;
};
constexpr DvrSlot kRewind{"F_REWIND", nullptr, "RMTREWIND.png", nullptr, "DVRTabRewindText", nullptr};
// A slot with a second function also needs its second picture and label, since AddDvrSlot switches
// all three together.
constexpr DvrSlot kReplay{"F_INSTREPLAY",     "F_SKIPBACK",       "RMTINSTREPLAY.png",
                          "RMTSKIPBACK.png", "DVRTabReplayText", "DVRTabSkipBackText"};
constexpr DvrSlot kPlay{"F_PLAY", nullptr, "RMTPLAY.png", nullptr, "DVRTabPlayText", nullptr};
constexpr DvrSlot kPause{"F_PAUSE", nullptr, "RMTPAUSE.png", nullptr, "DVRTabPauseText", nullptr};
constexpr DvrSlot kQuickSkip{"F_QUICKSKIP",    "F_SKIPFWD",        "RMTQUICKSKIP.png",
                             "RMTSKIPFWD.png", "DVRTabQckSkpText", "DVRTabSkipForwardText"};
constexpr DvrSlot kFastForward{"F_FFWD", nullptr, "RMTFFWD.png", nullptr, "DVRTabForwardText", nullptr};

// The tuner remote's four keys, in their order: label key, picture, kind of key.
struct TunerKey {
  const char* nameKey;
  const char* image;
  int32_t type;
};
// Position and kind differ: the keypad key sits at index 0 but carries kind 4, then come 3, 1 and
// 2. handleRemoteBarTunerButtonCmd switches on the kind, not on the position.
constexpr TunerKey kTunerKeys[] = {
    {"TunerRemoteKeypadText", "RMTKEYPAD.png", ETunerRemoteKeypad},
    {"TunerRemoteLastChannelText", "RMTLASTCH.png", ETunerRemoteLastChannel},
    {"TunerRemoteChannelUpText", "RMTCHUP.png", ETunerRemoteChannelUp},
    {"TunerRemoteChannelDownText", "RMTCHDOWN.png", ETunerRemoteChannelDown},
};

}  // namespace

// Earlier names win the front of the key list, and the first two places are the ones labelled for
// the streaming bar. A remote with F_PROGUIDE, F_MENU and F_PLAY but no F_DVR therefore gets guide
// and menu there. The list is built on the first call and lives on, so the returned reference
// stays valid.
const std::vector<std::string>& NUIRemoteController::RemotePriorityFunctions() {
  static const std::vector<std::string> names = {
      "F_PROGUIDE",    "F_DVR",          "F_MENU",        "F_DIGITAL",     "F_BS",          "F_CS",
      "F_INPUT_TOGGLE", "F_LASTCH",      "F_PLAY",        "F_PAUSE",       "F_REWIND",      "F_FFWD",
      "F_SLOWREW",     "F_SLOWFWD",      "F_LIVETV",      "F_SKIPBACK",    "F_SKIPFWD",     "F_STOP",
      "F_RECORD",      "F_SELECT",       "F_EXIT",        "F_CLEAR",       "F_POWER",       "F_INFO",
      "F_JUMP",        "F_CHUP",         "F_CHDOWN",      "F_CHPGUP",      "F_CHPGDOWN",    "F_FAVORITE",
      "F_PGUP",        "F_PGDOWN",       "F_CURSOR_UP",   "F_CURSOR_DOWN", "F_CURSOR_LEFT", "F_CURSOR_RIGHT",
      "F_PREV_CHAPTER", "F_NEXT_CHAPTER", "F_QUICKSKIP",  "F_INSTREPLAY",  "F_VOL_UP",      "F_VOL_DOWN",
      "F_VOL_MUTE",    "F_ENTER",        "F_A_KEY",       "F_B_KEY",       "F_C_KEY",       "F_YELLOW",
      "F_RED",         "F_GREEN",        "F_BLUE",        "F_SETUP",       "F_HELP",        "F_DIG_10",
      "F_DIG_11",      "F_DIG_12",
  };
  return names;
}

NUIRemoteController::NUIRemoteController(NUIRemoteNavigator& navigator) : mNavigator(navigator) {}

// Makes the record on demand, so a decideToAdd method can be called before any record has been
// built.
std::vector<PL::Ref<NUIDVRBarBtnItem>>& NUIRemoteController::dvrArray() {
  if (!mRemoteBarData) mRemoteBarData = PL::Make<NUIRemoteBarData>();
  return mRemoteBarData->mDVRTabArray;
}

// ---- The IR list

void NUIRemoteController::createRemoteUIArray() {
  // Cleared before the remote is looked at, so without a remote control the list ends up empty
  // instead of keeping the previous device's keys.
  cleanRemoteUIArray();
  SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get();
  if (!remote) return;
  std::vector<PL::Ref<PL::Object>> working;
  const uint16_t count = remote->GetCommandCount();
  for (uint16_t i = 0; i < count; ++i) {
    SE_Ref<ISE_RemoteCommand> command = SE_Ref<ISE_RemoteCommand>::Adopt(remote->GetCommandByIndex(i));
    // Digit keys are left out of the list. A command skipped here is released by its SE_Ref at the
    // end of the pass.
    if (!command || checkIfNumericCommand(command.Get())) continue;
    // The item takes over the reference.
    working.push_back(PL::Make<NUIIrRemoteItem>(command.Detach()));
  }
  // Sorting comes before labelling because the labels go to positions 0 and 1, which are final
  // only now.
  sortUIRemoteArray(working);
  const size_t labelled = std::min<size_t>(mRemoteUIArray.size(), 2);
  for (size_t i = 0; i < labelled; ++i)
    changeCommandNameAndImageForMainControlBar(dynamic_cast<NUIIrRemoteItem*>(mRemoteUIArray[i].Get()));
}

// A longer name without the prefix settles the answer as false at once, while a short or
// unreadable one only resets it, so later names still count. {F_DIGIT_5} gives true, {F_DIGIT_5,
// F_PROGUIDE} false, {F_DIGIT_5, F_ENTER} false and {F_ENTER, F_DIGIT_5} true. No names at all
// gives false.
bool NUIRemoteController::checkIfNumericCommand(ISE_RemoteCommand* command) {
  if (!command) return false;
  SE_Ref<ISE_TB_RemoteFunctions> functions = SE_Ref<ISE_TB_RemoteFunctions>::Adopt(command->GetRemoteFunctions());
  if (!functions) return false;
  bool numeric = false;
  const uint16_t count = functions->GetFunctionCount();
  for (uint16_t i = 0; i < count; ++i) {
    CSE_UAL_Desc8 name;
    // The length test has to precede the memcmp below, which reads eight bytes whatever the name's
    // length.
    if (!functions->GetFunctionNameByIndex(i, name) || !name.Data() || name.Length() < kDigitPrefixLength) {
      numeric = false;
      continue;
    }
    // F_DIG_10 is also eight characters long but differs at the sixth, so such a key is not
    // numeric and stays in the list, where the priority order has a place for it.
    if (std::memcmp(name.Data(), kDigitPrefix, kDigitPrefixLength) != 0) return false;
    numeric = true;
  }
  return numeric;
}

// Appends to mRemoteUIArray without clearing it, so the caller empties the list first. Each
// priority name takes at most one item, the first that has it. Keys with F_MENU, F_HDMI and
// F_PROGUIDE come out as F_PROGUIDE, F_MENU, F_HDMI, with mNoOfRemotesSorted at 2.
void NUIRemoteController::sortUIRemoteArray(std::vector<PL::Ref<PL::Object>>& working) {
  mNoOfRemotesSorted = 0;
  for (const std::string& function : RemotePriorityFunctions()) {
    for (auto it = working.begin(); it != working.end(); ++it) {
      auto* item = dynamic_cast<NUIIrRemoteItem*>(it->Get());
      if (!item || !HasFunction(item->mRemoteCommand(), function)) continue;
      mRemoteUIArray.push_back(*it);
      // Removing the item keeps a command with several priority functions from being listed twice.
      // The erase invalidates the iterator, so the loop has to be left before it is advanced.
      working.erase(it);
      ++mNoOfRemotesSorted;
      break;
    }
  }
  // Keys that no priority name claimed follow in the remote's own order, including a second
  // command for a function already placed.
  for (PL::Ref<PL::Object>& rest : working) mRemoteUIArray.push_back(std::move(rest));
  working.clear();
}

// The first of the command's functions that has a row decides: a key with F_MENU before F_DVR gets
// the menu label.
void NUIRemoteController::changeCommandNameAndImageForMainControlBar(NUIIrRemoteItem* item) {
  if (!item) return;
  for (const std::string& function : FunctionNames(item->mRemoteCommand())) {
    for (const BarLabel& label : kBarLabels) {
      if (function != label.function) continue;
      item->setMCommandName(UILocalizedString(label.nameKey));
      item->setMImageName(std::string(label.image));
      return;
    }
  }
}

// Empties the vector in place, so the pointer the remote-bar record holds to it stays valid.
void NUIRemoteController::cleanRemoteUIArray() { mRemoteUIArray.clear(); }

// ---- Tuner remote or IR list, and the full-remote tab

void NUIRemoteController::createRemoteDBArray() {
  if (!mRemoteBarData) mRemoteBarData = PL::Make<NUIRemoteBarData>();
  // The tuner branch replaces the whole key list itself. The IR branch below takes the list as it
  // stands, so createRemoteUIArray has to have built it beforehand.
  if (!mNavigator.streamingActions()->isCurrentDeviceUsesIrBlast()) {
    mRemoteBarData->mIsTunerRemote = true;
    mRemoteTypeTuner = true;
    cleanRemoteUIArray();
    // The items hold their labels as shown: the localised texts of the keys.
    for (const TunerKey& key : kTunerKeys)
      mRemoteUIArray.push_back(PL::Make<NUITunerRemoteItem>(UILocalizedString(key.nameKey), key.image, key.type));
    // Matches the number of rows in kTunerKeys; the two have to change together.
    mNoOfRemotesSorted = 4;
    mRemoteBarData->mShowAllTab = true;
    disableRemoteBtn(false);
    return;
  }
  mRemoteTypeTuner = false;
  mRemoteBarData->mIsTunerRemote = false;
  mRemoteBarData->mShowAllTab = !mRemoteUIArray.empty();
  // The streaming view's remote button is offered only while there are keys to show.
  disableRemoteBtn(mRemoteUIArray.empty());
}

void NUIRemoteController::disableRemoteBtn(bool disable) {
  if (NUIStreamingView* streaming = mNavigator.streamingView()) streaming->disableRemoteBtn(disable);
}

// ---- DVR keys

namespace {

// Appends the slot's key to array; true when one of its functions has a command.
bool AddDvrSlot(SE_RCIL::ISE_TB_RemoteControl* remote, const DvrSlot& slot,
                std::vector<PL::Ref<NUIDVRBarBtnItem>>& array) {
  // The item is added even when no command is found, only disabled, because handleDVRBarButtonCmd
  // picks keys by their index in this array.
  PL::Ref<NUIDVRBarBtnItem> item = PL::Make<NUIDVRBarBtnItem>();
  // The pointer carries a reference that is not wrapped here; setMRemoteCmd below has to receive
  // it on every path.
  ISE_RemoteCommand* command = remote ? remote->GetCommandByFunction(CSE_UAL_Desc8(slot.first)) : nullptr;
  bool second = false;
  if (!command && slot.second && remote) {
    command = remote->GetCommandByFunction(CSE_UAL_Desc8(slot.second));
    // Set only when the second function was found. A remote with just F_SKIPBACK shows
    // RMTSKIPBACK.png, while one with neither function shows the first picture, disabled.
    second = command != nullptr;
  }
  item->setMRemoteCmd(command);  // the item takes over the reference
  item->setMImageName(second ? slot.secondImage : slot.image);
  item->setMDisplayName(UILocalizedString(second ? slot.secondLabel : slot.label));
  item->setMEnabled(command != nullptr);
  array.push_back(item);
  return command != nullptr;
}

}  // namespace

void NUIRemoteController::createDVRBarData() {
  if (!mRemoteBarData) mRemoteBarData = PL::Make<NUIRemoteBarData>();
  // The slots append, so a rebuild without this would leave the old six keys in front of the new
  // ones.
  mRemoteBarData->mDVRTabArray.clear();
  bool any = false;
  // The braces below evaluate their calls from left to right, which fixes the slot indexes: rewind
  // 0, replay 1, play 2, pause 3, quick skip 4, fast forward 5. Without a remote control the array
  // stays empty.
  if (mNavigator.handles().mSDK_RemoteControl) {
    // Every slot is added, so the array holds six keys whatever was found.
    const bool found[] = {decideToAddRewind(), decideToAddReplay(),    decideToAddPlay(),
                          decideToAddPause(),  decideToAddQuickSkip(), decideToAddFastForward()};
    // Joins results already stored; calling the methods inside this expression would stop adding
    // slots after the first hit.
    for (bool f : found) any = any || f;
  }
  // Only ever turns the tab off, so determineRmtTabVisibility has to set the switch before this
  // runs.
  if (!any) mRemoteBarData->mShowDvrTab = false;
}

bool NUIRemoteController::decideToAddRewind() {
  return AddDvrSlot(mNavigator.handles().mSDK_RemoteControl.Get(), kRewind, dvrArray());
}
bool NUIRemoteController::decideToAddReplay() {
  return AddDvrSlot(mNavigator.handles().mSDK_RemoteControl.Get(), kReplay, dvrArray());
}
bool NUIRemoteController::decideToAddPlay() {
  return AddDvrSlot(mNavigator.handles().mSDK_RemoteControl.Get(), kPlay, dvrArray());
}
bool NUIRemoteController::decideToAddPause() {
  return AddDvrSlot(mNavigator.handles().mSDK_RemoteControl.Get(), kPause, dvrArray());
}
bool NUIRemoteController::decideToAddQuickSkip() {
  return AddDvrSlot(mNavigator.handles().mSDK_RemoteControl.Get(), kQuickSkip, dvrArray());
}
bool NUIRemoteController::decideToAddFastForward() {
  return AddDvrSlot(mNavigator.handles().mSDK_RemoteControl.Get(), kFastForward, dvrArray());
}

// ---- The D-pad decision

bool NUIRemoteController::showOSDView(ISE_RemoteCommand* command) {
  // A null command opens no menu, so the caller leaves the remote bar on its current tab.
  if (!command) return false;
  const CSE_UAL_Desc8& next = command->GetNextMenuName();
  // Comparing lengths first rejects both a shorter name and a longer one that merely starts with
  // D-PAD, and keeps memcmp within the name. Case matters.
  return next.Data() && next.Length() == std::strlen(kDPadMenuName) &&
         std::memcmp(next.Data(), kDPadMenuName, next.Length()) == 0;
}

// ---- The remote bar's tabs and the D-pad's keys

void NUIRemoteController::determineRmtTabVisibility() {
  if (!mRemoteBarData) mRemoteBarData = PL::Make<NUIRemoteBarData>();
  NUIRemoteBarData& data = *mRemoteBarData;
  if (mNavigator.streamingActions()->isCurrentDeviceUsesIrBlast()) {
    const bool keys = !mRemoteUIArray.empty();
    // An IR input without listed keys loses these three tabs and keeps only the keypad.
    // createDVRBarData and populateOSDViewVisibilityData may later turn off the DVR and D-pad
    // tabs.
    data.mShowDvrTab = data.mShowDPadTab = data.mShowAllTab = keys;
    data.mShowKeypadTab = true;
  } else {
    data.mShowDvrTab = data.mShowDPadTab = false;
    data.mShowKeypadTab = data.mShowAllTab = true;
  }
}

namespace {

// The lookup returns a reference of its own, which is adopted so that a mere test releases it
// again. The remote must not be null.
bool RemoteHas(SE_RCIL::ISE_TB_RemoteControl* remote, const char* function) {
  SE_Ref<ISE_RemoteCommand> command =
      SE_Ref<ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8(function)));
  return static_cast<bool>(command);
}

}  // namespace

void NUIRemoteController::populateOSDViewVisibilityData(NUIOSDViewVisibility* data) {
  if (!data) return;
  // The D-pad's keys (select aside, whose button always shows): each button shows when the remote has its
  // function.
  for (const NUIRemoteKey& key : NUIRemoteKeys::kKeys)
    if (key.shownBy) data->*key.shownBy = false;
  bool any = false;
  if (SE_RCIL::ISE_TB_RemoteControl* remote = mNavigator.handles().mSDK_RemoteControl.Get()) {
    // Looked up before the loop so that the menu key's rule does not depend on the order of the
    // table's rows.
    const bool exit = RemoteHas(remote, "F_EXIT");
    for (const NUIRemoteKey& key : NUIRemoteKeys::kKeys) {
      // Select has no switch to set, and writing through its null member pointer would be
      // undefined. It also does not count towards keeping the D-pad tab.
      if (!key.shownBy) continue;
      const bool has = RemoteHas(remote, key.function);
      // A function counts even if its button stays hidden. With F_EXIT and F_MENU both present,
      // exit shows and menu does not, yet both mark the D-pad as usable.
      any = any || has;
      if (has && !(key.shownBy == &NUIOSDViewVisibility::mShowMenuIfNoExit && exit)) data->*key.shownBy = true;
    }
  }
  // As with the DVR tab, this only switches off, and a record need not exist yet.
  if (!any && mRemoteBarData) mRemoteBarData->mShowDPadTab = false;
}

// sortUIRemoteArray matches exactly, whereas the guide-key count in handleRemoteBarIrButtonCmd
// asks for a match without regard to case.
bool NUIRemoteController::HasFunction(ISE_RemoteCommand* command, std::string_view function, bool anyCase) {
  for (const std::string& n : FunctionNames(command))
    if (anyCase ? UISameIgnoringCase(n, function) : n == function) return true;
  return false;
}

// ---- The remote bar's record

namespace {

// A count of the layout's entry key (0 for a missing, non-numeric or negative entry).
uint32_t LayoutCount(const PL::Value& dict, const char* key) {
  const PL::Value* v = dict.Find(key);
  // Negative values are stopped before the cast, which would turn -1 into 4294967295.
  if (!v || !v->IsNumber() || v->AsInt64() < 0) return 0;
  return static_cast<uint32_t>(v->AsInt64());
}

}  // namespace

void NUIRemoteController::populateRemoteBarData() {
  // Starts from a new record, so no tab switch or key of the previous device or input carries
  // over.
  mRemoteBarData = PL::Make<NUIRemoteBarData>();
  // The tab switches come first because the DVR and D-pad steps below can only clear them; run
  // later, this call would bring back tabs those steps had removed.
  determineRmtTabVisibility();
  createRemoteDBArray();
  createDVRBarData();
  NUIRemoteBarData& data = *mRemoteBarData;
  // A plain pointer to the controller's own vector: later changes to the list show through it, and
  // it is valid only while the controller lives.
  data.mRemoteArray = &mRemoteUIArray;
  if (const PL::Value* d = mNavigator.screenMaking()->getSizeDict("NUIRCContainerView")) data.mRemoteSizeDict = *d;
  populateOSDViewVisibilityData(data.mDPadTabData.Get());

  // Stays false without a device or a readable current input. The input is tested before the call
  // because isMajorMinorSupported answers true for null.
  bool dotDash = false;
  if (SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get()) {
    SE_Ref<SE::ISE_TB_VideoInput> input;
    if (SE::SE_Succeeded(device->GetCurrentVideoInput(input.Out())) && input)
      dotDash = isMajorMinorSupported(input.Get());
  }
  data.mKeypadTabData->mDotDashEnabled = dotDash;
  const PL::Value& layout = mNavigator.session().mControllerDict;
  data.mKeypadTabData->mMajorCount = LayoutCount(layout, "MaxMajorDigitCountForChannelEntry");
  data.mKeypadTabData->mMinorCount = LayoutCount(layout, "MaxMinorDigitCountForChannelEntry");
  // Without a layout entry the new record keeps its initial size value.
  if (const PL::Value* d = mNavigator.screenMaking()->getSizeDict("NUIChannelEntryView")) data.mKeypadSizeDict = *d;
}

bool NUIRemoteController::isMajorMinorSupported(SE::ISE_TB_VideoInput* input) {
  // The tuner test comes first, so the channel kind is read only from a tuner.
  if (!input || input->SE_IsTuner() == 0) return true;
  int32_t kind = 0;
  // An unreadable kind counts as supporting major-minor numbers, so the dot-dash key stays on
  // offer.
  if (!UIReadNumber(input, kInputChannelKind, kind)) return true;
  return kind != 20 && kind != 21;
}
