#include "Streaming/NUIStreamingBarView.h"

#include "Streaming/NUIStreamingView.h"
#include "ViewManager/ViewCommands.h"

NUIStreamingBarView::NUIStreamingBarView(PL::Rect frame, bool tacLoggedIn, NUIStreamingView* parent)
    : PL::View(frame), mIsTACLoggedIn(tacLoggedIn), mParent(parent) {
  const int32_t tags[] = {EStreamingBarFavoritesCmd, EStreamingBarRemoteCmd, EStreamingBarSlot1Cmd,
                          EStreamingBarSlot2Cmd,     EStreamingBarVideoQualityCmd, EStreamingBarOptionsCmd};
  const double width = frame.Width() / 6;
  double x = 0;
  for (int32_t tag : tags) {
    auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(x, 0, width, frame.Height()));
    b->SetTag(tag);
    b->AddTarget(this, [this](PL::Control& sender) {
      if (mParent) mParent->buttonPressed(static_cast<PL::Button*>(&sender));
    }, PL::ControlEvent::kTouchUpInside);
    AddSubview(b.Get());
    mButtons.push_back(b);
    x += width;
  }
  setTACLoggedIn(tacLoggedIn);
  mTACStateChanges = 0;
}

PL::Button* NUIStreamingBarView::ButtonWithTag(int32_t tag) const {
  for (const auto& b : mButtons)
    if (b->Tag() == tag) return b.Get();
  return nullptr;
}

void NUIStreamingBarView::setAllBtnDisabled(bool disabled) {
  for (const auto& b : mButtons)
    if (b->Tag() != EStreamingBarRemoteCmd) b->SetEnabled(!disabled);
}

void NUIStreamingBarView::setTACLoggedIn(bool loggedIn) {
  mIsTACLoggedIn = loggedIn;
  ++mTACStateChanges;
  if (PL::Button* fav = ButtonWithTag(EStreamingBarFavoritesCmd)) fav->SetHidden(!loggedIn);
}

void NUIStreamingBarView::setFavoriteButtonDimmed(bool dimmed) {
  if (PL::Button* fav = ButtonWithTag(EStreamingBarFavoritesCmd)) fav->SetEnabled(!dimmed);
}

void NUIStreamingBarView::setDefaultBtnsDisabled(bool disabled) {
  for (int32_t tag : {EStreamingBarFavoritesCmd, EStreamingBarOptionsCmd, EStreamingBarVideoQualityCmd})
    if (PL::Button* b = ButtonWithTag(tag)) b->SetEnabled(!disabled);
}

void NUIStreamingBarView::setVideoQualityBtnDisabled(bool disabled) {
  if (PL::Button* b = ButtonWithTag(EStreamingBarVideoQualityCmd)) b->SetEnabled(!disabled);
}

void NUIStreamingBarView::disableRemoteBtn(bool disabled) {
  if (PL::Button* b = ButtonWithTag(EStreamingBarRemoteCmd)) b->SetEnabled(!disabled);
}
