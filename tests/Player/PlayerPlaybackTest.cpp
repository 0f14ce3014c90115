// The whole player playing the device simulator's stream, as tavra-player does, for every stream format
// the decoders take and every pace a device may send at: each format and each pace is a case of its own
// (ctest runs them side by side), the media made by the ffmpeg program (tests/data/make_fixtures.sh, the
// "pb_" fixtures, made once into the build directory).
//
// What a case checks: every video frame of the file reaches the renderer once (drawn, or dropped by the
// renderer as late), those drawn inside the presentation window, the whole file's sound
// played, and the one report the stream's end calls for; and the steps of the start up to its first
// picture as the benchmarks read them (SE_GetPlayerStartTimes). A stream the device closes ends the session
// through the stall timer, shortened here by its setting.
//
// Also the road of a stream start refused because another viewer holds the stream.
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaChainSupport.h"
#include "OSAL/Clock.h"
#include "Player/PlayerDiagnostics.h"
#include "Player/PlayerSupport.h"
#include "platform/AudioQueue.h"

namespace SE_PlayerTest {
namespace {

constexpr uint32_t kFileMs = 3000;  // every pb_ fixture lasts three seconds
constexpr int32_t kStreamKilobytes = 2108;
constexpr int32_t kStreamReadChunk = 2101;
constexpr int32_t kConnectionState = 252;

class PlayerPlayback : public PlayerFixture {
 protected:
  // Every case plays from the simulator: its interpreter starts beside the HTTP fake's.
  void SetUp() override {
    SpawnSim();
    PlayerFixture::SetUp();
  }
  void TearDown() override {
    SE_Platform::AudioOutputDevice::SetTap({});
    PlayerFixture::TearDown();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::StreamStallMs);
  }

