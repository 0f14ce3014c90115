// The account and directory operations the commands and view switches lead to (the login, the connection
// to a device row, the directory refresh, the favourite-list download, the guide-only configuration load).
//
// Their flows are not built yet. Until they are, each call is recorded in mRecordedCalls (by name and its
// non-secret arguments: never a password) and answers what mAccountFlowAnswers says. The last connected
// row is found for real: the account row whose device id is the archived last streamed device.
#include <string>

#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Archive/SettingsRecords.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::doTACLogin() { mRecordedCalls.push_back("doTACLogin"); }

int32_t NUIViewManager::getLastConnectedBoxIndex() {
  mRecordedCalls.push_back("getLastConnectedBoxIndex");
  if (!mDataArchiver || !mDataArchiver->mMiscData) return -1;
  const int64_t last = mDataArchiver->mMiscData->mLastStreamedBoxId;
  for (size_t i = 0; i < mTACTavraBoxItemsArray.size(); ++i) {
    auto* row = dynamic_cast<NUITavraBoxItem*>(mTACTavraBoxItemsArray[i].Get());
    if (row && row->mBoxId == last) return static_cast<int32_t>(i);
  }
  return -1;
}

void NUIViewManager::handleStartStreamingForBoxIndex(int32_t index) {
  mRecordedCalls.push_back("handleStartStreamingForBoxIndex:" + std::to_string(index));
}

void NUIViewManager::doTACLogout() {
  mRecordedCalls.push_back("doTACLogout");
  NUIPending::Note("doTACLogout");
}

void NUIViewManager::resetDataOnEmailIdChange() { mRecordedCalls.push_back("resetDataOnEmailIdChange"); }

bool NUIViewManager::addTavraBox(PL::Object*) {
  mRecordedCalls.push_back("addTavraBox");
  return mAccountFlowAnswers.addTavraBox;
}

bool NUIViewManager::refreshDirectory() {
  mRecordedCalls.push_back("refreshDirectory");
  return mAccountFlowAnswers.refreshDirectory;
}

void NUIViewManager::refreshTable() {
  mRecordedCalls.push_back("refreshTable");
  if (auto* directory = dynamic_cast<NUIDirectoryView*>(mDirectoryView.Get())) directory->refreshTable(mTACTavraBoxItemsArray);
}

void NUIViewManager::populateDitrectoryViewArray() {
  mRecordedCalls.push_back("populateDitrectoryViewArray");
  NUIPending::Note("populateDitrectoryViewArray");
}

bool NUIViewManager::startloadConfig(int32_t row) {
  mRecordedCalls.push_back("startloadConfig:" + std::to_string(row));
  return mAccountFlowAnswers.startloadConfig;
}

void NUIViewManager::handleLoadConfigError() { mRecordedCalls.push_back("handleLoadConfigError"); }

bool NUIViewManager::downloadFavList(bool userFavorites) {
  mRecordedCalls.push_back(std::string("downloadFavList:") + (userFavorites ? "1" : "0"));
  return mAccountFlowAnswers.downloadFavList;
}

bool NUIViewManager::showGuideInNonStreamingView() {
  mRecordedCalls.push_back("showGuideInNonStreamingView");
  return mAccountFlowAnswers.showGuideInNonStreamingView;
}

int32_t NUIViewManager::reconnectTacBoxForIndex(int32_t row, const std::string&, bool isAdmin) {
  mRecordedCalls.push_back("reconnectTacBoxForIndex:" + std::to_string(row) + (isAdmin ? ",admin" : ",guest"));
  return mAccountFlowAnswers.reconnectTacBox;
}

void NUIViewManager::reloadConfifForBoxIndex(int32_t row, const std::string&, bool isAdmin) {
  mRecordedCalls.push_back("reloadConfifForBoxIndex:" + std::to_string(row) + (isAdmin ? ",admin" : ",guest"));
}
