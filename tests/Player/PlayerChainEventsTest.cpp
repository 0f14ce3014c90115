// The media chain's events as the player turns them into reports: the stream records the demultiplexer
// raises (arrival, change of picture size, loss), buffering and playback, the first picture and decoder
// failures. The player is ready (operation 18) with no device; the events are raised on threads of the
// test, as component threads raise them, several at once in the last case.
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/EngineContext.h"
#include "OSAL/Clock.h"
#include "Player/PlayerSupport.h"
#include "TBIL/DeviceTables.h"
#include "UAL/CircularBuffer.h"
#include "support/ThreadState.h"

namespace SE_PlayerTest {
namespace {

// Adds to the player fixture a direct way into the media part's event entry, so a test needs
// neither a device nor a running media chain. The tests below share it and use the stream records,
// the decoder's reports or both.
class PlayerChainEvents : public PlayerFixture {
 protected:
  // Calls the media part on the calling thread, as its listener would be called. The default row 1
  // is the demultiplexer's, so the tests pass another row when they stand for a different
  // component.
  SE::SE_Result Raise(int32_t code, uint32_t value, void* data = nullptr, uint32_t row = 1) {
    return Impl()->MediaPart().OperationComplete(code, value, data, row);
  }
  // Codec and presence flag are the same in every record made here, so two of them differ in
  // picture size alone and a reported change can only come from the size.
  static SE_DemuxVideoRecord Video(uint32_t width, uint32_t height) {
    SE_DemuxVideoRecord r;
    r.width = width;
    r.height = height;
    r.codec = 2;
    r.videoPresent = 1;
    return r;
  }
};

TEST_F(PlayerChainEvents, StreamRecordsBecomeEvents) {
  ASSERT_EQ(StartEngine(), 0);
  SE_DemuxAudioRecord audio;
  audio.codec = 4;
  audio.channels = 2;
  audio.samplesPerSec = 48000;
  SE_DemuxVideoRecord vga = Video(640, 480);
  SE_DemuxVideoRecord qvga = Video(320, 240);

  struct Row {
    const char* name;
    uint32_t value;  // 0 audio arrived, 1 audio gone, 2 video arrived, 3 video gone
    void* data;
    uint32_t row;
    std::vector<int32_t> async;
    std::vector<int32_t> infos;
  };
  // The order matters, because the player keeps its state from row to row. The 320x240 record from
  // row 2 must leave the kept 640x480 alone: otherwise the 640x480 record after it would count as
  // a change and report info 18. The later step from 640x480 to 320x240 does report it, while the
  // return to 640x480 after a loss does not. The last two video and audio losses leave the player
  // with no stream at all.
  const Row rows[] = {
      {"video first, without audio", 2, &vga, 1, {6}, {}},
      {"from another row: not the demultiplexer's", 2, &qvga, 2, {}, {}},
      {"audio arrives", 0, &audio, 1, {}, {}},
      {"same size again, with audio", 2, &vga, 1, {4}, {}},
      {"smaller picture", 2, &qvga, 1, {4}, {18}},
      {"video gone while audio plays", 3, nullptr, 1, {5}, {}},
      {"video back after it had gone: no size to compare", 2, &vga, 1, {4}, {}},
      {"audio gone", 1, nullptr, 1, {}, {}},
      {"video gone without audio", 3, nullptr, 1, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_events->Clear();
    // The answer is OK even for a record the player ignores, so only the recorded events tell the
    // rows apart.
    EXPECT_EQ(Raise(SE_EVT_STREAM_PARAMS, row.value, row.data, row.row), SE::SE_PLAYER_OK);
    // Read without waiting: the player has to report before Raise returns.
    EXPECT_EQ(m_events->Copy(m_events->asyncEvents), row.async);
    std::vector<int32_t> infos;
    // Only the row with the smaller picture expects an info, so every info seen must carry
    // 320x240. The resolution lookup is given the height first, 240 and then 320.
    for (const EventRecorder::Info& i : m_events->Copy(m_events->infos)) {
      infos.push_back(i.id);
      EXPECT_EQ(i.width, 320u);
      EXPECT_EQ(i.height, 240u);
      EXPECT_EQ(i.resolution, static_cast<uint32_t>(MapVideoResolution(240, 320)));
    }
    EXPECT_EQ(infos, row.infos);
  }
  // The records the player keeps.
  SE_DemuxVideoRecord video;
  SE_DemuxAudioRecord kept;
  // Both streams were lost in the table's last rows, so neither record may be offered, although
  // both had arrived earlier.
  EXPECT_FALSE(Impl()->MediaPart().GetVideoInfo(video));
  EXPECT_FALSE(Impl()->MediaPart().GetAudioInfo(kept));
  EXPECT_EQ(video.width, 0u);
  EXPECT_EQ(Raise(SE_EVT_STREAM_PARAMS, 0, &audio), SE::SE_PLAYER_OK);
  EXPECT_EQ(Raise(SE_EVT_STREAM_PARAMS, 2, &qvga), SE::SE_PLAYER_OK);
  ASSERT_TRUE(Impl()->MediaPart().GetAudioInfo(kept));
  EXPECT_EQ(kept.samplesPerSec, 48000u);
  ASSERT_TRUE(Impl()->MediaPart().GetVideoInfo(video));
  EXPECT_EQ(video.height, 240u);
}

TEST_F(PlayerChainEvents, PlaybackPicturesAndDecoderFailures) {
  ASSERT_EQ(StartEngine(), 0);
  struct Row {
    const char* name;
    int32_t code;
    uint32_t value;
    std::vector<int32_t> statuses;
    std::vector<int32_t> async;
  };
  // All these events are raised with row 4 and are still answered, unlike the stream records,
  // which count only from row 1. The value selects the outcome: a presented event with 0 gives
  // async event 13, with 2 it gives none, and the end of buffering is not a status of its own.
  const Row rows[] = {
      {"buffering", SE_EVT_BUFFERING, 1, {5}, {}},
      {"buffering over", SE_EVT_BUFFERING, 0, {}, {}},
      {"playback started", SE_EVT_PLAYBACK_STARTED, 1, {6}, {}},
      {"playback stalled", SE_EVT_PLAYBACK_STARTED, 0, {7}, {}},
      {"first picture presented", SE_EVT_VIDEO_PRESENTED, 0, {}, {13}},
      {"decoder failure", SE_EVT_VIDEO_PRESENTED, 2, {}, {}},
      {"platform sink while its mode is unknown", SE_EVT_PLATFORM_SINK, 1, {}, {}},
      {"header unusable", SE_EVT_HEADER_UNPARSED, 0, {}, {}},
      {"end of stream", SE_EVT_END_OF_STREAM, 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_events->Clear();
    EXPECT_EQ(Raise(row.code, row.value, nullptr, 4), SE::SE_PLAYER_OK);
    EXPECT_EQ(m_events->Copy(m_events->statuses), row.statuses);
    EXPECT_EQ(m_events->Copy(m_events->asyncEvents), row.async);
  }
  // The live player offers no pause or position.
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(m_player->Pause(1), SE::SE_PLAYER_NOT_SUPPORTED);
  EXPECT_EQ(m_player->GetPosition(a, b, c), SE::SE_PLAYER_NOT_SUPPORTED);
  EXPECT_EQ(m_player->SetPosition(10), SE::SE_PLAYER_NOT_SUPPORTED);
}

// The stream's receive ring wakes its reader for every packet until the first picture has been presented,
// then once per batch of packets or after the batch delay (on the manual clock), and for every packet
// again from a flush on. A decoder's failure report (event 15 with a value) changes nothing.
TEST_F(PlayerChainEvents, FirstPictureBatchesTheRingsReaderAndAFlushEndsIt) {
  ASSERT_EQ(StartEngine(), 0);
  constexpr uint32_t kPacket = 100;
  // Room for four packets more than a batch, so the writes below fit while the reader is still
  // held back.
  auto ring = SE_Ref<SE_UAL::ISE_UAL_CircularBuffer>::Adopt(SE_UAL::ISE_UAL_CircularBuffer::SE_CreateCircularBuffer(
      kPacket * (CPlayerMedia::kReadBatchPackets + 4)));
  ASSERT_TRUE(ring);
  Impl()->MediaPart().OnNewBuffer(ring.Get());
  // Time for the batch delay moves only through Advance. The real sleeps below therefore cannot
  // use it up, and in the batch row nothing but the packet count can wake the reader.
  SE_OSAL::SE_ManualClock clock;
  enum class Then { WakesAtOnce, WakesAtTheBatch, WakesAtTheDelay };
  // Each row starts from the state the one before left. The fourth has nothing to do first,
  // because batching stays on from the third; it also shows that the ring's own flush at the end
  // of a row does not end batching, while the media part's Flush does.
  const struct {
    const char* name;
    std::function<void()> before;
    Then then;
  } rows[] = {
      {"before the first picture", [] {}, Then::WakesAtOnce},
      {"a decoder's failure report", [&] { Raise(SE_EVT_VIDEO_PRESENTED, 2, nullptr, 4); }, Then::WakesAtOnce},
      {"first picture presented: a batch", [&] { Raise(SE_EVT_VIDEO_PRESENTED, 0, nullptr, 4); },
       Then::WakesAtTheBatch},
      {"first picture presented: one packet and the delay", [] {}, Then::WakesAtTheDelay},
      {"flushed", [&] { Impl()->MediaPart().Flush(); }, Then::WakesAtOnce},
  };
  uint8_t packet[kPacket] = {};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.before();
    // The reader can only park on an empty ring; a leftover packet would let it return at once.
    ASSERT_EQ(ring->SE_Count(), 0u);
    SE_Test::ThreadParkWatch park;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      park.Publish();
      uint8_t got[kPacket];
      // Asks for a single packet, so the first write already satisfies the read and only the
      // batching can keep the thread asleep.
      if (ring->SE_Read(got, kPacket) == kPacket) done = true;
    });
    // The write must come after the reader has parked. If it came first, the read would find its
    // packet without sleeping and the row would say nothing about waking.
    ASSERT_TRUE(park.WaitParked(std::chrono::seconds(10)));
    ASSERT_EQ(ring->SE_Write(packet, kPacket), kPacket);
    if (row.then == Then::WakesAtTheBatch) {
      // Together with the write above, this stops one packet short of a batch. With a batch of 8,
      // for example, it writes 6 more to make 7, and the write after the check is the eighth.
      for (uint32_t i = 1; i + 1 < CPlayerMedia::kReadBatchPackets; ++i) ring->SE_Write(packet, kPacket);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a reader woken early would be done
      EXPECT_FALSE(done.load());
      ring->SE_Write(packet, kPacket);
    } else if (row.then == Then::WakesAtTheDelay) {
      // Stops one millisecond before the delay ends, so the check pins the limit from both sides:
      // still asleep here, awake after the last millisecond.
      clock.Advance(std::chrono::milliseconds(CPlayerMedia::kReadBatchDelayMs - 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(done.load());
      clock.Advance(std::chrono::milliseconds(1));
    }
    // Waits in real time, for about five seconds at least, before giving up on the reader.
    for (int i = 0; i < 5000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Releases a reader that was never woken; without this the join would hang instead of the row
    // failing.
    if (!done.load()) ring->SE_UnBlock();
    reader.join();
    EXPECT_TRUE(done.load());
    // The reader took one packet, so after a batch the others are still in the ring. They are
    // dropped for the next row's empty check.
    ring->SE_Flush(0);
  }
}

// The player's stream session as the library makes it, wrapped to record the receive filling the player
// asks of it; everything else goes to the session.
class FillRecordingStream final : public ISE_TBStream {
 public:
  // Keeps a reference of its own, so the session lives on when the maker's local one goes.
  explicit FillRecordingStream(ISE_TBStream* inner) : m_inner(inner) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    return m_inner->SE_GetOtherInterface(id, out);
  }
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override {
    return m_inner->SE_EnumProperties(position, id);
  }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override { return m_inner->SE_SetProperty(id, value); }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override { return m_inner->SE_GetProperty(id, value); }
  void SE_Start(uint32_t mode, ISE_TBDevice* device, ISE_SMNotify* notify, ISE_SMRequest** out,
                ISE_TBStreamNotify* listener) override {
    m_inner->SE_Start(mode, device, notify, out, listener);
  }
  void SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) override { m_inner->SE_Stop(notify, out); }
  void SE_Restart(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) override {
    m_inner->SE_Restart(mode, notify, out);
  }
  void SE_UpdateEncodeParams(uint32_t mode, ISE_SMNotify* notify, ISE_SMRequest** out) override {
    m_inner->SE_UpdateEncodeParams(mode, notify, out);
  }
  SE::SE_Result SE_GetEncodeParams(ISE_SMPropSet** out) override { return m_inner->SE_GetEncodeParams(out); }
  uint8_t SE_IsErrorHandlingRequired() override { return m_inner->SE_IsErrorHandlingRequired(); }
  // Recorded and passed on under the same lock, so the list has the order in which the session
  // received the requests.
  void SE_SetReadFill(uint32_t level, uint32_t lingerMs) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_fills.emplace_back(level, lingerMs);
    m_inner->SE_SetReadFill(level, lingerMs);
  }
  // Hands the list over and leaves an empty one, so each call returns only what was asked since
  // the last.
  std::vector<std::pair<uint32_t, uint32_t>> TakeFills() {
    std::lock_guard<std::mutex> g(m_lock);
    return std::exchange(m_fills, {});
  }

