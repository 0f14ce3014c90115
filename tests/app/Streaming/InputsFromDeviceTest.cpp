// The inputs overlay over a real device session: the device simulator with one to four inputs, among them
// an HDMI input tied to another, the real player's input list read into input records, the overlay's rows
// from them, and a choice or the tied input's alert.
#include <string>

#include "Common/NUICustomAlertView.h"
#include "Player/PlayerSupport.h"
#include "Player/VideoInput.h"
#include "Streaming/NUIWhatsConnectedView.h"
#include "TBIL/Input/TBInput.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/RunLoop.h"
#include "platform/ui/Settings.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;

// The simulator's inputs: an infrared cable box, a component DVD player without set-up, an HDMI input
// tied to input `tie` (none when negative), an S-video camera.
std::string InputsJson(int count, int tie) {
  const std::string box =
      R"({"type":4,"ir_code_type":1,"ir_code_number":42,"manufacturer":"Acme","digits":3,"enter":0,"key_delay":250,)"
      R"("type_name":"CABLEBOX","country":1,"lineup":"","model":"CB-9","postal":"","keymap":[10,11,12],)"
      R"("video_settings":0,"audio_settings":0,"channels":[]})";
  const std::string dvd = R"({"type":6,"ir_code_type":255,"manufacturer":"","type_name":"","keymap":[],"channels":[]})";
  // The object is left without its closing brace so that the link can still be appended. Tie 3
  // ends it with "linked":true,"linked_input":3 before the brace is added.
  std::string hdmi = R"({"type":8,"ir_code_type":255,"manufacturer":"","type_name":"","keymap":[],"channels":[])";
  // Zero is a real target, the first input, so only a negative tie can mean no link.
  if (tie >= 0) hdmi += R"(,"linked":true,"linked_input":)" + std::to_string(tie);
  hdmi += "}";
  const std::string cam = R"({"type":3,"ir_code_type":255,"manufacturer":"","type_name":"","keymap":[],"channels":[]})";
  // The order here sets the indices the tests rely on: the HDMI input is always index 2. The loop
  // below does not check count, which has to stay within 0 to 4.
  const std::string all[] = {box, dvd, hdmi, cam};
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + all[i];
  return out + "]";
}

// Adds the UI's global state (settings and main run loop) and a window to the player fixture. A
// test calls Connect first, reads the records from m_box, and then passes them to Open.
class InputsFromDevice : public SE_PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    SE_PlayerTest::PlayerFixture::SetUp();
    PL::Settings::Reset();
    PL::Settings::Update([this](PL::Settings& s) { s.resourceDirectory = m_resources.Path(); });
    SE_Platform::RunLoop::Main().Reset();
    // The test's own thread acts as the main thread, so the RunPending call in Open runs queued
    // work right here.
    SE_Platform::RunLoop::Main().BindToCurrentThread();
  }
  void TearDown() override {
    // The views and the box are released while the player fixture is still up. Left to the
    // destructor, they would outlive the base TearDown.
    m_overlay.Reset();
    m_window.Reset();
    m_box.Reset();
    SE_PlayerTest::PlayerFixture::TearDown();
    SE_Platform::RunLoop::Main().Reset();
    PL::Settings::Reset();
  }
  // A connect-only session to the simulator with these inputs, each input's interface settings loaded.
  void Connect(int count, int tie) {
    StartSim();
    // The simulator gets its inputs before the engine starts and the session opens. Making input 0
    // current is what later marks the first record as highlighted.
    Control("sim", R"({"cmd":"config","set":{"current_input":0,"inputs":)" + InputsJson(count, tie) + "}}");
    ASSERT_EQ(StartEngine(), 0);
    SE::_SStartParams params;
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    params.m_boxProps = record.Get();
    params.m_flags = SE::_SStartParams::kConnectOnly;
    SE::ISE_Tavrabox* box = nullptr;
    ASSERT_EQ(m_player->Start(params, &box), SE::SE_PLAYER_OK);
    ASSERT_NE(box, nullptr);
    m_box = SE_Ref<SE::ISE_Tavrabox>::Adopt(box);
    // A successful Start is not taken as a finished connection. The input list is requested only
    // after the operation's result and the status have both arrived.
    ASSERT_EQ(m_events->WaitOp(1), 0);
    ASSERT_TRUE(m_events->WaitStatus(3));
    SE::ISE_TB_VideoInputEnum* rawList = nullptr;
    ASSERT_EQ(m_box->GetVideoInputEnum(&rawList), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_VideoInputEnum> list = SE_Ref<SE::ISE_TB_VideoInputEnum>::Adopt(rawList);
    for (int j = 0; j < count; ++j) {
      SE::ISE_TB_VideoInput* raw = nullptr;
      ASSERT_EQ(list->GetAt(static_cast<uint32_t>(j), &raw), SE::SE_PLAYER_OK);
      SE_Ref<SE::ISE_TB_VideoInput> input = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(raw);
      // The count is taken before the load is requested. Taken afterwards, it could already
      // include a quick completion, and the wait would then expect one event too many. With two
      // loads counted, it waits for the third.
      const size_t loads = m_events->CountOp(11);
      ASSERT_EQ(input->SE_LoadInputCfg(SE_TBInputGroup::AvInterface), SE::SE_PLAYER_OK);
      ASSERT_GE(m_events->WaitOp(11, loads + 1), 0) << j;
    }
  }
  // The returned pointer is borrowed; m_overlay keeps the view alive until TearDown.
  NUIWhatsConnectedView* Open(const std::vector<PL::Ref<NUIInputDetails>>& inputs) {
    m_window = PL::Make<PL::Window>(PL::Rect(0, 0, 480, 320));
    m_window->SetRootViewController(PL::Make<PL::ViewController>());
    m_window->MakeKeyAndVisible();
    SE_Platform::RunLoop::Main().RunPending();
    m_overlay = PL::Make<NUIWhatsConnectedView>(inputs, &m_commands);
    m_window->RootViewController()->GetView()->AddSubview(m_overlay.Get());
    return m_overlay.Get();
  }
  // Only direct subviews of the root view are counted, so an alert nested deeper would not show up
  // here.
  size_t AlertCount() const {
    size_t n = 0;
    for (const auto& v : m_window->RootViewController()->GetView()->Subviews())
      n += dynamic_cast<NUICustomAlertView*>(v.Get()) != nullptr;
    return n;
  }

  SE_Test::TempDir m_resources;
  SE_Ref<SE::ISE_Tavrabox> m_box;
  CommandRecorder m_commands;
  PL::Ref<PL::Window> m_window;
  PL::Ref<NUIWhatsConnectedView> m_overlay;
};

