// NUIOSDViewVisibility: which on-screen-display keys the D-pad tab offers, one flag per key, filled by the
// view manager from the connected device's remote control. Main thread only.
#pragma once

#include "platform/ui/Object.h"

class NUIOSDViewVisibility : public PL::Object {
 public:
  bool mRecordButtonVisible = false;
  bool mCursorUpVisible = false;
  bool mCursorDownVisible = false;
  bool mCursorLeftVisible = false;
  bool mCursorRightVisible = false;
  bool mPageUpVisible = false;
  bool mPageDownVisible = false;
  bool mLiveTVAvailable = false;
  bool mExitButtonVisible = false;
  bool mShowMenuIfNoExit = false;
  bool mShowJumpButton = false;
};
