// NUIEPGView: the guide screen. One full-screen view holding one sub-view at a time (the programme list, the
// no-guide page, the date-time picker, or the two favourites editors), switching between them with slide
// and fade transitions; it turns what the sub-views report into view commands for its delegate, the guide
// controller (NUIGuideController), and builds the parameters of every guide query (view command 108).
// The same container is shown from the home screen or the directory (main state 15) and over the video
// (sub-state 8 or 9). Main thread only.
//
// Modes: 0 programme list, 1 no-guide page, 2 favourites editing opened from the favourites strip.
// Sub-views (mCurrentEPGSubView): 0 none (guide closed), 1 no-guide page, 2 programme list, 3 favourites
// list, 4 add favourites, 5 date-time picker.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "Base/Base.h"
#include "EPG/EPG.h"
#include "Guide/NUIEPGMainView.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGViewDelegate.h"
#include "TAC/TACSession.h"
#include "platform/ui/Image.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIProgressView;

class NUIEPGView : public PL::View, public NUIEpgSubViewProtcol {
 public:
  static constexpr double kTransitionSeconds = 1.0;
  static constexpr double kDelayedQuerySeconds = 0.15;
  static constexpr double kQuerySeconds = 0.01;
  static constexpr double kSegmentSeconds = 0.1;
  static constexpr double kMessageSeconds = 2.0;

  // An empty container (no delegate, no sub-view).
  NUIEPGView();
  // initWithProtocolObject:mode:AndEPGData:AndUserFavList: the delegate and the guide data are not
  // retained; the favourite list (may be null) is held.
  NUIEPGView(NUIEPGViewDelegate* protocolObject, int32_t mode, NUIEPGData* data, SE::ISE_TACChannelList* favorites);
  ~NUIEPGView() override;
  std::string ClassName() const override { return "NUIEPGView"; }

  // ---- Called by the guide controller and the view manager
  void startFavQueryWithFavList(SE::ISE_TACChannelList* list);
  void updateRefreshedUserFavList(SE::ISE_TACChannelList* list);
  void handleUserFavListRefreshEvent(SE::ISE_TACChannelList* list);
  void handleMasterListRefreshEvent(SE::ISE_TACChannelList* list);
  void masterListDownloaded(SE::ISE_TACChannelList* list, bool success);
  void favoriteUpdated(bool success);
  virtual void updateResponse(SE::ISE_EPGResponse* response);
  virtual void handleOnDataCompleteWithError(int32_t status, SE::ISE_EPGResponse* response);
  void setTimeViewRefreshTimeText(const std::string& text);
  int64_t getCurrentTavraBoxId() override;

  // ---- From the sub-views
  void epgSubViewEvent(int32_t event, void* data) override;

  // ---- Queries
  void doQuery(bool delayed);
  void queryDelayTimerTriggerd();
  void segTimerClicked();
  void goBackToMainEPGView();
  // The index entries over the master list (replaces mNumberBarArray).
  void createNumberBarArray();
  std::vector<PL::Ref<PL::Object>> createFavListUIArray() const;
  // Two favourites arrays name the same channels in the same order: by station id and number with a
  // guide, by call sign and number without.
  static bool IsFavListArraySame(const std::vector<PL::Ref<PL::Object>>& a, const std::vector<PL::Ref<PL::Object>>& b,
                                 bool withGuide);
  // Ticked channels of an input without a guide, each with a typed number: those already favourites with
  // that number drop out, the others with a valid number join the favourites under it.
  void populateFavArrayForNonEPG(std::vector<PL::Ref<PL::Object>> ticked);
  void animateWheelView();
  void stopAnimatingWheelView();
  void showProgressViewWithMsg(const std::string& messageKey);
  void setProgessViewMsg(const std::string& messageKey);
  void removeProgressView();
  // The alert text and the logged text of a completion status (empty texts for the statuses without).
  static std::pair<std::string, std::string> StatusTexts(int32_t status);

  NUIEPGViewDelegate* mProtocolObject = nullptr;
  int32_t mMode = 0;
  NUIEPGData* mEPGData = nullptr;
  PL::Value mViewDict;
  SE_Ref<SE::ISE_TACChannelList> mUserFavoriteList, mMasterFavList;
  PL::Ref<PL::ActivityIndicatorView> mWheelView;
  int32_t mCurrentEPGSubView = 0;
  PL::Ref<PL::View> mEPGBlankView;
  PL::Ref<NUIEPGMainView> mEPGMainView;
  PL::Ref<PL::View> mEditFavDeleteView;
  PL::Ref<PL::View> mEditFavAddView;
  PL::Ref<PL::View> mEPGDateTimeView;
  PL::Ref<NUIProgressView> mProgressView;
  std::vector<PL::Ref<PL::Object>> mUserFavListUIArray;
  std::vector<PL::Ref<NUIEPGNumberBarItem>> mNumberBarArray;
  PL::Ref<NUIEPGQueryParams> mEPGQueryParam;
  int32_t mIndexOfMainView = 2;
  bool mShowWheelViewInEditFav = false;
  bool mDontHandleMasterListEvntForEditFavView = false;
  bool mNoFavMsgShown = false;
  std::string mRefreshTimeText;

 private:
  // Shows newView in place of old, which goes (and forget runs) when the transition ends.
  void switchToView(const PL::Ref<PL::View>& newView, const PL::Ref<PL::View>& old, std::function<void()> forget,
                    int32_t code);
  PL::Ref<PL::Timer> After(double seconds, std::function<void()> fn);
  // Clears the field when the transition ends, unless it holds another view by then.
  template <class T>
  std::function<void()> ForgetIfStill(PL::Ref<T>& field) {
    T* old = field.Get();
    return [&field, old] {
      if (field.Get() == old) field.Reset();
    };
  }
  void command(int32_t command, NUICommandData data = nullptr);
  void showAlert(const std::string& titleKey, const std::string& messageKey);
  void openAddView();
  PL::Ref<PL::Timer> mMsgTimer;
  std::vector<PL::Ref<PL::Timer>> mTimers;  // every one-shot timer of this container, invalidated when it goes
};
