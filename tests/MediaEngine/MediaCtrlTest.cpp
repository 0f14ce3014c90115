// The media controller over the engine's real component table: chain layouts, rebuilds that keep the
// running head, the rows it remembers, its answers without a chain, and the controls it binds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/PlayerResults.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaCtrl.h"
#include "MediaEngine/MediaResults.h"
#include "support/TempDir.h"

namespace {

// Checks how the media controller lays out, starts, rebuilds and stops chains of components, and
// how the audio and video controls pass their settings to the component bound to them. Tests that
// run a chain go through SE_Initialize, SE_BuildChain, SE_Start, SE_ReBuildChain with decoder
// roles and SE_Stop, then judge the outcome by the components found at each row and by the row
// numbers the controller remembers. They name the decoder roles themselves, so no stream has to be
// demultiplexed. The controls are also tested with no controller at all, bound to a component that
// records what it receives. This listener is the event sink that SE_Initialize is given.
class Listener final : public ISE_ControllerEvents {
 public:
  // Events are appended under the lock so that calls from different threads cannot corrupt the
  // vector. Code that reads events while a chain runs must take m_lock too.
  SE::SE_Result OperationComplete(int32_t code, uint32_t value, void*, uint32_t row) override {
    std::lock_guard<std::mutex> g(m_lock);
    events.push_back({code, value, row});
    return 0;
  }
  struct Event {
    int32_t code;
    uint32_t value;
    uint32_t row;
  };
  std::mutex m_lock;
  std::vector<Event> events;
};

// A component that records the parameters it is given and answers a fixed presentation rate.
class RecordingComponent final : public ISE_Component {
 public:
  struct Set {
    uint32_t id;
    uint32_t size;
    std::vector<uint8_t> bytes;
  };
  std::vector<Set> sets;
  // Result given by both GetParameter and SetParameter; 0 accepts. A refused set is still
  // recorded, so a test can see that a value was sent even though the caller got a failure.
  SE::SE_Result refuse = 0;
  uint32_t rate = 29;

  SE::SE_Result HandleCommand(ECommand) override { return 0; }
  // Writes the rate even when refuse is set, and ignores the size, so the caller must pass room
  // for a uint32_t.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t, void* data) override {
    if (id == SE_ME_VIDEO_RENDER_RATE && data) *static_cast<uint32_t*>(data) = rate;
    return refuse;
  }
  // Copies the bytes because the data belongs to the caller and may be gone when the test looks. A
  // null pointer or zero size leaves an entry with its id and empty bytes.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override {
    Set s{id, size, {}};
    if (data && size) s.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    sets.push_back(s);
    return refuse;
  }
  SE::SE_Result GetPort(uint32_t, ISE_Port** port) override {
    if (port) *port = nullptr;
    return SE::SE_ME_FAIL;
  }
  int32_t GetState() override { return 0; }
  // Keeps arrival order and duplicates, so comparing the result with a list checks the order of
  // the sets as well as which ones came.
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (auto& s : sets) ids.push_back(s.id);
    return ids;
  }
};

class MediaCtrlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ctrl.Attach(SE::ISE_MediaCtrl::SE_CreateMediaCtrl());
    ASSERT_TRUE(m_ctrl);
    // The cast holds because the factory makes a CSE_MediaCtrl. The tests need the concrete type
    // for CreateChain, Controller and the remembered rows.
    m_impl = static_cast<CSE_MediaCtrl*>(m_ctrl.Get());
  }
  void TearDown() override {
    // A test may already have stopped its chain or never built one. SE_Stop answers failure
    // without a controller, so it is called only while one exists.
    if (m_impl->Controller()) m_ctrl->SE_Stop();
  }
  // Gives null both when there is no controller and when the row holds no component, so a null
  // alone does not tell the two apart.
  ISE_Component* Row(uint32_t r) {
    auto c = m_impl->Controller();
    ISE_Component* comp = nullptr;
    return c && c->SE_GetComponent(r, &comp) == 0 ? comp : nullptr;
  }

  SE_Test::TempDir m_dir{true};
  // Declared before m_ctrl, so it is destroyed after it: the controller is handed this object's
  // address and must not outlive it.
  Listener m_listener;
  SE_Ref<SE::ISE_MediaCtrl> m_ctrl;
  // Borrowed view of the object m_ctrl holds; it must not be released or used after m_ctrl lets
  // go.
  CSE_MediaCtrl* m_impl = nullptr;
};

