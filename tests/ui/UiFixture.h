// The fixture of the view-layer tests: a fresh main loop on a manual clock, driven by the test's thread;
// settings pointing at temporary documents and resource folders; the application, the standard defaults,
// the alert registry and the analytics recorders back at their start.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Settings.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/UserDefaults.h"
#include "support/TempDir.h"

namespace PL_Test {

using namespace std::chrono_literals;
using SE_Platform::RunLoop;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Loop().Reset();
    Loop().UseManualClock(std::chrono::system_clock::from_time_t(1700000000));
    Loop().BindToCurrentThread();
    PL::Settings::Reset();
    PL::Settings::Update([this](PL::Settings& s) {
      s.documentsDirectory = m_docs.Path();
      s.resourceDirectory = m_resources.Path();
    });
    ResetShared();
  }
  void TearDown() override {
    Loop().RunPending();
    PL::AlertView::ClearVisible();
    for (auto& sheet : PL::ActionSheet::Visible()) sheet->Dismiss();
    ResetShared();
    Loop().Reset();
    PL::Settings::Reset();
  }
  static void ResetShared() {
    PL::Application::Shared().Reset();
    PL::UserDefaults::ResetStandard();
    PL::AnalyticsClient::Clear();
    PL::CrashReporter::Clear();
    PL::Image::SetNameHook({});
    PL::SystemSound::Reset();
    // The picture names missing from the bundle are each test's own (the window harness reports them).
    PL::Image::ClearMissingNames();
  }

  static RunLoop& Loop() { return RunLoop::Main(); }
  // Runs the turns that are ready now.
  static size_t Turn() { return Loop().RunPending(); }
  static void Advance(std::chrono::microseconds d) { ASSERT_TRUE(Loop().Advance(d)); }
  static void Instant(bool on = true) { PL::Settings::Update([on](PL::Settings& s) { s.instantAnimations = on; }); }

  std::string Doc(const std::string& name) const { return m_docs.File(name); }
  std::string Resource(const std::string& name) const { return m_resources.File(name); }
  void WriteResource(const std::string& name, const std::string& bytes) const {
    std::ofstream(Resource(name), std::ios::binary) << bytes;
  }

  SE_Test::TempDir m_docs;
  SE_Test::TempDir m_resources;
};

}  // namespace PL_Test
