// The launched application against the device simulator streaming an ASF fixture: the launch with a
// current input, the connection that ends with the stream running and the device's remote control held by
// the view manager, and a key map loaded into that remote control for the simulator's input.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteFixtures.h"
#include "app/AppFixture.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Window.h"
#include "support/TunerPause.h"

namespace NUI_Test {

class SimStreamTest : public AppTest {
 protected:
  // Presses the first button of every alert on screen; answers their messages.
  static std::vector<std::string> CloseAlerts() {
    std::vector<PL::Ref<NUICustomAlertView>> alerts;
    std::vector<PL::View*> pending = {PL::Window::KeyWindow()};
    while (!pending.empty()) {
      PL::View* v = pending.back();
      pending.pop_back();
      if (!v) continue;
      if (auto* a = dynamic_cast<NUICustomAlertView*>(v)) alerts.emplace_back(a);
      for (const auto& sub : v->Subviews()) pending.push_back(sub.Get());
    }
    std::vector<std::string> messages;
    for (const auto& a : alerts) {
      messages.push_back(a->mMessage() ? a->mMessage()->Text() : std::string());
      if (a->mButton1()) a->button1Clicked();
    }
    return messages;
  }
  // Whether the start's success has been handled (its record logged).
  static bool StartReported() {
    for (const PL::AnalyticsClient::Call& c : PL::AnalyticsClient::Calls())
      if (c.method == "LogEvent" && c.name.rfind("Streaming started(0)", 0) == 0) return true;
    return false;
  }
  // Starts the configuration fake and the simulator side by side (its current input given, streaming the
  // h264_aac fixture), launches the application with accepted terms and waits until its player has
  // initialised.
  NUIViewManager* LaunchWithSimStream(int input) {
    StartConfigFakeAndSim();
    EXPECT_TRUE(SimStreams());
    EXPECT_TRUE(SE_Test::ReplyOk(
        m_sim.Control(R"({"cmd":"config","set":{"current_input":)" + std::to_string(input) + "}}")));
    WriteAcceptedArchive();
    Launch();
    NUIViewManager* vm = VM();
    if (!vm || !WaitPlayerInitialised(vm)) return nullptr;
    return vm;
  }

  // Connects to the simulator's record until its stream has started and gives the view manager the
  // connected device's remote control; null when either does not come. On a tuner input the tuner's pause
  // after the input's configuration load passes on a manual clock.
  SE_RCIL::ISE_TB_RemoteControlEx* ConnectToSim(NUIViewManager* vm) {
    SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
    vm->mHandles.mBoxProps = record;
    vm->streamingStartController()->connectToSpecifiedbox(record.Get());
    if (!vm->mHandles.mSDK_TavraBox) return nullptr;
    SE_Test::PassArmedTunerPause(vm->mHandles.mSDK_RuvuvIvizud.Get());
    if (!SimSaw(R"({"what":"stream_start"})")) return nullptr;
    SE_RCIL::ISE_TB_RemoteControl* raw = nullptr;
    vm->mHandles.mSDK_TavraBox->GetRemoteControl(&raw);
    vm->mHandles.mSDK_RemoteControl.Attach(raw);
    return dynamic_cast<SE_RCIL::ISE_TB_RemoteControlEx*>(raw);
  }

  // The end of a test over the simulator's stream: the remote control released, the player stopped (the
  // device hears the close, 104) and the device released.
  void StopSimStream(NUIViewManager* vm) {
    vm->mHandles.mSDK_RemoteControl.Reset();
    ASSERT_EQ(vm->mHandles.mSDK_RuvuvIvizud->Stop(0), SE::SE_PLAYER_OK);
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":104})"));
    vm->mHandles.mSDK_TavraBox.Reset();
  }

  // The codes of every key message (135) in order, one vector per message.
  std::vector<std::vector<int>> KeyMessages() {
    std::vector<std::vector<int>> out;
    const std::string log = m_sim.Control(R"({"cmd":"log","match":{"what":"message","dir":"in","type":135}})");
    for (size_t at = log.find("\"keys\":["); at != std::string::npos; at = log.find("\"keys\":[", at + 1)) {
      std::vector<int> codes;
      size_t p = at + 8;
      while (p < log.size() && log[p] == '[') {
        codes.push_back(std::atoi(log.c_str() + p + 1));
        p = log.find(']', p) + 1;
        if (p < log.size() && log[p] == ',') ++p;
      }
      out.push_back(codes);
    }
    return out;
  }

  // Writes keys as the key map the player reads for the simulator's input (named by device type, maker and
  // set-up code; for a tuner, when tunerKeys is given, the device type's default map with those keys) and
  // has the remote control load it. Returns the file's name; empty, with a failure added, when the player
  // read no remote parameters from the device's input.
  std::string LoadSimKeyMap(NUIViewManager* vm, SE_RCIL::ISE_TB_RemoteControlEx* remote,
                            const std::vector<SE_RemoteTest::KmEntry>& keys,
                            const std::vector<SE_RemoteTest::KmEntry>* tunerKeys = nullptr) {
    using SE_RemoteTest::S;
    SE_RCIL::_REMOTE_REQUEST_PARAMS_X params;
    if (!Poll(
            [&] {
              remote->GetRemoteRequestParams(params);
              return params.m_deviceType.Length() > 0;
            },
            10s)) {
      ADD_FAILURE() << "no remote parameters from the device's input";
      return std::string();
    }
    CSE_SMValue dir;
    vm->mHandles.mSDK_RuvuvIvizud->SE_GetProperty(501, dir);
    const CSE_UAL_Desc8* folder = dir;
    const bool tuner = tunerKeys && params.m_isTuner != 0;
    const std::string name = tuner ? "Default." + S(params.m_deviceType) + ".json"
                                   : S(params.m_deviceType) + "." + S(params.m_manufacturer) + "." +
                                         S(params.m_setupCode) + ".json";
    const std::vector<SE_RemoteTest::KmEntry>& map = tuner ? *tunerKeys : keys;
    WriteFile((folder && folder->Length() ? S(*folder) : m_docs.Path()) + "/" + name,
              SE_RemoteTest::KeyMapJson(map));
    params.m_listUrl = CSE_UAL_Desc8("");
    params.m_skinWanted = 0;
    std::vector<uint8_t> codes;
    for (const SE_RemoteTest::KmEntry& k : map) codes.push_back(static_cast<uint8_t>(k.code));
    SE_Ref<ISE_SMData> list;
    ISE_SMData::SE_SMNewData(list.Out());
    list->SE_SetData(codes.data(), static_cast<uint32_t>(codes.size()));
    remote->CleanUp();
    EXPECT_GE(remote->SetRemoteControlParms(params, list.Get()), 0);
    EXPECT_GE(remote->LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP), 0);
    return name;
  }
};

}  // namespace NUI_Test
