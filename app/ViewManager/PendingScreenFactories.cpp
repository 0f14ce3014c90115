// The screen factories the view switches and the dispatcher use, in their smallest working form: each
// releases the screen in its field (out of its superview, released, field cleared) and makes the new one,
// and records its call in mRecordedCalls.
#include <algorithm>
#include <cctype>
#include <string>

#include "Account/NUITavraBoxItem.h"
#include "Common/UIViewHelpers.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

// Finder ids are hexadecimal texts that reach us in either case.
bool SameFinderId(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void NUIViewManager::createRemoteBarViewWithTab(int32_t tab) {
  mRecordedCalls.push_back("createRemoteBarViewWithTab:" + std::to_string(tab));
  removeSuperViewAndRelease(mRemoteBarView);
  PL::Ref<NUIRemoteBarData> data = PL::RefCast<NUIRemoteBarData>(mRemoteBarData);
  mRemoteBarView = PL::Make<NUIRemoteBarView>(data.Get(), this, tab);
}

void NUIViewManager::createListenOnlyView() {
  mRecordedCalls.push_back("createListenOnlyView");
  removeSuperViewAndRelease(mListenOnlyView);
  if (mListenOnlyViewType == 0) {
    removeSuperViewAndRelease(mFavoriteView);
    auto favorites = PL::Make<NUIFavoriteView>();
    favorites->hideEditButton(true);
    mFavoriteView = favorites;
  }
  mListenOnlyView = PL::Make<NUIListenOnlyView>(this, mListenOnlyViewType,
                                                dynamic_cast<NUIFavoriteView*>(mFavoriteView.Get()));
}

// For each account row, in account order, every media-capable local-network row with the same finder id
// (in either case).
void NUIViewManager::createLANAndTACHazelsArray() {
  mRecordedCalls.push_back("createLANAndTACHazelsArray");
  mLANAndTACHazelsArray.clear();
  for (const PL::Ref<PL::Object>& a : mTACTavraBoxItemsArray) {
    auto* account = dynamic_cast<NUITavraBoxItem*>(a.Get());
    if (!account) continue;
    for (const PL::Ref<PL::Object>& l : mLANOnlyHazelsArray) {
      auto* lan = dynamic_cast<NUITavraBoxItem*>(l.Get());
      if (lan && SameFinderId(lan->mBoxFinderId, account->mBoxFinderId)) mLANAndTACHazelsArray.push_back(l);
    }
  }
}
