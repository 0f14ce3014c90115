// The screens' slots for a navigator double, which hands them out through screens() as the view manager does:
// every slot empty until a test or the controller under test fills it. A double names the slots its tests
// look at with references into these (PL::Ref<PL::View>& home = slots.mNonStreamingView).
#pragma once

#include "Account/NUIConnectView.h"
#include "Settings/NUIEulaView.h"
#include "ViewManager/NUIScreens.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace UI_Test {

struct ScreenSlots {
  PL::Ref<NUIEulaView> mEulaView;
  PL::Ref<NUIConnectView> mConnectView;
  PL::Ref<PL::View> mTACLoginView, mNonStreamingView, mDirectoryView, mSettingsView, mGestureView,
      mDirectoryRefreshAnimView, mAddTavraBoxView, mEPGView, mStreamingView, mWhatsConnectedView, mFavoriteView,
      mListenOnlyView, mProgressView, mActivityIndicatorView;
  PL::Ref<PL::Object> mAlertView;
  PL::Ref<PL::View> mHelpView, mAskPasswordView, mAskPwdViewForTACParseError;
  NUIScreens screens{mEulaView,        mConnectView,    mTACLoginView,    mNonStreamingView,
                     mDirectoryView,   mSettingsView,   mGestureView,     mDirectoryRefreshAnimView,
                     mAddTavraBoxView, mEPGView,        mStreamingView,   mWhatsConnectedView,
                     mFavoriteView,    mListenOnlyView, mProgressView,    mActivityIndicatorView,
                     mAlertView,       mHelpView,       mAskPasswordView, mAskPwdViewForTACParseError};
};

}  // namespace UI_Test
