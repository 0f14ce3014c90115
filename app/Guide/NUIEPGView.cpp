/*
 * Runs the guide screen around mCurrentEPGSubView, which tells timers and late answers whether
 * they still have work to do. Sub-views report numbered events to epgSubViewEvent, which swaps the
 * sub-view through switchToView or sends the delegate a command. A query goes from doQuery over a
 * short timer to queryDelayTimerTriggerd, which fills the shared mEPGQueryParam; the answer
 * returns through updateResponse or handleOnDataCompleteWithError. Channel lists arrive separately
 * and are also handed to the main view, which is built anew on the way back from an editor or the
 * picker. Edited favourites gather in mUserFavListUIArray until they are saved.
 */
#include "Guide/NUIEPGView.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "Common/NUIProgressView.h"
#include "SM/Value.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Common/UIViewHelpers.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/AlertView.h"

namespace {

// Property ids in a channel's property set. The number is compared and stored as text; only
// createNumberBarArray turns it into an integer.
constexpr int32_t kEntryNumber = 505;

constexpr int32_t kEntryStationId = 508;
constexpr int32_t kEntryCallSign = 510;

// Works byte by byte. The cast to unsigned char is required because tolower is undefined for
// negative values other than EOF, which a plain char above 127 can be.
std::string Lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Gives a borrowed pointer, good only while the item holds its channel. An empty reference or an
// object of another type gives null.
ISE_SMPropSet* ChannelOf(const PL::Ref<PL::Object>& o) {
  auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get());
  return item ? item->mChannelPtr.Get() : nullptr;
}

// Both arrays the same length and, position by position, channels with equal properties a and b.
bool SameBy(const std::vector<PL::Ref<PL::Object>>& x, const std::vector<PL::Ref<PL::Object>>& y, int32_t a, int32_t b) {
  // Order counts: the same channels in another order are not the same. UIPropText gives an
  // optional, so a property missing on both sides is equal, while a missing one and an empty text
  // differ.
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    ISE_SMPropSet* p = ChannelOf(x[i]);
    ISE_SMPropSet* q = ChannelOf(y[i]);
    if (UIPropText(p, a) != UIPropText(q, a) || UIPropText(p, b) != UIPropText(q, b)) return false;
  }
  return true;
}

}  // namespace

NUIEPGView::NUIEPGView()
    : mWheelView(PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::Gray)),
      mEPGQueryParam(PL::Make<NUIEPGQueryParams>()) {}

NUIEPGView::NUIEPGView(NUIEPGViewDelegate* protocolObject, int32_t mode, NUIEPGData* data,
                       SE::ISE_TACChannelList* favorites)
    : mProtocolObject(protocolObject), mMode(mode), mEPGData(data), mViewDict(UIGetViewDict("NUIEPGView")),
      mUserFavoriteList(favorites) {
  SetFrame(UIGetRectFromDictionary(mViewDict.Find("ViewRect"), 5));
  // The main view gets a plain pointer to this object, so it has to exist before the sub-view is
  // made and stay the same object afterwards; later code changes its fields and does not replace
  // it.
  mEPGQueryParam = PL::Make<NUIEPGQueryParams>();
  mWheelView = PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::Gray);
  mWheelView->SetFrame(UIGetRectFromDictionary(mViewDict.Find("WheelViewRect"), 4));
  if (mode == 2) {
    mEditFavDeleteView = PL::Make<NUIEPGEditFavDeleteView>(this);
    AddSubview(mEditFavDeleteView);
    mCurrentEPGSubView = 3;
  } else if (mode == 1) {
    mEPGBlankView = PL::Make<NUIBlankEPGView>(this);
    AddSubview(mEPGBlankView);
    mCurrentEPGSubView = 1;
    return;
  } else {
    mEPGMainView = PL::Make<NUIEPGMainView>(this, mEPGData && mEPGData->mIsDVR, mEPGQueryParam.Get());
    mEPGMainView->setMUserFavoriteList(mUserFavoriteList.Get());
    mEPGMainView->setMMasterFavList(mMasterFavList.Get());
    AddSubview(mEPGMainView);
    mCurrentEPGSubView = 2;
  }
  // Comes after the sub-view is chosen because the wheel's position depends on mCurrentEPGSubView.
  // The no-guide page has already returned and shows no wheel.
  animateWheelView();
}

