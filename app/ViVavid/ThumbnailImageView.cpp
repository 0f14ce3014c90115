/*
 * Draws one thumbnail tile as a stack of layers over its picture and turns touches into selection
 * reports. The constructor builds the layers hidden; updateThumbnailView then shows those that fit
 * the asset's state, so the owner sets the state fields first and calls it after each change. A
 * tile taken for another asset goes through clearReusedThumbnailView, which empties it but leaves
 * the state fields to the owner. Touches flip mIsSelected and tell the delegate, while the delete
 * button reports by asset index.
 */
#include "ViVavid/ThumbnailImageView.h"

namespace {

// Layers stack in the order of the calls, later ones on top, and start hidden.
PL::Ref<PL::ImageView> Layer(PL::View* tile, const char* picture, PL::Rect frame, double alpha) {
  auto v = PL::Make<PL::ImageView>(frame);
  v->SetImage(PL::Image::Named(picture));
  v->SetAlpha(alpha);
  v->SetHidden(true);
  tile->AddSubview(v);
  return v;
}

}  // namespace

PL::Ref<ThumbnailImageView> ThumbnailImageView::initThumbnailViewWithRect(PL::Rect frame) {
  return PL::Make<ThumbnailImageView>(frame);
}

ThumbnailImageView::ThumbnailImageView(PL::Rect frame) : PL::ImageView(frame) {
  const double w = frame.Width(), h = frame.Height();
  SetUserInteractionEnabled(true);
  SetExclusiveTouch(true);
  m_highlight = Layer(this, "white.png", PL::Rect(0, 0, w, h), 0.5);
  m_dimmed = Layer(this, "black.png", PL::Rect(0, 0, w, h), 0.5);
  m_selected = Layer(this, "Plus.png", PL::Rect(2, 2, w - 4, h - 4), 0.5);
  // This 24 high bar backs the bottom row. In a tile 75 high it spans 51 to 75, and the video
  // icon, duration and progress bar are all centred on y = 63.
  m_stateBackground = Layer(this, "black.png", PL::Rect(0, h - 24, w, 24), 0.5);
  m_videoIcon = Layer(this, "Camera_Icon.png", PL::Rect(2, h - 18, 20, 12), 1);

  m_duration = PL::Make<PL::Label>(PL::Rect(w - 52, h - 22, 50, 20));
  m_duration->SetTextColor(PL::Color::WhiteColor());
  m_duration->SetFont(PL::Font::Named("HelveticaNeue-Bold", 14, true));
  m_duration->SetAlignment(PL::TextAlignment::Right);
  m_duration->SetBackgroundColor(PL::Color::Clear());
  m_duration->SetHidden(true);
  AddSubview(m_duration);

  m_checked = Layer(this, "Green_Check.png", PL::Rect(w - 22, h - 22, 20, 20), 1);
  // The check mark and the delete button start at kStartScale so that Grow has something to
  // animate from.
  m_checked->SetTransform(PL::AffineTransform::Scale(kStartScale, kStartScale));

  m_delete = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(2, 2, 40, 40));
  const PL::Ref<PL::Image> cross = PL::Image::Named("delete.png");
  m_delete->SetImage(cross, PL::ControlState::kNormal);
  m_delete->SetImage(cross, PL::ControlState::kSelected);
  m_delete->SetBackgroundColor(BackgroundColor());
  m_delete->SetTransform(PL::AffineTransform::Scale(kStartScale, kStartScale));
  m_delete->SetHidden(true);
  m_delete->AddTarget(this, [this](PL::Control&) { cancelButtonClicked(); }, PL::ControlEvent::kTouchDown);
  AddSubview(m_delete);

  m_progress = PL::Make<PL::ProgressView>(PL::Rect(2, h - 17, w - 4, 10));
  m_progress->SetProgressTintColor(PL::Color::RGBA(0, 1, 1, 1));
  m_progress->SetProgress(0);
  m_progress->SetHidden(true);
  AddSubview(m_progress);
}

