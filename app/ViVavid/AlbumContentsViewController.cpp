/*
 * Shows an album as a grid of thumbnails that can be browsed, selected from or copied, with the
 * current mode in mTabButtonState. The album, the session type and the auto-copy state belong to
 * the CopyToPlayToController. Taps travel from tile to cell to screen, where row and column become
 * an item index. The toolbar buttons set the session type and send EViVavidUserActionCmd; the
 * session then reports back through the handle methods, which switch the mode. Library changes may
 * come from any thread and are moved to the main loop by OnMain before they touch the screen.
 */
#include "ViVavid/AlbumContentsViewController.h"
#include "ViVavid/ViVavidScreens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "platform/RunLoop.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Screen.h"

namespace {

constexpr int32_t kSavedPhotosGroup = 16;
constexpr int32_t kPhotoStreamGroup = 32;

std::string Fill(const std::string& format, int32_t n) {
  // The selection texts are format strings with one number; a text without a conversion stays as it is.
  std::string out;
  // Only the first "%d" or "%@" is replaced: "%d of %d" with 3 gives "3 of %d". A percent sign at
  // the very end is copied, as the length test keeps the look-ahead inside the text.
  bool done = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (!done && format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == '@')) {
      out += std::to_string(n);
      ++i;
      done = true;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool ApplicationIsActive() {
  const PL::Application::State s = PL::Application::Shared().GetState();
  return s != PL::Application::State::Background && s != PL::Application::State::Inactive;
}

}  // namespace

// ---- Geometry

AlbumGridGeometry AlbumGridGeometry::ForWidth(int32_t width) {
  AlbumGridGeometry g;
  // Only columns that fit whole are counted. The width left over is halved to centre them, and 2
  // points inset the first tile just as TileFrame insets each tile from the top. A width of zero
  // or less gives no columns.
  g.perRow = width > 0 ? width / static_cast<int32_t>(kCell) : 0;
  g.firstX = static_cast<int32_t>((width - g.perRow * kCell) / 2) + 2;
  return g;
}

PL::Rect AlbumGridGeometry::TileFrame(int32_t column) const { return PL::Rect(firstX + column * kCell, 2, kTile, kTile); }

int32_t AlbumGridGeometry::Rows(int32_t count) const {
  // The division below rounds up: 9 items at 4 per row give (9 + 3) / 4 = 3 rows. This test also
  // keeps a grid without columns from dividing by zero.
  if (perRow <= 0 || count <= 0) return 0;
  return (count + perRow - 1) / perRow;
}

// ---- Cell

AlbumContentsTableViewCell::AlbumContentsTableViewCell(const std::string& reuseIdentifier, int32_t width)
    : PL::TableViewCell(Style::Default, reuseIdentifier) {
  SetSelectionStyle(SelectionStyle::None);
  const AlbumGridGeometry g = AlbumGridGeometry::ForWidth(width);
  // A tile's position in mPhotoArray is its column. The screen relies on this when it turns a tap
  // into an item index and a progress report back into a tile.
  for (int32_t k = 0; k < g.perRow; ++k) {
    PL::Ref<ThumbnailImageView> tile = ThumbnailImageView::initThumbnailViewWithRect(g.TileFrame(k));
    tile->delegate = this;
    AddSubview(tile);
    mPhotoArray.push_back(tile);
  }
  SetFrame(PL::Rect(0, 0, width, AlbumGridGeometry::kCell));
}

AlbumContentsTableViewCell::~AlbumContentsTableViewCell() {
  // The tiles hold a plain pointer to this cell, which must not remain in a tile that someone else
  // still keeps.
  for (const auto& t : mPhotoArray) t->delegate = nullptr;
}

void AlbumContentsTableViewCell::clearSelection() {
  for (const auto& t : mPhotoArray) t->clearSelection();
}

void AlbumContentsTableViewCell::setEditing(bool editing, bool animated) {
  // The overlays are prepared only on the change from off to on. A repeated call or a switch to
  // off just stores the flag, so the flag has to be switched off before the next copy can prepare
  // them again.
  const bool begins = editing && !m_editing;
  m_editing = editing;
  if (!begins) return;
  auto change = [this] {
    for (const auto& t : mPhotoArray) {
      // Tiles without a picture, unselected tiles and tiles in state 4 keep their present look;
      // the others change to the delete button and a bar at the stored progress.
      if (!t->GetImage() || !t->mIsSelected || t->mAssetState == 4) continue;
      t->mSelectedView()->SetHidden(true);
      t->mChecked()->SetHidden(true);
      t->mHighlightView()->SetHidden(true);
      t->mDimmedView()->SetHidden(true);
      t->mStateBackgroundView()->SetHidden(false);
      t->mDeleteButton()->SetHidden(false);
      t->mProgressView()->SetHidden(false);
      t->mProgressView()->SetProgress(t->mCopyPorgressVal);
      t->mDeleteButton()->SetTransform(PL::AffineTransform::Identity());
    }
  };
  if (animated)
    PL::View::Animate(kEditingDuration, change);
  else
    change();
}

void AlbumContentsTableViewCell::updateProgressBar(float value, int32_t photoIndex) {
  // photoIndex is a column of this row, not a position in the album; copyToProgressedToVal
  // converts it before calling.
  if (photoIndex < 0 || static_cast<size_t>(photoIndex) >= mPhotoArray.size()) return;
  ThumbnailImageView* t = mPhotoArray[photoIndex].Get();
  t->mSelectedView()->SetHidden(true);
  t->mStateBackgroundView()->SetHidden(false);
  t->mDeleteButton()->SetHidden(false);
  PL::View::Animate(kEditingDuration, [t] { t->mDeleteButton()->SetTransform(PL::AffineTransform::Identity()); });
  t->mProgressView()->SetHidden(false);
  t->mProgressView()->SetProgress(value);
  // A value of 1 or more ends the item: the button and bar shown just above are hidden again in
  // the same call and the check mark takes their place. The stored progress returns to zero so
  // that a later setEditing does not start with an old value.
  if (value >= 1) {
    t->mDeleteButton()->SetHidden(true);
    t->mProgressView()->SetHidden(true);
    PL::View::Animate(kEditingDuration, [t] {
      t->mChecked()->SetHidden(false);
      t->mChecked()->SetTransform(PL::AffineTransform::Identity());
    });
    t->mCopyPorgressVal = 0;
  }
}

bool AlbumContentsTableViewCell::isPhotoSelectedAtIndex(int32_t photoIndex) const {
  return photoIndex >= 0 && static_cast<size_t>(photoIndex) < mPhotoArray.size() && mPhotoArray[photoIndex]->mIsSelected;
}

void AlbumContentsTableViewCell::thumbnailImageView(ThumbnailImageView* tile, bool selected, bool isTouchUp) {
  // The column is found by comparing addresses. A tile that does not belong to this row is
  // ignored.
  for (size_t k = 0; k < mPhotoArray.size(); ++k) {
    if (mPhotoArray[k].Get() != tile) continue;
    if (selectionDelegate)
      selectionDelegate->albumContentsTableViewCell(this, static_cast<int32_t>(k), selected, isTouchUp);
    return;
  }
}

void AlbumContentsTableViewCell::cancelPressedForAssetAtIndex(int32_t index) {
  if (selectionDelegate) selectionDelegate->cancelPressedForTableViewCell(this, index);
}

// ---- Screen: life cycle

AlbumContentsViewController::AlbumContentsViewController(std::string nibName) : ViVavidScreen(std::move(nibName)) {}

AlbumContentsViewController::~AlbumContentsViewController() {
  *m_alive = false;
  // showProgressViewWithText may have put this view under the navigation controller's view, where
  // it would outlive the screen.
  if (mProgressView) mProgressView->RemoveFromSuperview();
  if (CopyToPlayToController* c = C()) {
    // The controller and the model hold plain pointers. They are cleared only while they still
    // point here, since another screen may have taken its place as delegate.
    if (c->mCopyToProgressDelegate == this) c->mCopyToProgressDelegate = nullptr;
    if (MediaAssetsModel* m = c->mMediaAssetsModel())
      if (m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
  }
  PL::NotificationCenter::Default().RemoveObserver(this);
  mToolbar.Remove();
  // A visible alert would later call a destroyed delegate. The delegate is dropped before the
  // dismissal so that dismissing cannot call back into this object either.
  for (PL::Ref<PL::AlertView>* a : {&mAdhocAlertView, &mAutoCopyStartAlert, &mAutoCopyStopAlert}) {
    if (*a && (*a)->IsVisible()) {
      (*a)->SetDelegate(nullptr);
      (*a)->Dismiss(0);
    }
  }
  RemoveNoVideoDialog();
}

void AlbumContentsViewController::LoadView() {
  const PL::Rect b = PL::Screen::Main().Bounds();
  // The table takes the longer side of the screen as its width whichever way the bounds are
  // turned. PerRow falls back on the same side, which keeps the columns and the index arithmetic
  // in step.
  const double longSide = std::max(b.Width(), b.Height()), shortSide = std::min(b.Width(), b.Height());
  auto table = PL::Make<PL::TableView>(PL::Rect(0, 0, longSide, shortSide));
  table->SetDataSource(&mGridTable);
  table->SetDelegate(&mGridTable);
  table->SetRowHeight(kRowHeight);
  SetView(table);
}

// The unchecked cast holds because LoadView installs a PL::TableView as the view. A subclass or a
// change there must keep that true.
PL::TableView* AlbumContentsViewController::tableView() { return static_cast<PL::TableView*>(GetView()); }

void AlbumContentsViewController::ViewDidLoad() {
  // reloadCurrentViewCompletely runs this method again on a living screen, so everything here must
  // bear repeating.
  lastSelectedRow = kNoRow;
  mAllowScrollOnCopyToProgress = false;
  mViewDict = UIGetViewDict("AlbumContentsViewController");
  if (PL::NavigationController* nav = GetNavigationController()) {
    nav->SetNavigationBarHidden(false, false);
    if (PL::View* bar = nav->NavigationBar()) {
      PL::Rect f = bar->Frame();
      f.origin.y = 20;
      bar->SetFrame(f);
    }
  }
  createNavBarCustomLeftButton();
  if (CopyToPlayToController* c = C())
    if (PL::AssetsGroup* g = c->mSelectedAssetGroup()) SetTitle(g->Name());
  mSelectionCounter = 0;
  mTabButtonState = EAlbumModeBrowsing;
  mIsViewDismissalReqdOnForeground = false;
  if (CopyToPlayToController* c = C()) c->mCopyToProgressDelegate = this;
  // Removing the observer first keeps a repeated run from registering the handler twice.
  PL::NotificationCenter::Default().RemoveObserver(this);
  PL::NotificationCenter::Default().AddObserver(this, PL::kApplicationDidBecomeActiveNotification,
                                                [this](const PL::Notification&) { handleAppComingToForeground(); });
  // The album's copied marks are refreshed on a worker of their own.
  if (CopyToPlayToController* c = C()) {
    PL::Ref<PL::AssetsGroup> group(c->mSelectedAssetGroup());
    PL::Ref<MediaAssetsModel> model(Model());
    // The worker captures its own references to the group and the model and nothing of the screen,
    // so it does not depend on the screen's lifetime. ViewWillDisappear asks it to stop through
    // the token.
    if (group && model)
      mMediaAssetsUpdateThread.Start([group, model](const ViVavidWorker::Token& cancelled) {
        model->updateMediaAssetsCopyToStateForAssetsGroup(group.Get(), *cancelled);
      });
  }
}

void AlbumContentsViewController::ViewWillAppear(bool animated) {
  ViVavidScreen::ViewWillAppear(animated);
  PL::Application::Shared().SetStatusBarHidden(false, false);
  CopyToPlayToController* c = C();
  if (MediaAssetsModel* m = Model()) m->setMMediaUpdateDelegate(this);
  // A library refresh clears the chosen album. With none chosen, the toolbar, the buttons and the
  // rows are left as they are.
  if (!c || !c->mSelectedAssetGroup()) return;
  tableView()->SetEditing(false, false);
  mToolbar.BuildToolbar();
  BuildSegmentedControl();
  UpdateRightButton();
  updateAssetsCounter();
  tableView()->ReloadData();
  // After a picture was opened from the grid, lastSelectedRow is set and the scroll position is
  // left alone, so the user returns to the same place.
  if (lastSelectedRow == kNoRow) ScrollToLastRowIfNewestAtBottom();
  if (mBackButton) mBackButton->SetHidden(false);
}

void AlbumContentsViewController::ViewDidAppear(bool animated) {
  ViVavidScreen::ViewDidAppear(animated);
  CopyToPlayToController* c = C();
  if (MediaAssetsModel* m = Model()) m->setMMediaUpdateDelegate(this);
  for (const auto& v : GetView()->Subviews())
    if (dynamic_cast<PL::Button*>(v.Get())) v->SetExclusiveTouch(true);
  if (PL::NavigationController* nav = GetNavigationController())
    if (PL::View* bar = nav->NavigationBar()) {
      PL::Rect f = bar->Frame();
      f.origin.y = 20;
      bar->SetFrame(f);
    }
  if (!c) return;
  switch (c->mCurrentMediaSessionType()) {
    case EMediaSessionCopyTo:
      // Arms a single scroll: the first progress report brings its row into view and clears the
      // flag.
      mAllowScrollOnCopyToProgress = true;
      // A copy-to session while the mode is not yet copying means that the session is still being
      // set up. The spinner blocks the grid until the creation report or the first progress
      // removes it.
      if (mTabButtonState != EAlbumModeCopying) showProgressViewWithText(UILocalizedString("ViVavidViewInitializingSessionText"));
      break;
    case EMediaSessionNone:
    case EMediaSessionPlayTo:
      // The call comes at the end of the grid's push transition; when a screen was pushed over the grid
      // before that (a picture opened at once), the grid is no longer shown and the selection belongs to
      // that screen (the viewer's play-to selects every item for its playlist): it is reset when the grid
      // shows again.
      if (PL::NavigationController* nav = GetNavigationController())
        if (nav->TopViewController() != this) break;
      c->updateAssetsStateToDefaultWithCopyToCancelled(true);
      c->updateAllAssetsSelectionState(false);
      mTabButtonState = EAlbumModeBrowsing;
      break;
    default:
      break;
  }
  // The row was noted when a picture was opened or a session was started. If it has scrolled out
  // of sight there is no cell to clear, and only the note is dropped.
  if (lastSelectedRow != kNoRow) {
    if (AlbumContentsTableViewCell* cell = mGridTable.VisibleCell(lastSelectedRow)) cell->clearSelection();
    lastSelectedRow = kNoRow;
  }
}

void AlbumContentsViewController::ViewWillDisappear(bool animated) {
  ViVavidScreen::ViewWillDisappear(animated);
  PL::Application::Shared().SetStatusBarHidden(true, false);
  // The next screen may already have made itself the delegate, so only this screen's own entry is
  // removed.
  if (MediaAssetsModel* m = Model())
    if (m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
  mMediaAssetsUpdateThread.Cancel();
  mToolbar.Hide();
  if (CopyToPlayToController* c = C()) {
    const int32_t t = c->mCurrentMediaSessionType();
    // During a copy the items keep their states while the grid is hidden. They go back to the
    // default only without a session or with play-to.
    if (t == EMediaSessionNone || t == EMediaSessionPlayTo) c->updateAssetsStateToDefaultWithCopyToCancelled(true);
  }
  // The dialog can hang under the navigation controller's view, which stays in place when this
  // screen goes.
  RemoveNoVideoDialog();
}

// ---- Helpers

MediaAssetsModel* AlbumContentsViewController::Model() const {
  return C() ? C()->mMediaAssetsModel() : nullptr;
}

int32_t AlbumContentsViewController::PerRow() const {
  // The controller's count wins when it is set. Item positions are computed as row * PerRow() +
  // column, so the count must match the number of tiles in a cell.
  if (C() && C()->mThumbnailsPerRow > 0) return C()->mThumbnailsPerRow;
  const PL::Rect b = PL::Screen::Main().Bounds();
  return AlbumGridGeometry::ForWidth(static_cast<int32_t>(std::max(b.Width(), b.Height()))).perRow;
}

MediaAssetList AlbumContentsViewController::Items() {
  CopyToPlayToController* c = C();
  // Without a controller or a shown list the answer is an empty list, so callers need only a range
  // check. Each call asks again: check an index and use it on the same answer, as the next one may
  // have another length.
  if (!c) return {};
  return c->ShownAssets().value_or(MediaAssetList());
}

int32_t AlbumContentsViewController::ItemCount() { return static_cast<int32_t>(Items().size()); }

double AlbumContentsViewController::Number(const char* key, double fallback) const {
  const PL::Value* v = mViewDict.Find(key);
  // A missing key and an entry that is not a number both give the fallback.
  return v && v->IsNumber() ? v->AsReal() : fallback;
}

void AlbumContentsViewController::LogEvent(const std::string& event) { PL::AnalyticsClient::LogEvent(event); }

void AlbumContentsViewController::ShowOneButtonAlert(const std::string& title, const std::string& message) {
  // The arguments are keys of localized texts, not the texts themselves. The member keeps the
  // alert so that ClickedButtonAtIndex can recognise it by address.
  mAdhocAlertView = PL::Make<PL::AlertView>(UILocalizedString(title), UILocalizedString(message), this,
                                            UILocalizedString("OKText"), std::vector<std::string>{});
  mAdhocAlertView->Show();
}

void AlbumContentsViewController::OnMain(std::function<void()> fn) {
  // The destructor sets the flag to false, and the weak pointer covers the case that the flag
  // itself is already freed, so fn never runs on a destroyed screen. This holds as long as the
  // screen is destroyed on the main thread, where the posted block runs.
  std::weak_ptr<bool> alive = m_alive;
  SE_Platform::RunLoop::Main().Perform([alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

void AlbumContentsViewController::DismissViVavid() {
  if (CopyToPlayToController* c = C()) {
    c->setMSelectedAssetGroup({});
    if (NUIViewSwitching* p = c->mProtocolObject()) p->setMainState(EMainStateHome);
  }
  // With a navigation controller it is that one, not this screen, that was presented, so the
  // dismissal has to go to it. Nothing is dismissed when it was not presented.
  PL::ViewController* top = GetNavigationController() ? static_cast<PL::ViewController*>(GetNavigationController()) : this;
  if (top->PresentingViewController()) top->DismissModal(true);
}

void AlbumContentsViewController::createNavBarCustomLeftButton() {
  PL::NavigationController* nav = GetNavigationController();
  // With fewer than two screens on the stack there is no album list to return to, so the button
  // gets the other title. handleBackButton decides between popping and closing by the same count.
  const bool root = !nav || nav->ViewControllers().size() < 2;
  const std::string title = UILocalizedString(root ? "FavoriteViewBackButton" : "ViVavidViewAlbumsViewTitleText");
  const PL::Font font = PL::Font::Named("HelveticaNeue-Bold", 14, true);
  // A title measured at 52.7 points gives 52 + 30 = 82; an empty title still leaves a button 30
  // points wide.
  const double width = title.empty() ? 30 : std::floor(PL::MeasureText(title, font).width) + 30;
  mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 6, width, 26));
  mBackButton->SetExclusiveTouch(true);
  mBackButton->SetTitle(title);
  mBackButton->TitleLabel()->SetFont(font);
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back.png"));
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back_SELECT.png"), PL::ControlState::kHighlighted);
  mBackButton->AddTarget(this, [this](PL::Control&) { handleBackButton(); }, PL::ControlEvent::kTouchUpInside);
  GetNavigationItem().leftView = mBackButton;
}

void AlbumContentsViewController::SetRightButton(const PL::Ref<PL::Button>& b) { GetNavigationItem().rightView = b; }

void AlbumContentsViewController::updateNavigationRightButtonToCancel() {
  mCancelButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 4, Number("NavRightButtonWidth"), 28));
  mCancelButton->SetTitle(UILocalizedString("ViVavidViewCancelButtonText"));
  mCancelButton->TitleLabel()->SetFont(PL::Font::Named("HelveticaNeue-Bold", 14, true));
  mCancelButton->SetBackgroundImage(PL::Image::Named("Segment_NOT_SELECT.png"));
  mCancelButton->SetBackgroundImage(PL::Image::Named("Segment_SELECT.png"), PL::ControlState::kHighlighted);
  // Cancel shares its handler with the auto button, and the handler acts on mTabButtonState. The
  // mode must therefore be set whenever this button is put up, or a tap would open the auto-copy
  // question.
  mCancelButton->AddTarget(this, [this](PL::Control&) { navBarRightButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  SetRightButton(mCancelButton);
}

void AlbumContentsViewController::BuildSegmentedControl() {
  // The control is built once and kept, because selecting and copying take it out of the title and
  // ReturnToBrowsing puts the same one back with its chosen segment.
  if (!mSegmentedControl) {
    mSegmentedControl = PL::Make<PL::SegmentedControl>(
        std::vector<std::string>{UILocalizedString("ViVavidViewPhotosSegmentText"),
                                 UILocalizedString("ViVavidViewVideosSegmentText")},
        PL::Rect(0, 4, Number("SegmentControlWidth"), 28));
    mSegmentedControl->SetSelectedSegmentIndex(C() ? C()->mAlbumAssetType() : 0);
    mSegmentedControl->AddTarget(this, [this](PL::Control&) { segmentAction(); }, PL::ControlEvent::kValueChanged);
  }
  GetNavigationItem().titleView = mSegmentedControl;
}

void AlbumContentsViewController::RefreshAutoButtonPicture() {
  if (!mRightAutoButton || !C()) return;
  const int32_t s = C()->mAutoCopyState();
  // Every state other than running and off, such as waiting, shows the idle picture.
  const char* picture = s == EAutoCopyRunning ? "AUTO_Light_ON.png" : s == EAutoCopyOff ? "AUTO_Light_OFF.png" : "AUTO_Light_IDLE.png";
  mRightAutoButton->SetBackgroundImage(PL::Image::Named(picture));
}

void AlbumContentsViewController::handleAutoCopyToSessionStartEvent() { RefreshAutoButtonPicture(); }

void AlbumContentsViewController::UpdateRightButton() {
  CopyToPlayToController* c = C();
  // An album that cannot be copied loses the toolbar's copy button as well; when copying is merely
  // switched off, only the right side of the bar is emptied. The auto button is kept in a member
  // so that it can return after Cancel has replaced it.
  if (c && c->isCopyToSupportedForCurrentAlbum()) {
    if (c->mIsCopyToEnabled) {
      mRightAutoButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 2, Number("NavRightButtonWidth"), 28));
      mRightAutoButton->SetExclusiveTouch(true);
      mRightAutoButton->SetTitle(UILocalizedString("ViVavidViewAutoCopyButtonText"));
      mRightAutoButton->TitleLabel()->SetFont(PL::Font::Named("HelveticaNeue-Bold", 14, true));
      mRightAutoButton->AddTarget(this, [this](PL::Control&) { navBarRightButtonClicked(); },
                                  PL::ControlEvent::kTouchUpInside);
      RefreshAutoButtonPicture();
      SetRightButton(mRightAutoButton);
    } else {
      SetRightButton({});
    }
  } else {
    mToolbar.DisableCopyTo();
    SetRightButton({});
  }
}

void AlbumContentsViewController::RemoveNoVideoDialog() {
  if (mNoVideoPlayToDialog) mNoVideoPlayToDialog->RemoveFromSuperview();
  mNoVideoPlayToDialog.Reset();
}

void AlbumContentsViewController::updateAssetsCounter() {
  CopyToPlayToController* c = C();
  const int32_t n = ItemCount();
  // Besides counting, this method decides what can be used: an empty album disables the toolbar,
  // and videos without play-to also cover the grid below.
  mToolbar.SetItemsEnabled(n > 0);
  const bool videos = c && c->mAlbumAssetType() == 1;
  std::string text;
  if (n == 0)
    text = UILocalizedString(videos ? "ViVavidViewNoVideosText" : "ViVavidViewNoPhotosText");
  else if (n == 1)
    text = "1 " + UILocalizedString(videos ? "ViVavidViewSingleVideoText" : "ViVavidViewSinglePhotoText");
  else
    text = std::to_string(n) + " " + UILocalizedString(videos ? "ViVavidViewVideosSegmentText" : "ViVavidViewPhotosSegmentText");
  if (!mAssetCounterLabel) {
    // Under the grid's last row, centred.
    mAssetCounterLabel = PL::Make<PL::Label>(PL::Rect(0, 0, 0, 44));
    mAssetCounterLabel->SetFont(PL::Font::Named("HelveticaNeue", 20));
    mAssetCounterLabel->SetAlignment(PL::TextAlignment::Center);
    mAssetCounterLabel->SetTextColor(PL::Color::RGBA(0.3, 0.3, 0.3, 1));
    mAssetCounterLabel->SetBackgroundColor(PL::Color::WhiteColor());
  }
  mAssetCounterLabel->SetText(text);
  if (PL::TableView* table = tableView(); table && table->TableFooterView() != mAssetCounterLabel.Get())
    table->SetTableFooterView(mAssetCounterLabel);
  // The grid stops taking touches and the dialog covers it from below the navigation bar. The bar
  // itself stays usable, so the user can still go back or switch to photos.
  if (videos && c && !c->mIsVideoPlayToEnabled) {
    mToolbar.SetItemsEnabled(false);
    GetView()->SetUserInteractionEnabled(false);
    RemoveNoVideoDialog();
    PL::NavigationController* nav = GetNavigationController();
    const double barH = nav && nav->NavigationBar() ? nav->NavigationBar()->Frame().Height() : PL::NavigationController::kBarHeight;
    const PL::Rect vf = GetView()->Frame();
    // With a bar of 44 points and a view 320 high, the dialog starts at 64 and is 320 - 96 = 224
    // high, which leaves 32 points free at the bottom.
    mNoVideoPlayToDialog = PL::Make<PL::ImageView>(PL::Rect(0, barH + 20, vf.Width(), vf.Height() - (barH + 52)));
    mNoVideoPlayToDialog->SetBackgroundColor(PL::Color::Black());
    mNoVideoPlayToDialog->SetAlpha(Number("NoVideoPlayToDialogAlpha", 1));
    auto text = PL::Make<PL::Label>(UIGetRectFromDictionary(mViewDict.Find("NoVideoPlayToDialogRect")));
    text->SetText(UILocalizedString("ViVavidViewNoVideoPlayToText"));
    text->SetAlignment(PL::TextAlignment::Center);
    text->SetTextColor(PL::Color::WhiteColor());
    mNoVideoPlayToDialog->AddSubview(text);
    (nav ? nav->GetView() : GetView())->AddSubview(mNoVideoPlayToDialog);
  } else if (!videos) {
    // Switching back to photos lifts the block that came with the dialog.
    RemoveNoVideoDialog();
    GetView()->SetUserInteractionEnabled(true);
  }
}

void AlbumContentsViewController::ScrollToLastRowIfNewestAtBottom() {
  CopyToPlayToController* c = C();
  if (!c || !c->mSelectedAssetGroup()) return;
  const uint32_t type = c->mSelectedAssetGroup()->Type();
  const int32_t rows = tableView()->NumberOfRows(0);
  // The type is compared as a whole value, not tested as a bit, and other kinds of album stay
  // where they are. With 9 rows the target is row 8; an empty table is left out because its target
  // would be row -1.
  if ((type == kSavedPhotosGroup || type == kPhotoStreamGroup) && rows > 0)
    tableView()->ScrollToRow({0, rows - 1}, PL::TableViewScrollPosition::Top, false);
}

void AlbumContentsViewController::reloadCurrentViewCompletely() {
  // Replays the screen's appearance by hand, without a transition. The order matters: ViewDidLoad
  // resets the mode and the texts that ViewWillAppear and ViewDidAppear then build on.
  tableView()->ReloadData();
  ViewDidLoad();
  ViewWillAppear(true);
  ViewDidAppear(true);
}

void AlbumContentsViewController::showProgressViewWithText(const std::string& text) {
  // Removing an earlier view first keeps two from piling up, as only one is remembered. The pair
  // must be balanced: touches on the grid stay off until removeProgressView.
  removeProgressView();
  mProgressView = NUIProgressView::initWithSpinnerAndMsg(text);
  (GetNavigationController() ? GetNavigationController()->GetView() : GetView())->AddSubview(mProgressView);
  GetView()->SetUserInteractionEnabled(false);
}

void AlbumContentsViewController::removeProgressView() {
  if (mProgressView) mProgressView->RemoveFromSuperview();
  mProgressView.Reset();
  // Touches are switched back on even when no progress view was up, since callers use this method
  // without checking.
  GetView()->SetUserInteractionEnabled(true);
}

// ---- Touches

void AlbumContentsViewController::SetSelectionTitle() {
  // The segmented control has to leave the title view so that the text can show; ReturnToBrowsing
  // puts it back.
  GetNavigationItem().titleView.Reset();
  const bool videos = C() && C()->mAlbumAssetType() == 1;
  const int32_t n = mSelectionCounter;
  if (n == 0) {
    SetTitle(UILocalizedString("ViVavidViewSelectItemsText"));
    return;
  }
  // One photo takes the key with "OnePhoto"; three photos take the plural key, and Fill writes the
  // 3 into its text.
  const char* key = videos ? (n == 1 ? "ViVavidViewOneVideoSelectionText" : "ViVavidViewVideosSelectionText")
                           : (n == 1 ? "ViVavidViewOnePhotoSelectionText" : "ViVavidViewPhotosSelectionText");
  SetTitle(Fill(UILocalizedString(key), n));
}

void AlbumContentsViewController::albumContentsTableViewCell(AlbumContentsTableViewCell* cell, int32_t photoIndex,
                                                             bool selected, bool isTouchUp) {
  CopyToPlayToController* c = C();
  if (!c || !cell) return;
  // Column 3 of row 2 at 4 per row is item 3 + 4 * 2 = 11. The sum is made in 64 bits so that it
  // cannot overflow before the range test, which also drops taps on empty tiles behind the last
  // item.
  const int64_t index = static_cast<int64_t>(photoIndex) + static_cast<int64_t>(PerRow()) * cell->rowNumber;
  const MediaAssetList items = Items();
  if (photoIndex < 0 || index >= static_cast<int64_t>(items.size()) || !items[index]) return;
  MediaAssetMetaData& r = *items[index];
  const bool selecting = mTabButtonState == EAlbumModeSelecting || mTabButtonState == EAlbumModeSelectingToo;
  // Each mode listens to one kind of report: selecting acts on those that are not a touch-up, and
  // browsing opens a picture on the touch-up. The other kind falls through without effect.
  if (selecting && !isTouchUp) {
    ThumbnailImageView* t = static_cast<size_t>(photoIndex) < cell->mPhotoArray.size() ? cell->mPhotoArray[photoIndex].Get() : nullptr;
    {
      // The fields change together under the controller's lock, the same one updateAssetAtIndex
      // takes to read a record.
      PL::MonitorGuard guard(c->Lock());
      if (selected) {
        r.mMediaAssetUIState = 2;
        r.mIsAssetSelected = true;
        r.mCopyProgressVal = 0;
      } else {
        r.mMediaAssetUIState = 1;
        r.mIsAssetSelected = false;
      }
    }
    if (t) {
      // The count follows the tile's reports one by one and is not recomputed from the records, so
      // a tile must report only real changes.
      mSelectionCounter += selected ? 1 : -1;
      t->mAssetState = r.mMediaAssetUIState;
      if (selected) t->mAssetCopyToState = r.mMediaAssetManualCopyState;
      t->updateThumbnailView();
    }
    SetSelectionTitle();
    return;
  }
  if (mTabButtonState == EAlbumModeBrowsing && isTouchUp) {
    // Noted for the way back: ViewWillAppear then keeps the scroll position and ViewDidAppear
    // clears the mark on this row.
    lastSelectedRow = static_cast<int32_t>(cell->rowNumber);
    auto viewer = PL::Make<PhotoDisplayViewController>();
    viewer->mCurrentState = 1;
    viewer->setMC2P2Controller(c);
    viewer->mSelectedImgIndex = static_cast<int32_t>(index);
    if (PL::NavigationController* nav = GetNavigationController()) nav->Push(viewer, true);
  }
}

void AlbumContentsViewController::cancelPressedForTableViewCell(AlbumContentsTableViewCell*, int32_t index) {
  CopyToPlayToController* c = C();
  const MediaAssetList items = Items();
  // Here the index is taken as a position in the whole list, so the cell's row is not needed. The
  // playlist is given the record's own mMediaAssetIndex, not this position.
  if (!c || index < 0 || static_cast<size_t>(index) >= items.size() || !items[index]) return;
  c->removeSelectedMediaAssetFromPlaylist(items[index]->mMediaAssetIndex, EMediaSessionCopyTo);
}

// ---- Buttons

void AlbumContentsViewController::handleSelectionButtonClicked() {
  CopyToPlayToController* c = C();
  // Selecting starts from browsing only, so a further tap cannot reset a selection or disturb a
  // running copy.
  if (!c || mTabButtonState != EAlbumModeBrowsing) return;
  mTabButtonState = EAlbumModeSelecting;
  tableView()->SetEditing(false, false);
  GetNavigationItem().titleView.Reset();
  if (mBackButton) mBackButton->SetHidden(true);
  SetTitle(UILocalizedString("ViVavidViewSelectItemsText"));
  // The count and the marks in the records are cleared together; otherwise the title would not
  // agree with the tiles.
  mSelectionCounter = 0;
  c->updateAssetsUIStateToNotSelected();
  if (mToolbar.mToolBarButton1) mToolbar.mToolBarButton1->SetEnabled(false);
  updateNavigationRightButtonToCancel();
}

// Puts back the title and the records but does not redraw the tiles or enable the toolbar. Callers
// do both afterwards, because which buttons were off depends on the mode they leave.
void AlbumContentsViewController::ReturnToBrowsing() {
  CopyToPlayToController* c = C();
  mTabButtonState = EAlbumModeBrowsing;
  if (c && c->mSelectedAssetGroup()) SetTitle(c->mSelectedAssetGroup()->Name());
  if (mSegmentedControl) GetNavigationItem().titleView = mSegmentedControl;
  if (c) {
    c->updateAllAssetsSelectionState(false);
    c->updateAssetsStateToDefaultWithCopyToCancelled(true);
  }
}

void AlbumContentsViewController::navBarRightButtonClicked() {
  CopyToPlayToController* c = C();
  if (!c) return;
  tableView()->SetEditing(false, false);
  // The visible cells drop their editing flag here. setEditing reacts only to a change from off to
  // on, so a flag left on would keep the next copy from showing its overlays.
  for (PL::TableViewCell* cell : [&] {
         std::vector<PL::TableViewCell*> v;
         for (const PL::IndexPath& p : tableView()->VisibleRows()) v.push_back(tableView()->CellForRow(p));
         return v;
       }())
    if (auto* row = dynamic_cast<AlbumContentsTableViewCell*>(cell)) row->setEditing(false, false);
  if (mBackButton) mBackButton->SetHidden(false);
  removeProgressView();
  // In browsing the tapped button was the auto button; in the other modes it was Cancel.
  switch (mTabButtonState) {
    case EAlbumModeBrowsing:
      handleAutoCopyEvent();
      break;
    case EAlbumModeCopying:
      ReturnToBrowsing();
      mToolbar.SetItemsEnabled(true);
      c->setMCurrentMediaSessionType(EMediaSessionNone);
      // The session type is already none at this point, so the call names the session to close
      // itself.
      c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionCopyTo);
      tableView()->ReloadData();
      break;
    case EAlbumModeSelecting:
    case EAlbumModeSelectingToo:
      ReturnToBrowsing();
      if (mToolbar.mToolBarButton1) mToolbar.mToolBarButton1->SetEnabled(true);
      tableView()->ReloadData();
      break;
    default:
      break;
  }
  // Cancel gives way to the auto button that UpdateRightButton built, or to nothing when copying
  // is switched off.
  SetRightButton(c->mIsCopyToEnabled ? mRightAutoButton : PL::Ref<PL::Button>());
}

void AlbumContentsViewController::segmentAction() {
  CopyToPlayToController* c = C();
  if (!c || !mSegmentedControl) return;
  const int32_t type = mSegmentedControl->SelectedSegmentIndex() != 0 ? 1 : 0;
  // The new type is stored before the counter is refreshed, because updateAssetsCounter reads it
  // back to choose its texts and the dialog.
  c->setMAlbumAssetType(type);
  if (MediaAssetsModel* m = Model()) m->setMCurrentSelectedAlbumType(type);
  updateAssetsCounter();
  tableView()->ReloadData();
  ScrollToLastRowIfNewestAtBottom();
}

void AlbumContentsViewController::handleBackButton() {
  CopyToPlayToController* c = C();
  // Auto copy keeps its session type when the user leaves the grid; the other types end here.
  if (c && c->mCurrentMediaSessionType() != EMediaSessionAutoCopyTo) c->setMCurrentMediaSessionType(EMediaSessionNone);
  PL::NavigationController* nav = GetNavigationController();
  // With an album list below, only this screen is popped. As the first screen it goes back to the
  // home state and closes the whole presentation.
  if (nav && nav->ViewControllers().size() > 1) {
    nav->Pop(true);
    return;
  }
  if (c)
    if (NUIViewSwitching* p = c->mProtocolObject()) p->setMainState(EMainStateHome);
  PL::ViewController* top = nav ? static_cast<PL::ViewController*>(nav) : this;
  if (top->PresentingViewController()) top->DismissModal(true);
}

void AlbumContentsViewController::handleCopyToButtonClicked() {
  CopyToPlayToController* c = C();
  if (!c) return;
  // A waiting auto copy counts as active too; it must be switched off before a manual copy can
  // start.
  if (c->mAutoCopyState() != EAutoCopyOff) {
    ShowOneButtonAlert("ViVavidViewAutoSyncActiveTitleText", "ViVavidViewAutoSyncActiveText");
    return;
  }
  // The type is set before the checks, so the refusal below has to set it back to none.
  c->setMCurrentMediaSessionType(EMediaSessionCopyTo);
  lastSelectedRow = 0;
  const bool selecting = mTabButtonState == EAlbumModeSelecting;
  if (selecting && mSelectionCounter <= 0)
    ShowOneButtonAlert("ViVavidViewNoSelectionTitleText", "ViVavidViewNoSelectionCopyToText");
  // What passes is browsing with at least one item, or selecting with at least one chosen.
  // Copying, EAlbumModeSelectingToo and values outside the range of modes are refused.
  if ((selecting && mSelectionCounter <= 0) || mTabButtonState == EAlbumModeCopying ||
      mTabButtonState == EAlbumModeSelectingToo || (mTabButtonState == EAlbumModeBrowsing && ItemCount() == 0) ||
      mTabButtonState < EAlbumModeBrowsing || mTabButtonState > EAlbumModeSelectingToo) {
    LogEvent("Tapped: Failed: CopyTo Button (AlbumContentsViewController) : not ready for CopyTo");
    c->setMCurrentMediaSessionType(EMediaSessionNone);
    return;
  }
  NUIViewSwitching* p = c->mProtocolObject();
  if (p && !p->isCurrentC2P2ConnectionTypeWiFi())
    c->mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidC2P2GenericErrorTitle"),
                                      UILocalizedString("ViVavidTavraProjector3gErrorText"));
  LogEvent("Tapped: CopyTo Button (AlbumContentsViewController)");
  c->mIsAutoAdvanceRequired = true;
  // The payload loses its type on the way, so the pointer is converted to PL::ViewController
  // first. The receiver must cast it back to exactly that type.
  if (p) p->handleCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(this));
}

