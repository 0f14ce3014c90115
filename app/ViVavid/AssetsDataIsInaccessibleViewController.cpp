/*
 * Lays out a screen-sized view with a text view set 10 in from each edge and fills it on each
 * appearance, so a text changed while shown waits for the next one.
 */
#include "ViVavid/AssetsDataIsInaccessibleViewController.h"

#include "platform/ui/Screen.h"

void AssetsDataIsInaccessibleViewController::LoadView() {
  const PL::Rect bounds = PL::Screen::Main().Bounds();
  auto root = PL::Make<PL::View>(PL::Rect(0, 0, bounds.Width(), bounds.Height()));
  explanationTextView = PL::Make<PL::TextView>(PL::Rect(10, 10, bounds.Width() - 20, bounds.Height() - 20));
  root->AddSubview(explanationTextView);
  SetView(root);
}

void AssetsDataIsInaccessibleViewController::ViewWillAppear(bool animated) {
  PL::ViewController::ViewWillAppear(animated);
  if (explanationTextView) explanationTextView->SetText(mExplanation);
}
