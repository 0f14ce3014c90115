/*
 * Shows the view of the selected tab below a row of segments and changes tabs with layer
 * animations. A choice in the row arrives at segmentClicked, which creates the new view, updates
 * the current tab and starts the first animation. Going to or from the full remote takes two
 * animations: m_addingAllTab or m_removingAllTab marks the first as under way, and
 * AnimationDidStop reads these flags to start the second. That callback does not look at which
 * animation ended, so the flags must be set before an animation starts, and views being dropped
 * first have their animation delegates cleared.
 */
#include "Remote/NUIRemoteBarView.h"

#include <vector>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Remote/NUIChannelEntryView.h"
#include "Remote/NUIDVRBarView.h"
#include "Remote/NUIOSDView.h"
#include "Remote/NUIRCContainerView.h"

namespace {
// Indexed by tab number, so the order must follow ERemoteBarTab from 0 to 3.
constexpr const char* kTabTitleKeys[] = {"RemoteBarDVRTabTitle", "RemoteBarDPadTabTitle", "RemoteBarKeypadTabTitle",
                                         "RemoteBarAllTabTitle"};

// Stops the reports of every animation on a view's layer.
void Silence(PL::View* view) {
  if (!view) return;
  for (const PL::Layer::Running& r : view->GetLayer()->Animations()) r.animation->SetDelegate(nullptr);
}
}  // namespace

NUIRemoteBarView::NUIRemoteBarView(PL::Ref<NUIRemoteBarData> data, NUIViewSwitching* protocolObject, int32_t tabToShow)
    : mTab(tabToShow), mData(std::move(data)), m_protocol(protocolObject) {
  // The fresh record has every show flag false, so the bar gets no tabs and the code below can
  // read mData without a null check.
  if (!mData) mData = PL::Make<NUIRemoteBarData>();
  m_viewDict = UIGetViewDict("NUIRemoteBarView");
  SetFrame(UIGetRectFromDictionary(m_viewDict.Find("ViewRect"), EControlAlignmentScale));
  SetBackgroundColor(PL::Color::Clear());
  // Must be set before createSegmentControlBar, which reads it to choose the first view and resets
  // it to ERemoteBarTabNone when the record lacks that tab.
  m_currentTab = tabToShow;
  createSegmentControlBar();
}

NUIRemoteBarView::~NUIRemoteBarView() {
  // The bar is the delegate of the fade on its own layer and of the slides on the full remote's
  // layer. Clearing them keeps an animation that is still running from reporting to a destroyed
  // bar.
  Silence(this);
  for (PL::View* v : {m_dvrView.Get(), m_dpadView.Get(), m_keypadView.Get(), m_remoteView.Get(),
                      m_viewToAddAfterRemovingAllTab.Get()})
    Silence(v);
  if (m_segmentControl) m_segmentControl->setDelegate(nullptr);
}

std::string NUIRemoteBarView::TitleOfTab(int32_t tab) {
  if (tab < ERemoteBarTabDVR || tab > ERemoteBarTabAll) return {};
  return UILocalizedString(kTabTitleKeys[tab]);
}

bool NUIRemoteBarView::HasTab(int32_t tab) const {
  switch (tab) {
    case ERemoteBarTabDVR:
      return mData->mShowDvrTab;
    case ERemoteBarTabDPad:
      return mData->mShowDPadTab;
    case ERemoteBarTabKeypad:
      return mData->mShowKeypadTab;
    case ERemoteBarTabAll:
      return mData->mShowAllTab;
    default:
      return false;
  }
}

// Counts the offered tabs that come before this one. With DVR, keypad and full remote but no
// D-pad, the keypad (tab 2) gives 1, the full remote (tab 3) gives 2 and the D-pad gives -1.
int32_t NUIRemoteBarView::SegmentIndexOfTab(int32_t tab) const {
  if (!HasTab(tab)) return -1;
  int32_t index = 0;
  for (int32_t t = ERemoteBarTabDVR; t < tab; ++t)
    if (HasTab(t)) ++index;
  return index;
}

