// PhotoSpinners: the photo viewer's two waiting signs, a part of PhotoDisplayViewController. The progress view
// with a text (a session starting, the library refreshing) lies over a clear shield that takes every touch
// while it shows; the activity indicator of a page change in a video play-to session disables the play
// button and the time line until the device reports the page's video playing. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class PhotoDisplayViewController;

class PhotoSpinners {
 public:
  // viewer: the owner (the part lives inside it).
  explicit PhotoSpinners(PhotoDisplayViewController& viewer) : m_v(viewer) {}

  // key: the string-table key of the text. Nothing before the viewer's view is loaded.
  void showProgressViewWithText(const std::string& key);
  void removeProgressView();
  void showActivityIndicator();
  // Also hides the buffering text.
  void removeActivityIndicator();

  PL::Ref<PL::View> mProgressView;
  PL::Ref<PL::ActivityIndicatorView> mActivityIndicator;

 private:
  PhotoDisplayViewController& m_v;
  PL::Ref<PL::View> m_touchShield;  // under the spinner: takes the touches while it shows
};