void AlbumContentsViewController::handlePlayToButtonClicked() {
  CopyToPlayToController* c = C();
  if (!c) return;
  c->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  const char* failed = "Tapped: Failed: PlayTo Button (AlbumContentsViewController) : not ready for PlayTo";
  // Each refusal undoes the session type set above, so that no play-to session seems to be under
  // way.
  auto refuse = [&] {
    LogEvent(failed);
    c->setMCurrentMediaSessionType(EMediaSessionNone);
  };
  NUIViewSwitching* p = c->mProtocolObject();
  if (mTabButtonState == EAlbumModeSelecting) {
    if (mSelectionCounter <= 0) {
      ShowOneButtonAlert("ViVavidViewNoSelectionTitleText", "ViVavidViewNoSelectionPlayToText");
      refuse();
      return;
    }
    // Only the look returns to browsing. The mode stays at selecting, so handleHazelPresentState
    // does not widen the choice to the whole album; ViewDidAppear resets it when the grid shows
    // again.
    lastSelectedRow = 0;
    if (c->mSelectedAssetGroup()) SetTitle(c->mSelectedAssetGroup()->Name());
    if (mSegmentedControl) GetNavigationItem().titleView = mSegmentedControl;
    if (mToolbar.mToolBarButton1) mToolbar.mToolBarButton1->SetEnabled(true);
  } else if (mTabButtonState == EAlbumModeBrowsing) {
    if (p && !p->isCurrentC2P2ConnectionTypeWiFi()) {
      c->mErrorAlert.showAlertWithTitle(UILocalizedString("ViVavidC2P2GenericErrorTitle"),
                                        UILocalizedString("ViVavidTavraProjector3gErrorText"));
      refuse();
      return;
    }
    if (ItemCount() == 0) {
      refuse();
      return;
    }
    lastSelectedRow = 0;
  } else {
    refuse();
    return;
  }
  LogEvent("Tapped: PlayTo Button (AlbumContentsViewController)");
  c->mIsAutoAdvanceRequired = false;
  if (p) p->handleCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(this));
}

