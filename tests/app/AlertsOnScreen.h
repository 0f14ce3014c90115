// What the application's custom alerts show: the alerts standing among a root view's subviews, the texts
// of the last one, and the localised texts the tests compare them with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/View.h"

namespace NUI_Test {

// The custom alerts among root's subviews, in their order; none without a root.
inline std::vector<NUICustomAlertView*> AlertsIn(PL::View* root) {
  std::vector<NUICustomAlertView*> out;
  if (!root) return out;
  for (const auto& v : root->Subviews())
    if (auto* a = dynamic_cast<NUICustomAlertView*>(v.Get())) out.push_back(a);
  return out;
}

// {title, message} of the last custom alert among root's subviews; empty texts when there is none.
inline std::pair<std::string, std::string> LastAlertIn(PL::View* root) {
  const auto alerts = AlertsIn(root);
  if (alerts.empty()) return {};
  NUICustomAlertView* a = alerts.back();
  return {a->mTitle() ? a->mTitle()->Text() : "", a->mMessage() ? a->mMessage()->Text() : ""};
}

// The messages of the custom alerts among root's subviews, in their order, each alert taken off root.
inline std::vector<std::string> TakeAlertMessagesFrom(PL::View* root) {
  std::vector<std::string> out;
  for (NUICustomAlertView* a : AlertsIn(root)) {
    out.push_back(a->mMessage() ? a->mMessage()->Text() : std::string());
    a->RemoveFromSuperview();
  }
  return out;
}

// The main bundle's localised text of key.
inline std::string Localized(const std::string& key) { return PL::Bundle::Main().LocalizedString(key); }

// text with its first "%d" or "%@" place filled with value.
inline std::string FillFirstPlace(std::string text, const std::string& value) {
  for (const char* place : {"%d", "%@"})
    if (const size_t at = text.find(place); at != std::string::npos) return text.replace(at, 2, value);
  return text;
}

}  // namespace NUI_Test