NUIEPGView::~NUIEPGView() {
  // The timer callbacks capture this, so none may fire once the container is gone. mMsgTimer is
  // not in mTimers and needs its own call.
  for (const auto& t : mTimers) t->Invalidate();
  if (mMsgTimer) mMsgTimer->Invalidate();
}

// Runs fn once on a timer. Callbacks must check the state again when they run, since the sub-view
// may have changed or the guide closed in the meantime.
PL::Ref<PL::Timer> NUIEPGView::After(double seconds, std::function<void()> fn) {
  PL::Ref<PL::Timer> t = PL::Timer::Scheduled(seconds, false, [fn](PL::Timer&) { fn(); });
  // Fired timers are dropped from the list when the next one is made.
  mTimers.erase(std::remove_if(mTimers.begin(), mTimers.end(), [](const PL::Ref<PL::Timer>& x) { return !x->IsValid(); }),
                mTimers.end());
  mTimers.push_back(t);
  return t;
}

// The data often points at a local variable of the caller, such as a time or a log text, so it is
// valid only during the call.
void NUIEPGView::command(int32_t cmd, NUICommandData data) {
  if (mProtocolObject) mProtocolObject->handleCommand(cmd, data);
}

void NUIEPGView::showAlert(const std::string& titleKey, const std::string& messageKey) {
  // An empty title key gives an empty title and is not looked up.
  auto alert = PL::Make<PL::AlertView>(titleKey.empty() ? std::string() : UILocalizedString(titleKey),
                                       UILocalizedString(messageKey), nullptr, UILocalizedString("OKText"),
                                       std::vector<std::string>{});
  alert->Show();
}

int64_t NUIEPGView::getCurrentTavraBoxId() { return mProtocolObject ? mProtocolObject->getCurrentTavraBoxId() : 0; }

// ---- The view manager's calls

void NUIEPGView::startFavQueryWithFavList(SE::ISE_TACChannelList* list) {
  // Sets the shared parameters to the favourites (mode 2) from the current time slot. The list is
  // handed to the main view before the reset and the query, so both work with the new one.
  mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>(list);
  if (mEPGMainView) mEPGMainView->setMUserFavoriteList(list);
  mEPGQueryParam->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
  mEPGQueryParam->mIsValid = true;
  mEPGQueryParam->mEPGMainViewMode = 2;
  if (mCurrentEPGSubView == 2 && mEPGMainView) mEPGMainView->resetView();
  doQuery(false);
}

void NUIEPGView::updateRefreshedUserFavList(SE::ISE_TACChannelList* list) {
  mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>(list);
  if (mEPGMainView) mEPGMainView->setMUserFavoriteList(list);
  // Cleared even if the editor's transition is still running; otherwise its end would start the
  // wheel for a list that has already arrived.
  mShowWheelViewInEditFav = false;
  if (mCurrentEPGSubView == 3) {
    mUserFavListUIArray = createFavListUIArray();
    if (auto* v = dynamic_cast<NUIEPGEditFavDeleteView*>(mEditFavDeleteView.Get())) v->setFavListArray(&mUserFavListUIArray);
  }
  stopAnimatingWheelView();
}

void NUIEPGView::handleUserFavListRefreshEvent(SE::ISE_TACChannelList* list) {
  mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>(list);
  if (mEPGMainView) mEPGMainView->setMUserFavoriteList(list);
  // Segment 2 shows the favourites, so only there does a new list call for a new query. An open
  // favourites editor takes the list over without one; elsewhere it is just stored.
  if (mCurrentEPGSubView == 2 && mEPGMainView && mEPGMainView->mCurrentSegment == 2) {
    mEPGMainView->resetView();
    doQuery(false);
  } else if (mCurrentEPGSubView == 3) {
    updateRefreshedUserFavList(list);
  }
}