void AlbumContentsViewController::handleHazelPresentState() {
  mCalls.push_back("handleHazelPresentState");
  CopyToPlayToController* c = C();
  if (!c || mTabButtonState != EAlbumModeBrowsing) return;
  const int32_t t = c->mCurrentMediaSessionType();
  // A session started while browsing has no chosen items, so the whole album is taken. One started
  // from selecting was sent away above and keeps the user's choice.
  if (t == EMediaSessionPlayTo || t == EMediaSessionCopyTo) c->updateAllAssetsSelectionState(true);
}

void AlbumContentsViewController::handleAutoCopyEvent() {
  CopyToPlayToController* c = C();
  if (!c) return;
  LogEvent("Tapped: AutoCopyTo Button");
  // The tap only asks a question; the state changes in ClickedButtonAtIndex, once the user has
  // agreed.
  const int32_t s = c->mAutoCopyState();
  std::string message;
  if (s == EAutoCopyOff) {
    message = UILocalizedString("ViVavidViewAutoCopyStartText");
  } else if (s == EAutoCopyRunning || s == EAutoCopyWaiting) {
    // The stop text is a format naming the album.
    const std::string format = UILocalizedString("ViVavidViewAutoCopyStopText");
    const std::string album = c->mSelectedAssetGroup() ? c->mSelectedAssetGroup()->Name() : std::string();
    const size_t at = format.find("%@");
    // "Stop %@ now?" with the album "Trip" gives "Stop Trip now?". A text without the marker is
    // used unchanged.
    message = at == std::string::npos ? format : format.substr(0, at) + album + format.substr(at + 2);
  } else {
    return;
  }
  // Cancel answers as index 0 and OK as index 1, the numbers that ClickedButtonAtIndex tests.
  auto alert = PL::Make<PL::AlertView>(UILocalizedString("ViVavidViewAutoCopyTitle"), message, this,
                                       UILocalizedString("AppDelegateReminderAlertButtonCancel"),
                                       std::vector<std::string>{UILocalizedString("AppDelegateReminderAlertTextOK")});
  (s == EAutoCopyOff ? mAutoCopyStartAlert : mAutoCopyStopAlert) = alert;
  alert->Show();
}

