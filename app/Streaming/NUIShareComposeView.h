// NUIShareComposeView: the view that shares a captured frame with a message: title bar, the picture as a
// thumbnail, the signed-in user's line (only with a name), an editable message that starts with the
// system's sharing sentence, and four buttons, each one view command to the receiver (not retained):
// refresh 127, cancel 128, share 129 (with the message text), log out 130. Every button but log out ends
// the editing of the message first. While shown the view takes every touch on the screen and ignores
// those outside itself. The sharing road that opens it is dormant (no sharing client is ever made).
// Main thread only.
#pragma once

#include <string>

#include "Common/NUICustomButtonView.h"
#include "ViewManager/NUICommandData.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIShareComposeView : public PL::View, public PL::TextFieldDelegate {
 public:
  // initControls:thumbnail:userName:
  NUIShareComposeView(NUIViewSwitching* protocol, PL::Image* thumbnail, const std::string& userName);
  std::string ClassName() const override { return "NUIShareComposeView"; }

  void createControls();
  void viewTapped();
  void refreshBtnClicked();
  void cancelBtnClicked();
  void shareClicked();
  void logoutClicked();

  // The message field's delegate: editing always allowed; its end takes the keyboard away.
  bool ShouldBeginEditing(PL::TextField&) override { return true; }
  void DidEndEditing(PL::TextField& field) override;

  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch&) override {}
  void TouchesEnded(const PL::Touch& t) override;

  PL::ImageView* mThumbnailView() const { return m_thumbnailView.Get(); }
  void setMThumbnailView(PL::Ref<PL::ImageView> view) { m_thumbnailView = std::move(view); }
  const std::string& mUserName() const { return m_userName; }
  void setMUserName(std::string name) { m_userName = std::move(name); }

  NUIViewSwitching* mProtocolObject;
  PL::Ref<PL::Label> mLabelUserName;  // null without a name
  PL::Ref<PL::Label> mHeader;
  PL::Ref<NUICustomButtonView> mRefreshButton, mCancelButton, mShareButton, mLogoutButton;
  PL::Ref<PL::TextField> mShareMessage;
  PL::Ref<PL::ImageView> mTitleBar;

 private:
  void EndEditing();
  void Send(int32_t command, NUICommandData data = nullptr);
  std::string m_userName;
  PL::Ref<PL::ImageView> m_thumbnailView;
};
