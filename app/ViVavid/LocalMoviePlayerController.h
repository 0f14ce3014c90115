// LocalMoviePlayerController: plays one video of the photo library on the phone itself, inside the photo
// viewer's page, with the platform's movie player. The viewer starts it with playMovieFile() and is told
// every playback-state change (playerStateChangedTo). When the playback ends the controller's view leaves
// the page; on an error an alert titled "Error" is shown and the player's view goes; when the user leaves
// the player's own controls the player's view goes. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/MoviePlayerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class PhotoDisplayViewController;

class LocalMoviePlayerController : public PL::ViewController {
 public:
  // Offsets of the player's view inside the controller's view.
  static constexpr double kMovieViewOffsetX = 0;
  static constexpr double kMovieViewOffsetY = 0;

  LocalMoviePlayerController() : PL::ViewController("LocalMoviePlayerController") {}
  ~LocalMoviePlayerController() override;

  // Plays the file URL; parent (not kept) is told the playback states.
  void playMovieFile(const std::string& fileUrl, PhotoDisplayViewController* parent);
  void createAndPlayMovieForURL(const std::string& url, int32_t sourceType);
  // False when the platform player refuses the URL.
  bool createAndConfigurePlayerWithURL(const std::string& url, int32_t sourceType);
  void addHttpNotifications();
  void moviePlayBackStateDidChange(const PL::Notification& n);
  void loadStateDidChange(const PL::Notification& n);
  void moviePlayBackDidFinish(const PL::Notification& n);
  // An alert titled "Error" with the error's description and the button "OK".
  void displayError(int32_t error);
  void removeMovieViewFromViewHierarchy();

  void ViewWillAppear(bool animated) override;
  void ViewWillDisappear(bool animated) override;

  // The parent is gone: no more calls to it.
  void ClearParent() { mParent = nullptr; }

  PL::Ref<PL::MoviePlayerController> moviePlayerController;
  PhotoDisplayViewController* mParent = nullptr;  // not kept
  PL::Ref<PL::ImageView> movieBackgroundImageView;
  PL::Ref<PL::View> backgroundView;

 private:
  void RemoveObservers();
};
