// A screen that shows an explanation text in a read-only text view (explanationTextView). The text is set
// with setExplanation and put into the view each time the screen is about to appear. Nothing in the
// program shows this screen. Main thread.
#pragma once

#include <string>

#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

class AssetsDataIsInaccessibleViewController final : public PL::ViewController {
 public:
  explicit AssetsDataIsInaccessibleViewController(std::string nibName = "AssetsDataIsInaccessibleViewController")
      : PL::ViewController(std::move(nibName)) {}

  void LoadView() override;
  void ViewWillAppear(bool animated) override;

  const std::string& explanation() const { return mExplanation; }
  void setExplanation(std::string text) { mExplanation = std::move(text); }

  PL::Ref<PL::TextView> explanationTextView;

 private:
  std::string mExplanation;
};
