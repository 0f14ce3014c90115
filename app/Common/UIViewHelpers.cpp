/*
 * Turns string-table keys into a one-button alert and shows it.
 */
#include "Common/UIViewHelpers.h"

#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"

void showCustomAlert(const std::optional<std::string>& titleKey, const std::optional<std::string>& messageKey) {
  const std::string title = titleKey && !titleKey->empty() ? UILocalizedString(*titleKey) : std::string();
  // Without a key the alert gets no message at all, whereas a missing title becomes an empty
  // string.
  std::optional<std::string> message;
  if (messageKey) message = UILocalizedString(*messageKey);
  PL::Ref<NUICustomAlertView> alert =
      PL::Make<NUICustomAlertView>(title, message, nullptr, UILocalizedString("OKText"), std::nullopt);
  alert->show();
}