 private:
  SE_Ref<ISE_TBStream> m_inner;
  std::mutex m_lock;
  std::vector<std::pair<uint32_t, uint32_t>> m_fills;
};

// Holds no reference: the pointer is good only while the player keeps the stream.
std::atomic<FillRecordingStream*> gFillRecorder{nullptr};
SE::SE_Result FillRecordingMaker(ISE_TBIL* library, ISE_TBStream** out) {
  SE_Ref<ISE_TBStream> inner;
  // On failure the recorder pointer stays null, which the test checks before using it.
  if (!library || SE::SE_Failed(library->SE_CreateStream(inner.Out())) || !inner) return SE::SE_SM_FAIL;
  auto* made = new FillRecordingStream(inner.Get());
  made->AddRef();  // the player's
  gFillRecorder = made;
  *out = made;
  return SE::SE_SM_OK;
}

// The stream connection fills its receives as the ring batches its reader: from the first picture on
// (the fill level, and the ring's batch delay as its linger), and not from a flush on; a decoder's failure
// report asks nothing.
TEST_F(PlayerChainEvents, FirstPictureFillsTheStreamConnectionsReceivesAndAFlushEndsIt) {
  auto& maker = SE::CSE_EngineContext::Default().DeviceLibrarySlot().streamFactory;
  // Must be in place before the engine starts, as the player's stream is made during the start. It
  // is taken out again before the start's result is asserted, so a failed start cannot leave it
  // behind for later tests.
  maker = &FillRecordingMaker;
  gFillRecorder = nullptr;
  const int32_t started = StartEngine();
  maker = nullptr;
  ASSERT_EQ(started, 0);
  FillRecordingStream* stream = gFillRecorder.load();
  ASSERT_NE(stream, nullptr);
  using Fills = std::vector<std::pair<uint32_t, uint32_t>>;
  const Fills on = {{CPlayerMedia::kReadFillBytes, CPlayerMedia::kReadBatchDelayMs}};
  const Fills off = {{0u, 0u}};
  const struct {
    const char* name;
    std::function<void()> act;
    Fills fills;
  } rows[] = {
      {"a decoder's failure report", [&] { Raise(SE_EVT_VIDEO_PRESENTED, 2, nullptr, 4); }, {}},
      {"first picture presented", [&] { Raise(SE_EVT_VIDEO_PRESENTED, 0, nullptr, 4); }, on},
      {"flushed", [&] { Impl()->MediaPart().Flush(); }, off},
  };
  // Drops whatever was asked during the start, so the first row sees only its own requests.
  stream->TakeFills();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    // Compares the whole list, so a repeated request fails the row as well as a missing one.
    EXPECT_EQ(stream->TakeFills(), row.fills);
  }
}