void NUIRemoteBarView::createSegmentControlBar() {
  m_segmentBG = PL::Make<PL::ImageView>(UIGetRectFromDictionary(m_viewDict.Find("BackgroundViewRect"), EControlAlignmentScale));
  m_segmentBG->SetImage(PL::Image::Named("segmentBG.png"));
  AddSubview(m_segmentBG);

  m_closeButton = PL::Make<NUICustomButtonView>(UIGetRectFromDictionary(m_viewDict.Find("CloseBtnRect"), EControlAlignmentRight));
  m_closeButton->mButton()->SetImage(PL::Image::Named("blackbutton.png"));
  m_closeButton->mButton()->AddTarget(this, [this](PL::Control&) { closeBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  m_closeButton->mLabel()->SetText(UILocalizedString("CloseText"));
  m_closeButton->mLabel()->SetTextColor(PL::Color::WhiteColor());
  m_closeButton->mLabel()->SetFont(PL::Font::BoldSystem(12));
  AddSubview(m_closeButton);

  // Titles are added in tab order, skipping tabs the record does not offer, so that positions in
  // the row agree with SegmentIndexOfTab.
  std::vector<std::string> titles;
  for (int32_t tab = ERemoteBarTabDVR; tab <= ERemoteBarTabAll; ++tab)
    if (HasTab(tab)) titles.push_back(TitleOfTab(tab));
  m_noOfSegments = static_cast<int32_t>(titles.size());

  const int32_t selected = SegmentIndexOfTab(m_currentTab);
  if (selected < 0) {
    m_currentTab = ERemoteBarTabNone;
  } else {
    CreateTabView(m_currentTab);
    // The first view is inserted directly, without switchToView, and so without a fade. The field
    // can still be null here: a DVR record without six keys gives no view.
    if (PL::Ref<PL::View>* field = FieldOfTab(m_currentTab); field && *field) InsertSubviewBelow(field->Get(), m_segmentBG.Get());
  }

  const PL::Rect segment = UIGetRectFromDictionary(m_viewDict.Find("SegmentRect"), EControlAlignmentCenter);
  // SegmentRect gives the size of one segment, and the row is centred over the bar's width. With
  // segments 80 wide, three tabs and a bar 320 wide, the row is 240 wide and starts at x = 40.
  const double width = segment.Width() * m_noOfSegments;
  const double viewWidth = UIGetRectFromDictionary(m_viewDict.Find("ViewRect"), EControlAlignmentScale).Width();
  m_segmentControl = PL::Make<NUICustomSegmentControl>(PL::Rect((viewWidth - width) * 0.5, segment.Y(), width, segment.Height()),
                                                       std::move(titles), selected, 0);
  m_segmentControl->setDelegate(this);
  AddSubview(m_segmentControl);
}

// Returns the address of the member rather than the view, so that switchToView can release the
// bar's reference through it.
PL::Ref<PL::View>* NUIRemoteBarView::FieldOfTab(int32_t tab) {
  switch (tab) {
    case ERemoteBarTabDVR:
      return &m_dvrView;
    case ERemoteBarTabDPad:
      return &m_dpadView;
    case ERemoteBarTabKeypad:
      return &m_keypadView;
    case ERemoteBarTabAll:
      return &m_remoteView;
    default:
      return nullptr;
  }
}

void NUIRemoteBarView::CreateTabView(int32_t tab) {
  switch (tab) {
    case ERemoteBarTabDVR:
      createDVRView();
      break;
    case ERemoteBarTabDPad:
      createDPadView();
      break;
    case ERemoteBarTabKeypad:
      createKeypadView();
      break;
    case ERemoteBarTabAll:
      createRemoteView();
      break;
    default:
      break;
  }
}

namespace {
// The old view is silenced and taken off the screen before its reference goes. A null new view
// leaves the field empty.
void Replace(PL::Ref<PL::View>& field, PL::Ref<PL::View> view) {
  if (field) {
    Silence(field.Get());
    field->RemoveFromSuperview();
  }
  field = std::move(view);
}
}  // namespace

void NUIRemoteBarView::createDVRView() {
  // A record without six keys gives no DVR view (the tab then shows nothing).
  Replace(m_dvrView, NUIDVRBarView::Create(m_protocol, mData->mDVRTabArray));
}

void NUIRemoteBarView::createDPadView() { Replace(m_dpadView, PL::Make<NUIOSDView>(m_protocol, mData->mDPadTabData)); }

void NUIRemoteBarView::createKeypadView() {
  const NUIKeypadTabData* keypad = mData->mKeypadTabData.Get();
  const bool dot = keypad && keypad->mDotDashEnabled;
  const uint16_t major = keypad ? static_cast<uint16_t>(keypad->mMajorCount) : 0;
  const uint16_t minor = keypad ? static_cast<uint16_t>(keypad->mMinorCount) : 0;
  Replace(m_keypadView, PL::Make<NUIChannelEntryView>(m_protocol, EChannelEntryRemoteBar, dot, major, minor, std::nullopt,
                                                      mData->mKeypadSizeDict));
}

void NUIRemoteBarView::createRemoteView() {
  // Stands in when the record has no key list, which then shows as a remote without keys.
  static const std::vector<PL::Ref<PL::Object>> kNoKeys;
  const std::vector<PL::Ref<PL::Object>>& keys = mData->mRemoteArray ? *mData->mRemoteArray : kNoKeys;
  Replace(m_remoteView, PL::Make<NUIRCContainerView>(keys, mData->mIsTunerRemote, m_protocol, mData->mRemoteSizeDict));
}

void NUIRemoteBarView::closeBtnClicked() {
  if (!m_protocol) return;
  // Handling the command may release the bar, so this reference keeps it alive until the call
  // returns.
  PL::Ref<NUIRemoteBarView> hold(this);
  m_protocol->handleCommand(m_currentTab == ERemoteBarTabAll ? ERemoteBarAllTabCloseCmd : ERemoteBarCloseCmd, nullptr);
}

void NUIRemoteBarView::switchToTab(int32_t tab) {
  // Recorded before the checks, so mTab keeps the wanted tab even when the bar does not have it.
  mTab = tab;
  if (tab == m_currentTab || !m_segmentControl) return;
  int32_t index = -1;
  if (tab == ERemoteBarTabNone) {
    index = -1;
  } else {
    index = SegmentIndexOfTab(tab);
    if (index < 0) return;  // a tab the bar does not have (or no tab at all)
  }
  // Only the row's selection is changed here; creating and swapping views is left to
  // segmentClicked. An index of -1 maps to no tab there, so clearing the selection leaves the
  // current view and m_currentTab as they are.
  m_segmentControl->setIndex(index);
}

void NUIRemoteBarView::segmentClicked(int32_t index) {
  if (!m_segmentControl) return;
  // The tab is found by its title because the segment index skips missing tabs. In a bar with only
  // DVR and keypad, index 1 has the keypad's title and so gives tab 2.
  const std::string title = m_segmentControl->titleForSegmentAtIndex(index);
  int32_t tab = ERemoteBarTabNone;
  if (index >= 0) {
    for (int32_t t = ERemoteBarTabDVR; t <= ERemoteBarTabAll; ++t) {
      if (title == TitleOfTab(t)) {
        tab = t;
        break;
      }
    }
  }
  if (tab == ERemoteBarTabNone) return;

  // A new choice replaces a change still in progress, so neither pending second step may run for
  // the earlier one.
  m_addingAllTab = false;
  m_removingAllTab = false;
  // A full remote whose slide out was overtaken by this choice goes now, with the view that was to follow it.
  if (m_currentTab != ERemoteBarTabAll && m_remoteView) {
    Silence(m_remoteView.Get());
    m_remoteView->RemoveFromSuperview();
    m_remoteView.Reset();
  }
  m_viewToAddAfterRemovingAllTab.Reset();
  // The view of the tab shown until now (none for tab 4, or when that tab is chosen again after the row's
  // selection was cleared: its new view then replaces it directly).
  PL::Ref<PL::View>* old = tab == m_currentTab ? nullptr : FieldOfTab(m_currentTab);
  // Has to be known before m_currentTab is overwritten below, as it decides whether the new view
  // is added now or waits for the slide.
  if (m_currentTab == ERemoteBarTabAll && tab != ERemoteBarTabAll) m_removingAllTab = true;

  if (tab == ERemoteBarTabAll) {
    // The old view fades out first; the full remote slides in when that ends.
    createRemoteView();
    m_currentTab = ERemoteBarTabAll;
    // Marks the coming fade as the first half of the change: when it ends, AnimationDidStop calls
    // addDeleteRemoteView(true). At 0.5 s each, fade and slide take about a second together.
    m_addingAllTab = true;
    switchToView(nullptr, old);
    return;
  }

  CreateTabView(tab);
  m_currentTab = tab;
  // Null when the DVR tab has no six keys; the old view then goes and nothing takes its place.
  PL::Ref<PL::View> created = *FieldOfTab(tab);
  if (!m_removingAllTab) {
    switchToView(created.Get(), old);
  } else {
    // The full remote slides out first; the new view fades in when that ends.
    m_viewToAddAfterRemovingAllTab = created;
    addDeleteRemoteView(false);
  }
}

// Either argument may be null, and the fade runs even when both are. Entering the full remote from
// a bar with no tab selected relies on this, because only the end of the fade starts the slide.
void NUIRemoteBarView::switchToView(PL::View* view, PL::Ref<PL::View>* from) {
  if (from && *from) {
    Silence(from->Get());
    (*from)->RemoveFromSuperview();
    from->Reset();
  }
  // Below the tab row, so that the row and the close button keep their touches over every tab view.
  if (view) InsertSubviewBelow(view, m_segmentBG.Get());
  // Put on the bar's own layer, so one fade covers both the removed and the inserted view.
  auto fade = PL::Make<PL::Transition>();
  fade->SetType(PL::Transition::Type::Fade);
  fade->SetDuration(kAnimationSeconds);
  fade->SetTiming(PL::TimingFunction::EaseIn);
  fade->SetDelegate(this);
  GetLayer()->AddAnimation(fade, kFadeKey);
}

void NUIRemoteBarView::addDeleteRemoteView(bool add) {
  if (!m_remoteView) {
    // Nothing to slide: go straight to what follows the slide.
    if (!add && m_removingAllTab) {
      m_removingAllTab = false;
      PL::Ref<PL::View> next = std::move(m_viewToAddAfterRemovingAllTab);
      switchToView(next.Get(), nullptr);
    }
    return;
  }
  auto slide = PL::Make<PL::Transition>();
  slide->SetType(PL::Transition::Type::Push);
  slide->SetSubtype(add ? PL::Transition::Subtype::FromLeft : PL::Transition::Subtype::FromRight);
  slide->SetDuration(kAnimationSeconds);
  slide->SetTiming(PL::TimingFunction::EaseInEaseOut);
  slide->SetDelegate(this);
  if (add) {
    m_remoteView->SetHidden(false);
    InsertSubviewBelow(m_remoteView.Get(), m_segmentBG.Get());
  } else {
    // Only hidden here, because its layer still has to carry the slide. AnimationDidStop removes
    // and releases it afterwards.
    m_remoteView->SetHidden(true);
  }
  m_remoteView->GetLayer()->AddAnimation(slide, add ? kSlideInKey : kSlideOutKey);
}

void NUIRemoteBarView::AnimationDidStop(PL::Animation&, bool) {
  PL::Ref<NUIRemoteBarView> hold(this);
  if (m_addingAllTab) {
    m_addingAllTab = false;
    addDeleteRemoteView(true);
  } else if (m_removingAllTab) {
    // Cleared before switchToView, whose fade also reports here when it ends. With both flags
    // false that last report does nothing, which ends the chain.
    m_removingAllTab = false;
    if (m_remoteView) {
      Silence(m_remoteView.Get());
      m_remoteView->RemoveFromSuperview();
      m_remoteView.Reset();
    }
    PL::Ref<PL::View> next = std::move(m_viewToAddAfterRemovingAllTab);
    switchToView(next.Get(), nullptr);
  }
}
