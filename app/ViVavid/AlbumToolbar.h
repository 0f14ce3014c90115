// AlbumToolbar: the album grid's toolbar, a part of AlbumContentsViewController. It is laid at the foot of
// the navigation controller's view (the screen's own view without one) and keeps its three items: select
// (mToolBarButton1), copy-to (2, hidden while copy-to is switched off) and play-to (3), whose presses go to
// the screen's handlers. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Toolbar.h"

class AlbumContentsViewController;

class AlbumToolbar {
 public:
  // screen: the owner (the part lives inside it).
  explicit AlbumToolbar(AlbumContentsViewController& screen) : m_s(screen) {}

  // Makes the toolbar the first time; later shows it again on the navigation controller's view.
  void BuildToolbar();
  void SetItemsEnabled(bool enabled);
  // Hidden and taken off its superview (the screen is leaving).
  void Hide();
  // Its items dropped and taken off its superview (the screen goes).
  void Remove();
  // The bar's third entry (the copy-to item) disabled, for an album whose items cannot be copied.
  void DisableCopyTo();

  PL::Ref<PL::Toolbar> mToolBar;
  PL::Ref<PL::BarButtonItem> mToolBarButton1, mToolBarButton2, mToolBarButton3;

 private:
  PL::Ref<PL::Button> createToolBarButton(const std::string& image, const std::string& disabled,
                                          const std::string& title, double toolbarHeight);

  AlbumContentsViewController& m_s;
};
