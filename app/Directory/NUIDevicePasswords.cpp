// What the directory does with a device password the user typed: for a device of the account that has no
// stored password, and for a device that refused the one it was given (see NUIDevicePasswords.h). Typed
// passwords are never logged, shown or recorded. Main thread only.
#include "Directory/NUIDevicePasswords.h"

#include <optional>
#include <string>

#include "Account/NUIConnectView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Dialogs/NUIAskPasswordView.h"
#include "Directory/NUIDirectoryController.h"
#include "Guide/NUIEPGRecords.h"
#include "Streaming/NUIStreamingStartController.h"
#include "UAL/Data.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"

namespace {

// Turns the prompt's admin or guest choice into the account name written to a record.
CSE_UAL_Desc16 PromptUserNameOf(bool isAdmin) { return CSE_UAL_Desc16(isAdmin ? "admin" : "guest"); }

// The typed password as the record's UTF-16 text.
CSE_UAL_Desc16 PromptPasswordText(const std::string& password) { return CSE_UAL_Desc16(password.c_str()); }

void PasswordAlert(const char* messageKey) { showCustomAlert(std::nullopt, std::string(messageKey)); }

}  // namespace

NUIDevicePasswords::NUIDevicePasswords(NUIDirectoryNavigator& navigator, NUIDirectoryController& owner)
    : mNavigator(navigator), mOwner(owner) {}

// Stores the typed credentials in the account's entry and sends the entry to the session. It
// returns nothing, so a caller cannot tell whether the storing worked. The row indexes
// mTACDirectoryList; a negative one is refused before the cast, which would turn -1 into
// 4294967295.
void NUIDevicePasswords::writeCredentialsIntoAccountEntry(int32_t row, const std::string& password, bool isAdmin) {
  NUIEngineHandles& handles = mNavigator.handles();
  if (!handles.mSDK_TACSession || !handles.mTACDirectoryList || row < 0) return;
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (SE::SE_Failed(handles.mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) || !entry) return;
  if (SE::SE_Failed(entry->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(PromptUserNameOf(isAdmin))))) return;
  if (SE::SE_Failed(entry->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(PromptPasswordText(password))))) return;
  // The edit names the device by its finder id when it has one (the connection that follows goes by it too);
  // an account entry answers 0 for "look up by finder id" until it is written, and without an address the
  // edit could not be built at all.
  CSE_SMValue fid;
  if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid)) &&
      UIFinderIdText(fid.GetData()))
    entry->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  handles.mSDK_TACSession->SE_UpdateTACBox(*entry, static_cast<SE::ETACUpdateType>(1), 1);
}

// Connects to the last chosen device with the typed password. The device is named by finder id if
// possible, otherwise by address and port. True means that a connection was requested; false means
// that none was.
bool NUIDevicePasswords::handlePwdForTACNoPwd(const std::string& password, bool isAdmin) {
  NUIEngineHandles& handles = mNavigator.handles();
  const int32_t row = mOwner.getLastConnectedBoxIndex();
  // Comes before the range check below, which is fine because the function checks the session,
  // list and row itself.
  writeCredentialsIntoAccountEntry(row, password, isAdmin);

  uint32_t count = 0;
  // A missing or unreadable list counts as 0 entries, so any row then fails the range check. With
  // 2 entries, rows 0 and 1 pass and row 2 raises the alert.
  if (!handles.mTACDirectoryList || SE::SE_Failed(handles.mTACDirectoryList->GetCount(count))) count = 0;
  if (row < 0 || static_cast<uint32_t>(row) >= count) {
    PasswordAlert("TACParsingErrorInvalidIndex");
    return false;
  }

  // Adopt takes over the reference that CreateBoxProps returns. The handle keeps the record after
  // this method ends.
  handles.mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!handles.mBoxProps) return false;
  // The credentials come from the arguments, not from the entry, so connecting does not depend on
  // the storing above having worked.
  handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(PromptUserNameOf(isAdmin)));
  handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(PromptPasswordText(password)));

  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (SE::SE_Succeeded(handles.mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) && entry) {
    // By finder id: its 32-digit text turned back into a fresh 16-byte buffer for the new record.
    CSE_SMValue fid;
    uint8_t bytes[16];
    // If the id is missing, is not 32 hex digits, or no buffer can be made, control falls through
    // to the address and port.
    if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid))) {
      const std::optional<std::string> text = UIFinderIdText(fid.GetData());
      ISE_SMData* raw = nullptr;
      if (text && convertFinderIdToByteArray(*text, bytes) && SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&raw)) && raw) {
        SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
        data->SE_SetData(bytes, sizeof bytes);
        handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(data.Get()));
        handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
        mNavigator.streamingStartActions()->connectToSpecifiedbox(handles.mBoxProps.Get());
        return true;
      }
    }
    // By address and port.
    CSE_SMValue address, port, autoPassword;
    // The cast gives null when the value holds no text, so an address without text is not used.
    if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::Address, address)) &&
        static_cast<const CSE_UAL_Desc16*>(address) &&
        SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::Port, port))) {
      // This property is optional: when it cannot be read, the connection goes ahead without it.
      if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::AutoPassword, autoPassword)))
        handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::AutoPassword, autoPassword);
      handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Address, address);
      handles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Port, port);
      mNavigator.streamingStartActions()->connectToSpecifiedbox(handles.mBoxProps.Get());
      return true;
    }
  }
  // Reached when the entry cannot be read or offers neither a usable finder id nor an address with
  // a port.
  PasswordAlert("TACParsingErrorNotEnoughDetails");
  return false;
}

