/*
 * Fills the album table from the model's group list and turns the model's refresh callbacks into
 * work on the main loop. The table callbacks fetch the groups afresh through Model(), which is
 * null without a controller, so a missing model shows as an empty list. The screen takes the
 * model's update delegate slot as it appears and empties it as it disappears. The start and stop
 * callbacks of a refresh work as a pair: the first covers and blocks the list, the second uncovers
 * it and either closes the screens or leaves a flag for the foreground notification to act on.
 */
#include "ViVavid/ViVavidRootViewController.h"
#include "ViVavid/ViVavidScreens.h"

#include <algorithm>
#include <cmath>

#include "Common/UIText.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/ViewCommands.h"
#include "platform/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Screen.h"

ViVavidRootViewController::ViVavidRootViewController(std::string nibName) : ViVavidScreen(std::move(nibName)) {}

// Blocks queued by OnMain carry a raw this, so the flag is cleared first and those still waiting
// on the main loop do nothing.
ViVavidRootViewController::~ViVavidRootViewController() {
  *m_alive = false;
  PL::NotificationCenter::Default().RemoveObserver(this);
  // The slot is emptied only if it still points here; another screen may have taken it since.
  if (MediaAssetsModel* m = Model())
    if (m->mMediaUpdateDelegate() == this) m->setMMediaUpdateDelegate(nullptr);
  // The box usually sits in the list's superview, so it would outlive the list if it were not
  // taken out here.
  if (mProgressView) mProgressView->RemoveFromSuperview();
}

MediaAssetsModel* ViVavidRootViewController::Model() const {
  return mC2P2Controller() ? mC2P2Controller()->mMediaAssetsModel() : nullptr;
}

// The longer screen side becomes the width whichever way the bounds are reported: 320 by 568 and
// 568 by 320 both give a table 568 wide and 320 high.
void ViVavidRootViewController::LoadView() {
  const PL::Rect b = PL::Screen::Main().Bounds();
  auto table = PL::Make<PL::TableView>(PL::Rect(0, 0, std::max(b.Width(), b.Height()), std::min(b.Width(), b.Height())));
  table->SetDataSource(this);
  table->SetDelegate(this);
  SetView(table);
}

PL::TableView* ViVavidRootViewController::tableView() { return static_cast<PL::TableView*>(GetView()); }

void ViVavidRootViewController::ViewDidLoad() {
  const std::string title = UILocalizedString("FavoriteViewBackButton");
  const PL::Font font = PL::Font::Named("HelveticaNeue-Bold", 14, true);
  // The text width is rounded down and 30 is added: a title 52.7 wide gives a button of 82, an
  // empty one 30.
  const double width = title.empty() ? 30 : std::floor(PL::MeasureText(title, font).width) + 30;
  mBackButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 6, width, 26));
  mBackButton->SetExclusiveTouch(true);
  mBackButton->SetTitle(title);
  mBackButton->TitleLabel()->SetFont(font);
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back.png"));
  mBackButton->SetBackgroundImage(PL::Image::Named("Button_Back_SELECT.png"), PL::ControlState::kHighlighted);
  mBackButton->AddTarget(this, [this](PL::Control&) { handleBackButton(); }, PL::ControlEvent::kTouchUpInside);
  GetNavigationItem().leftView = mBackButton;
  if (PL::NavigationController* nav = GetNavigationController()) {
    nav->SetNavigationBarHidden(false, false);
    if (PL::View* bar = nav->NavigationBar()) {
      PL::Rect f = bar->Frame();
      f.origin.y = 20;
      bar->SetFrame(f);
    }
  }
  mIsViewDismissalReqdOnForeground = false;
  // Removing first keeps a single registration if the view is loaded again; two would run the
  // handler twice per activation.
  PL::NotificationCenter::Default().RemoveObserver(this);
  PL::NotificationCenter::Default().AddObserver(this, PL::kApplicationDidBecomeActiveNotification,
                                                [this](const PL::Notification&) { handleAppComingToForeground(); });
}