// Writes each link as source port, destination row and destination port, with a space after every
// link. Two links from ports 1 and 2 to rows 2 and 4 give "1>2:0 2>4:0 ", so expected strings need
// the trailing space, and a row without links gives an empty string.
std::string Links(const SE::_teSMediaChain::Row& r) {
  std::string s;
  for (uint32_t i = 0; i < r.linkCount; ++i)
    s += std::to_string(r.links[i].sourcePort) + ">" + std::to_string(r.links[i].destRow) + ":" +
         std::to_string(r.links[i].destPort) + " ";
  return s;
}

TEST_F(MediaCtrlFixture, CreateChainLayouts) {
  struct Case {
    const char* name;
    uint8_t audio, video;
    std::vector<const char*> roles;
    std::vector<const char*> names;
    std::vector<const char*> links;  // "source port>row:port " per row
    // Rows expected to be remembered, with -1 for a renderer the chain lacks. Without audio two
    // rows drop out ahead of the video renderer, so it moves from 5 to 3 and its decoder from 4 to
    // 2.
    int32_t audioRow, videoRow, decoderRow;
  };
  const Case cases[] = {
      {"audio and video",
       1,
       1,
       {"TBSource", "demux", "aacdecoder", "audiorenderer", "h264decoder", "videorenderer", "clock"},
       {"SE_TBSource", "SE_AsfDemux", "SE_TatvikAACDecoder", "SE_AudioRenderer", "SE_TatvikH264Decoder",
        "SE_VideoRenderer", "SE_Clock"},
       {"0>1:0 ", "1>2:0 2>4:0 ", "1>3:0 ", "", "1>5:0 ", "", "0>3:1 1>5:1 "},
       3, 5, 4},
      {"audio only: the clock goes to the audio renderer alone",
       1,
       0,
       {"TBSource", "demux", "wmadecoder", "audiorenderer", "clock"},
       {"SE_TBSource", "SE_AsfDemux", "SE_WMADecoder", "SE_AudioRenderer", "SE_Clock"},
       {"0>1:0 ", "1>2:0 ", "1>3:0 ", "", "0>3:1 "},
       3, 5, 4},
      {"video only: the renderer moves up and there is no audio renderer",
       0,
       1,
       {"TBSource", "demux", "h264decoder", "videorenderer", "clock"},
       {"SE_TBSource", "SE_AsfDemux", "SE_TatvikH264Decoder", "SE_VideoRenderer", "SE_Clock"},
       {"0>1:0 ", "2>2:0 ", "1>3:0 ", "", "1>3:1 "},
       -1, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seven entries fit the longest layout, audio with video. Shorter layouts fill only the front,
    // and the count passed to CreateChain tells how many are meant.
    CSE_UAL_Desc8 roles[7];
    for (size_t i = 0; i < c.roles.size(); ++i) roles[i] = c.roles[i];
    SE::_teSMediaChain chain;
    ASSERT_EQ(m_impl->CreateChain(roles, c.audio, c.video, static_cast<uint32_t>(c.roles.size()), chain),
              SE::SE_PLAYER_OK);
    ASSERT_EQ(chain.rowCount, c.roles.size());
    for (uint32_t i = 0; i < chain.rowCount; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(chain.rows[i].name, nullptr);
      EXPECT_STREQ(chain.rows[i].name, c.names[i]);
      EXPECT_EQ(Links(chain.rows[i]), c.links[i]);
    }
    // CreateChain moves the remembered rows only for a chain without audio (a rebuild starts from 3, 5, 4).
    if (!c.audio) {
      EXPECT_EQ(m_impl->AudioRendererRow(), c.audioRow);
      EXPECT_EQ(m_impl->VideoRendererRow(), c.videoRow);
      EXPECT_EQ(m_impl->VideoDecoderRow(), c.decoderRow);
    }
  }
}

// The first rebuild moves the video renderer to row 3, the place of the audio renderer in a chain
// with sound. The second must bring the rows back to 3, 5 and 4, or the controls would be bound by
// stale numbers.
TEST_F(MediaCtrlFixture, RebuildsWithAudioAfterAVideoOnlyOneBindTheRightRows) {
  ASSERT_EQ(m_ctrl->SE_Initialize(&m_listener), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
  // Nothing is ever written to this ring; it only gives the source something to read. Being local
  // to the test, it outlives the SE_Stop at the end.
  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(65536));
  ASSERT_EQ(m_ctrl->SE_SetDataBuffer(ring.Get(), nullptr), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(0, 1, "", "h264decoder"), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_impl->VideoRendererRow(), 3);
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(1, 1, "aacdecoder", "h264decoder"), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_impl->AudioRendererRow(), 3);
  EXPECT_EQ(m_impl->VideoRendererRow(), 5);
  EXPECT_EQ(m_impl->VideoDecoderRow(), 4);
  // The audio controls reach the audio renderer (row 3): the volume it answers is the one set.
  SE::ISE_AudioControls* raw = nullptr;
  ASSERT_EQ(m_ctrl->SE_GetAudioControls(&raw), SE::SE_PLAYER_OK);
  // The getter hands its reference to the caller, so it is adopted here and given back when the
  // test ends.
  SE_Ref<SE::ISE_AudioControls> audio = SE_Ref<SE::ISE_AudioControls>::Adopt(raw);
  EXPECT_EQ(audio->SetVolume(70), SE::SE_PLAYER_OK);
  // The volume travels as a record of two 32-bit words, with the level in the second.
  uint32_t rec[2] = {0, 0};
  ASSERT_EQ(Row(3)->GetParameter(static_cast<SE_ME_TypeIndexE>(0x900002b), sizeof(rec), rec), 0);
  EXPECT_EQ(rec[1], 70u);
  uint32_t level = 0;
  // Answered now that an audio renderer is bound; the same query fails before a rebuild and in a
  // chain without sound.
  EXPECT_EQ(m_ctrl->GetParameterMediaChain(SE_ME_BUFFERED_MS, 4, &level), 0);
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
}