void NUIEPGView::handleMasterListRefreshEvent(SE::ISE_TACChannelList* list) {
  mMasterFavList = SE_Ref<SE::ISE_TACChannelList>(list);
  if (mEPGMainView) mEPGMainView->setMMasterFavList(list);
  // The opposite of the favourites case: segments 0 and 1 are drawn from the master list, so they
  // are queried again, while segment 2 is left alone.
  if (mCurrentEPGSubView == 2 && mEPGMainView && mEPGMainView->mCurrentSegment != 2) {
    mEPGMainView->resetView();
    doQuery(false);
  } else if (mCurrentEPGSubView == 4) {
    if (mEPGData && mEPGData->mIsFavoriteEPG) createNumberBarArray();
    if (auto* v = dynamic_cast<NUIEPGEditFavAddView*>(mEditFavAddView.Get())) {
      std::vector<PL::Ref<PL::Object>> items;
      const uint32_t n = UIChannelListCount(list);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = PL::Make<NUIEPGChannelItem>();
        item->setMChannelPtr(UIChannelListAt(list, i).Get());
        items.push_back(item);
      }
      v->updateUIList(items, mNumberBarArray);
    }
  }
}

void NUIEPGView::masterListDownloaded(SE::ISE_TACChannelList* list, bool success) {
  stopAnimatingWheelView();
  // A null list is a failure whatever success says. The stored list goes too, so the next need for
  // it asks for a new download.
  if (!list) {
    removeProgressView();
    showAlert("", "EditFavGettingMasterListFailed");
    mMasterFavList.Reset();
    if (mEPGMainView) mEPGMainView->setMMasterFavList(nullptr);
    return;
  }
  mMasterFavList = SE_Ref<SE::ISE_TACChannelList>(list);
  if (mEPGMainView) {
    mEPGMainView->setMMasterFavList(list);
    mEPGMainView->createHDList();
  }
  // The guide was closed during the download: the list is kept, but nothing is shown or queried.
  if (mCurrentEPGSubView == 0) return;
  if (mMode == 0 && mCurrentEPGSubView == 2) {
    if (success) {
      // queryDelayTimerTriggerd gave up its query when it found no master list, so the query is
      // started again now.
      doQuery(false);
    } else {
      showAlert("", "EditFavGettingMasterListFailed");
      mMasterFavList.Reset();
      if (mEPGMainView) mEPGMainView->setMMasterFavList(nullptr);
    }
  } else if (mMode == 2 || (mMode == 0 && mCurrentEPGSubView == 3)) {
    // The flag is set when a query, not the add button, asked for the download. If the user has
    // opened the favourites editor since then, the list is only stored and the add view does not
    // open by itself.
    if (mDontHandleMasterListEvntForEditFavView) {
      mDontHandleMasterListEvntForEditFavView = false;
      return;
    }
    if (success) {
      removeProgressView();
      openAddView();
    } else {
      setProgessViewMsg("EditFavGettingMasterListFailed");
      mMasterFavList.Reset();
      mNumberBarArray.clear();
    }
  }
  mDontHandleMasterListEvntForEditFavView = false;
}

void NUIEPGView::favoriteUpdated(bool success) {
  // On failure the editor stays open with its edits, and the message removes itself after
  // kMessageSeconds. On success the editor is left: to the delegate in mode 2, to the programme
  // list otherwise.
  if (!success) {
    setProgessViewMsg("EPGEditFavFailureGeneric");
    return;
  }
  if (mMode == 2)
    command(EEPGViewFavoritesDoneCmd);
  else
    goBackToMainEPGView();
  removeProgressView();
}

void NUIEPGView::updateResponse(SE::ISE_EPGResponse* response) {
  stopAnimatingWheelView();
  // An answer that arrives while an editor or the picker is in front is dropped.
  if (mCurrentEPGSubView == 2 && mEPGMainView) mEPGMainView->updateResponse(response);
}