  // The simulator streaming fixture by script (JSON members after "file"), the engine ready, the draw
  // callback bound to the player's video window and the audio output counted.
  void Prepare(const char* fixture, const std::string& script, const std::string& config = "") {
    StartSim();
    if (!config.empty()) Control("sim", R"({"cmd":"config","set":)" + config + "}");
    SetStreamScript(fixture, script);
    ASSERT_EQ(StartEngine(), 0);
    SE::ISE_VideoControls* raw = nullptr;
    ASSERT_EQ(m_player->GetVideoControls(&raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_VideoControls> video = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
    const SE_VideoData data = m_screen.Data(m_loop.Loop());
    ASSERT_EQ(video->SetVideoWindow(&data, _SE_Rect{0, 0, 320, 240}), SE::SE_PLAYER_OK);
    SE_Platform::AudioOutputDevice::SetTap(
        [this](const SE_Platform::AudioStreamFormat& f, const uint8_t*, uint32_t n, uint32_t) {
          const uint64_t perMs = static_cast<uint64_t>(f.sampleRate) * f.channels * 2 / 1000;
          if (perMs) m_soundMicros += uint64_t{n} * 1000 / perMs;
        });
    m_screen.SetOnDraw([this](uint32_t, uint32_t, const uint8_t*) {
      SE_PlayerPresentation shown;
      if (!m_watching.load() || !SE_GetPlayerPresentation(m_player.Get(), shown)) return;
      std::lock_guard<std::mutex> g(m_lock);
      m_offsets.push_back(shown.lastDrawnOffsetMs);
    });
  }

  // Starts playing and waits for the first picture; the chain's picture figures are then watched.
  // A receive of the stream completes once a whole read chunk (3000 bytes) has come, so on a stream the
  // simulator holds open after its last packet, the file's last bytes can wait in the socket for the
  // receive time-out (a loaded machine splits the stream's reads at other places than a quiet one, and
  // the last of them may then be short); the cases count every frame of the file, so the stream reads
  // with a chunk of one byte once started.
  void Play() {
    ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_events->WaitOp(1), 0);
    {
      SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(Impl()->SE_GetStream());
      ASSERT_TRUE(stream);
      ASSERT_TRUE(SE::SE_Succeeded(stream->SE_SetProperty(kStreamReadChunk, CSE_SMValue(int32_t{1}))));
    }
    if (!m_events->WaitAsync(13, 120s)) {
      // A machine too loaded to decode in real time has the renderer drop every picture as late while
      // the sound plays on: the figures tell that apart from a stream that never came.
      SE_PlayerPresentation shown;
      const bool chain = SE_GetPlayerPresentation(m_player.Get(), shown);
      FAIL() << "no first picture (chain " << (chain ? "made" : "not made") << ": " << shown.drawn << " drawn, "
             << shown.dropped << " dropped as late; sound " << SoundMs() << " ms played)";
    }
    // The event follows the first picture drawn (the renderer raises it after the draw, on this screen's
    // loop), so that picture is on the screen by now; B-frames (the decoder's first outputs are empty)
    // included.
    EXPECT_GE(m_screen.Draws(), 1u) << "the first-picture event came before any picture was drawn";
    SE_PlayerPresentation shown;
    ASSERT_TRUE(SE_GetPlayerPresentation(m_player.Get(), shown));
    ExpectStartSteps();
    m_watching = true;
  }

  // The start's steps as the benchmarks read them (Player/PlayerDiagnostics.h): the road by address passed
  // every step up to the first picture, each after the one it depends on, and looked for nothing on the
  // local network.
  void ExpectStartSteps() {
    using TimePoint = SE_PlayerStartTimes::TimePoint;
    SE_PlayerStartTimes t;
    ASSERT_TRUE(SE_GetPlayerStartTimes(m_player.Get(), t));
    EXPECT_EQ(t.localDiscoveryEnded, TimePoint());
    // Each step of a chain set, and not before the one ahead of it.
    const auto inOrder = [](std::initializer_list<std::pair<const char*, TimePoint>> steps) {
      const std::pair<const char*, TimePoint>* before = nullptr;
      for (const auto& step : steps) {
        SCOPED_TRACE(step.first);
        EXPECT_NE(step.second, TimePoint());
        if (before) EXPECT_LE(before->second, step.second) << "before " << before->first;
        before = &step;
      }
    };
    inOrder({{"Start", t.start}, {"session open", t.sessionOpened}, {"stream asked", t.streamAsked},
             {"stream started", t.streamStarted}});
    inOrder({{"Start", t.start}, {"first packet", t.firstPacket}, {"first decoded picture", t.firstDecoded},
             {"first drawn picture", t.firstDrawn}});
  }

  uint32_t Dropped() {
    SE_PlayerPresentation shown;
    return m_watching.load() && SE_GetPlayerPresentation(m_player.Get(), shown) ? shown.dropped : 0;
  }
  bool HeldForClock() {
    SE_PlayerPresentation shown;
    return m_watching.load() && SE_GetPlayerPresentation(m_player.Get(), shown) && shown.heldForClock;
  }
  uint64_t Steps() { return m_loop.Loop()->TurnCount(); }
  uint64_t SoundMs() { return m_soundMicros.load() / 1000; }

  // Waits (bounded) until frames pictures have reached the renderer and the file's sound has played, then
  // checks them: each frame once, nearly all drawn, every drawn one inside the window.
  //
  // Once the sound has played out, the clock stands still, and the renderer holds the pictures due after
  // the last sound for two seconds of engine time before it drops them as late. That hold passes on a
  // manual clock once the renderer holds a picture so: the clock moves past it and goes, and the next
  // presentation step drops what waits. A step is awaited before the clock moves again (at most three
  // times: a loaded machine may starve the sound before its end).
  void ExpectWholeFile(uint32_t frames, uint64_t soundMs, std::chrono::milliseconds bound = 120s) {
    constexpr std::chrono::milliseconds kHoldPassed(SE_VideoRenderer::kNotRunningHoldMs + 50);
    const auto whole = [&] { return m_screen.Draws() + Dropped() >= frames && SoundMs() + 400 >= soundMs; };
    int moves = 0;
    uint64_t movedAtStep = 0;
    const bool all = Poll([&] {
      if (whole()) return true;
      if (moves < 3 && Steps() > movedAtStep + 1 && SoundMs() + 400 >= soundMs && HeldForClock()) {
        ++moves;
        movedAtStep = Steps();
        SE_OSAL::SE_ManualClock clock;
        clock.Advance(kHoldPassed);
      }
      return false;
    }, bound);
    EXPECT_TRUE(all) << "drawn " << m_screen.Draws() << ", dropped " << Dropped() << " of " << frames
                     << " frames; sound " << SoundMs() << " of " << soundMs << " ms";
    // Nothing comes twice: a picture that reaches the renderer is drawn or dropped at one of its next
    // presentation steps (every 1/30 s on the screen's loop; with the clock standing after its hold was
    // passed, dropped at once), so the count is read again after several steps, however slowly the machine
    // runs them, and is still the file's.
    const uint64_t complete = Steps();
    EXPECT_TRUE(Poll([&] { return m_screen.Draws() + Dropped() > frames || Steps() >= complete + 6; }, 30s));
    EXPECT_LE(m_screen.Draws() + Dropped(), frames) << "a picture came twice";
    EXPECT_EQ(m_screen.Draws() + Dropped(), frames);
    // The renderer drops pictures that come late (the Parts' rule), which a loaded machine may make happen:
    // the count above holds either way, and some are drawn.
    EXPECT_GT(m_screen.Draws(), 0u) << "dropped " << Dropped();
    std::lock_guard<std::mutex> g(m_lock);
    for (int32_t o : m_offsets) {
      EXPECT_GE(o, -45);
      EXPECT_LE(o, 44);
    }
  }

  // The user stops: one stop report, and nothing else was reported on the way.
  void StopAndExpectNoTrouble() {
    ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
    EXPECT_EQ(m_events->WaitOp(2), 0);
    EXPECT_TRUE(m_events->Copy(m_events->errors).empty());
    for (const EventRecorder::Op& o : m_events->Ops()) {
      if (o.op == 1) {
        EXPECT_EQ(o.result, 0);
      }
    }
  }

  // A start refused because another viewer holds the stream is not reported: the session stays open,
  // status 3 and flag 0x40, and the start is over.
  void ExpectQuietRefusal() {
    EXPECT_TRUE(Poll([&] { return Impl()->SE_GetFlags(0x40) == 0x40; }));
    int32_t status = 0;
    EXPECT_EQ(m_player->GetStatus(status), SE::SE_PLAYER_OK);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(m_events->CountOp(1), 0u);
    CSE_SMValue state;
    m_player->SE_GetProperty(kConnectionState, state);
    EXPECT_EQ(static_cast<uint32_t>(state), 2u);
    // The refusal has settled once no request of the session is pending and no start is in progress: only
    // then does the player take the next Start (before, it answers busy).
    EXPECT_TRUE(Poll([&] {
      for (int32_t kind : {SE_PlayerReq::Open, SE_PlayerReq::StreamStart, SE_PlayerReq::StreamStop, SE_PlayerReq::Close})
        if (Impl()->PendingRequest(kind)) return false;
      return Impl()->SE_GetFlags(SE_PlayerFlag::StartInProgress) == 0;
    }));
  }

  SE_ChainTest::MainLoop m_loop;
  SE_ChainTest::Screen m_screen;
  std::atomic<bool> m_watching{false};  // from the first picture to the session's end
  std::atomic<uint64_t> m_soundMicros{0};
  std::mutex m_lock;
  std::vector<int32_t> m_offsets;
};

// ---- formats, paced as a device sends ----

// A device's own pace: the first 1.5 s of the stream at once, then at its send times, held open at its end.
// The start's buffering fills from that first burst instead of waiting out the stream's own time (the
// paces below include the send times alone).
constexpr const char* kDevicePace = R"(, "pace": "sendtime", "lead_ms": 1500, "at_end": "hold")";

struct FormatCase {
  const char* fixture;
  uint32_t frames;  // video frames of the file
  uint32_t width;   // picture width drawn
};

class PlayerFormats : public PlayerPlayback, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PlayerFormats, PlaysTheWholeFile) {
  const FormatCase& c = GetParam();
  SCOPED_TRACE(c.fixture);
  Prepare(c.fixture, kDevicePace);
  if (HasFatalFailure()) return;
  Play();
  if (HasFatalFailure()) return;
  ExpectWholeFile(c.frames, kFileMs);
  EXPECT_EQ(m_screen.LastWidth(), c.width);
  StopAndExpectNoTrouble();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerFormats,
    ::testing::Values(FormatCase{"pb_base", 45, 320}, FormatCase{"pb_f25", 75, 320}, FormatCase{"pb_f30", 90, 320},
                      // B-frames: the decoder keeps its last two pictures (reordering) until an end of
                      // stream, which a stream held open never brings.
                      FormatCase{"pb_key10", 75, 320}, FormatCase{"pb_bframes", 43, 320},
                      FormatCase{"pb_aac_m44", 45, 320}, FormatCase{"pb_aac_m48", 45, 320},
                      FormatCase{"pb_aac_s32", 45, 320}, FormatCase{"pb_aac_s44", 45, 320},
                      FormatCase{"pb_aac_s48", 45, 320}, FormatCase{"pb_wma_s44", 45, 320},
                      FormatCase{"pb_720", 90, 1280}, FormatCase{"pb_444", 45, 320}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.fixture); });