void AlbumContentsViewController::ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) {
  CopyToPlayToController* c = C();
  // The alerts are told apart by address, so each member must hold its alert until the answer
  // arrives and lets go of it afterwards.
  if (&alert == mAutoCopyStartAlert.Get()) {
    if (c && index == 1) {
      c->setMCurrentMediaSessionType(EMediaSessionAutoCopyTo);
      lastSelectedRow = 0;
      c->setMAutoCopyState(EAutoCopyRunning);
      // The commit comes after the state is set, so that it is the new state that gets committed.
      c->commitLastAutoCopyToState();
      RefreshAutoButtonPicture();
      c->mIsAutoAdvanceRequired = true;
      if (NUIViewSwitching* p = c->mProtocolObject()) p->handleCommand(EViVavidUserActionCmd, static_cast<PL::ViewController*>(this));
    } else if (c && index == 0) {
      c->setMCurrentMediaSessionType(EMediaSessionNone);
      c->setMAutoCopyState(EAutoCopyOff);
      c->commitLastAutoCopyToState();
      RefreshAutoButtonPicture();
    }
    mAutoCopyStartAlert.Reset();
  } else if (&alert == mAutoCopyStopAlert.Get()) {
    // Any other answer leaves auto copy running or waiting as it was.
    if (c && index == 1) {
      c->setMCurrentMediaSessionType(EMediaSessionNone);
      c->setMAutoCopyState(EAutoCopyOff);
      c->commitLastAutoCopyToState();
      RefreshAutoButtonPicture();
      c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionAutoCopyTo);
    }
    mAutoCopyStopAlert.Reset();
  } else if (&alert == mAdhocAlertView.Get()) {
    mAdhocAlertView.Reset();
  }
}

