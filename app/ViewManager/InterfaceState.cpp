// The view manager's operations on its interface state (mStage).
#include "ViewManager/NUIViewManager.h"

// Writes the shared interface state; the three-argument form replaces all three states, the
// one-argument form only the main state.
void NUIViewManager::setMainState(int32_t main, int32_t sub, int32_t transition) {
  mStage->mMainState = main;
  mStage->mSubState = sub;
  mStage->mTransitionState = transition;
}

void NUIViewManager::setMainState(int32_t main) { mStage->mMainState = main; }

void NUIViewManager::setBooleanState(uint32_t mask, bool value) {
  if (value)
    mStage->mBooleanState |= mask;
  else
    mStage->mBooleanState &= ~mask;
}

// With several bits in the mask, one set bit is enough.
bool NUIViewManager::getBoolFlagValue(uint32_t mask) const { return (mStage->mBooleanState & mask) != 0; }
