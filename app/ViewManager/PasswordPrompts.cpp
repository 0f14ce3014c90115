// What the view manager does with a device password the user typed: for a device of the account that has
// no stored password, and for a device that refused the one it was given.
//
// The typed credentials go into the account's entry for the device (user name "admin" or "guest" and the
// password), and the account service is asked to keep them. For a device without a password a new device
// record is built from the entry (by finder id when the entry has one, else by address and port) and the
// connection is made; a refused password leads to a new connection attempt, another prompt or the home
// screen with a message. The device row is always the last connected one. Typed passwords are never
// logged, shown or recorded. Main thread only.
#include <string>

#include "Dialogs/NUIAskPasswordView.h"
#include "Account/NUIConnectView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "UAL/Data.h"
#include "ViewManager/NUIViewManager.h"

namespace {

CSE_UAL_Desc16 UserNameOf(bool isAdmin) { return CSE_UAL_Desc16(isAdmin ? "admin" : "guest"); }

// The typed password as the record's UTF-16 text.
CSE_UAL_Desc16 PasswordText(const std::string& password) { return CSE_UAL_Desc16(password.c_str()); }

void ShowAlert(const char* messageKey) { showCustomAlert(std::nullopt, std::string(messageKey)); }

}  // namespace

void NUIViewManager::writeCredentialsIntoAccountEntry(int32_t row, const std::string& password, bool isAdmin) {
  if (!mHandles.mSDK_TACSession || !mHandles.mTACDirectoryList || row < 0) return;
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (SE::SE_Failed(mHandles.mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) || !entry) return;
  if (SE::SE_Failed(entry->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(UserNameOf(isAdmin))))) return;
  if (SE::SE_Failed(entry->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(PasswordText(password))))) return;
  // The edit names the device by its finder id when it has one (the connection that follows goes by it too);
  // an account entry answers 0 for "look up by finder id" until it is written, and without an address the
  // edit could not be built at all.
  CSE_SMValue fid;
  if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid)) &&
      convertFIDBinaryDataToObjCString(fid.GetData()))
    entry->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
  mHandles.mSDK_TACSession->SE_UpdateTACBox(*entry, static_cast<SE::ETACUpdateType>(1), 1);
}

bool NUIViewManager::handlePwdForTACNoPwd(const std::string& password, bool isAdmin) {
  const int32_t row = mDirectory->getLastConnectedBoxIndex();
  writeCredentialsIntoAccountEntry(row, password, isAdmin);

  uint32_t count = 0;
  if (!mHandles.mTACDirectoryList || SE::SE_Failed(mHandles.mTACDirectoryList->GetCount(count))) count = 0;
  if (row < 0 || static_cast<uint32_t>(row) >= count) {
    ShowAlert("TACParsingErrorInvalidIndex");
    return false;
  }

  mHandles.mBoxProps = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
  if (!mHandles.mBoxProps) return false;
  mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(UserNameOf(isAdmin)));
  mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(PasswordText(password)));

  SE_Ref<SE::ISE_TB_BoxProps> entry;
  if (SE::SE_Succeeded(mHandles.mTACDirectoryList->GetAt(static_cast<uint32_t>(row), entry.Out())) && entry) {
    // By finder id: its 32-digit text turned back into a fresh 16-byte buffer for the new record.
    CSE_SMValue fid;
    uint8_t bytes[16];
    if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, fid))) {
      const std::optional<std::string> text = convertFIDBinaryDataToObjCString(fid.GetData());
      ISE_SMData* raw = nullptr;
      if (text && convertFinderIdToByteArray(*text, bytes) && SE::SE_Succeeded(ISE_SMData::SE_SMNewData(&raw)) && raw) {
        SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
        data->SE_SetData(bytes, sizeof bytes);
        mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(data.Get()));
        mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(1)));
        mStreamingStart->connectToSpecifiedbox(mHandles.mBoxProps.Get());
        return true;
      }
    }
    // By address and port.
    CSE_SMValue address, port, autoPassword;
    if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::Address, address)) &&
        static_cast<const CSE_UAL_Desc16*>(address) &&
        SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::Port, port))) {
      if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::AutoPassword, autoPassword)))
        mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::AutoPassword, autoPassword);
      mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Address, address);
      mHandles.mBoxProps->SE_SetProperty(SE::SE_BoxProp::Port, port);
      mStreamingStart->connectToSpecifiedbox(mHandles.mBoxProps.Get());
      return true;
    }
  }
  ShowAlert("TACParsingErrorNotEnoughDetails");
  return false;
}

void NUIViewManager::handleIncorrectPassword(const std::string& password, bool isAdmin, bool loadOnlyMode) {
  const int32_t main = mStage->mMainState;
  const bool connecting = main == EMainStateConnecting ||
                          (main == EMainStateGuideConfigLoad && mStage->mTransitionState == ETransitionStateGuideConfigLoad);
  if (!connecting) {
    removeSuperViewAndRelease(mAskPasswordView);
    return;
  }
  const int32_t row = mDirectory->getLastConnectedBoxIndex();
  if (loadOnlyMode) {
    mDirectory->reloadConfifForBoxIndex(row, password, isAdmin);
    return;
  }
  auto goHome = [this] {
    setMainState(EMainStateHome);
    mScreenFactory->createNonStreamingView();
    switchToView(mNonStreamingView.Get(), &mConnectView, EViewTransitionFadeIn, false);
  };
  switch (mDirectory->reconnectTacBoxForIndex(row, password, isAdmin)) {
    case 0:
      if (row >= 0 && static_cast<size_t>(row) < mDirectory->mTACTavraBoxItemsArray.size())
        writeCredentialsIntoAccountEntry(row, password, isAdmin);
      removeSuperViewAndRelease(mAskPasswordView);
      break;
    case 1:
      ShowAlert("TACParsingErrorNotEnoughDetails");
      goHome();
      break;
    case 2: {
      setMainState(EMainStateDevicePassword);
      removeSuperViewAndRelease(mAskPwdViewForTACParseError);
      auto prompt = PL::Make<NUIAskPasswordView>(this);
      prompt->setTitleAndMsg(UILocalizedString("AskPasswordViewNoPasswordTitle"),
                             UILocalizedString("AskPasswordViewNoPasswordMsg"));
      if (prompt->mButton1) prompt->mButton1->mLabel()->SetText(UILocalizedString("AskPasswordViewEnterText"));
      if (prompt->mButton2) prompt->mButton2->mLabel()->SetText(UILocalizedString("AskPasswordViewCancelText"));
      mAskPwdViewForTACParseError = prompt;
      if (mViewController && mViewController->IsViewLoaded()) mViewController->GetView()->AddSubview(prompt);
      break;
    }
    case 3:
      ShowAlert("TACParsingErrorInvalidIndex");
      goHome();
      break;
    default:
      goHome();
      break;
  }
}