// ---- Session reports

void AlbumContentsViewController::handleManualCopyToSessionStartEvent() {
  // The session took time to set up, so the selection is checked again instead of relying on the
  // test made when the button was tapped.
  if (mTabButtonState == EAlbumModeSelecting && mSelectionCounter <= 0) {
    ShowOneButtonAlert("ViVavidViewNoSelectionTitleText", "ViVavidViewNoSelectionCopyToText");
    return;
  }
  // A second start report during a copy ends here and does not set up the screen twice.
  if (mTabButtonState != EAlbumModeBrowsing && mTabButtonState != EAlbumModeSelecting) return;
  mTabButtonState = EAlbumModeCopying;
  // The rows are refilled before editing is switched on, because setEditing decides by each tile's
  // current picture, selection and state whether it gets a progress bar.
  tableView()->ReloadData();
  updateNavigationRightButtonToCancel();
  if (mBackButton) mBackButton->SetHidden(true);
  GetNavigationItem().titleView.Reset();
  SetTitle(UILocalizedString("ViVavidViewCopyingText"));
  tableView()->SetEditing(true, true);
  for (const PL::IndexPath& p : tableView()->VisibleRows())
    if (auto* row = dynamic_cast<AlbumContentsTableViewCell*>(tableView()->CellForRow(p))) row->setEditing(true, true);
  mToolbar.SetItemsEnabled(false);
}