// The first text is a key for showAlert, the second a finished log line. Status -2, for example,
// gives "EPGViewDataErrorTimeOut" and "EPG: Data Error. Request timed Out.(-2)". Statuses not
// listed give two empty strings.
std::pair<std::string, std::string> NUIEPGView::StatusTexts(int32_t status) {
  const char* alert = nullptr;
  const char* log = nullptr;
  switch (status) {
    case 3: alert = "EPGViewDataErrorPaused", log = "EPG: Data Error. Request Paused.(%d)"; break;
    case 4: alert = "EPGViewDataErrorMaxVal", log = "EPG: Data Error. Max Value Reached.(%d)"; break;
    case -1: alert = "EPGViewDataErrorGeneric", log = "EPG: Data Error. Generic Error.(%d)"; break;
    case -2: alert = "EPGViewDataErrorTimeOut", log = "EPG: Data Error. Request timed Out.(%d)"; break;
    case -3: alert = "EPGViewDataErrorServerNotAvailable", log = "EPG: Data Error. Unable to reach Server.(%d)"; break;
    case -4: alert = "EPGViewDataErrorConnFailed", log = "EPG: Data Error. Could not connect to server.(%d)"; break;
    case -5: alert = "EPGViewDataErrorServerError", log = "EPG: Data Error. Invalid Response from Server.(%d)"; break;
    default: return {};
  }
  // The longest line above comes to 50 characters with its status, and snprintf would cut a longer
  // one short.
  char text[96];
  std::snprintf(text, sizeof text, log, status);
  return {alert, text};
}

void NUIEPGView::handleOnDataCompleteWithError(int32_t status, SE::ISE_EPGResponse* response) {
  stopAnimatingWheelView();
  if (mCurrentEPGSubView != 2 || !mEPGMainView) return;
  // The main view gets the response even with an error status, before any alert appears.
  mEPGMainView->handleOnDataCompleteWithResponse(response, status);
  auto [alert, log] = StatusTexts(status);
  if (!alert.empty()) showAlert("EPGViewDataErrorTitle", alert);
  // Sent for every status that gets this far, with an empty text for those StatusTexts does not
  // list.
  command(ELogEventCmd, &log);
}

void NUIEPGView::setTimeViewRefreshTimeText(const std::string& text) {
  mRefreshTimeText = text;
  if (auto* picker = dynamic_cast<NUIEPGDateTimeView*>(mEPGDateTimeView.Get()); picker && mCurrentEPGSubView == 5)
    picker->mRefreshTimeText = text;
}

// ---- Sub-view events