// Retries a device that refused its password, using the newly typed one. The result of
// reconnectTacBoxForIndex decides whether the prompt closes, another prompt opens or the user goes
// home.
void NUIDevicePasswords::handleIncorrectPassword(const std::string& password, bool isAdmin, bool loadOnlyMode) {
  NUIScreens& screens = mNavigator.screens();
  const int32_t main = mNavigator.mainState();
  // Loading the guide configuration counts as connecting only when the transition state says so as
  // well. In other states the answer is late, and the prompt is just removed.
  const bool connecting =
      main == EMainStateConnecting ||
      (main == EMainStateGuideConfigLoad && mNavigator.transitionState() == ETransitionStateGuideConfigLoad);
  if (!connecting) {
    removeSuperViewAndRelease(screens.mAskPasswordView);
    return;
  }
  const int32_t row = mOwner.getLastConnectedBoxIndex();
  // A load-only request reloads the configuration and ends here, without reconnecting or touching
  // the account's entry.
  if (loadOnlyMode) {
    mOwner.reloadConfifForBoxIndex(row, password, isAdmin);
    return;
  }
  // Shared by the outcomes that give up. The captured references are used only while this method
  // runs.
  auto goHome = [this, &screens] {
    mNavigator.setMainState(EMainStateHome);
    mNavigator.screenMaking()->createNonStreamingView();
    mNavigator.switchToView(screens.mNonStreamingView.Get(), &screens.mConnectView, EViewTransitionFadeIn, false);
  };
  switch (mOwner.reconnectTacBoxForIndex(row, password, isAdmin)) {
    case 0:
      // The row must belong to the account's array before the password is stored with the account.
      // The storing follows the accepted reconnect, so a refused attempt leaves the entry
      // unchanged here.
      if (row >= 0 && static_cast<size_t>(row) < mOwner.mTACTavraBoxItemsArray.size())
        writeCredentialsIntoAccountEntry(row, password, isAdmin);
      removeSuperViewAndRelease(screens.mAskPasswordView);
      break;
    case 1:
      PasswordAlert("TACParsingErrorNotEnoughDetails");
      goHome();
      break;
    case 2: {
      mNavigator.setMainState(EMainStateDevicePassword);
      // Clears an earlier prompt from this slot before the new one takes its place.
      removeSuperViewAndRelease(screens.mAskPwdViewForTACParseError);
      auto prompt = PL::Make<NUIAskPasswordView>(&mNavigator.commandTarget());
      prompt->setTitleAndMsg(UILocalizedString("AskPasswordViewNoPasswordTitle"),
                             UILocalizedString("AskPasswordViewNoPasswordMsg"));
      // The constructor gave the buttons their yes and no texts; this prompt replaces them with
      // enter and cancel.
      if (prompt->mButton1) prompt->mButton1->mLabel()->SetText(UILocalizedString("AskPasswordViewEnterText"));
      if (prompt->mButton2) prompt->mButton2->mLabel()->SetText(UILocalizedString("AskPasswordViewCancelText"));
      // The slot holds the prompt even when there is no root view to show it in.
      screens.mAskPwdViewForTACParseError = prompt;
      if (PL::View* root = mNavigator.overlaysRootView()) root->AddSubview(prompt);
      break;
    }
    case 3:
      PasswordAlert("TACParsingErrorInvalidIndex");
      goHome();
      break;
    default:
      goHome();
      break;
  }
}

// Reads two hex digits per byte, in either case: "1f" gives 1 * 16 + 15 = 31. On false, some bytes
// may already be written, so the buffer is to be used only after true.
bool NUIDevicePasswords::convertFinderIdToByteArray(const std::string& text, uint8_t (&bytes)[16]) {
  if (text.size() != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The size check keeps the indexing in range: the last pass, i = 15, reads characters 30 and 31.
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}
