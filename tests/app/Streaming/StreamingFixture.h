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
#include "platform/ui/GLES.h"

namespace Streaming_Test {

struct Command {
  int32_t command;
  std::optional<uint32_t> index;     // 34: the index the data points at
  std::optional<std::string> text;   // 74, 77, 78, 79, 132: the text
  bool hasData = false;
};

class CommandRecorder final : public NUIViewSwitching {
 public:
  void handleCommand(int32_t command, void* data) override {
    Command c{command, std::nullopt, std::nullopt, data != nullptr};
    if (data && command == EWhatsConnectedViewSelectInputCmd) c.index = *static_cast<uint32_t*>(data);
    if (data && (command == EKickUserViewKickWithPasswordCmd || command == EAskPasswordViewAdminCmd ||
                 command == EAskPasswordViewGuestCmd || command == EAskPasswordViewCancelCmd ||
                 command == ELogEventCmd)) {
      c.text = *static_cast<std::string*>(data);
    }
    commands.push_back(c);
  }
  void showAcitivityIndicator(bool) override {}
  void setMainState(int32_t) override {}
  [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }
  void startAutoCopyToForBox(NUITavraBoxItem*) override {}
  int64_t getCurrentTavraBoxId() override { return 0; }
  bool isDirectoryListPresent() override { return false; }
  bool isCurrentC2P2ConnectionTypeWiFi() override { return true; }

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
    WriteResource("Size.plist", R"({
      "NUIStreamingView": {
        "ViewRect": {"XOffset": 0, "YOffset": 0, "Width": 480, "Height": 320},
        "ControlBarRect": {"XOffset": 0, "YOffset": 250, "Width": 480, "Height": 70},
        "BufferingLabelRect": {"XOffset": 380, "YOffset": 10, "Width": 90, "Height": 20},
        "VideoSwitchLabelRect": {"XOffset": 140, "YOffset": 145, "Width": 200, "Height": 30},
        "VideoSwitchLabelBackgroundRect": {"XOffset": 130, "YOffset": 140, "Width": 220, "Height": 40}
      },
      "NUINoVideoSignalView": {"ViewRect": {"XOffset": 115, "YOffset": 110, "Width": 250, "Height": 100}},
      "NUIWhatsConnectedView": {
        "OneInputViewRect": {"XOffset": 50, "YOffset": 115, "Width": 380, "Height": 90},
        "TwoInputViewRect": {"XOffset": 50, "YOffset": 85, "Width": 380, "Height": 150},
        "ThreeInputViewRect": {"XOffset": 50, "YOffset": 55, "Width": 380, "Height": 210},
        "FourInputViewRect": {"XOffset": 50, "YOffset": 25, "Width": 380, "Height": 270}
      },
      "NUIKickUserView": {"ViewRect": {"XOffset": 90, "YOffset": 60, "Width": 300, "Height": 200}}
    })");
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