void NUIEPGView::epgSubViewEvent(int32_t event, void* data) {
  // The event number fixes what data points to: a cell item for 5, a double for 11 and 12, a
  // vector of items for 17, a string for 18. The casts are unchecked, so a sub-view must send the
  // matching type.
  switch (event) {
    case 0:
    case 1:
      // Set before the command so that a query timer still pending finds the guide closed and does
      // nothing.
      mCurrentEPGSubView = 0;
      command(EEPGViewCloseCmd);
      break;
    case 2:
      doQuery(true);
      break;
    case 3: {
      auto picker = PL::Make<NUIEPGDateTimeView>(this);
      mEPGDateTimeView = picker;
      mCurrentEPGSubView = 5;
      switchToView(picker, mEPGMainView, ForgetIfStill(mEPGMainView), 3);
      // Sent only after the picker is stored and current, the two conditions under which
      // setTimeViewRefreshTimeText passes a text on to it.
      command(EEPGViewLastUpdateTimeCmd);
      break;
    }
    case 4: {
      // Only noted here; the wheel starts when the transition ends, unless
      // updateRefreshedUserFavList has cleared the flag by then.
      mShowWheelViewInEditFav = true;
      auto list = PL::Make<NUIEPGEditFavDeleteView>(this);
      mEditFavDeleteView = list;
      mCurrentEPGSubView = 3;
      switchToView(list, mEPGMainView, ForgetIfStill(mEPGMainView), 3);
      command(EEPGViewRefreshFavoritesCmd);
      break;
    }
    case 5:  // the programme row chosen (the main view's cell item)
      command(EEPGViewCellClickedCmd, static_cast<NUIEPGCellItem*>(data));
      break;
    case 6: {
      _SSE_Time t = UIGetUTCTime(mEPGQueryParam->mLocalTime);
      command(EEPGViewRefreshCmd, &t);
      break;
    }
    case 7:
      if (mEPGMainView) mEPGMainView->reloadTableView();
      break;
    case 8:
      command(EEPGViewCancelQueryCmd);
      break;
    case 9:
      goBackToMainEPGView();
      break;
    case 10:
      // Event 10 jumps to the current slot, whereas event 9 goes back with the time left as it
      // was.
      mEPGQueryParam->mLocalTime = static_cast<int32_t>(UIGetCurrentTimeSlot());
      goBackToMainEPGView();
      break;
    case 11: {
      const double chosen = data ? *static_cast<const double*>(data) : 0;
      const double slot = UIGetCurrentTimeSlot();
      // A chosen time in the past is raised to the current slot: with the slot at 36000, a choice
      // of 34200 becomes 36000 and 39600 stays. Null data counts as 0 and so gives the current
      // slot.
      mEPGQueryParam->mLocalTime = static_cast<int32_t>(slot > chosen ? slot : chosen);
      goBackToMainEPGView();
      break;
    }
    case 12: {
      if (!data) break;
      _SSE_Time t = UIGetUTCTime(*static_cast<const double*>(data));
      command(EEPGViewRefreshCmd, &t);
      break;
    }
    case 13:
      if (mMode == 2)
        command(EEPGViewFavoritesDoneCmd);
      else
        goBackToMainEPGView();
      break;
    case 14:
      if (mMasterFavList) {
        openAddView();
      } else {
        // Tells masterListDownloaded that the user asked for this download, so it opens the add
        // view when the list arrives.
        mDontHandleMasterListEvntForEditFavView = false;
        command(EEPGViewDownloadMasterListCmd);
        showProgressViewWithMsg("EditFavGettingMasterList");
      }
      break;
    case 15: {
      // The stored list is wrapped afresh and compared with the edited array. Without a difference
      // this ends like event 13 and sends nothing; otherwise the progress view stays until
      // favoriteUpdated is called. A changed order alone is a difference.
      const std::vector<PL::Ref<PL::Object>> stored = createFavListUIArray();
      if (IsFavListArraySame(stored, mUserFavListUIArray, mEPGData && mEPGData->mIsFavoriteEPG)) {
        epgSubViewEvent(13, nullptr);
      } else {
        showProgressViewWithMsg("EditFavReplaceMsg");
        command(EEPGViewUpdateFavoritesCmd, &mUserFavListUIArray);
      }
      break;
    }
    case 16:
    case 17: {
      if (event == 17 && data) {
        auto* ticked = static_cast<std::vector<PL::Ref<PL::Object>>*>(data);
        // With a guide, openAddView ticks the current favourites, so the ticked set is the
        // complete new list and replaces the old one. Without a guide nothing comes ticked, and
        // the choices are merged in.
        if (mEPGData && mEPGData->mIsFavoriteEPG)
          mUserFavListUIArray = *ticked;
        else
          populateFavArrayForNonEPG(*ticked);
      }
      auto list = PL::Make<NUIEPGEditFavDeleteView>(this);
      list->setFavListArray(&mUserFavListUIArray);
      mEditFavDeleteView = list;
      mCurrentEPGSubView = 3;
      switchToView(list, mEditFavAddView, ForgetIfStill(mEditFavAddView), 1);
      break;
    }
    case 18:
      if (data) command(ELogEventCmd, static_cast<std::string*>(data));  // a usage log line
      break;
    default:
      break;  // 19 and above: nothing
  }
}

