/*
 * Builds the whole pad once, in the constructor, and afterwards only turns key releases into
 * commands. Each key carries its command number as its tag, so the handlers need no table from key
 * to command. Arrow and page keys come from createTouchButton and report to this view as their
 * delegate, through TouchEndedInButton; the select and function keys are plain buttons that end in
 * osdButtonClicked. The visibility record is read only while the keys are made, so a later change
 * to it does not alter the pad.
 */
#include "Remote/NUIOSDView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"

NUIOSDView::NUIOSDView(NUIViewSwitching* protocolObject, PL::Ref<NUIOSDViewVisibility> visibility)
    : m_protocol(protocolObject), m_visibility(std::move(visibility)) {
  // createControls dereferences the record without a check, so a null one is replaced here by a
  // default record with every flag false.
  if (!m_visibility) m_visibility = PL::Make<NUIOSDViewVisibility>();
  SetFrame(UIGetRectFromDictionary(UIGetViewDict("NUIOSDView").Find("ViewRect"), EControlAlignmentCenter));
  SetBackgroundColor(PL::Color::Clear());
  SetAlpha(1);
  createControls();
}

// The keys are reference counted and may outlive the pad if held elsewhere, so their pointer back
// to it is cleared.
NUIOSDView::~NUIOSDView() {
  for (NUICustomTouchButton* b : {m_up.Get(), m_down.Get(), m_right.Get(), m_left.Get(), m_pageUp.Get(), m_pageDown.Get()})
    if (b) b->setMDelegate(nullptr);
}

// The callers pass style 0 for up, 1 for down, 2 for left and 3 for right; the page keys share 0
// and 1 with the vertical arrows. A key that is not usable is still added and returned, so its
// member is set either way.
PL::Ref<NUICustomTouchButton> NUIOSDView::createTouchButton(PL::Rect frame, const char* picture, const char* heldPicture,
                                                            int32_t style, int32_t tag, bool usable) {
  PL::Ref<NUICustomTouchButton> b = PL::Make<NUICustomTouchButton>(frame, style);
  b->SetImage(PL::Image::Named(picture));
  b->SetBackgroundColor(PL::Color::Clear());
  b->setMDelegate(this);
  b->SetExclusiveTouch(true);
  b->SetImage(PL::Image::Named(heldPicture), PL::ControlState::kHighlighted);
  b->SetTag(tag);
  if (!usable) {
    b->SetUserInteractionEnabled(false);
    b->SetAlpha(0.5);
  }
  AddSubview(b);
  return b;
}

PL::Ref<PL::Label> NUIOSDView::createPageLabel(PL::Rect frame, bool usable) {
  PL::Ref<PL::Label> label = PL::Make<PL::Label>(frame);
  label->SetBackgroundColor(PL::Color::Clear());
  label->SetAlignment(PL::TextAlignment::Center);
  label->SetTextColor(PL::Color::WhiteColor());
  label->SetNumberOfLines(0);
  label->SetAdjustsFontSizeToFitWidth(true);
  label->SetFont(PL::Font::Named(KFontName, 10, true));
  label->SetText(UILocalizedString("OSDPageUpDownText"));
  // The caption lies over its page key and is added after it, so it must not take the touches
  // meant for the key.
  label->SetUserInteractionEnabled(false);
  if (!usable) label->SetAlpha(0.5);
  AddSubview(label);
  return label;
}

PL::Ref<NUICustomButtonView> NUIOSDView::createFunctionKey(PL::Rect frame, const char* picture, int32_t tag,
                                                           const char* captionKey) {
  PL::Ref<NUICustomButtonView> key = PL::Make<NUICustomButtonView>(frame);
  key->mButton()->SetImage(PL::Image::Named(picture));
  // osdButtonClicked receives the inner button, so this tag is the one that becomes the command;
  // the enclosing view gets the same number.
  key->mButton()->SetTag(tag);
  key->SetTag(tag);
  key->mButton()->AddTarget(this, [this](PL::Control& sender) { osdButtonClicked(static_cast<PL::Button*>(&sender)); },
                            PL::ControlEvent::kTouchUpInside);
  PL::Label* label = key->mLabel();
  label->SetText(UILocalizedString(captionKey));
  label->SetTextColor(PL::Color::WhiteColor());
  label->SetFont(PL::Font::Named(KFontName, 10, true));
  PL::Rect f = label->Frame();
  f.origin.y -= 2.5;
  label->SetFrame(f);
  AddSubview(key);
  return key;
}

