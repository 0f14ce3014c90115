// What the engine-events controller asks of the view manager that the header does not answer inline: the
// screen of the current main state handed to a view switch (and the connect screen's holder for it), and
// the directory lists dropped with the account error (the login screen is the account controller's).
#include <string>

#include "Account/NUIConnectView.h"
#include "Common/UIViewHelpers.h"
#include "ViewManager/NUIViewManager.h"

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
