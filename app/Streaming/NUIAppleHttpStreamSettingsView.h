// NUIAppleHttpStreamSettingsView: the settings view of the HTTP-live-streaming test record: a title bar,
// a return button that does nothing, and one text field for bit rates (digits and "."). Nothing in the
// program shows it. Main thread only.
#pragma once

#include <string>

#include "Common/NUICustomButtonView.h"
#include "Streaming/NUIHttpStreamingData.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIAppleHttpStreamSettingsView final : public PL::View, public PL::TextFieldDelegate {
 public:
  // initWithProtocolObj:AndData: (neither is retained).
  NUIAppleHttpStreamSettingsView(NUIViewSwitching* protocolObj, NUIHttpStreamingData* data);
  std::string ClassName() const override { return "NUIAppleHttpStreamSettingsView"; }

  void createView();
  void returnBtnClicked() {}
  void switchAction() {}
  bool ShouldReturn(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;

  NUIViewSwitching* mProtocolObj;  // not retained
  NUIHttpStreamingData* mData;     // not retained
  PL::Value mViewDict;
  PL::Ref<PL::TextField> mBitRateTextField;
  // Never created.
  PL::Ref<PL::TextField> mMariProfileTextField;
  PL::Ref<PL::TextField> mVidResTextField;
  PL::Ref<PL::Switch> mWifiSwitch;
  PL::Ref<PL::Switch> m3GSwitch;
  PL::Ref<PL::Switch> mUseHttpStreamSettingsSwitch;
  // Built by createView (kept for tests).
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<PL::Label> mBitRateLabel;
};