void AlbumContentsViewController::handleCopyToSessionCreationEvent(int32_t status, int32_t sessionType, bool) {
  CopyToPlayToController* c = C();
  // The spinner goes on failure as well as on success; otherwise the grid would stay closed to
  // touches.
  removeProgressView();
  if (status < 0) {
    LogEvent("Manual CopyTo: Session Creation Failed");
    if (c) c->setMCurrentMediaSessionType(EMediaSessionNone);
    ShowOneButtonAlert("ViVavidViewSessionFailedAlertTitleText", "ViVavidViewCopyToSessionFailedAlertText");
    return;
  }
  LogEvent("Manual CopyTo: Session Creation Success");
  // Other session types are only logged and leave the mode as it is.
  if (sessionType == EMediaSessionCopyTo) handleManualCopyToSessionStartEvent();
}

void AlbumContentsViewController::copyToProgressedToVal(float value, int32_t index) {
  // Reports that still arrive after Cancel find another mode and are dropped.
  if (mTabButtonState != EAlbumModeCopying) return;
  removeProgressView();
  const int32_t n = PerRow();
  if (n <= 0 || index < 0 || index >= ItemCount()) return;
  // The reverse of the sum made for a tap: item 11 at 4 per row is row 2, column 3.
  const int32_t row = index / n, column = index % n;
  // Only the first report scrolls, so later ones do not pull the grid away from where the user has
  // moved it.
  if (mAllowScrollOnCopyToProgress) {
    tableView()->ScrollToRow({0, row}, PL::TableViewScrollPosition::Middle, false);
    mAllowScrollOnCopyToProgress = false;
  }
  if (AlbumContentsTableViewCell* cell = mGridTable.VisibleCell(row)) cell->updateProgressBar(value, column);
}

