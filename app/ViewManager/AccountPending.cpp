// Stand-ins for the account, directory and guide operations of the view manager until those screens land.
// Each notes its call (PendingOperations.h); the guide is never offered and no device row is known as the
// last connected one.
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

namespace {
std::string WithResult(const char* op, int32_t r) { return std::string(op) + " " + std::to_string(r); }
}  // namespace

void NUIViewManager::tacDiretoryDownloadComplete() { NUIPending::Note("tacDiretoryDownloadComplete"); }
void NUIViewManager::lanDirectoryDownloadComplete() { NUIPending::Note("lanDirectoryDownloadComplete"); }
void NUIViewManager::getUserFavouriteListCompletedForList() {
  NUIPending::Note("getUserFavouriteListCompletedForList");
}
void NUIViewManager::getMasterFavouriteListCompletedForList() {
  NUIPending::Note("getMasterFavouriteListCompletedForList");
}
void NUIViewManager::updateFavoriteListCompleted(int32_t r) { NUIPending::Note(WithResult("updateFavoriteListCompleted", r)); }
void NUIViewManager::loginCompletedWithError(int32_t r) { NUIPending::Note(WithResult("loginCompletedWithError", r)); }
void NUIViewManager::addTavraboxCompletedWithError(int32_t r) {
  NUIPending::Note(WithResult("addTavraboxCompletedWithError", r));
}
