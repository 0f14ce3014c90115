// The album grid's toolbar: select, copy-to and play-to, with their captions and disabled pictures.
#include "ViVavid/AlbumToolbar.h"

#include "Common/UIText.h"
#include "ViVavid/AlbumContentsViewController.h"

// The button is 4 narrower than the toolbar is high. An empty title skips the caption and the
// insets, so the picture keeps its default place.
PL::Ref<PL::Button> AlbumToolbar::createToolBarButton(const std::string& image, const std::string& disabled,
                                                      const std::string& title, double toolbarHeight) {
  auto b = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, toolbarHeight - 4, 32));
  b->SetExclusiveTouch(true);
  b->SetImage(PL::Image::Named(image));
  b->SetImage(PL::Image::Named(disabled), PL::ControlState::kDisabled);
  if (!title.empty()) {
    b->SetTitle(UILocalizedString(title));
    b->TitleLabel()->SetFont(PL::Font::Named("HelveticaNeue-Bold", m_s.Number("ToolBarIconFontSize", 10), true));
    b->SetTitleColor(PL::Color::White(0.33, 1), PL::ControlState::kDisabled);
    // The picture up, the caption under it.
    b->SetImageEdgeInsets(PL::EdgeInsets{-14, 0, 0, 0});
    b->SetTitleEdgeInsets(PL::EdgeInsets{24, -52, -2, -20});
  }
  return b;
}

void AlbumToolbar::BuildToolbar() {
  // A later call keeps the bar and its items and only shows it again. Hide took it off its
  // superview, so it is added back when the navigation controller's view is not its parent.
  if (mToolBar) {
    mToolBar->SetHidden(false);
    if (PL::NavigationController* nav = m_s.GetNavigationController())
      if (mToolBar->Superview() != nav->GetView()) nav->GetView()->AddSubview(mToolBar);
    return;
  }
  CopyToPlayToController* c = m_s.C();
  mToolBar = PL::Make<PL::Toolbar>();
  mToolBar->SetBarStyle(PL::BarStyle::BlackTranslucent);
  const double h = mToolBar->FittingHeight() * m_s.Number("ToolBarHeightScaleFactor", 1);
  PL::View* parent = m_s.GetNavigationController() ? m_s.GetNavigationController()->GetView() : m_s.GetView();
  const PL::Rect pf = parent->Bounds();
  mToolBar->SetFrame(PL::Rect(0, pf.Height() - h, pf.Width(), h));
  parent->AddSubview(mToolBar);
  // The press handlers capture this plain pointer to the screen, so they must not run once the
  // screen is gone.
  AlbumContentsViewController* s = &m_s;
  auto select = createToolBarButton("Icon_Image-To.png", "Icon_Image-To_grey.png", "", h);
  select->AddTarget(s, [s](PL::Control&) { s->handleSelectionButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  auto copy = createToolBarButton("Icon_Copy-To.png", "Icon_Copy-To_grey.png", "ViVavidViewCopyToButtonText", h);
  copy->AddTarget(s, [s](PL::Control&) { s->handleCopyToButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  auto play = createToolBarButton("Icon_Play-To.png", "Icon_Play-To_grey.png", "ViVavidViewPlayToButtonText", h);
  play->AddTarget(s, [s](PL::Control&) { s->handlePlayToButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  // Replaces the title insets createToolBarButton has just set: the captioned buttons take -64 on
  // the left instead of -52.
  for (PL::Button* b : {copy.Get(), play.Get()}) b->SetTitleEdgeInsets(PL::EdgeInsets{24, -64, -2, -20});
  // Without a controller the width falls back to 480, which adds nothing to the first gap below,
  // and copy-to is hidden.
  const int32_t deviceWidth = c ? c->mCurrentDeviceWidth : 480;
  const bool copyEnabled = c && c->mIsCopyToEnabled;
  if (!copyEnabled) copy->SetHidden(true);
  mToolBarButton1 = PL::BarButtonItem::WithCustomView(select);
  mToolBarButton2 = PL::BarButtonItem::WithCustomView(copy);
  mToolBarButton3 = PL::BarButtonItem::WithCustomView(play);
  // The first gap grows by half of the width beyond 480, in whole numbers: a width of 568 adds 44.
  // A hidden copy-to button keeps its entry, so the positions stay the same and only the second
  // gap's setting changes.
  mToolBar->SetItems({mToolBarButton1,
                      PL::BarButtonItem::FixedSpace(m_s.Number("FlexItemWidth1") + (deviceWidth - 480) / 2),
                      mToolBarButton2,
                      PL::BarButtonItem::FixedSpace(m_s.Number(copyEnabled ? "FlexItemWidth2" : "FlexItemWidth2NoC2")),
                      mToolBarButton3},
                     true);
}

// Before BuildToolbar the items are null and are skipped.
void AlbumToolbar::SetItemsEnabled(bool enabled) {
  for (PL::BarButtonItem* item : {mToolBarButton1.Get(), mToolBarButton2.Get(), mToolBarButton3.Get()})
    if (item) item->SetEnabled(enabled);
}


void AlbumToolbar::Hide() {
  if (!mToolBar) return;
  mToolBar->SetHidden(true);
  mToolBar->RemoveFromSuperview();
}

// Unlike Hide, this empties the bar, so a later DisableCopyTo finds too few entries and does
// nothing.
void AlbumToolbar::Remove() {
  if (!mToolBar) return;
  mToolBar->SetItems({}, false);
  mToolBar->RemoveFromSuperview();
}

// The gaps count as entries: select is 0, a gap 1, copy-to 2. SetItemsEnabled(true) enables
// copy-to again, so this must be called after it.
void AlbumToolbar::DisableCopyTo() {
  if (mToolBar && mToolBar->Items().size() > 2) mToolBar->Items()[2]->SetEnabled(false);
}