void NUIEPGView::openAddView() {
  // Expects mMasterFavList to be loaded. The favourites are compared with each master channel as
  // arrays of one item, so ticking follows the same rule as the check for changes.
  std::vector<PL::Ref<PL::Object>> items;
  const uint32_t n = UIChannelListCount(mMasterFavList.Get());
  for (uint32_t i = 0; i < n; ++i) {
    auto item = PL::Make<NUIEPGChannelItem>();
    item->setMChannelPtr(UIChannelListAt(mMasterFavList.Get(), i).Get());
    // With a guide a channel already among the favourites (same station id and number) comes ticked.
    if (mEPGData && mEPGData->mIsFavoriteEPG)
      for (const PL::Ref<PL::Object>& f : mUserFavListUIArray)
        if (IsFavListArraySame({f}, {item}, true)) item->mChecked = true;
    items.push_back(item);
  }
  mNumberBarArray.clear();
  if (mEPGData && mEPGData->mIsFavoriteEPG) createNumberBarArray();
  mCurrentEPGSubView = 4;
  auto add = PL::Make<NUIEPGEditFavAddView>(this, items, mNumberBarArray, mEPGData && mEPGData->mIsFavoriteEPG);
  mEditFavAddView = add;
  switchToView(add, mEditFavDeleteView, ForgetIfStill(mEditFavDeleteView), 0);
}

// Makes new wrapper items at each call, so two results can only be compared by their channels'
// properties, not by pointer.
std::vector<PL::Ref<PL::Object>> NUIEPGView::createFavListUIArray() const {
  std::vector<PL::Ref<PL::Object>> out;
  const uint32_t n = UIChannelListCount(mUserFavoriteList.Get());
  for (uint32_t i = 0; i < n; ++i) {
    auto item = PL::Make<NUIEPGChannelItem>();
    item->setMChannelPtr(UIChannelListAt(mUserFavoriteList.Get(), i).Get());
    out.push_back(item);
  }
  return out;
}

bool NUIEPGView::IsFavListArraySame(const std::vector<PL::Ref<PL::Object>>& a, const std::vector<PL::Ref<PL::Object>>& b,
                                    bool withGuide) {
  return withGuide ? SameBy(a, b, kEntryStationId, kEntryNumber) : SameBy(a, b, kEntryCallSign, kEntryNumber);
}

// Takes a copy because matches are erased from it. With "NEWS" 7 as a favourite, a ticked "news"
// with typed number 7 drops out, while "news" with 12 joins as a further entry.
void NUIEPGView::populateFavArrayForNonEPG(std::vector<PL::Ref<PL::Object>> ticked) {
  for (const PL::Ref<PL::Object>& favourite : mUserFavListUIArray) {
    ISE_SMPropSet* f = ChannelOf(favourite);
    const std::string sign = Lower(UIPropText(f, kEntryCallSign).value_or(""));
    const std::string number = Lower(UIPropText(f, kEntryNumber).value_or(""));
    for (auto it = ticked.begin(); it != ticked.end(); ++it) {
      auto* item = dynamic_cast<NUIEPGChannelItem*>(it->Get());
      if (item && Lower(UIPropText(item->mChannelPtr.Get(), kEntryCallSign).value_or("")) == sign &&
          Lower(item->mChannelNoForNonEPG) == number) {
        // The items are shared with the caller's array, so the typed number is emptied there as
        // well.
        item->mChannelNoForNonEPG.clear();
        ticked.erase(it);
        // Leaving the loop is necessary because erase has invalidated the iterator; one favourite
        // therefore removes at most one ticked item.
        break;
      }
    }
  }
  for (const PL::Ref<PL::Object>& o : ticked) {
    auto* item = dynamic_cast<NUIEPGChannelItem*>(o.Get());
    if (!item || !UIIsStringValid(item->mChannelNoForNonEPG) || !item->mChannelPtr) continue;
    // The typed number becomes the channel's own number, the property that IsFavListArraySame
    // reads when the edit is saved.
    item->mChannelPtr->SE_SetProperty(kEntryNumber, CSE_SMValue(CSE_UAL_Desc16(item->mChannelNoForNonEPG.c_str())));
    mUserFavListUIArray.push_back(o);
  }
}

// ---- Queries

void NUIEPGView::doQuery(bool delayed) {
  // The old response goes at once, not when the new one arrives. The query itself runs from the
  // timer, with the segment, time and lists as they are then.
  if (mEPGMainView && mEPGMainView->isEPGResponseValid()) mEPGMainView->resetEPGResponse();
  animateWheelView();
  After(delayed ? kDelayedQuerySeconds : kQuerySeconds, [this] { queryDelayTimerTriggerd(); });
}

