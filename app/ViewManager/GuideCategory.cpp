// The guide operations the guide and Vi Vavid commands call, in their smallest working
// form until the guide screens land: each records its call (by name) in mRecordedCalls; the two that
// answer whether a request was sent answer NO.
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::handleEPGViewCloseCmd() { mRecordedCalls.push_back("handleEPGViewCloseCmd"); }

bool NUIViewManager::updateFavoriteList(void*) {
  mRecordedCalls.push_back("updateFavoriteList:");
  return false;
}

void NUIViewManager::doEPGQuery() { mRecordedCalls.push_back("doEPGQuery"); }

void NUIViewManager::cancelEPGQuery() { mRecordedCalls.push_back("cancelEPGQuery"); }

void NUIViewManager::handleEPGCellClicked(void*) { mRecordedCalls.push_back("handleEPGCellClicked:"); }