// ---- paces ----

TEST_F(PlayerPlayback, PaceFastestKeepsMemoryBoundedByTheRing) {
  // A 48 s stream at 720p, as fast as the socket takes it, clear (no cipher slows the simulator down). Long
  // enough that what may be read ahead (below) stays well short of the whole stream even when a loaded
  // machine draws slowly, so that the pictures reach their count only after many were dropped as late (on
  // a machine running six such tests to a processor, 12 to 18 s of the stream had passed by then).
  constexpr uint64_t kRepeat = 16;
  const std::string file = Fixture("pb_720");
  ASSERT_FALSE(file.empty());
  const uint64_t fileBytes = std::filesystem::file_size(file);
  Prepare("pb_720", R"(, "pace": "fast", "repeat": )" + std::to_string(kRepeat) + R"(, "at_end": "hold")",
          R"({"caps":{"asf_encryption":0}})");
  if (HasFatalFailure()) return;
  Play();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_screen.WaitDraws(45, 60s));
  // Bytes read from the stream connection: what has been shown, plus what the chain may hold ahead (the
  // demultiplexer's arenas, some 6 s at this rate) and the ring. The rest waits in the socket.
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(Impl()->SE_GetStream());
  ASSERT_TRUE(stream);
  CSE_SMValue kb;
  ASSERT_TRUE(SE::SE_Succeeded(stream->SE_GetProperty(kStreamKilobytes, kb)));
  const uint64_t read = uint64_t{static_cast<uint32_t>(kb)} * 1024;
  const uint64_t perMs = fileBytes / kFileMs;
  const uint64_t shownMs = uint64_t{m_screen.Draws() + Dropped()} * 1000 / 30;
  EXPECT_LT(read, (shownMs + 8000) * perMs + 256 * 1024) << "read " << read << " of " << kRepeat * fileBytes;
  EXPECT_LT(read, kRepeat * fileBytes * 3 / 4) << "shown " << shownMs << " ms";
  StopAndExpectNoTrouble();
}

