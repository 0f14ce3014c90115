// NUIPrivacyPolicyView: the privacy statement and the switch that allows or forbids usage analytics. The
// switch reaches the settings record only when the page is left (return, 26, or the application leaving
// the foreground on this page). Main thread only.
#pragma once

#include <string>

#include "Archive/SettingsRecords.h"
#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIPrivacyPolicyView final : public PL::View {
 public:
  // iniWithProtocolObject:MsgText:AndData: the record and the receiver of the commands are not owned.
  NUIPrivacyPolicyView(NUIViewSwitching* protocolObject, const std::string& text, NUISettingsViewData* data);
  std::string ClassName() const override { return "NUIPrivacyPolicyView"; }

  // Takes the switch into the settings record.
  void syncData();
  void returnButtonClicked();
  void switchAction() {}
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  NUISettingsViewData* mData;
  PL::Value mViewDict;
  PL::Ref<PL::Image> mBackgroundImage, mTitleBarImage;
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<PL::Label> mPrivacyTextView;  // the statement: read-only text
  PL::Ref<PL::Switch> mPrivacySwitch;
  PL::Ref<PL::Label> mPrivacyButtonLabel;
};
