// NUIHelpView: the help pages in a web view, loaded from the configured help address with the phone's
// first preferred language appended directly ("%@%@"; the address alone without a language; nothing
// without an address). Back and forward follow the web view's list and take touches only when it can go
// that way; a load failure other than a cancelled load (-999) shows the web view's description in an
// alert. Close sends 32. Only http, https and bundle file addresses load (the web view refuses the rest).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

class NUIViewSwitching;

class NUIHelpView final : public PL::View, public PL::WebViewDelegate {
 public:
  // initWithProtocolObject:HelpPageUrl:andSizeDictionary: (the page's layout entry as handed in).
  NUIHelpView(NUIViewSwitching* protocolObject, const std::string& url, const PL::Value& sizeDict);
  ~NUIHelpView() override;
  std::string ClassName() const override { return "NUIHelpView"; }

  void closeHelpView();
  void determineButtonStatus();
  void showAcitivityIndicator(bool show);

  bool ShouldStartLoad(PL::WebView& view, const std::string& url, NavigationType type) override;
  void DidStartLoad(PL::WebView& view) override;
  void DidFinishLoad(PL::WebView& view) override;
  void DidFailLoad(PL::WebView& view, int32_t code, const std::string& description) override;

  // The address the page loads (empty: none).
  static std::string HelpAddress(const std::string& helpUrl);

  NUIViewSwitching* mProtocolObject;
  PL::Ref<PL::WebView> mHelpWebView;
  PL::Ref<PL::Button> mBackwardButton, mForwardButton;
  PL::Ref<PL::ActivityIndicatorView> mActivityIndicatorView;
  PL::Ref<PL::ImageView> mTitleBar;
  PL::Ref<PL::Label> mTitle;
  PL::Ref<NUICustomButtonView> mCloseButton;
};
