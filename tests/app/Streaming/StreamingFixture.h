// The fixture of the streaming-screen tests: the shared widget fixture (manual-clock main loop, temporary
// bundle, landscape key window) with the layout entries of the streaming view, the no-signal box, the
// inputs overlay and the take-over dialog, their pictures, and a receiver that records every view command
// with its data read as the command defines it (34 an index, texts for 74, 77-79 and 132).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/Common/CommonFixture.h"
#include "ViewManager/ViewCommands.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "platform/ui/GLES.h"

namespace Streaming_Test {

struct Command {
  int32_t command;
  std::optional<uint32_t> index;     // 34: the index the data points at
  std::optional<std::string> text;   // 74, 77, 78, 79, 132: the text
  bool hasData = false;
};

class CommandRecorder final : public UI_Test::ViewSwitchingStandIn {
 public:
  void handleCommand(int32_t command, NUICommandData data) override {
    Command c{command, std::nullopt, std::nullopt, data.HasData()};
    const uint32_t* index = data.As<const uint32_t>();
    if (index && command == EWhatsConnectedViewSelectInputCmd) c.index = *index;
    const std::string* text = data.As<const std::string>();
    if (text && (command == EKickUserViewKickWithPasswordCmd || command == EAskPasswordViewAdminCmd ||
                 command == EAskPasswordViewGuestCmd || command == EAskPasswordViewCancelCmd ||
                 command == ELogEventCmd)) {
      c.text = *text;
    }
    commands.push_back(c);
  }
  [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }

  // The command numbers in order.
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> n;
    for (const Command& c : commands) n.push_back(c.command);
    return n;
  }
  std::vector<Command> commands;
};

class StreamingTest : public UI_Test::CommonTest {
 protected:
  void SetUp() override {
    UI_Test::CommonTest::SetUp();
    WriteLayout({
        {"NUIStreamingView",
         {{"ViewRect", 0, 0, 480, 320}, {"ControlBarRect", 0, 250, 480, 70}, {"BufferingLabelRect", 380, 10, 90, 20},
          {"VideoSwitchLabelRect", 140, 145, 200, 30}, {"VideoSwitchLabelBackgroundRect", 130, 140, 220, 40}}},
        {"NUINoVideoSignalView", {{"ViewRect", 115, 110, 250, 100}}},
        {"NUIWhatsConnectedView",
         {{"OneInputViewRect", 50, 115, 380, 90}, {"TwoInputViewRect", 50, 85, 380, 150},
          {"ThreeInputViewRect", 50, 55, 380, 210}, {"FourInputViewRect", 50, 25, 380, 270}}},
        {"NUIKickUserView", {{"ViewRect", 90, 60, 300, 200}}},
    });
    WriteWidgetPictures();
    for (const char* name : {"bufferingBGImage.png", "whats_connected_bkgrnd.png", "80x40_gray_button.png",
                             "whats_connected_active_device.png", "whats_connected_button.png",
                             "whats_connected_button_highlight.png"}) {
      WritePicture(name);
    }
    PL::EAGLContext::SetFailCreate(false);
    PL::EAGLContext::SetFailStorage(false);
    PL::EAGLContext::SetFailPresent(false);
  }
  void TearDown() override {
    PL::EAGLContext::SetFailCreate(false);
    PL::EAGLContext::SetFailStorage(false);
    PL::EAGLContext::SetFailPresent(false);
    UI_Test::CommonTest::TearDown();
  }

  CommandRecorder m_commands;
};

}  // namespace Streaming_Test