void AlbumContentsViewController::updateAssetAtIndex(int32_t index) {
  CopyToPlayToController* c = C();
  const int32_t n = PerRow();
  const MediaAssetList items = Items();
  if (!c || n <= 0 || index < 0 || static_cast<size_t>(index) >= items.size() || !items[index]) return;
  AlbumContentsTableViewCell* cell = mGridTable.VisibleCell(index / n);
  const size_t column = static_cast<size_t>(index % n);
  if (!cell || column >= cell->mPhotoArray.size()) return;
  ThumbnailImageView& t = *cell->mPhotoArray[column];
  {
    // The tile takes its values under the lock and draws from its own copies after the lock is
    // released.
    PL::MonitorGuard guard(c->Lock());
    const MediaAssetMetaData& r = *items[index];
    t.mIsSelected = false;
    t.mAlbumAssetType = c->mAlbumAssetType();
    t.mAssetState = r.mMediaAssetUIState;
    t.mAssetCopyToState = r.mMediaAssetManualCopyState;
    t.mCopyPorgressVal = r.mCopyProgressVal;
  }
  t.updateThumbnailView();
}

void AlbumContentsViewController::handleCopyToOperationCompletedForSessionType(int32_t sessionType) {
  CopyToPlayToController* c = C();
  if (!c) return;
  // The end of an auto-copy session only means waiting for the next one. The grid's mode, buttons
  // and selection are not touched, as the user may be doing something else there.
  if (sessionType == EMediaSessionAutoCopyTo) {
    c->setMAutoCopyState(EAutoCopyWaiting);
    c->commitLastAutoCopyToState();
    RefreshAutoButtonPicture();
    LogEvent("AutoCopyTo: Session Closed");
    return;
  }
  tableView()->SetEditing(false, false);
  if (mBackButton) mBackButton->SetHidden(false);
  // Only a running copy is wound up; in another mode the title and the selection stay.
  if (mTabButtonState == EAlbumModeCopying) {
    ReturnToBrowsing();
    mToolbar.SetItemsEnabled(true);
    tableView()->ReloadData();
  }
  SetRightButton(c->mIsCopyToEnabled ? mRightAutoButton : PL::Ref<PL::Button>());
  c->setMCurrentMediaSessionType(EMediaSessionNone);
  c->updateMediaSessionStateWith(EUserBoxActionCloseAndClear, EMediaSessionCopyTo);
  LogEvent("Manual CopyTo: Session Closed");
}