// The empty role at row 2 ends the naming, so rows 3 and 4 stay unnamed although their roles are
// valid. The call still answers OK with a row count of 5, so a caller has to check the names to
// notice a missing component.
TEST_F(MediaCtrlFixture, CreateChainStopsAtARoleNobodyPlays) {
  CSE_UAL_Desc8 roles[7] = {"TBSource", "demux", "", "videorenderer", "clock", "", ""};
  SE::_teSMediaChain chain;
  EXPECT_EQ(m_impl->CreateChain(roles, 0, 1, 5, chain), SE::SE_PLAYER_OK);
  EXPECT_EQ(chain.rowCount, 5u);
  EXPECT_NE(chain.rows[1].name, nullptr);
  for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(chain.rows[i].name, nullptr);
  // Roles are looked up as written.
  CSE_UAL_Desc8 lower[7] = {"tbsource", "demux", "", "", "", "", ""};
  EXPECT_EQ(m_impl->CreateChain(lower, 0, 0, 2, chain), SE::SE_PLAYER_OK);
  // The chain is reused from the call above, so a null name also shows that the earlier row 0 does
  // not linger.
  EXPECT_EQ(chain.rows[0].name, nullptr);
}

// The converted form must keep row order and link order, since links refer to rows by index. In
// the file chain the demultiplexer's second link goes from port 2 to row 4, and the clock at row 6
// feeds port 1 of row 3.
TEST_F(MediaCtrlFixture, StaticChainsConvertToTheControllerForm) {
  ISE_ChainController::_SChain out;
  CSE_MediaCtrl::MediaChainToControllerChain(SE::Filechain, out);
  ASSERT_EQ(out.rowCount, 7u);
  EXPECT_EQ(out.names[6], "SE_Clock");
  ASSERT_EQ(out.links[1].size(), 2u);
  EXPECT_EQ(out.links[1][1].sourcePort, 2u);
  EXPECT_EQ(out.links[1][1].destRow, 4u);
  EXPECT_EQ(out.links[1][1].destPort, 0u);
  ASSERT_EQ(out.links[6].size(), 2u);
  EXPECT_EQ(out.links[6][0].destRow, 3u);
  EXPECT_EQ(out.links[6][0].destPort, 1u);
  CSE_MediaCtrl::MediaChainToControllerChain(SE::CustomTBchain, out);
  ASSERT_EQ(out.rowCount, 3u);
  EXPECT_EQ(out.names[2], "SE_AVSink");
  ASSERT_EQ(out.links[1].size(), 2u);
  // Both outputs of row 1 can end in one sink here, so the destination port is what tells the
  // streams apart.
  EXPECT_EQ(out.links[1][1].destRow, 2u);
  EXPECT_EQ(out.links[1][1].destPort, 1u);
}

