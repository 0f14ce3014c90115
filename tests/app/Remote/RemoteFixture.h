// The fixture of the remote-control widget tests: the shared user-interface fixture (manual clock, bundle
// folder, landscape key window) with the widgets' pictures, a few texts in the string table, and a view
// manager stand-in that records the view commands it receives with their data read as the command says.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ViewManager/ViewCommands.h"
#include "app/Common/CommonFixture.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "platform/ui/Value.h"

namespace UI_Test {

// Records each command; a number command's data is read as a 32-bit int, a text command's as a std::string.
class RecordingViewSwitching : public UI_Test::ViewSwitchingStandIn {
 public:
  struct Command {
    int32_t command = 0;
    std::optional<int32_t> number;
    std::optional<std::string> text;
    bool hasData = false;
    bool operator==(const Command&) const = default;
  };

  static bool CarriesNumber(int32_t c) {
    return c == EFavoriteViewSelectCmd || c == EDVRBarButtonCmd || (c >= EOSDViewRecordCmd && c <= EOSDViewPageDownCmd) ||
           c == ERemoteBarIrButtonCmd || c == ERemoteBarTunerButtonCmd || c == EChangeVideoQualityViewSelectCmd;
  }
  static bool CarriesText(int32_t c) {
    return c == EHomeChannelViewSetCmd || c == EKickUserViewKickWithPasswordCmd || c == EAskPasswordViewAdminCmd ||
           c == EAskPasswordViewGuestCmd || c == EAskPasswordViewCancelCmd || c == ERemoteBarKeypadTabEnterCmd ||
           c == EShareComposeViewShareCmd || c == ELogEventCmd;
  }

  void handleCommand(int32_t command, NUICommandData data) override {
    Command c;
    c.command = command;
    c.hasData = data.HasData();
    if (CarriesNumber(command)) {
      if (const int32_t* number = data.As<const int32_t>()) c.number = *number;
    }
    if (CarriesText(command)) {
      if (const std::string* text = data.As<const std::string>()) c.text = *text;
    }
    commands.push_back(c);
  }
  // The device rows are not part of these widgets (and their record is not complete here): never asked.
  [[noreturn]] std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override { std::abort(); }

  static Command Number(int32_t command, int32_t n) { return Command{command, n, std::nullopt, true}; }
  static Command Text(int32_t command, std::string t) { return Command{command, std::nullopt, std::move(t), true}; }
  static Command Plain(int32_t command) { return Command{command, std::nullopt, std::nullopt, false}; }

  std::vector<Command> commands;
};

inline std::ostream& operator<<(std::ostream& os, const RecordingViewSwitching::Command& c) {
  os << "command " << c.command;
  if (c.number) os << " number " << *c.number;
  if (c.text) os << " text \"" << *c.text << "\"";
  if (c.hasData && !c.number && !c.text) os << " with data";
  return os;
}

class RemoteTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    WriteWidgetPictures();
  }

  // A layout entry: "XOffset", "YOffset", "Width", "Height".
  static PL::Value Entry(double x, double y, double w, double h) {
    PL::Value e{PL::Value::DictType{}};
    e.Set("XOffset", x);
    e.Set("YOffset", y);
    e.Set("Width", w);
    e.Set("Height", h);
    return e;
  }

  void WritePictures(std::initializer_list<const char*> names) const {
    for (const char* n : names) WritePicture(n);
  }

  // The string table of the bundle ("key = text" lines).
  void WriteStrings(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::string table;
    for (const auto& [k, v] : pairs) table += k + " = " + v + "\n";
    WriteResource("Localizable.strings", table);
  }

  RecordingViewSwitching manager;
};

}  // namespace UI_Test