void AlbumContentsViewController::handleManualCopyToErrorEvent() {
  if (CopyToPlayToController* c = C()) c->setMCurrentMediaSessionType(EMediaSessionNone);
  // A failed copy takes the same way out as a finished one, so the mode, the buttons and the
  // session are put back in one place.
  handleCopyToOperationCompletedForSessionType(EMediaSessionCopyTo);
}

// The argument is not used: the picture follows the state held by the controller.
void AlbumContentsViewController::updateAutoCopyState(int32_t) { handleAutoCopyToSessionStartEvent(); }

PL::AssetsGroup* AlbumContentsViewController::shownAssetGroup() const { return C() ? C()->mSelectedAssetGroup() : nullptr; }

// ---- Library changes (any thread)

void AlbumContentsViewController::mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup* group) {
  // The reference keeps the group alive until the posted block has run; the caller's pointer may
  // be gone by then.
  PL::Ref<PL::AssetsGroup> g(group);
  OnMain([this, g] {
    CopyToPlayToController* c = C();
    if (!c) return;
    // With no album chosen, as after the start of a library refresh, the reported group becomes
    // the chosen one. Reports for a group other than the chosen one are ignored.
    if (!c->mSelectedAssetGroup()) c->setMSelectedAssetGroup(g);
    if (c->mSelectedAssetGroup() == g.Get()) reloadCurrentViewCompletely();
  });
}

void AlbumContentsViewController::mediaAssetUpdatedAtIndex(int32_t index, PL::AssetsGroup* group) {
  PL::Ref<PL::AssetsGroup> g(group);
  OnMain([this, g, index] {
    // The index counts within the reported group, so in another album it would hit an unrelated
    // item.
    if (C() && C()->mSelectedAssetGroup() == g.Get()) updateAssetAtIndex(index);
  });
}

void AlbumContentsViewController::updateUIToStartRefreshingAssetsLibrary() {
  OnMain([this] {
    CopyToPlayToController* c = C();
    if (c) {
      // The controller deals with the running session while it still has its album; the album is
      // taken away only afterwards.
      c->handleCurrentSessionForMediaRefreshEvent();
      c->setMSelectedAssetGroup({});
      if (c->mCopyToProgressDelegate == this) c->mCopyToProgressDelegate = nullptr;
    }
    showProgressViewWithText(UILocalizedString("ViVavidViewRefreshMediaText"));
  });
}

void AlbumContentsViewController::updateUIToStopRefreshingAssetsLibrary() {
  OnMain([this] {
    removeProgressView();
    // Outside the active state the dismissal is put off, and handleAppComingToForeground makes up
    // for it.
    if (ApplicationIsActive())
      DismissViVavid();
    else
      mIsViewDismissalReqdOnForeground = true;
  });
}

void AlbumContentsViewController::handleAppComingToForeground() {
  // This runs each time the app becomes active, so the flag tells a pending dismissal from an
  // ordinary return. It is cleared first so that the dismissal happens once.
  if (!mIsViewDismissalReqdOnForeground) return;
  mIsViewDismissalReqdOnForeground = false;
  DismissViVavid();
}
