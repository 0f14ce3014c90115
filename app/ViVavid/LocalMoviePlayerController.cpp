/*
 * Builds a platform movie player for a URL, puts its view inside the controller's own view and
 * follows it through notifications until playback ends, fails or is left. playMovieFile runs
 * through createAndPlayMovieForURL, which configures the player, registers the observers and then
 * starts it. The current player is held in moviePlayerController, and the handlers compare each
 * notification's sender with it. When the view disappears the player is stopped and released, so a
 * further movie needs a new playMovieFile call.
 */
#include "ViVavid/LocalMoviePlayerController.h"

#include <algorithm>

#include "ViVavid/PhotoDisplayViewController.h"
#include "platform/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

LocalMoviePlayerController::~LocalMoviePlayerController() {
  // The observers capture a bare this, so they go first; otherwise a notification raised by stop()
  // could reach an object that is being destroyed.
  RemoveObservers();
  if (moviePlayerController) moviePlayerController->stop();
  moviePlayerController.Reset();
  movieBackgroundImageView.Reset();
  backgroundView.Reset();
}

void LocalMoviePlayerController::RemoveObservers() { PL::NotificationCenter::Default().RemoveObserver(this); }

void LocalMoviePlayerController::playMovieFile(const std::string& fileUrl, PhotoDisplayViewController* parent) {
  // Stored before playback starts, so that the first state change already reaches the parent.
  mParent = parent;
  createAndPlayMovieForURL(fileUrl, 1);
}

void LocalMoviePlayerController::createAndPlayMovieForURL(const std::string& url, int32_t sourceType) {
  // When the URL is refused nothing is observed or played. Otherwise the observers are registered
  // before play(), so that no early state change is missed.
  if (!createAndConfigurePlayerWithURL(url, sourceType)) return;
  addHttpNotifications();
  moviePlayerController->play();
}

bool LocalMoviePlayerController::createAndConfigurePlayerWithURL(const std::string& url, int32_t sourceType) {
  // Drops the previous movie's observers before it is stopped, so its stop is not reported to the
  // parent, and a second movie does not register the handlers twice.
  RemoveObservers();
  if (moviePlayerController) moviePlayerController->stop();
  // Source type 1 is a local file; anything else goes to the streaming form.
  moviePlayerController = sourceType == 1 ? PL::MoviePlayerController::initWithFileURL(url)
                                          : PL::MoviePlayerController::initWithContentURL(url);
  // By now the old player has been replaced, so a refusal leaves moviePlayerController null.
  if (!moviePlayerController) return false;
  moviePlayerController->movieSourceType = sourceType;
  const PL::Rect screen = PL::Screen::Main().Bounds();
  // The layout is landscape whichever way the screen reports its bounds: 320 by 480 gives a view
  // 480 wide and 320 high. The offsets are taken off on both sides, so at 0 the movie fills the
  // view.
  const double longer = std::max(screen.size.width, screen.size.height);
  const double shorter = std::min(screen.size.width, screen.size.height);
  PL::View* own = GetView();
  own->SetFrame(PL::Rect(0, 0, longer, shorter));
  PL::View* movie = moviePlayerController->view();
  movie->SetFrame(PL::Rect(kMovieViewOffsetX, kMovieViewOffsetY, longer - 2 * kMovieViewOffsetX,
                           shorter - 2 * kMovieViewOffsetY));
  moviePlayerController->setBackgroundColor(PL::Color::Clear());
  own->AddSubview(movie);
  return true;
}

void LocalMoviePlayerController::addHttpNotifications() {
  PL::NotificationCenter& nc = PL::NotificationCenter::Default();
  // No player is named in these registrations, so each handler itself checks that the notification
  // comes from the current one.
  nc.AddObserver(this, PL::kMoviePlayerPlaybackStateDidChangeNotification,
                 [this](const PL::Notification& n) { moviePlayBackStateDidChange(n); });
  nc.AddObserver(this, PL::kMoviePlayerLoadStateDidChangeNotification,
                 [this](const PL::Notification& n) { loadStateDidChange(n); });
  nc.AddObserver(this, PL::kMoviePlayerPlaybackDidFinishNotification,
                 [this](const PL::Notification& n) { moviePlayBackDidFinish(n); });
}

void LocalMoviePlayerController::moviePlayBackStateDidChange(const PL::Notification& n) {
  if (!moviePlayerController || n.object.Get() != moviePlayerController.Get()) return;
  if (mParent) mParent->playerStateChangedTo(moviePlayerController->playbackState());
}

void LocalMoviePlayerController::loadStateDidChange(const PL::Notification& n) {
  if (!moviePlayerController || n.object.Get() != moviePlayerController.Get()) return;
  (void)moviePlayerController->loadState();
}

void LocalMoviePlayerController::moviePlayBackDidFinish(const PL::Notification& n) {
  if (!moviePlayerController || n.object.Get() != moviePlayerController.Get()) return;
  const PL::Value* reason = n.userInfo.Find(PL::kMoviePlayerFinishReasonKey);
  // A notification without a reason counts as -1 instead of being read through a null pointer.
  switch (reason ? reason->AsInt32() : -1) {
    case PL::MovieFinishReasonPlaybackEnded:
      // Here the controller's whole view goes, while the error and exit cases take out just the
      // player's view and the background. The check avoids asking for a view that was never
      // loaded.
      if (IsViewLoaded()) GetView()->RemoveFromSuperview();
      break;
    case PL::MovieFinishReasonPlaybackError: {
      const PL::Value* error = n.userInfo.Find(PL::kMoviePlayerFinishErrorKey);
      const int32_t code = error ? error->AsInt32() : 0;
      // The alert is shown from the main run loop, after this handler. The reference held by the
      // closure keeps the controller alive until then, and the code is copied because the
      // notification may be gone. A missing error gives code 0.
      PL::Ref<LocalMoviePlayerController> self(this);
      PL::RunLoop::Main().Perform([self, code] { self->displayError(code); });
      removeMovieViewFromViewHierarchy();
      if (backgroundView) backgroundView->RemoveFromSuperview();
      break;
    }
    case PL::MovieFinishReasonUserExited:
      removeMovieViewFromViewHierarchy();
      if (backgroundView) backgroundView->RemoveFromSuperview();
      break;
    default:
      break;
  }
}

void LocalMoviePlayerController::displayError(int32_t error) {
  auto alert = PL::Make<PL::AlertView>("Error", "The movie could not be played (error " + std::to_string(error) + ").",
                                       nullptr, std::string("OK"), std::vector<std::string>{});
  alert->Show();
}

void LocalMoviePlayerController::removeMovieViewFromViewHierarchy() {
  // Does nothing without a player, so it can be called from the finish handler and again when the
  // screen disappears.
  if (moviePlayerController && moviePlayerController->view()) moviePlayerController->view()->RemoveFromSuperview();
}

void LocalMoviePlayerController::ViewWillAppear(bool) {
  GetView()->SetBackgroundColor(PL::Color::Clear());
  PL::Application::Shared().SetStatusBarHidden(false, false);
}

void LocalMoviePlayerController::ViewWillDisappear(bool) {
  // Stopped while the observers are still registered, so the parent can still hear of the change.
  // The player is released last because removing its view goes through moviePlayerController.
  if (moviePlayerController) moviePlayerController->stop();
  removeMovieViewFromViewHierarchy();
  if (backgroundView) backgroundView->RemoveFromSuperview();
  RemoveObservers();
  moviePlayerController.Reset();
}