struct PaceCase {
  const char* name;
  const char* script;  // JSON members after "file"
  uint32_t repeat;     // times the file is sent
};

class PlayerPaces : public PlayerPlayback, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PlayerPaces, PlaysEveryFrameOnce) {
  const PaceCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Prepare("pb_base", c.script);
  if (HasFatalFailure()) return;
  Play();
  if (HasFatalFailure()) return;
  ExpectWholeFile(45 * c.repeat, kFileMs * c.repeat);
  StopAndExpectNoTrouble();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerPaces,
    // The device's own pace, the first 1.5 s at once and then the send times, is the format table's: its
    // pb_base row plays this table's file at that pace and checks the same and the picture's width.
    ::testing::Values(PaceCase{"sendtime", R"(, "pace": "sendtime", "at_end": "hold")", 1},
                      PaceCase{"bursts", R"(, "pace": "bursts", "burst_ms": 3000, "pause_ms": 2000, "repeat": 3, "at_end": "hold")", 3},
                      PaceCase{"trickleAtHalfRate", R"(, "pace": "sendtime", "speed": 0.5, "at_end": "hold")", 1},
                      PaceCase{"wholeFileThenSilence", R"(, "pace": "fast", "at_end": "hold")", 1}),
    [](const ::testing::TestParamInfo<PaceCase>& i) { return std::string(i.param.name); });

// The device ends the stream: what came before plays out, then the stall timer ends the session and the
// player reports the lost connection once and stops. Once the stream has played out, the rest of the stall
// timer's time passes on the manual clock, moved in steps until the report (and a second on, for a late
// second report, which would come ahead of a round trip through the device session's events).
class PlayerStreamEnd : public PlayerPlayback {
 protected:
  void ExpectLostOnce() {
    SE_OSAL::SE_ManualClock clock;
    EXPECT_TRUE(clock.AdvanceUntil([&] { return m_events->WaitError(7, 0s); }, 100ms, 120s));
    EXPECT_TRUE(m_events->WaitStatus(10));
    clock.AdvanceUntil([] { return false; }, 100ms, 1s);
    RoundTripDeviceEvents();
    EXPECT_EQ(m_events->Copy(m_events->errors), std::vector<int32_t>{7});
  }
};

TEST_F(PlayerStreamEnd, DeviceClosesAtTheEnd) {
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::StreamStallMs, "15000");
  Prepare("pb_base", R"(, "pace": "fast", "at_end": "close")");
  if (HasFatalFailure()) return;
  Play();
  if (HasFatalFailure()) return;
  ExpectWholeFile(45, kFileMs);
  EXPECT_EQ(m_events->Copy(m_events->errors).size(), 0u) << "reported before the stream had played out";
  m_watching = false;  // the session's end takes the chain
  ExpectLostOnce();
}