void NUIOSDView::createControls() {
  const NUIOSDViewVisibility& v = *m_visibility;
  // The arrows stand evenly round the select key, whose centre is (135, 134): each arrow's centre
  // is 77.5 points from it, with a gap of 15 points between the edges. Moving one key alone breaks
  // this symmetry.
  m_up = createTouchButton(PL::Rect(105, 34, 60, 45), "OSDUp.png", "OSDHoldUp.png", 0, EOSDViewCursorUpCmd, v.mCursorUpVisible);
  m_down = createTouchButton(PL::Rect(105, 189, 60, 45), "OSDDown.png", "OSDHoldDown.png", 1, EOSDViewCursorDownCmd,
                             v.mCursorDownVisible);
  m_right = createTouchButton(PL::Rect(190, 104, 45, 60), "OSDRight.png", "OSDHoldRight.png", 3, EOSDViewCursorRightCmd,
                              v.mCursorRightVisible);
  m_left = createTouchButton(PL::Rect(35, 104, 45, 60), "OSDLeft.png", "OSDHoldLeft.png", 2, EOSDViewCursorLeftCmd,
                             v.mCursorLeftVisible);

  // Select has no flag in the visibility record, so it is made and enabled whatever the remote
  // offers.
  m_select = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(95, 94, 80, 80));
  m_select->SetImage(PL::Image::Named("OSDCentre.png"));
  m_select->SetBackgroundColor(PL::Color::Clear());
  m_select->SetExclusiveTouch(true);
  m_select->SetTag(EOSDViewSelectCmd);
  m_select->AddTarget(this, [this](PL::Control& sender) { osdButtonClicked(static_cast<PL::Button*>(&sender)); },
                      PL::ControlEvent::kTouchUpInside);
  AddSubview(m_select);

  const PL::Rect pageUp(280, 54, 60, 45), pageDown(280, 169, 60, 45);
  m_pageUp = createTouchButton(pageUp, "OSDUp.png", "OSDHoldPageUp.png", 0, EOSDViewPageUpCmd, v.mPageUpVisible);
  m_pageUpLabel = createPageLabel(
      PL::Rect(pageUp.X() + 3, pageUp.Y() + 13, pageUp.Width() - 6, pageUp.Height() - 6), v.mPageUpVisible);
  m_pageDown = createTouchButton(pageDown, "OSDDown.png", "OSDHoldPageDown.png", 1, EOSDViewPageDownCmd, v.mPageDownVisible);
  // This caption starts 5 points above its key, at y = 164, while the page-up caption starts 13
  // points below the top of its own, at y = 67.
  m_pageDownLabel = createPageLabel(
      PL::Rect(pageDown.X() + 3, pageDown.Y() - 5, pageDown.Width() - 6, pageDown.Height() - 6), v.mPageDownVisible);

  // Each function key has a fixed row, 50 points below the one before, so a key that is not made
  // leaves a gap and the others do not move up.
  if (v.mRecordButtonVisible)
    m_record = createFunctionKey(PL::Rect(390, 64, 70, 40), "OSDRecordBtn.png", EOSDViewRecordCmd, "OSDRecordText");
  if (v.mLiveTVAvailable)
    m_liveTV = createFunctionKey(PL::Rect(390, 114, 70, 40), "OSDRecordBtn.png", EOSDViewLiveTVCmd, "OSDLiveTVText");
  if (v.mExitButtonVisible)
    m_exit = createFunctionKey(PL::Rect(390, 164, 70, 40), "OSDExitBtn.png", EOSDViewExitCmd, "OSDExitText");
  else if (v.mShowMenuIfNoExit)
    m_exit = createFunctionKey(PL::Rect(390, 164, 70, 40), "OSDExitBtn.png", EOSDViewMenuCmd, "OSDMenuText");
  if (v.mShowJumpButton)
    m_jump = createFunctionKey(PL::Rect(390, 214, 70, 40), "OSDExitBtn.png", EOSDViewJumpCmd, "OSDJumpText");
}

void NUIOSDView::osdButtonClicked(PL::Button* key) {
  if (key && m_protocol) m_protocol->handleCommand(key->Tag(), nullptr);
}

void NUIOSDView::TouchEndedInButton(NUICustomTouchButton* button, uint32_t count) {
  if (!button || !m_protocol || count < 1 || count > NUICustomTouchButton::kMaxCount) return;
  int32_t repeats = static_cast<int32_t>(count);  // the command's data is an int32_t (count is 1 to kMaxCount)
  // repeats lives on the stack, so the receiver must read it before handleCommand returns.
  m_protocol->handleCommand(button->Tag(), &repeats);
}
