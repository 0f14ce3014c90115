// PhotoLocalVideo: the photo viewer's own video playback on the phone, a part of PhotoDisplayViewController.
// It holds the three big play buttons (one per image slot: previous, current, next) and the local movie
// player of the page on screen, whose view it puts under the page's play button, and follows the player's
// states (the viewer forwards LocalMoviePlayerController's calls to playerStateChangedTo). Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ViVavid/LocalMoviePlayerController.h"
#include "platform/ui/Control.h"

class PhotoDisplayViewController;

class PhotoLocalVideo {
 public:
  // viewer: the owner (the part lives inside it).
  explicit PhotoLocalVideo(PhotoDisplayViewController& viewer) : m_v(viewer) {}

  // The three big play buttons of a video album (none before).
  void createCenterPlayButtons();
  std::array<PL::Button*, 3> BigPlayButtons() const {
    return {mBigPlayBtn1.Get(), mBigPlayBtn2.Get(), mBigPlayBtn3.Get()};
  }
  // Plays the page's video on the phone, in place of a player shown before.
  void createPlayerAndStartMovie();
  // A paused player plays, a playing one pauses; without a player one is made and started.
  void TogglePlayback();
  void removeLocalPlayer();
  void playerStateChangedTo(int32_t state);
  void setBigPlayBtnHidden(bool hidden, bool animated);
  void tappedOnBigPlayBtn();

  PL::Ref<PL::Button> mBigPlayBtn1, mBigPlayBtn2, mBigPlayBtn3;
  PL::Button* mCurrBigPlayBtn = nullptr;  // one of the three
  PL::Ref<LocalMoviePlayerController> mLocalMoviePlayerController;

 private:
  PL::Ref<PL::Button> MakeBigPlayButton();

  PhotoDisplayViewController& m_v;
};