void NUIEPGView::queryDelayTimerTriggerd() {
  if (mCurrentEPGSubView == 0) return;
  NUIEPGQueryParams& p = *mEPGQueryParam;
  // The main view's segment wins over the stored mode, which serves only when there is no main
  // view. 2 means favourites, 1 HD channels, 0 the whole master list.
  const int32_t segment = mEPGMainView ? mEPGMainView->mCurrentSegment : p.mEPGMainViewMode;
  if (segment == 2) {
    const uint32_t n = UIChannelListCount(mUserFavoriteList.Get());
    if (n == 0) {
      mIndexOfMainView = 0;
      SetUserInteractionEnabled(false);
      After(kSegmentSeconds, [this] { segTimerClicked(); });
      // The alert appears once in the life of this container, however often the empty favourites
      // are chosen.
      if (!mNoFavMsgShown) {
        mNoFavMsgShown = true;
        showAlert("", "EPGErrorNoUserFav");
      }
      stopAnimatingWheelView();
      return;
    }
    p.mChannelsType = 1;
    p.mHDListOnly = false;
    // 10080 minutes are seven days. The part between the current slot and the start is taken off,
    // so the span ends at the same moment: a start 7200 seconds ahead gives 10080 - 120 = 9960.
    p.mCacheDurationInMins = 10080 - (p.mLocalTime - static_cast<int32_t>(UIGetCurrentTimeSlot())) / 60;
    // The number of channels, but 20 at most: 8 favourites give 8, 300 give 20.
    p.mMinChannelsNo = static_cast<int32_t>(std::min<uint32_t>(n, 20));
  } else {
    if (!mMasterFavList) {
      // The query is given up here, and masterListDownloaded starts it again. The flag keeps that
      // answer from opening the add view if the user has moved to the editor by then.
      mDontHandleMasterListEvntForEditFavView = true;
      command(EEPGViewDownloadMasterListCmd);
      return;
    }
    p.mChannelsType = 0;
    p.mHDListOnly = segment == 1;
    p.mCacheDurationInMins = 0;
    const uint32_t n = UIChannelListCount(mMasterFavList.Get());
    if (n == 0) {
      showAlert("", "EPGErrorNoMasterFav");
      stopAnimatingWheelView();
      return;
    }
    p.mMinChannelsNo = static_cast<int32_t>(std::min<uint32_t>(n, 20));
  }
  p.mFilterType = 2;
  p.mMinDurationInMins = 25;
  // Worked out at the last moment from mLocalTime, which remains the value the other methods
  // change.
  p.mUTCTime = UIGetUTCTime(p.mLocalTime);
  command(EEPGViewQueryCmd, mEPGQueryParam.Get());
}

void NUIEPGView::segTimerClicked() {
  SetUserInteractionEnabled(true);
  // Uses whichever main view is present when the timer fires, not the one that was there when it
  // was set.
  if (mEPGMainView) mEPGMainView->setSegmentIndex(mIndexOfMainView);
}

void NUIEPGView::goBackToMainEPGView() {
  removeSuperViewAndRelease(mEditFavDeleteView);
  PL::Ref<PL::View> old = mEPGDateTimeView;
  // The main view is rebuilt, not reused; only the lists and mEPGQueryParam carry over. One still
  // present from an unfinished transition is removed at once.
  if (mEPGMainView) {
    mEPGMainView->RemoveFromSuperview();
    mEPGMainView.Reset();
  }
  auto list = PL::Make<NUIEPGMainView>(this, mEPGData && mEPGData->mIsDVR, mEPGQueryParam.Get());
  list->setMUserFavoriteList(mUserFavoriteList.Get());
  list->setMMasterFavList(mMasterFavList.Get());
  mEPGMainView = list;
  mCurrentEPGSubView = 2;
  switchToView(list, old, ForgetIfStill(mEPGDateTimeView), 2);
  const int32_t mode = mEPGQueryParam->mEPGMainViewMode;
  // Brings the new main view back to the segment of the stored mode; a mode other than 1 or 2
  // becomes 0.
  mIndexOfMainView = mode == 2 ? 2 : (mode == 1 ? 1 : 0);
  SetUserInteractionEnabled(false);
  After(kSegmentSeconds, [this] { segTimerClicked(); });
}