// SE_Initialize has not succeeded, so no controller exists. The failure codes differ from call to
// call, and callers that tell them apart depend on these exact values.
TEST_F(MediaCtrlFixture, AnswersWithoutAChainController) {
  uint32_t v = 0;
  EXPECT_EQ(m_ctrl->SE_BuildChain(0), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_BAD_ARG);
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_ctrl->SE_SetDataBuffer(nullptr, nullptr), SE::SE_PLAYER_BAD_ARG);
  EXPECT_EQ(m_ctrl->SetDecrypter(nullptr), SE::SE_PLAYER_BAD_ARG);
  // The same call with the same value answers differently for these two ids, so the id is looked
  // at even without a controller.
  EXPECT_EQ(m_ctrl->SE_SetPlatformSinkParam(0x9000040, &v), SE::SE_PLAYER_NO_MORE);
  EXPECT_EQ(m_ctrl->SE_SetPlatformSinkParam(0x7f000001, &v), SE::SE_PLAYER_BAD_ARG);
  EXPECT_EQ(m_ctrl->SE_Initialize(nullptr), SE::SE_PLAYER_FAIL);
  // Row -1 keeps the settings.
  uint32_t level = 3000;
  EXPECT_EQ(m_ctrl->SE_SetParam(-1, SE_ME_BUFFER_LEVEL, level), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_ctrl->SE_GetParam(-1, SE_ME_BUFFER_LEVEL, v), SE::SE_PLAYER_OK);
  EXPECT_EQ(v, 3000u);
  // Not every id can be kept under row -1: the buffer level is stored and read back, while this
  // one is refused.
  EXPECT_EQ(m_ctrl->SE_SetParam(-1, SE_ME_BUFFERED_MS, level), SE::SE_PLAYER_FAIL);
  SE::ISE_AudioControls* audio = nullptr;
  EXPECT_EQ(m_ctrl->SE_GetAudioControls(nullptr), SE::SE_PLAYER_FAIL);
  // Controls can be fetched before any chain exists, which lets settings be made early and applied
  // on binding.
  ASSERT_EQ(m_ctrl->SE_GetAudioControls(&audio), SE::SE_PLAYER_OK);
  audio->ReleaseRef();
}