void ViVavidRootViewController::ViewWillAppear(bool animated) {
  ViVavidScreen::ViewWillAppear(animated);
  PL::Application::Shared().SetStatusBarHidden(false, false);
  SetTitle(UILocalizedString("ViVavidViewAlbumsViewTitleText"));
  if (MediaAssetsModel* m = Model()) m->setMMediaUpdateDelegate(this);
}

void ViVavidRootViewController::ViewDidAppear(bool animated) {
  ViVavidScreen::ViewDidAppear(animated);
  tableView()->ReloadData();
  for (const auto& v : GetView()->Subviews())
    if (dynamic_cast<PL::Button*>(v.Get())) v->SetExclusiveTouch(true);
  // The model has one delegate slot, and another screen may have set or emptied it since
  // ViewWillAppear, so it is claimed again.
  if (MediaAssetsModel* m = Model()) m->setMMediaUpdateDelegate(this);
}

void ViVavidRootViewController::ViewWillDisappear(bool animated) {
  PL::ViewController::ViewWillDisappear(animated);
  PL::Application::Shared().SetStatusBarHidden(true, false);
  if (MediaAssetsModel* m = Model())
    if (m->mMediaUpdateDelegate()) m->setMMediaUpdateDelegate(nullptr);
}

int32_t ViVavidRootViewController::NumberOfRows(PL::TableView&, int32_t) {
  MediaAssetsModel* m = Model();
  return m ? static_cast<int32_t>(m->mAssetGroups().size()) : 0;
}

PL::Ref<PL::TableViewCell> ViVavidRootViewController::CellForRow(PL::TableView& table, const PL::IndexPath& path) {
  PL::Ref<PL::TableViewCell> cell = table.DequeueReusableCell("Cell");
  if (!cell) cell = PL::Make<PL::TableViewCell>(PL::TableViewCell::Style::Default, "Cell");
  // A reused cell still shows its former album. Everything is reset before the range check,
  // because a row past the list is returned just as it is here.
  cell->TextLabel()->SetText("");
  cell->ImageView()->SetImage(nullptr);
  cell->SetAccessoryType(PL::TableViewCell::AccessoryType::None);
  cell->SetAccessoryView(nullptr);
  MediaAssetsModel* m = Model();
  const std::vector<PL::Ref<PL::AssetsGroup>> groups = m ? m->mAssetGroups() : std::vector<PL::Ref<PL::AssetsGroup>>();
  // The list may have changed under the table: a row past it stays empty.
  if (path.row < 0 || static_cast<size_t>(path.row) >= groups.size() || !groups[path.row]) return cell;
  PL::AssetsGroup* g = groups[path.row].Get();
  // An album named Holiday with 12 items reads "Holiday (12)".
  cell->TextLabel()->SetText(g->Name() + " (" + std::to_string(g->NumberOfAssets()) + ")");
  // Gray, dark enough to read on the white row (4.5:1).
  cell->TextLabel()->SetTextColor(PL::Color::White(0.4, 1));
  cell->TextLabel()->SetFont(PL::Font::Named("HelveticaNeue", 20));
  cell->ImageView()->SetImage(g->PosterImage());
  cell->SetAccessoryType(PL::TableViewCell::AccessoryType::DisclosureIndicator);
  cell->SetAccessoryView(PL::Make<PL::ImageView>(PL::Image::Named("Grey_Arrow.png")));
  return cell;
}

