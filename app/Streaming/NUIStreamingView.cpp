/*
 * Builds the streaming screen, wires its parts together and keeps its layers in order. The
 * constructor lays out the bar from a view dictionary and hands this view to each part, and the
 * destructor undoes those links before the members go. The bar is the dividing line in the subview
 * order: picture content goes below it, notices directly above it, and other panels above it can
 * cover notices. The first move to a window decides whether the bar starts shown or hidden.
 */
#include "Streaming/NUIStreamingView.h"

#include <algorithm>

#include "Common/UILayout.h"
#include "Common/UIText.h"

NUIStreamingView::NUIStreamingView(NUIViewSwitching* protocolObject, bool tacLoggedIn)
    : mProtocolObject(protocolObject), mIsTACLoggedIn(tacLoggedIn) {
  mViewDict = UIGetViewDict("NUIStreamingView");
  SetFrame(UIGetRectFromDictionary(mViewDict.Find("ViewRect"), EControlAlignmentScale));
  mBarView = PL::Make<NUIStreamingBarView>(
      UIGetRectFromDictionary(mViewDict.Find("ControlBarRect"), EControlAlignmentScale), tacLoggedIn, this);
  AddSubview(mBarView.Get());
  mBarPresenter = std::make_unique<NUIStreamingBarPresenter>(*this);
  mGestures = std::make_unique<NUIStreamingGestures>(*this);
  mAudioOnlyChannel = false;
  mBtnAndSwipeDisabled = false;
  mNoVideoSignalView = PL::Make<NUINoVideoSignalView>(UILocalizedString("NoVideoSignalText"));
  mAllTouchDisabled = false;
  mDontShowControlBarAtStart = false;
  mHttpPlayer = std::make_unique<NUIStreamingHttpPlayer>(*this);
  setMOptionsDisplayMode(EVideoDisplayModeAuto);
  setMContent_Is_4_3(false);
  mHttpBitrate = -1;
  mLabels = std::make_unique<NUIStreamingLabels>(*this, mViewDict);
  mFirstTimeAddedToWindow = false;
  mVideoSignalPresent = true;
  mSetProtocolCalled = false;
}

NUIStreamingView::~NUIStreamingView() {
  // The parts go first, ending their observers, timers and the bar's fade; then nothing calls back here.
  mHttpPlayer.reset();
  mGestures.reset();
  mLabels.reset();
  stopVideoRenderTimer();
  // The bar and the surface are reference counted and may outlive this view if something else
  // holds them, so their back pointers are cleared.
  if (mBarView) mBarView->mParent = nullptr;
  mBarPresenter.reset();
  if (mOpenglView) mOpenglView->mParent = nullptr;
}

void NUIStreamingView::Send(int32_t command) {
  if (mProtocolObject) mProtocolObject->handleCommand(command, nullptr);
}

void NUIStreamingView::DidMoveToWindow() {
  // Only the first call acts, so later window changes neither show the bar again nor stop its
  // timer here.
  if (mFirstTimeAddedToWindow) return;
  mFirstTimeAddedToWindow = true;
  if (Superview()) {
    if (mDontShowControlBarAtStart) {
      hideBarViewAndSliderControlWithAnimation(true);
    } else {
      mBarPresenter->showAtStart();
    }
  } else {
    stopTimer();
  }
}

// ---- The bar

void NUIStreamingView::setTACLoggedIn(bool loggedIn) {
  // The bar got the same initial value in the constructor, so passing on changes alone keeps the
  // two in step.
  if (loggedIn == mIsTACLoggedIn) return;
  mIsTACLoggedIn = loggedIn;
  mBarView->setTACLoggedIn(loggedIn);
}

void NUIStreamingView::disableButtonAndSwipeGesture(bool disable) {
  mBtnAndSwipeDisabled = disable;
  mBarView->setAllBtnDisabled(disable);
}

void NUIStreamingView::addViewAsSubView(PL::View* view) {
  // Being below the bar, such a view never counts as a panel in refreshNotices.
  if (view) InsertSubviewBelow(view, mBarView.Get());
}

void NUIStreamingView::addNoticeView(PL::View* view) {
  if (!view) return;
  if (mBarView && mBarView->Superview() == this)
    InsertSubviewAbove(view, mBarView.Get());
  else
    AddSubview(view);
  // Adding a notice again moves it in the subview order but does not list it twice.
  if (std::find_if(mNoticeViews.begin(), mNoticeViews.end(), [view](const PL::Ref<PL::View>& n) { return n.Get() == view; }) ==
      mNoticeViews.end())
    mNoticeViews.emplace_back(view);
  refreshNotices();
}

void NUIStreamingView::refreshNotices() {
  mNoticeViews.erase(std::remove_if(mNoticeViews.begin(), mNoticeViews.end(),
                                    [this](const PL::Ref<PL::View>& n) { return n->Superview() != this; }),
                     mNoticeViews.end());
  auto isNotice = [this](const PL::View* v) {
    return std::any_of(mNoticeViews.begin(), mNoticeViews.end(), [v](const PL::Ref<PL::View>& n) { return n.Get() == v; });
  };
  // Subviews are walked from back to front, so only those met after the bar can be panels. If the
  // bar is not among them, no panel is collected and every notice is shown.
  std::vector<PL::Rect> panels;
  bool aboveBar = false;
  for (const PL::Ref<PL::View>& sub : Subviews()) {
    if (sub.Get() == mBarView.Get()) {
      aboveBar = true;
      continue;
    }
    // Texts and pictures laid over the picture (the quality switch's text, the statistics) are no panels.
    const bool panel = !dynamic_cast<PL::Label*>(sub.Get()) && !dynamic_cast<PL::ImageView*>(sub.Get());
    if (aboveBar && panel && !sub->IsHidden() && !isNotice(sub.Get())) panels.push_back(sub->Frame());
  }
  for (const PL::Ref<PL::View>& n : mNoticeViews) {
    const PL::Rect at = n->Frame();
    // Both frames are in this view's coordinates. A notice spanning x 100 to 200 is hidden by a
    // panel spanning 150 to 250 at the same height.
    const bool covered = std::any_of(panels.begin(), panels.end(), [&at](const PL::Rect& p) { return p.Intersects(at); });
    n->SetHidden(covered);
  }
}