TEST_F(MediaCtrlFixture, EmptyAndLiveBuilds) {
  ASSERT_EQ(m_ctrl->SE_Initialize(&m_listener), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_ctrl->SE_Initialize(&m_listener), SE::SE_PLAYER_OK);
  // Chain kind 0 succeeds once the controller is initialized but creates no components, so row 0
  // stays empty.
  EXPECT_EQ(m_ctrl->SE_BuildChain(0), SE::SE_PLAYER_OK);
  EXPECT_EQ(Row(0), nullptr);
  ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
  ASSERT_NE(Row(0), nullptr);
  ASSERT_NE(Row(1), nullptr);
  // A live build makes only the source and the demultiplexer. The rows from 2 on wait for a
  // rebuild, yet the remembered row numbers already hold the layout with audio and video.
  EXPECT_EQ(Row(2), nullptr);
  EXPECT_EQ(m_impl->AudioRendererRow(), 3);
  EXPECT_EQ(m_impl->VideoRendererRow(), 5);
  EXPECT_EQ(m_impl->VideoDecoderRow(), 4);
  uint32_t v = 0;
  // No audio renderer bound yet: the chain's read-only values are refused.
  EXPECT_EQ(m_ctrl->GetParameterMediaChain(SE_ME_BUFFERED_MS, 4, &v), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_ctrl->GetParameterMediaChain(static_cast<SE_ME_TypeIndexE>(0x9999999), 4, &v), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_ctrl->SE_GetDemuxStat(static_cast<SE_ME_TypeIndexE>(0x9000042), v), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  // The stop dropped the controller, so starting again gives the same answer as with no chain.
  // SE_Initialize has to come first once more.
  EXPECT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_BAD_ARG);
  EXPECT_FALSE(m_impl->Controller());
}

TEST_F(MediaCtrlFixture, VideoOnlyRebuildKeepsTheHeadAndBindsTheRenderer) {
  ASSERT_EQ(m_ctrl->SE_Initialize(&m_listener), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(65536));
  ASSERT_EQ(m_ctrl->SE_SetDataBuffer(ring.Get(), nullptr), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);
  // Kept only to compare addresses after the rebuilds: the same pointers at rows 0 and 1 show that
  // the running head was not replaced.
  ISE_Component* source = Row(0);
  ISE_Component* demux = Row(1);

  SE::ISE_VideoControls* controls = nullptr;
  ASSERT_EQ(m_ctrl->SE_GetVideoControls(&controls), SE::SE_PLAYER_OK);
  // Holds the controls past SE_Stop, so the last check can call them after the chain is gone.
  SE_Ref<SE::ISE_VideoControls> held = SE_Ref<SE::ISE_VideoControls>::Adopt(controls);
  SE_VideoData data;
  data.mUserInfo = this;
  EXPECT_EQ(controls->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240}), SE::SE_PLAYER_OK);  // not bound yet
  // Set before the rebuilds because the renderer's mode is decided there. The setting stays on for
  // both, and only the decoder role changes the outcome.
  m_ctrl->SetUseSplitBuffer(1);

  ASSERT_EQ(m_ctrl->SE_ReBuildChain(0, 1, "", "h264decoder"), SE::SE_PLAYER_OK);
  EXPECT_EQ(Row(0), source);
  EXPECT_EQ(Row(1), demux);
  ASSERT_NE(Row(3), nullptr);
  // The rebuild itself sets the new components running; there is no second SE_Start.
  EXPECT_EQ(Row(3)->GetState(), SE_STATE_RUNNING);
  EXPECT_EQ(m_impl->AudioRendererRow(), -1);
  EXPECT_EQ(m_impl->VideoRendererRow(), 3);
  uint32_t v = 0;
  EXPECT_EQ(m_ctrl->GetParameterMediaChain(SE_ME_BUFFERED_MS, 4, &v), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_ctrl->GetParameterMediaChain(SE_ME_VIDEO_DROPPED, 4, &v), 0);
  // The H.264 decoder delivers packed pictures: the renderer is not put in split mode.
  ISE_Port* in = nullptr;
  Row(3)->GetPort(0, &in);
  EXPECT_FALSE(static_cast<SE_VideoRendererPort*>(in)->SplitMode());
  // The controls were bound: the renderer answers the presentation rate.
  uint32_t rate = 99;
  EXPECT_EQ(controls->GetRenderFramerate(rate), SE::SE_PLAYER_OK);
  EXPECT_EQ(rate, 0u);

  // The WMV decoder makes split pictures: with it the renderer follows the split setting.
  ASSERT_EQ(m_ctrl->SE_ReBuildChain(0, 1, "", "wmvdecoder"), SE::SE_PLAYER_OK);
  // Looked up again, since only the head is known to survive a rebuild and the earlier port may be
  // gone.
  Row(3)->GetPort(0, &in);
  EXPECT_TRUE(static_cast<SE_VideoRendererPort*>(in)->SplitMode());
  EXPECT_EQ(Row(0), source);

  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
  EXPECT_EQ(controls->GetRenderFramerate(rate), SE::SE_PLAYER_FAIL);  // unbound by the stop
}

