// Stand-ins for the favourite-list operations of the account category until those land. Each notes its
// call (PendingOperations.h).
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

namespace {
std::string WithResult(const char* op, int32_t r) { return std::string(op) + " " + std::to_string(r); }
}  // namespace

void NUIViewManager::getUserFavouriteListCompletedForList() {
  NUIPending::Note("getUserFavouriteListCompletedForList");
}
void NUIViewManager::getMasterFavouriteListCompletedForList() {
  NUIPending::Note("getMasterFavouriteListCompletedForList");
}
void NUIViewManager::updateFavoriteListCompleted(int32_t r) { NUIPending::Note(WithResult("updateFavoriteListCompleted", r)); }