// Unhides before animating, so the growth is visible. A view already at full size simply appears,
// which lets state 3 be refreshed repeatedly as the progress changes.
void ThumbnailImageView::Grow(PL::View* v) {
  v->SetHidden(false);
  PL::View::Animate(kGrowDuration, [v] { v->SetTransform(PL::AffineTransform::Identity()); });
}

void ThumbnailImageView::updateThumbnailView() {
  switch (mAssetState) {
    case 2:
      mIsSelected = true;
      m_checked->SetHidden(true);
      m_stateBackground->SetHidden(true);
      m_dimmed->SetHidden(false);
      m_selected->SetHidden(false);
      break;
    case 3:
      m_selected->SetHidden(true);
      m_dimmed->SetHidden(true);
      m_stateBackground->SetHidden(false);
      Grow(m_delete.Get());
      m_progress->SetProgress(mCopyPorgressVal);
      m_progress->SetHidden(false);
      break;
    case 4:
      m_progress->SetHidden(true);
      m_delete->SetHidden(true);
      m_dimmed->SetHidden(true);
      m_selected->SetHidden(true);
      m_stateBackground->SetHidden(false);
      Grow(m_checked.Get());
      break;
    // Remaining states, 0, 1 and 5 among them, clear the layers; the two blocks after the switch
    // put back what such a tile still needs, so they must run after it.
    default:
      for (PL::View* v : {static_cast<PL::View*>(m_dimmed.Get()), static_cast<PL::View*>(m_selected.Get()),
                          static_cast<PL::View*>(m_stateBackground.Get()), static_cast<PL::View*>(m_highlight.Get()),
                          static_cast<PL::View*>(m_checked.Get()), static_cast<PL::View*>(m_delete.Get()),
                          static_cast<PL::View*>(m_progress.Get())})
        v->SetHidden(true);
      m_progress->SetProgress(0);
      break;
  }
  // The icon and duration give way in states 2, 3 and 4, whose own layers use the tile. The bar
  // comes back here because the default branch has just hidden it.
  if (mAlbumAssetType == 1) {
    const bool plain = mAssetState == 0 || mAssetState == 1;
    m_videoIcon->SetHidden(!plain);
    m_duration->SetHidden(!plain);
    if (plain) m_stateBackground->SetHidden(false);
  }
  // An asset with copy state 4 keeps its check mark while the tile is otherwise plain. It is set
  // to full size directly, without the growth state 4 uses.
  if (mAssetCopyToState == 4 && (mAssetState == 0 || mAssetState == 1 || mAssetState == 5)) {
    m_stateBackground->SetHidden(false);
    m_checked->SetHidden(false);
    m_checked->SetTransform(PL::AffineTransform::Identity());
  }
}

// With no picture the tile also ignores touches until a new one is set.
void ThumbnailImageView::clearReusedThumbnailView() {
  SetImage(nullptr);
  mIsSelected = false;
  m_progress->SetProgress(0);
  for (const PL::Ref<PL::View>& v : Subviews()) v->SetHidden(true);
}

void ThumbnailImageView::cancelButtonClicked() {
  if (delegate) delegate->cancelPressedForAssetAtIndex(mAssetIndex);
}

void ThumbnailImageView::TouchesBegan(const PL::Touch&) {
  if (!GetImage()) return;
  // The selection flips on touch down; the delegate's last argument is false here and true when
  // the touch ends, both with the same selection value.
  mIsSelected = !mIsSelected;
  if (mAssetState == 0 && m_dimmed->IsHidden()) m_highlight->SetHidden(false);
  if (delegate) delegate->thumbnailImageView(this, mIsSelected, false);
}

void ThumbnailImageView::TouchesEnded(const PL::Touch&) {
  // Comes before the picture check, so a tile emptied during a touch does not keep its highlight.
  m_highlight->SetHidden(true);
  if (!GetImage()) return;
  if (delegate) delegate->thumbnailImageView(this, mIsSelected, true);
}

void ThumbnailImageView::TouchesCancelled(const PL::Touch&) { m_highlight->SetHidden(true); }