// Each refused rebuild must leave the chain usable: the demultiplexer still runs, no component
// appears at row 2, and SE_Stop succeeds.
TEST_F(MediaCtrlFixture, RebuildWithAnUnknownDecoderRoleFailsCleanly) {
  ASSERT_EQ(m_ctrl->SE_Initialize(&m_listener), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_ctrl->SE_ReBuildChain(1, 1, "wmadecoder", ""), SE::SE_PLAYER_FAIL);  // no chain kind yet
  ASSERT_EQ(m_ctrl->SE_BuildChain(SE::SE_CHAIN_LIVE), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_ctrl->SE_Start(), SE::SE_PLAYER_OK);
  // A rebuild with neither audio nor video is refused, even on a started chain.
  EXPECT_EQ(m_ctrl->SE_ReBuildChain(0, 0, "", ""), SE::SE_PLAYER_FAIL);
  // A WMV 8 stream: the demultiplexer names no decoder for it.
  EXPECT_EQ(m_ctrl->SE_ReBuildChain(0, 1, "", ""), SE::SE_PLAYER_FAIL);
  EXPECT_NE(Row(1), nullptr);
  EXPECT_EQ(Row(2), nullptr);
  EXPECT_EQ(Row(1)->GetState(), SE_STATE_RUNNING);
  EXPECT_EQ(m_ctrl->SE_Stop(), SE::SE_PLAYER_OK);
}

