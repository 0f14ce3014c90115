// The fixture of the shared user-interface tests: the view layer's fixture (fresh main loop on a manual
// clock, temporary documents and resource folders) plus a small bundle of our own (string table, layout
// lists, pictures) and a landscape key window with a root view controller.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Settings.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/UiFixture.h"

namespace UI_Test {

class CommonTest : public PL_Test::UiTest {
 protected:
  void TearDown() override {
    m_window.Reset();
    PL_Test::UiTest::TearDown();
  }

  // The main screen's portrait bounds.
  static void SetScreen(double width, double height) {
    PL::Settings::Update([&](PL::Settings& s) {
      s.screenWidth = width;
      s.screenHeight = height;
    });
  }

  // A picture file of the bundle: the PNG signature and header of a w x h picture (no pixel data; only the
  // header is ever read).
  void WritePicture(const std::string& name, uint32_t w = 10, uint32_t h = 10) const {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    const auto be32 = [&png](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xff));
    };
    be32(13);
    png += "IHDR";
    be32(w);
    be32(h);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    WriteResource(name, png);
  }

  // One named rectangle of a view's layout entry, and a view's rectangles.
  struct LayoutRect {
    const char* name;
    int x, y, width, height;
  };
  struct LayoutView {
    const char* view;
    std::vector<LayoutRect> rects;
  };
  // The bundle's layout list ("Size.plist"): for each view its rectangles by name, each as XOffset, YOffset,
  // Width and Height. It replaces the whole list.
  void WriteLayout(const std::vector<LayoutView>& views) const {
    std::string json = "{";
    for (const LayoutView& v : views) {
      json += std::string(json.size() > 1 ? ", " : "") + "\"" + v.view + "\": {";
      for (size_t i = 0; i < v.rects.size(); ++i) {
        const LayoutRect& r = v.rects[i];
        json += std::string(i ? ", " : "") + "\"" + r.name + "\": {\"XOffset\": " + std::to_string(r.x) +
                ", \"YOffset\": " + std::to_string(r.y) + ", \"Width\": " + std::to_string(r.width) +
                ", \"Height\": " + std::to_string(r.height) + "}";
      }
      json += "}";
    }
    WriteResource("Size.plist", json + "}");
  }

  // The pictures the shared widgets show.
  void WriteWidgetPictures() const {
    for (const char* name : {"custom_alert_view_bkgrnd.png", "custom_alert_no_button.png", "custom_alert_yes_button.png", "spinner.png"})
      WritePicture(name);
  }

  // A key window as large as the landscape screen, with a root view controller whose view fills it.
  PL::View* ShowRootWindow() {
    const PL::Rect portrait(0, 0, PL::Settings::Current().screenWidth, PL::Settings::Current().screenHeight);
    m_window = PL::Make<PL::Window>(PL::Rect(0, 0, portrait.Height(), portrait.Width()));
    m_window->SetRootViewController(PL::Make<PL::ViewController>());
    m_window->MakeKeyAndVisible();
    Turn();
    return RootView();
  }
  PL::View* RootView() const { return m_window ? m_window->RootViewController()->GetView() : nullptr; }
  PL::Window* GetWindow() const { return m_window.Get(); }

 private:
  PL::Ref<PL::Window> m_window;
};

}  // namespace UI_Test