TEST_F(PlayerStreamEnd, DeviceCutsInsideAPacket) {
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::StreamStallMs, "15000");
  Prepare("pb_base", R"(, "pace": "fast", "cut": {"after_packets": 24, "bytes": 1000})");
  if (HasFatalFailure()) return;
  Play();
  if (HasFatalFailure()) return;
  // What arrived before the cut is shown, and nothing after it. The sound that came plays out, the clock
  // then stands and the renderer holds the next picture for it (long before the stall timer ends the
  // session and the chain with it), so no picture comes until the hold has passed. The count is read once
  // the renderer has held a picture so since the sound last moved, and neither the count nor the sound has
  // moved for six presentation steps: a sound starved on a loaded machine stands the clock too, but plays
  // on; a hold that a loaded machine let pass drops what waited, and the count then stands.
  size_t shown = 0;
  uint64_t sound = 0;
  uint64_t since = 0;
  bool held = false;
  EXPECT_TRUE(Poll([&] {
    const size_t now = m_screen.Draws() + Dropped();
    const uint64_t played = SoundMs();
    // A hold is forgotten once the sound moves on, not when the pictures it held are dropped.
    held = HeldForClock() || (held && played == sound);
    if (now != shown || played != sound) {
      shown = now;
      sound = played;
      since = Steps();
      return false;
    }
    return held && Steps() >= since + 6;
  }, 60s));
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty()) << "reported before the stream had played out";
  EXPECT_GE(shown, 25u);
  EXPECT_LT(shown, 45u);
  m_watching = false;  // the session's end takes the chain
  ExpectLostOnce();
}

// ---- a stream another viewer holds ----

constexpr const char* kHolder =
    R"({"stream_holder":{"address":"127.0.0.9","first":"Other","second":"Viewer","client_type":1}})";
constexpr const char* kRefused = R"({"what":"message","dir":"out","type":126,"status":19})";
constexpr const char* kServed = R"({"what":"stream_start"})";

TEST_F(PlayerPlayback, BusyStreamNextStartChangesCredentialsAndStarts) {
  Prepare("pb_base", kDevicePace, kHolder);
  if (HasFatalFailure()) return;
  Control("sim", std::string(R"({"cmd":"config","set":{"accounts":[{"name":"admin","second":"Sim0Second#Tx1","password":")") +
                     kPassword + R"("},{"name":"guest","second":"Sim0Second#Tx1","password":"guest-pw"}]}})");
  // A guest asks for the stream another viewer holds.
  ASSERT_EQ(Start(Record("127.0.0.1", "guest", "guest-pw").Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(SimSaw(kRefused));
  ExpectQuietRefusal();
  EXPECT_EQ(SimCount(kServed), 0);
  // The viewer has gone; the next Start names the administrator: the credentials change (147), then the
  // stream starts and the start is reported once.
  Control("sim", R"({"cmd":"config","set":{"stream_holder":null}})");
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":147})"));
  ASSERT_EQ(m_events->WaitOp(1), 0);
  EXPECT_TRUE(SimSaw(kServed));
  EXPECT_EQ(Impl()->SE_GetFlags(0x40), 0u);
  EXPECT_TRUE(m_events->WaitAsync(13, 120s)) << "no picture";
  EXPECT_EQ(m_events->CountOp(1), 1u);
}

TEST_F(PlayerPlayback, BusyStreamStillHeldIsTheConflictThenTakenOver) {
  Prepare("pb_base", kDevicePace, kHolder);
  if (HasFatalFailure()) return;
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  ASSERT_EQ(Start(record.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(SimSaw(kRefused));
  ExpectQuietRefusal();
  // Still held: the retried start is the conflict the user interface resolves (result 5), and the
  // session stays.
  ASSERT_EQ(Start(record.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 5);
  CSE_SMValue state;
  m_player->SE_GetProperty(kConnectionState, state);
  EXPECT_EQ(static_cast<uint32_t>(state), 2u);
  // The user takes the stream over.
  ASSERT_EQ(Start(record.Get(), SE::_SStartParams::kTakeOver), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":106})"));
  EXPECT_EQ(m_events->WaitOp(1, 2), 0);
  EXPECT_TRUE(SimSaw(kServed));
  EXPECT_TRUE(m_events->WaitAsync(13, 120s)) << "no picture";
}

}  // namespace
}  // namespace SE_PlayerTest