// Values set while unbound are kept and sent when a component is bound, the volume first and then
// the mute, so the order of the recorded sets matters here.
TEST(AudioControls, RememberedAndAppliedOnBinding) {
  SE_Ref<CAudioControls> c = SE_Ref<CAudioControls>::Adopt(CAudioControls::SE_CreateInstance());
  uint32_t volume = 0;
  // Starts at a value that is not a valid answer, so the 0 below proves the getter wrote it.
  uint8_t mute = 9;
  EXPECT_EQ(c->GetVolume(volume), SE::SE_PLAYER_OK);
  EXPECT_EQ(volume, 50u);
  EXPECT_EQ(c->GetMute(mute), SE::SE_PLAYER_OK);
  EXPECT_EQ(mute, 0);
  EXPECT_EQ(c->SetVolume(70), SE::SE_PLAYER_OK);
  EXPECT_EQ(c->SetMute(1), SE::SE_PLAYER_OK);

  SE_Ref<RecordingComponent> renderer = SE_Ref<RecordingComponent>::Adopt(SE_InitNewObject(new RecordingComponent));
  c->SetAudioComponent(renderer.Get());
  ASSERT_EQ(renderer->sets.size(), 2u);
  EXPECT_EQ(renderer->sets[0].id, 0x900002bu);
  ASSERT_EQ(renderer->sets[0].size, 8u);
  uint32_t rec[2];
  std::memcpy(rec, renderer->sets[0].bytes.data(), 8);
  EXPECT_EQ(rec[0], 1u);
  EXPECT_EQ(rec[1], 70u);
  EXPECT_EQ(renderer->sets[1].id, 0x900002au);
  EXPECT_EQ(renderer->sets[1].bytes, std::vector<uint8_t>{1});

  renderer->refuse = SE::SE_ME_FAIL;
  // The new level is remembered even though the component refuses it: the call fails, but
  // GetVolume answers 20.
  EXPECT_EQ(c->SetVolume(20), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(c->GetVolume(volume), SE::SE_PLAYER_OK);
  EXPECT_EQ(volume, 20u);
  c->SetAudioComponent(nullptr);
  EXPECT_EQ(c->SetMute(0), SE::SE_PLAYER_OK);
  // Two sets came from binding and one from the refused volume. The mute set after unbinding adds
  // none.
  EXPECT_EQ(renderer->sets.size(), 3u);  // nothing reaches an unbound component
  CSE_SMValue value;
  int32_t id = 0;
  EXPECT_EQ(c->SE_GetProperty(1, value), SE::SE_PLAYER_NOT_OFFERED);
  EXPECT_EQ(c->SE_EnumProperties(0, id), SE::SE_PLAYER_NOT_OFFERED);
}

TEST(VideoControls, SettingsReachTheBoundComponent) {
  SE_Ref<CVideoControls> c = SE_Ref<CVideoControls>::Adopt(CVideoControls::SE_CreateInstance());
  SE_Ref<RecordingComponent> comp = SE_Ref<RecordingComponent>::Adopt(SE_InitNewObject(new RecordingComponent));
  struct Case {
    const char* name;
    _SE_Rect window;
    std::vector<uint32_t> ids;  // what binding sends
  };
  const Case cases[] = {
      {"window of zero width: only the video data and the ratio", {0, 0, 0, 240}, {0x9000018, 0x9000024}},
      {"window", {0, 0, 320, 240}, {0x9000018, 0x9000024, 0x9000027}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SE_VideoData data;
    // The component's address serves as a marker that can be recognized in the bytes that binding
    // sends.
    data.mUserInfo = comp.Get();
    EXPECT_EQ(c->SetVideoWindow(&data, k.window), SE::SE_PLAYER_OK);
    // Drops what the previous case recorded, so the ids compared next come from this binding
    // alone.
    comp->sets.clear();
    c->SetVideoComponent(comp.Get());
    EXPECT_EQ(comp->Ids(), k.ids);
    ASSERT_FALSE(comp->sets.empty());
    SE_VideoData got;
    // Relies on the video data being the first set sent; if the binding order changed, these bytes
    // would be another record.
    std::memcpy(&got, comp->sets[0].bytes.data(), sizeof(got));
    EXPECT_EQ(got.mUserInfo, comp.Get());
    // Unbinds so that the next case's SetVideoWindow is only remembered and reaches the component
    // through binding.
    c->SetVideoComponent(nullptr);
  }
  uint32_t rate = 0;
  EXPECT_EQ(c->GetRenderFramerate(rate), SE::SE_PLAYER_FAIL);
  c->SetVideoComponent(comp.Get());
  EXPECT_EQ(c->GetRenderFramerate(rate), SE::SE_PLAYER_OK);
  // The controls answer in hundredths: the component's rate of 29 comes back as 29 x 100 = 2900.
  EXPECT_EQ(rate, 2900u);
  comp->sets.clear();
  EXPECT_EQ(c->SetAspectRatio(SE_VIDEO_ASPECT_DEFAULT, 0), 0);
  EXPECT_EQ(comp->Ids(), std::vector<uint32_t>{0x9000024});
  // The call answers failure even though the component accepts the set, so the recorded id is what
  // shows that the setting was passed on.
  EXPECT_EQ(c->SetUIVideoRendering(1), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(comp->Ids().back(), 0x900001du);
  comp->refuse = SE::SE_ME_FAIL;
  EXPECT_EQ(c->SetVideoWindow(nullptr, _SE_Rect{}), SE::SE_PLAYER_FAIL);
  c->SetVideoComponent(nullptr);
}

}  // namespace
