// NUIScreens: the slots of the screens and overlays the view manager holds, one each, handed to the controllers
// through their navigator's screens(), so that a controller reads, fills and switches away from the same slot the
// view manager's own code does.
//
// It holds references only: the slots themselves stay fields of the view manager, where they are declared among
// its controllers, since the order of the fields is the order in which the screens are released when the view
// manager goes (some screens refer to controllers declared before them). A struct of references leaves that
// order exactly as it is. Main thread only.
#pragma once

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class NUIConnectView;
class NUIEulaView;

struct NUIScreens {
  PL::Ref<NUIEulaView>& mEulaView;        // the terms of use
  PL::Ref<NUIConnectView>& mConnectView;  // connecting and initialising
  PL::Ref<PL::View>& mTACLoginView;
  PL::Ref<PL::View>& mNonStreamingView;  // the home screen
  PL::Ref<PL::View>& mDirectoryView;
  PL::Ref<PL::View>& mSettingsView;
  PL::Ref<PL::View>& mGestureView;  // the gesture help over the video
  PL::Ref<PL::View>& mDirectoryRefreshAnimView;
  PL::Ref<PL::View>& mAddTavraBoxView;
  PL::Ref<PL::View>& mEPGView;  // the guide
  PL::Ref<PL::View>& mStreamingView;
  PL::Ref<PL::View>& mWhatsConnectedView;
  PL::Ref<PL::View>& mFavoriteView;  // the favourites strip
  PL::Ref<PL::View>& mListenOnlyView;
  PL::Ref<PL::View>& mProgressView;
  PL::Ref<PL::View>& mActivityIndicatorView;
  PL::Ref<PL::Object>& mAlertView;
  PL::Ref<PL::View>& mHelpView;
  PL::Ref<PL::View>& mAskPasswordView;             // the device-password dialog of a refused password
  PL::Ref<PL::View>& mAskPwdViewForTACParseError;  // that of a directory entry without one
};