TEST_F(PlayerChainEvents, RecordsFromSeveralThreadsAtOnce) {
  ASSERT_EQ(StartEngine(), 0);
  SE_DemuxAudioRecord audio;
  audio.codec = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 carry 160x120 and raise audio arrival and loss; threads 1 and 3 carry
      // 320x240 and raise video arrival and loss. All four also raise the separate video record,
      // from row 2.
      SE_DemuxVideoRecord video = Video(160 * (1 + t % 2), 120 * (1 + t % 2));
      for (int i = 0; i < kRounds; ++i) {
        Raise(SE_EVT_STREAM_PARAMS, (t % 2) ? 2 : 0, (t % 2) ? static_cast<void*>(&video) : static_cast<void*>(&audio));
        Raise(SE_EVT_VIDEO_RECORD, 0, &video, 2);
        Raise(SE_EVT_STREAM_PARAMS, (t % 2) ? 3 : 1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  SE_DemuxVideoRecord video;
  Impl()->MediaPart().GetVideoInfo(video);
  // Which thread came last is open, so the result of the get is not checked. The width must still
  // be one that was raised, or 0 for no video; any other value would mean a damaged record.
  EXPECT_TRUE(video.width == 0 || video.width == 160 || video.width == 320);
}

}  // namespace
}  // namespace SE_PlayerTest