void NUIEPGView::createNumberBarArray() {
  mNumberBarArray.clear();
  const uint32_t n = UIChannelListCount(mMasterFavList.Get());
  if (n == 0) return;
  std::vector<int32_t> numbers;
  for (uint32_t i = 0; i < n; ++i) {
    SE_Ref<ISE_SMPropSet> c = UIChannelListAt(mMasterFavList.Get(), i);
    // A missing channel or number still adds a 0, so that entry i stays in step with channel i.
    // atoi stops at the first non-digit: "12-3" counts as 12.
    numbers.push_back(c ? std::atoi(UIPropText(c.Get(), kEntryNumber).value_or("0").c_str()) : 0);
  }
  mNumberBarArray = UIMakeNumberBarEntries(numbers, 0);
}

// ---- Transitions, wheel, messages

void NUIEPGView::switchToView(const PL::Ref<PL::View>& newView, const PL::Ref<PL::View>& old, std::function<void()> forget,
                              int32_t) {
  if (old) old->SetHidden(true);
  SetUserInteractionEnabled(false);
  newView->SetHidden(false);
  AddSubview(newView);
  // AddSubview has just put the new view on top, so a visible wheel must be raised above it again.
  if (mWheelView->Superview()) BringSubviewToFront(mWheelView.Get());
  // The callback's copy of old keeps that view alive until the transition ends; it may be the very
  // view whose event led here.
  After(kTransitionSeconds, [this, old, forget] {
    SetUserInteractionEnabled(true);
    if (old) old->RemoveFromSuperview();
    forget();
    if (mCurrentEPGSubView == 3 && mShowWheelViewInEditFav) {
      animateWheelView();
      // Has to follow animateWheelView, which turns touch on. stopAnimatingWheelView gives it back
      // when the list arrives.
      SetUserInteractionEnabled(false);
    }
  });
}

void NUIEPGView::animateWheelView() {
  // A wheel already turning keeps its place, even if the sub-view has changed since it started.
  if (!mWheelView || mWheelView->IsAnimating()) return;
  mWheelView->SetFrame(PL::Rect(225, mCurrentEPGSubView == 2 ? 190 : 175, 30, 30));
  AddSubview(mWheelView);
  mWheelView->StartAnimating();
  SetUserInteractionEnabled(true);
}

void NUIEPGView::stopAnimatingWheelView() {
  if (!mWheelView) return;
  mWheelView->StopAnimating();
  mWheelView->RemoveFromSuperview();
  SetUserInteractionEnabled(true);
}

void NUIEPGView::showProgressViewWithMsg(const std::string& messageKey) {
  // Removing the previous progress view turns touch on, so it must come before touch is turned off
  // below.
  removeProgressView();
  mProgressView = NUIProgressView::initWithMessage(UILocalizedString(messageKey));
  AddSubview(mProgressView);
  SetUserInteractionEnabled(false);
}

void NUIEPGView::setProgessViewMsg(const std::string& messageKey) {
  // A failure can arrive with no progress view up; one is made so that the message has somewhere
  // to appear.
  if (!mProgressView) showProgressViewWithMsg(messageKey);
  mProgressView->stopAnimation();
  mProgressView->setMessage(UILocalizedString(messageKey));
  // Without this, the timer of an earlier message would take the new one away too soon.
  if (mMsgTimer) mMsgTimer->Invalidate();
  mMsgTimer = PL::Timer::Scheduled(kMessageSeconds, false, [this](PL::Timer&) { removeProgressView(); });
}

void NUIEPGView::removeProgressView() {
  removeSuperViewAndRelease(mProgressView);
  SetUserInteractionEnabled(true);
}
