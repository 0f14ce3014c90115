// The application's own message box: a title, a message and one to three buttons over a background
// picture, added to the root view and taken away when a button is pressed.
//
// Creation keeps only what is valid (UIIsStringValid): the title label (white, bold system font 16,
// centred), the message label (white, system font 14, left-aligned, any number of lines) and one
// NUICustomButtonView per button title, in order ("custom_alert_no_button.png" for the first button,
// "custom_alert_yes_button.png" for the others). A second or third title without a first one is a
// programming error: a debug build stops; a release build logs it and keeps the buttons given, in their
// places.
//
// Layout (reassignFrames), in points, with the line height and widths of the bold system font 16: y starts
// at 25 without a title; a title of n = width / 300 + 1 lines (whole lines) lies at (8, 15, 278, n lines)
// and y = n lines + 20. A message of n = width / 300 + 2 lines lies at (10, y, 280, n lines) and y grows by
// its height + 5; without a message y grows by 10. Buttons are 45 high: three stacked at (10, y, 275),
// (10, y + 50, 275), (10, y + 100, 275), alert height y + 165; two side by side at (7, y, 137.5) and
// (149.5, y, 137.5), height y + 60; one at (7, y, 280), height y + 60; none: height y + 10. The alert is 300
// wide, centred on the landscape screen (the main screen's portrait bounds turned); the background fills
// it.
//
// A press tells the delegate the button's index (0, 1, 2), then the alert leaves its superview; the creator
// normally gives up its reference after show(), so that ends the alert. While shown the alert takes every
// touch outside itself, so nothing behind it can be touched. An auto-dismiss alert is also taken away when
// a new full-screen view arrives. Return and Escape press the button of a one-button alert. The delegate is
// not retained. Main thread only.
//
// One alert at a time: show() puts the alert in the alert line (platform/ui AlertQueue) as well; while
// another alert is on screen it waits in the root view, hidden (taking no touches), and comes up when the
// one before it leaves. Taking a waiting alert out of its superview gives up its turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class NUICustomAlertViewProtocol {
 public:
  virtual ~NUICustomAlertViewProtocol() = default;
  virtual void customAlertViewClickedButtonAtIndex(int32_t index) = 0;
};

class NUICustomAlertView : public PL::View, public PL::AlertKeys {
 public:
  static constexpr double kWidth = 300;
  static constexpr double kButtonHeight = 45;

  NUICustomAlertView(const std::optional<std::string>& title, const std::optional<std::string>& message,
                     NUICustomAlertViewProtocol* delegate, const std::optional<std::string>& firstButtonTitle,
                     const std::optional<std::string>& secondButtonTitle,
                     const std::optional<std::string>& thirdButtonTitle = std::nullopt);
  ~NUICustomAlertView() override;
  std::string ClassName() const override { return "NUICustomAlertView"; }

  // Adds the alert to the root view (the key window's root view controller's view). Without one nothing
  // is shown (and that is logged).
  void show();
  // Sets the texts given (a text for a label the alert does not have is not shown); lays out again when at
  // least one was given.
  void changeTitleAndMsg(const std::optional<std::string>& title, const std::optional<std::string>& message);
  void reassignFrames();

  // The keys: an alert with one button presses it at Return and at Escape alike; with more buttons neither key
  // chooses one for the user.
  bool PressDefaultButton() override { return pressOnlyButton(); }
  bool PressCancelButton() override { return pressOnlyButton(); }

  // The buttons' actions.
  void button1Clicked();
  void button2Clicked();
  void button3Clicked();

  PL::View* HitTest(PL::Point p) override;
  // Touches that land on the alert outside its buttons end here.
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;

  bool mAutoDismiss() const { return m_autoDismiss; }
  void setMAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }
  NUICustomAlertViewProtocol* mDelegate() const { return m_delegate; }
  PL::Rect mViewFrame() const { return m_viewFrame; }
  PL::ImageView* mBackgroundView() const { return m_backgroundView.Get(); }
  // Null when the text was not valid.
  PL::Label* mTitle() const { return m_title.Get(); }
  PL::Label* mMessage() const { return m_message.Get(); }
  NUICustomButtonView* mButton1() const { return m_button1.Get(); }
  NUICustomButtonView* mButton2() const { return m_button2.Get(); }
  NUICustomButtonView* mButton3() const { return m_button3.Get(); }

 private:
  void DidMoveToSuperview() override;
  PL::Ref<NUICustomButtonView> MakeButton(const std::string& title, const char* picture, void (NUICustomAlertView::*action)());
  void Clicked(int32_t index);
  bool pressOnlyButton();

  NUICustomAlertViewProtocol* m_delegate;
  PL::Rect m_viewFrame;
  PL::Ref<PL::ImageView> m_backgroundView;
  PL::Ref<PL::Label> m_title;
  PL::Ref<PL::Label> m_message;
  bool m_autoDismiss = false;
  PL::Ref<NUICustomButtonView> m_button1, m_button2, m_button3;
};
