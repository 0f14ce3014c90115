// What the engine-events controller asks of the view manager that the header does not answer inline: the
// screen of the current main state handed to a view switch (and the connect screen's holder for it), the
// login screen made anew, and the directory lists dropped with the account error.
#include <string>

#include "Account/NUIConnectView.h"
#include "Account/NUITACLoginView.h"
#include "Common/UIViewHelpers.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Bundle.h"

void NUIViewManager::dropDirectoryListsWithError(int32_t error) {
  PL::MonitorGuard g(mMonitor);
  mSession.mTacError = error;
  mHandles.mTACDirectoryList.Reset();
  mHandles.mLANBoxDirectoryList.Reset();
}

PL::Ref<PL::View>* NUIViewManager::connectViewToRemove() {
  // The connect screen moves into a holder of the kind the view switch takes, which releases it there.
  mConnectViewToRemove = mConnectView;
  mConnectView.Reset();
  return &mConnectViewToRemove;
}

PL::Ref<PL::View>* NUIViewManager::getViewToRemove() {
  switch (mStage->mMainState) {
    case 1:
    case 2:
    case 3:
      return connectViewToRemove();
    case 5:
    case 16:
      stopStreaming(false, false);
      return connectViewToRemove();
    case 6:
      return &mNonStreamingView;
    case 7:
      return &mSettingsView;
    case 8:
      stopStreaming(false, false);
      removeSuperViewAndRelease(mAskPasswordView);
      return connectViewToRemove();
    case 9:
      return &mSettings->mLaunchPreferenceScreen;
    case 10:
      return &mDirectoryView;
    case 11:
      return &mAddTavraBoxView;
    case 12:
      return &mSettings->mHomeChannelView;
    case 13:
      return &mSettings->mPrivacyPolicyView;
    case 14:
      return &mHelpView;
    case 15:
      return &mEPGView;
    case 18:
      stopStreaming(false, false);
      return &mStreamingView;
    case 19:
      return &mAccount->mFeedbackSubjectsView;
    default:
      return nullptr;
  }
}

void NUIViewManager::createTACLoginView() {
  if (!mHandles.mDataArchiver || !mHandles.mDataArchiver->mConfigData || !mHandles.mDataArchiver->mTACLoginViewData)
    return;
  const std::string format = PL::Bundle::Main().LocalizedString("TACLoginViewStaticText");
  std::string text = format;
  // The format holds one text place ("%@"), filled with the account-creation address.
  if (const size_t at = text.find("%@"); at != std::string::npos)
    text.replace(at, 2, mHandles.mDataArchiver->mConfigData->mTacCreateUrl);
  const PL::Value* layout = mScreenFactory->getSizeDict("NUITACLoginView");
  mTACLoginView =
      PL::Make<NUITACLoginView>(mHandles.mDataArchiver->mTACLoginViewData, this, text, layout ? *layout : PL::Value());
}