void ViVavidRootViewController::DidSelectRow(PL::TableView&, const PL::IndexPath& path) {
  CopyToPlayToController* c = mC2P2Controller();
  MediaAssetsModel* m = Model();
  if (!c || !m) return;
  const std::vector<PL::Ref<PL::AssetsGroup>> groups = m->mAssetGroups();
  // The tap may refer to a row of an older, longer list, so the index is checked again against the
  // groups as they are now.
  if (path.row < 0 || static_cast<size_t>(path.row) >= groups.size() || !groups[path.row]) return;
  auto grid = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
  // Group and type are stored before the push, so they are in place when the grid loads.
  c->setMSelectedAssetGroup(groups[path.row]);
  c->setMAlbumAssetType(0);
  m->setMCurrentSelectedAlbumType(0);
  grid->setMC2P2Controller(c);
  if (PL::NavigationController* nav = GetNavigationController()) nav->Push(grid, true);
}

// Sets the home state first, then dismisses from the navigation controller when there is one, else
// from this screen. Without a presenter there is nothing to dismiss and only the state changes.
void ViVavidRootViewController::CloseViVavid() {
  if (CopyToPlayToController* c = mC2P2Controller())
    if (NUIViewSwitching* p = c->mProtocolObject()) p->setMainState(EMainStateHome);
  PL::ViewController* top = GetNavigationController() ? static_cast<PL::ViewController*>(GetNavigationController()) : this;
  if (top->PresentingViewController()) top->DismissModal(true);
}

void ViVavidRootViewController::handleBackButton() { CloseViVavid(); }

void ViVavidRootViewController::handleAppComingToForeground() {
  // An ordinary return to the application leaves the list open; only a refresh that ended while
  // the application was not active sets this flag.
  if (!mIsViewDismissalReqdOnForeground) return;
  mIsViewDismissalReqdOnForeground = false;
  if (CopyToPlayToController* c = mC2P2Controller()) c->setMSelectedAssetGroup({});
  CloseViVavid();
}

// Any earlier box is removed first, so at most one is up and removeProgressView can find it.
void ViVavidRootViewController::showProgressViewWithText(const std::string& text) {
  removeProgressView();
  mProgressView = NUIProgressView::initWithSpinnerAndMsg(text);
  PL::View* list = GetView();
  (list->Superview() ? list->Superview() : list)->AddSubview(mProgressView);
  // Blocking the list keeps a row from being chosen while its groups are read again. The box is
  // placed beside the list where possible, so it is outside the blocked view.
  list->SetUserInteractionEnabled(false);
}

void ViVavidRootViewController::removeProgressView() {
  if (mProgressView) mProgressView->RemoveFromSuperview();
  mProgressView.Reset();
  GetView()->SetUserInteractionEnabled(true);
}

// Queues fn for the main loop from whichever thread calls. The block holds the flag weakly and
// runs fn only while the controller lives, which is what makes capturing this in fn possible.
void ViVavidRootViewController::OnMain(std::function<void()> fn) {
  std::weak_ptr<bool> alive = m_alive;
  SE_Platform::RunLoop::Main().Perform([alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

void ViVavidRootViewController::mediaAssetGroupsUpdated() {
  OnMain([this] { tableView()->ReloadData(); });
}

void ViVavidRootViewController::updateUIToStartRefreshingAssetsLibrary() {
  OnMain([this] {
    if (CopyToPlayToController* c = mC2P2Controller()) {
      // The controller deals with its session before the selected group, which belongs to the list
      // being replaced, is dropped.
      c->handleCurrentSessionForMediaRefreshEvent();
      c->setMSelectedAssetGroup({});
    }
    showProgressViewWithText(UILocalizedString("ViVavidViewRefreshMediaText"));
  });
}

void ViVavidRootViewController::updateUIToStopRefreshingAssetsLibrary() {
  OnMain([this] {
    removeProgressView();
    // The state is read when the block runs, not when the model called. Inactive counts like
    // background: closing then waits for handleAppComingToForeground.
    const PL::Application::State s = PL::Application::Shared().GetState();
    if (s != PL::Application::State::Background && s != PL::Application::State::Inactive) {
      if (CopyToPlayToController* c = mC2P2Controller()) c->setMSelectedAssetGroup({});
      CloseViVavid();
    } else {
      mIsViewDismissalReqdOnForeground = true;
    }
  });
}