struct DeviceCase {
  int inputs;
  int tie;  // the HDMI input's link (negative: not tied)
};

// GoogleTest finds this overload through the argument's namespace and prints a failing case as "3
// inputs, tie 0" rather than as raw bytes.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.inputs << " inputs, tie " << c.tie; }

class InputsFromDeviceTable : public InputsFromDevice, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(InputsFromDeviceTable, RecordsRowsAndChoices) {
  const DeviceCase c = GetParam();
  Connect(c.inputs, c.tie);
  // A failed ASSERT inside Connect leaves only Connect, so the test has to stop itself before it
  // uses m_box.
  if (HasFatalFailure()) return;
  const auto records = NUIInputDetails::ArrayFromDevice(m_box.Get());
  ASSERT_EQ(records.size(), static_cast<size_t>(c.inputs));
  const char* const kinds[] = {"InputTypeComponent", "InputTypeCoaxial", "InputTypeHDMI", "InputTypeCoaxial"};
  for (int j = 0; j < c.inputs; ++j) {
    SCOPED_TRACE(j);
    const NUIInputDetails& r = *records[static_cast<size_t>(j)];
    // Three of the four simulated inputs send an empty manufacturer and type name, yet their
    // records must still carry a brand.
    EXPECT_FALSE(r.mInputBrand.empty());
    EXPECT_EQ(r.mIsHighlighted, j == 0);
    const bool tied = j == 2 && c.tie >= 0;
    EXPECT_EQ(r.mDisabled, tied);
    // A link past the end of the list still disables the input but is recorded as -1. With four
    // inputs, tie 1 gives 1, while tie 9 gives -1.
    EXPECT_EQ(r.mAssociatedIndex, tied && c.tie < c.inputs ? c.tie : -1);
    if (j != 1 && j != 3) {
      EXPECT_EQ(r.mInputType, kinds[j]);
    }
  }
  NUIWhatsConnectedView* o = Open(records);
  for (int j = 0; j < c.inputs; ++j) EXPECT_EQ(o->InputButton(j)->Frame().Y(), 18 + 60.0 * j);

  // The first input (the current one) is chosen by its index.
  o->inputBtnClicked(0);
  ASSERT_EQ(m_commands.Numbers(), (std::vector<int32_t>{ELogEventCmd, EWhatsConnectedViewSelectInputCmd}));
  EXPECT_EQ(m_commands.commands[1].index, 0u);
  // With fewer than three inputs there is no HDMI row to press.
  if (c.inputs < 3) return;
  // The HDMI input: tied to a listed input, it explains the link and chooses nothing.
  m_commands.commands.clear();
  o->inputBtnClicked(2);
  const bool alert = c.tie >= 0 && c.tie < c.inputs;
  EXPECT_EQ(AlertCount(), alert ? 1u : 0u);
  if (alert) {
    EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{ELogEventCmd});
  }
}

// The ties cover an earlier input (0 and 1), a later one (3) and an index outside the list (9).
INSTANTIATE_TEST_SUITE_P(Table, InputsFromDeviceTable,
                         ::testing::Values(DeviceCase{1, -1}, DeviceCase{2, -1}, DeviceCase{3, 0}, DeviceCase{4, 1},
                                           DeviceCase{4, 3}, DeviceCase{4, 9}));

TEST_F(InputsFromDevice, NoDeviceGivesNoRecords) { EXPECT_TRUE(NUIInputDetails::ArrayFromDevice(nullptr).empty()); }

}  // namespace
}  // namespace Streaming_Test
