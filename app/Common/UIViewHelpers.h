// Small view helpers the screens share: taking a held view away, and the one-button message box.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

// When the field holds a view: takes it out of its superview, lets the field's reference go and clears
// the field.
template <class T>
void removeSuperViewAndRelease(PL::Ref<T>& view) {
  if (!view) return;
  view->RemoveFromSuperview();
  view.Reset();
}

// Shows a custom alert (NUICustomAlertView) with the localised title and message, no delegate and one
// button of the localised "OKText"; the alert then belongs to the root view until its button is pressed.
// No title key (or an empty one) shows no title; a key missing from the string table shows as it is.
void showCustomAlert(const std::optional<std::string>& titleKey, const std::optional<std::string>& messageKey);
