// NUIEulaView: the terms-of-use screen shown at start while the terms are pending: the bundle's page
// "eula.htm" in a web view, and Reject (81) and Accept (80) buttons. The buttons take no touches (grey
// labels) until the page has finished or failed loading, so the terms can be answered even when the page
// cannot be shown; a link the user taps is also handed to the system's URL handler (only http, https and
// bundle file links: the web view refuses others). Main thread only.
#pragma once

#include <string>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

class NUIViewSwitching;

class NUIEulaView final : public PL::View, public PL::WebViewDelegate {
 public:
  // initWithProtocolObject: the view manager (not retained).
  explicit NUIEulaView(NUIViewSwitching* protocolObject);
  ~NUIEulaView() override;
  std::string ClassName() const override { return "NUIEulaView"; }

  void acceptButtonClicked();
  void rejectButtonClicked();
  void showAcitivityIndicator(bool show);
  void enableButtons(bool enable);

  bool ShouldStartLoad(PL::WebView& view, const std::string& url, NavigationType type) override;
  void DidStartLoad(PL::WebView& view) override;
  void DidFinishLoad(PL::WebView& view) override;
  void DidFailLoad(PL::WebView& view, int32_t code, const std::string& description) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  PL::Value mViewDict;
  PL::Ref<PL::WebView> mWebView;
  PL::Ref<PL::Image> mBottomBar;
  PL::Ref<NUICustomButtonView> mRejectButton, mAcceptButton;
  PL::Ref<PL::ActivityIndicatorView> mActivityIndicatorView;
};
