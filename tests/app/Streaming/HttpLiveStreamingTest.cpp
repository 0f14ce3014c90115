// HTTP live streaming in the streaming view against a real HTTP fake on loopback: the movie player fetches
// playlists and segments made by the ffmpeg program (encrypted here with AES-128, their key wrapped by the
// test-side encryptor and named by a "tavra" address), resolves the key through the view's key protocol,
// decrypts and plays them through; the player's life cycle (restarts, stalls, change pauses, live-edge
// seeks, flushes, play rates) on the manual clock; the second screen and the audio-only picture; the
// statistics text.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Directory/NUITavraBoxItem.h"
#include "Streaming/NUIStreamingView.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/Streaming/StreamingFixture.h"
#include "fakes/PeerProcess.h"
#include "platform/media/TransportStream.h"
#include "platform/ui/Screen.h"
#include "support/MadeOnce.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;

const std::string kPassword = "tavra-test";
constexpr int32_t kSession = 0x1201;
constexpr int kSegments = 4;

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// AES-128-CBC with padding, as the device encrypts its segments (IV: the sequence number).
std::string EncryptSegment(const std::string& plain, const std::string& key, int64_t sequence) {
  unsigned char iv[16] = {};
  for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<unsigned char>(static_cast<uint64_t>(sequence) >> (8 * i));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// The view's owner: view commands and the activity indicator.
class Owner final : public UI_Test::ViewSwitchingStandIn {
 public:
  void showAcitivityIndicator(bool show) override {
    indicator = show;
    indicatorHistory.push_back(show);
  }
  bool Sent(int32_t command) const {
    for (int32_t c : commands)
      if (c == command) return true;
    return false;
  }
  bool indicator = false;
  std::vector<bool> indicatorHistory;
};

class HttpLiveStreaming : public StreamingTest {
 protected:
  static void SetUpTestSuite() {
    // The segments are made once per build (support/MadeOnce.h): each process of the suite made them anew.
    s_media = new SE_Test::MadeFiles(
        "hls-media", {{{"hls/",
                        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                         "testsrc=size=160x120:rate=15", "-t", std::to_string(kSegments), "-c:v", "mpeg2video", "-g",
                         "15", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                         "@OUT@/seg%d.ts", "@OUT@/src.m3u8"}}}});
    if (!s_media->Ok()) return;
    const std::string dir = s_media->Path("hls");
    s_key.assign(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(s_key.data()), 16);
    for (int i = 0; i < kSegments; ++i) {
      std::ifstream in(dir + "/seg" + std::to_string(i) + ".ts", std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      s_plain.push_back(bytes.str());
    }
    uint8_t salt[2];
    UIStreamKeySalt(kSession, salt);
    encif_obfuscate(reinterpret_cast<const uint8_t*>(s_key.data()), 16,
                    reinterpret_cast<const uint8_t*>(kPassword.data()), kPassword.size(), salt, 2, s_wrapped);
  }
  static void TearDownTestSuite() {
    delete s_media;
    s_media = nullptr;
    s_plain.clear();
    s_wrapped.clear();
  }

  void SetUp() override {
    StreamingTest::SetUp();
    ASSERT_EQ(s_plain.size(), static_cast<size_t>(kSegments)) << "ffmpeg made no segments";
    ASSERT_FALSE(s_wrapped.empty());
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    m_base = "http://127.0.0.1:" + std::to_string(m_fake.Port()) + "/hls/";
    for (int i = 0; i < kSegments; ++i)
      Route("/hls/seg" + std::to_string(i) + ".ts",
            R"({"status": 200, "body_b64": ")" + Base64(EncryptSegment(s_plain[static_cast<size_t>(i)], s_key, i)) +
                R"("})");
    m_view = PL::Make<NUIStreamingView>(&m_owner, false);
    m_view->SetFrame(PL::Rect(0, 0, 480, 320));
    m_view->setStreamingProtocol(EStreamingProtocolHttp);
    m_view->mHttpPlayer->setStreamKeySnapshot(kPassword, kSession);
    m_view->mHttpPlayer->setStreamKeyErrorHandler([this](int32_t code) {
      m_keyErrors.push_back(code);
      m_keyErrorsOnMain = m_keyErrorsOnMain && SE_Platform::RunLoop::IsMainThread();
    });
    m_view->mHttpPlayer->mPlayerReloadSeconds = 0.1;
    m_view->mHttpPlayer->mPlayerStallSeconds = 3600;
  }
  void TearDown() override {
    if (m_view) {
      m_view->mHttpPlayer->stopHttpMoviePlayer();
      m_view.Reset();
    }
    m_fake.Stop();
    StreamingTest::TearDown();
  }

  void Route(const std::string& path, const std::string& reply, const char* match = "exact") {
    const std::string answer = m_fake.Control(R"({"cmd": "route", "path": )" + JsonText(path) + R"(, "match": ")" +
                                              match + R"(", "reply": )" + reply + "}");
    ASSERT_TRUE(SE_Test::ReplyOk(answer)) << answer;
  }
  // A playlist of segments [first, last] with the stream key, ended or live.
  static std::string Playlist(int first, int last, bool ended, const std::string& keyText) {
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
        "\n#EXT-X-KEY:METHOD=AES-128,URI=\"tavra://" + keyText + "\"\n";
    for (int i = first; i <= last; ++i) text += "#EXTINF:1.000000,\nseg" + std::to_string(i) + ".ts\n";
    if (ended) text += "#EXT-X-ENDLIST\n";
    return text;
  }
  void RoutePlaylist(const std::string& path, int first, int last, bool ended, const char* match = "exact") {
    Route(path,
          R"({"status": 200, "headers": {"Content-Type": "application/x-mpegurl"}, "body": )" +
              JsonText(Playlist(first, last, ended, s_wrapped)) + "}",
          match);
  }
  // Requests the fake had for a path (given quoted, as in the fake's records).
  size_t Requested(const std::string& quotedPath) {
    const std::string answer = m_fake.Control(R"({"cmd": "requests", "path": "/hls/"})");
    const std::string field = "\"target\":" + quotedPath;
    size_t n = 0;
    for (size_t at = answer.find(field); at != std::string::npos; at = answer.find(field, at + 1)) ++n;
    return n;
  }
  // Runs the main loop until done() holds (it may read what the player's worker changes without a post,
  // so it is asked again every few milliseconds), at most `limit`.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
      if (Loop().RunUntil(done, 10ms)) return true;
    return done();
  }
  PL::MoviePlayerController* Player() const { return m_view->mHttpPlayer->mMoviePlayer.Get(); }
  // Started on a steady live list and its play-through handled (the segment check runs from then on).
  void StartSteady() {
    RoutePlaylist("/hls/steady-", 0, 1, false, "prefix");
    m_view->mHttpPlayer->setURLforHttpStreaming(m_base + "steady");
    m_view->mHttpPlayer->startPlayer();
    ASSERT_TRUE(Player());
    // On at the start, off once the player can play through.
    ASSERT_TRUE(Until([&] { return m_owner.indicatorHistory.size() >= 2 && !m_owner.indicator; }));
  }

  static inline SE_Test::MadeFiles* s_media = nullptr;
  static inline std::vector<std::string> s_plain;
  static inline std::string s_key;
  static inline std::string s_wrapped;
  SE_Test::PeerProcess m_fake;
  std::string m_base;
  Owner m_owner;
  PL::Ref<NUIStreamingView> m_view;
  std::vector<int32_t> m_keyErrors;
  bool m_keyErrorsOnMain = true;
};

// Start, playlist 0, the key through the protocol, the segments decrypt to transport streams, play-through
// puts the indicator off; the ended list stops the player by itself, a new player asks for playlist 1 a
// second later, and its 404 ends the stream with the connection-lost command.
TEST_F(HttpLiveStreaming, EncryptedStreamPlaysThroughThenTheNextPlaylistIsMissing) {
  RoutePlaylist("/hls/live-0.m3u8", 0, kSegments - 1, true);
  m_view->mHttpPlayer->setURLforHttpStreaming(m_base + "live");  // no "-": one is added
  EXPECT_EQ(m_view->mHttpPlayer->getActualUrl(), m_base + "live--1.m3u8");
  m_view->mHttpPlayer->startPlayer();
  ASSERT_TRUE(Player());
  EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, 0);
  EXPECT_EQ(Player()->contentURL(), m_base + "live-0.m3u8");
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
  EXPECT_EQ(m_view->Subviews().front().Get(), Player()->view());
  EXPECT_FALSE(Player()->view()->IsUserInteractionEnabled());
  EXPECT_TRUE(m_owner.indicator);
  ASSERT_TRUE(Until([&] { return Player()->segmentsPlayed() == kSegments && !m_owner.indicator; }));
  EXPECT_EQ(Player()->segmentsRefused(), 0);
  ASSERT_EQ(Player()->accessLog().size(), 1u);
  EXPECT_DOUBLE_EQ(Player()->accessLog().back().segmentsDownloadedDuration, kSegments * 1.0);
  EXPECT_TRUE(m_keyErrors.empty());
  EXPECT_EQ(Requested("\"/hls/live-0.m3u8\""), 1u);

  // The end of the list: stopped by itself, the restart waits a second.
  ASSERT_TRUE(Until([&] { return m_view->mHttpPlayer->mMediaPlayerStopEventCount == 1; }));
  Advance(900ms);
  EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, 0);
  Advance(100ms);
  EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, 1);
  ASSERT_TRUE(Player());
  EXPECT_EQ(Player()->contentURL(), m_base + "live-1.m3u8");
  ASSERT_TRUE(Until([&] { return m_owner.Sent(EConnectionLostCmd); }));
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 0);
  EXPECT_GE(Requested("\"/hls/live-1.m3u8\""), 1u);
  // Stopping the stream drops the player and forgets the key's secrets.
  m_view->IndicateStopping();
  EXPECT_FALSE(Player());
  std::string password;
  int32_t session = 0;
  EXPECT_FALSE(m_view->mHttpPlayer->mStreamKeySnapshot->Read(password, session));
}

// Peers at their worst: the playlist late and in small TCP pieces, segments chunked in bursts with
// pauses, one segment damaged in its last block (its padding check fails) and one missing (404): the good
// segments play, the damaged one is refused, the missing one skipped, and the list still plays through.
TEST_F(HttpLiveStreaming, SlowChunkedDamagedAndMissingSegments) {
  Route("/hls/rough-0.m3u8",
        R"({"status": 200, "delay_ms": 300, "segments": [7, 13, 1], "segment_delay_ms": 50, "body": )" +
            JsonText(Playlist(0, kSegments - 1, true, s_wrapped)) + "}");
  Route("/hls/seg0.ts",
        R"({"status": 200, "chunked": true, "chunks": [1, 187, 4096, 3], "chunk_delay_ms": 40, "body_b64": ")" +
            Base64(EncryptSegment(s_plain[0], s_key, 0)) + R"("})");
  std::string damaged = EncryptSegment(s_plain[1], s_key, 1);
  damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 0x5a);
  Route("/hls/seg1.ts", R"({"status": 200, "body_b64": ")" + Base64(damaged) + R"("})");
  Route("/hls/seg2.ts", R"({"status": 404, "body": "gone"})");
  m_view->mHttpPlayer->setURLforHttpStreaming(m_base + "rough");
  m_view->mHttpPlayer->startPlayer();
  ASSERT_TRUE(Player());
  ASSERT_TRUE(Until([&] { return m_view->mHttpPlayer->mMediaPlayerStopEventCount == 1; }));
  EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, 0);
  EXPECT_EQ(Player()->segmentsPlayed(), 2);  // 0 and 3
  EXPECT_EQ(Player()->segmentsRefused(), 1);
  ASSERT_EQ(Player()->accessLog().size(), 1u);
  EXPECT_DOUBLE_EQ(Player()->accessLog().back().segmentsDownloadedDuration, 2.0);
  EXPECT_FALSE(m_owner.Sent(EConnectionLostCmd));
  EXPECT_TRUE(m_keyErrors.empty());
}

// A key that cannot be decrypted (the wrong password in the snapshot): no segment plays, the error
// handling gets the code on the main thread, the player stalls with the indicator on.
TEST_F(HttpLiveStreaming, KeyFailureReachesTheErrorHandlerOnTheMainThread) {
  RoutePlaylist("/hls/live-0.m3u8", 0, 1, true);
  m_view->mHttpPlayer->setStreamKeySnapshot("wrong-password", kSession);
  m_view->mHttpPlayer->setURLforHttpStreaming(m_base + "live-");  // ends in "-": none added
  m_view->mHttpPlayer->startPlayer();
  ASSERT_TRUE(Player());
  EXPECT_EQ(Player()->contentURL(), m_base + "live-0.m3u8");
  ASSERT_TRUE(Until([&] { return !m_keyErrors.empty() && Player()->loadState() == PL::MovieLoadStateStalled; }));
  EXPECT_EQ(m_keyErrors, std::vector<int32_t>{kEncifDecryptFailed});
  EXPECT_TRUE(m_keyErrorsOnMain);
  EXPECT_EQ(Player()->segmentsPlayed(), 0);
  Turn();
  EXPECT_TRUE(m_owner.indicator);
  EXPECT_EQ(Requested("\"/hls/seg0.ts\""), 0u);  // no segment fetched without its key
}

// A live list that grows plays each new segment; when it stops growing the player stalls, the view pauses
// it for the stall pause time and resumes it; a connection closed without an answer ends the stream.
TEST_F(HttpLiveStreaming, LiveListGrowsStallsAndLosesTheConnection) {
  m_view->mHttpPlayer->mPlayerStallSeconds = 0.6;
  m_view->mHttpPlayer->setMBufferingPauseTime(2);
  RoutePlaylist("/hls/roll-0.m3u8", 0, 1, false);
  m_view->mHttpPlayer->setURLforHttpStreaming(m_base + "roll-");
  m_view->mHttpPlayer->startPlayer();
  ASSERT_TRUE(Player());
  ASSERT_TRUE(Until([&] { return Player()->segmentsPlayed() == 2; }));
  RoutePlaylist("/hls/roll-0.m3u8", 1, 3, false);
  ASSERT_TRUE(Until([&] { return Player()->segmentsPlayed() == 4; }));
  EXPECT_GT(Player()->playlistLoads(), 1);
  // No more growth: stalled, paused by the view, the indicator on.
  ASSERT_TRUE(Until([&] { return m_view->mHttpPlayer->mMoviePlayerState == 2 && m_owner.indicator; }));
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePaused);
  Advance(1900ms);
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 2);
  Advance(100ms);
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePlaying);
  // The connection drops mid-stream.
  Route("/hls/roll-0.m3u8", R"({"action": "close"})");
  ASSERT_TRUE(Until([&] { return m_owner.Sent(EConnectionLostCmd); }));
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 0);
}

// The player's life cycle on the manual clock.
TEST_F(HttpLiveStreaming, StoppedByItselfRestartsOnTheNextPlaylist) {
  StartSteady();
  ASSERT_FALSE(HasFatalFailure());
  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE(restart);
    Player()->simulateStoppedByItself();
    Turn();
    EXPECT_EQ(m_view->mHttpPlayer->mMediaPlayerStopEventCount, 1);
    Advance(999ms);
    EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, restart - 1);
    Advance(1ms);
    EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, restart);
    ASSERT_TRUE(Player());
    EXPECT_EQ(Player()->contentURL(), m_base + "steady-" + std::to_string(restart) + ".m3u8");
    // Playing through again clears the count of stops.
    ASSERT_TRUE(Until([&] { return m_view->mHttpPlayer->mMediaPlayerStopEventCount == 0; }));
  }
  EXPECT_GE(Requested("\"/hls/steady-2.m3u8\""), 1u);
  EXPECT_FALSE(m_owner.Sent(EConnectionLostCmd));
}

TEST_F(HttpLiveStreaming, StallPauseChangePauseAndFlushes) {
  m_view->mHttpPlayer->setMBufferingPauseTime(3);
  m_view->mHttpPlayer->setMWaitForMPSeekInLowBandwidthCase(0);  // no segment check: only the pauses move the state
  StartSteady();
  ASSERT_FALSE(HasFatalFailure());
  // A stall with a pause time: paused by the view, resumed after the pause time.
  Player()->simulateStall();
  Turn();
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 2);
  EXPECT_TRUE(m_owner.indicator);
  Advance(2900ms);
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 2);
  Advance(100ms);
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePlaying);

  // Within 3 s of a restart channel and key flushes answer NO and leave the player playing.
  m_view->restartPlayer();  // a player runs: only the start time moves
  EXPECT_EQ(m_view->mHttpPlayer->mHttpStreamCounter, 0);
  for (int32_t reason : {0, 1}) {
    EXPECT_FALSE(m_view->FlushForHttpStreaming(reason)) << reason;
    EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
  }
  EXPECT_FALSE(m_view->FlushForHttpStreaming(9));  // other reasons: the answer only
  Advance(3001ms);
  EXPECT_TRUE(m_view->FlushForHttpStreaming(9));
  // The change pause: paused at once, seeks to the live edge after 5 s.
  EXPECT_TRUE(m_view->FlushForHttpStreaming(2));
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 2);
  Turn();
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePaused);
  // Already paused and within 3 s of the pause: NO, and no second pause timer.
  PL::Timer* pauseTimer = m_view->mHttpPlayer->mMoviePausedTimer.Get();
  EXPECT_FALSE(m_view->FlushForHttpStreaming(2));
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePausedTimer.Get(), pauseTimer);
  Advance(4999ms);
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 2);
  Advance(1ms);
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
  ASSERT_TRUE(Until([&] { return Player()->liveEdgeJumps() >= 1; }));
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePlaying);

  // A channel flush past 3 s pauses; the change's completion seeks at once.
  Advance(3001ms);
  EXPECT_TRUE(m_view->FlushForHttpStreaming(0));
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 2);
  m_view->seekPlayer();
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
  EXPECT_FALSE(m_view->mHttpPlayer->mMoviePausedTimer);
  // The engine's stop request drops the player.
  EXPECT_TRUE(m_view->FlushForHttpStreaming(6));
  EXPECT_FALSE(Player());
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 0);
  EXPECT_FALSE(m_owner.indicator);
}

TEST_F(HttpLiveStreaming, PauseNotificationsAndTheSegmentCheck) {
  m_view->mHttpPlayer->setMWaitForMPSeekInLowBandwidthCase(3);
  StartSteady();
  ASSERT_FALSE(HasFatalFailure());
  // A pause the view did not ask for is undone; another within 3 s of that resume is left alone.
  Player()->simulatePause();
  Turn();
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePlaying);
  Advance(3000ms);
  Player()->simulatePause();
  Turn();
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePaused);
  Advance(1ms);
  Player()->simulatePause();
  Turn();
  EXPECT_EQ(Player()->playbackState(), PL::MoviePlaybackStatePlaying);
  // The steady list brings nothing new: after three checks without new segments, the live edge.
  const int64_t jumps = Player()->liveEdgeJumps();
  Advance(1s);  // the first check takes the downloaded duration
  Advance(3s);
  ASSERT_TRUE(Until([&] { return Player()->liveEdgeJumps() > jumps; }));
  EXPECT_EQ(m_view->mHttpPlayer->mMoviePlayerState, 1);
}

TEST_F(HttpLiveStreaming, PlayRatesAndPrecharge) {
  m_view->mHttpPlayer->setMPrechargePercentage(90);
  m_view->mHttpPlayer->setMPrechargeDuration(4);
  StartSteady();
  ASSERT_FALSE(HasFatalFailure());
  // The start plays at 90 % for the precharge duration, then at normal speed.
  EXPECT_FLOAT_EQ(m_view->mHttpPlayer->mPlayRate, 0.9f);
  Advance(500ms);
  EXPECT_FLOAT_EQ(Player()->currentPlaybackRate(), 0.9f);
  Advance(4000ms);
  EXPECT_FLOAT_EQ(m_view->mHttpPlayer->mPlayRate, 1.0f);
  Advance(500ms);
  EXPECT_FLOAT_EQ(Player()->currentPlaybackRate(), 1.0f);
  const struct {
    int32_t percent;
    float rate;
  } rows[] = {{0, 1.0f}, {90, 0.9f}, {100, 1.0f}, {150, 1.0f}, {1, 0.01f}, {-5, 1.0f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.percent);
    m_view->mHttpPlayer->setPlayRate(r.percent);
    EXPECT_FLOAT_EQ(m_view->mHttpPlayer->mPlayRate, r.rate);
    Advance(500ms);
    EXPECT_FLOAT_EQ(Player()->currentPlaybackRate(), r.rate);
    Advance(4500ms);  // a slow rate returns to normal after the precharge duration
    Advance(500ms);
    EXPECT_FLOAT_EQ(Player()->currentPlaybackRate(), 1.0f);
  }
  // Paused by the view: the rate is left alone.
  m_view->mHttpPlayer->mMoviePlayerState = 2;
  m_view->mHttpPlayer->setPlayRate(50);
  EXPECT_FLOAT_EQ(m_view->mHttpPlayer->mPlayRate, 1.0f);
}

TEST_F(HttpLiveStreaming, SecondScreen) {
  PL::Window* keyWindow = PL::Window::KeyWindow();
  // Attached and removed before the first external play: nothing changes.
  PL::Screens::AttachSecondScreen({{1280, 720}});
  PL::Screens::DetachSecondScreen();
  EXPECT_FALSE(m_view->mHttpPlayer->mExternalDeviceConnected);
  EXPECT_FALSE(m_view->mHttpPlayer->externalWindow);
  // Started with a second screen: the player goes there, the phone shows the branding picture.
  PL::Screens::AttachSecondScreen({{1280, 720}, {720, 480}});
  StartSteady();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(m_view->mHttpPlayer->mFirstTimeExternalPlay);
  EXPECT_TRUE(m_view->mHttpPlayer->mMoviePlayerShowInExternalWindow);
  ASSERT_TRUE(m_view->mHttpPlayer->externalWindow);
  EXPECT_EQ(Player()->view()->Superview(), m_view->mHttpPlayer->externalWindow.Get());
  EXPECT_EQ(m_view->mHttpPlayer->mRectForExternalScreen, PL::Rect(0, 0, 1280, 720));
  EXPECT_EQ(Player()->view()->Frame(), m_view->getDisplayRect(PL::Rect(0, 0, 1280, 720)));
  ASSERT_TRUE(m_view->mHttpPlayer->mMoviePlayerBackImageView);
  EXPECT_EQ(m_view->Subviews().front().Get(), m_view->mHttpPlayer->mMoviePlayerBackImageView.Get());
  // Removed: the player comes back to the phone at the bottom.
  PL::Screens::DetachSecondScreen();
  EXPECT_FALSE(m_view->mHttpPlayer->externalWindow);
  EXPECT_FALSE(m_view->mHttpPlayer->mMoviePlayerBackImageView);
  EXPECT_EQ(Player()->view()->Superview(), m_view.Get());
  EXPECT_EQ(m_view->Subviews().front().Get(), Player()->view());
  EXPECT_EQ(Player()->view()->Frame(), m_view->getDisplayRect(m_view->Bounds()));
  // Attached again after a first external play: straight there.
  PL::Screens::AttachSecondScreen({{720, 480}});
  EXPECT_TRUE(m_view->mHttpPlayer->mExternalDeviceConnected);
  ASSERT_TRUE(m_view->mHttpPlayer->externalWindow);
  EXPECT_EQ(Player()->view()->Superview(), m_view->mHttpPlayer->externalWindow.Get());
  PL::Screens::DetachSecondScreen();
  if (keyWindow) keyWindow->MakeKeyAndVisible();
}

TEST_F(HttpLiveStreaming, AudioOnlyPicture) {
  m_view->mVideoSignalPresent = false;
  m_view->setAudioOnlyChannel(true);
  EXPECT_TRUE(m_view->mAudioOnlyChannel);
  EXPECT_FALSE(m_view->mAudioOnlyChannelImageView);
  m_view->mVideoSignalPresent = true;
  m_view->setAudioOnlyChannel(true);
  ASSERT_TRUE(m_view->mAudioOnlyChannelImageView);
  EXPECT_EQ(m_view->mAudioOnlyChannelImageView->Frame(), m_view->Bounds());
  const auto& subviews = m_view->Subviews();
  size_t picture = 0, bar = 0;
  for (size_t i = 0; i < subviews.size(); ++i) {
    if (subviews[i].Get() == m_view->mAudioOnlyChannelImageView.Get()) picture = i;
    if (subviews[i].Get() == m_view->mBarView.Get()) bar = i;
  }
  EXPECT_EQ(picture + 1, bar);
  m_view->setAudioOnlyChannel(false);
  EXPECT_FALSE(m_view->mAudioOnlyChannelImageView);
}

// The segment check: the ffmpeg segment demultiplexes into a video stream with packets; sync bytes alone
// (or a partial packet) do not make a transport stream.
TEST_F(HttpLiveStreaming, SegmentsAreDemultiplexed) {
  PL::TransportStreamInfo info;
  ASSERT_TRUE(PL::DemuxTransportStream(s_plain[0], &info));
  EXPECT_GE(info.videoStreams, 1);
  EXPECT_GT(info.packets, 0);
  std::string hollow(188 * 20, '\0');
  for (size_t at = 0; at < hollow.size(); at += 188) hollow[at] = 0x47;
  EXPECT_FALSE(PL::DemuxTransportStream(hollow));
  EXPECT_FALSE(PL::DemuxTransportStream(s_plain[0].substr(0, s_plain[0].size() - 1)));
  EXPECT_FALSE(PL::DemuxTransportStream(std::string()));
}

// The overlay label: made once above the bar; a new record keeps the round-trip time shown so far.
TEST_F(HttpLiveStreaming, OverlayKeepsTheRoundTripTime) {
  m_view->mStreamInfo->setMRoundTripTime(25);
  auto first = PL::Make<NUIStreamInfo>();
  first->m_lStreamType = 3;
  first->mBitRate = 900;
  m_view->mLabels->updateStreamInfo(first.Get());
  ASSERT_TRUE(m_view->mLabels->mStreamInfoLabel);
  EXPECT_EQ(m_view->mLabels->mStreamInfoLabel->Frame(), PL::Rect(10, 30, 460, 30));
  EXPECT_EQ(m_view->mLabels->mStreamInfoLabel->Text(), "Conn= 3, BitRate= 900, PlayRate= 0.00, RTT= 25 ms");
  PL::Label* label = m_view->mLabels->mStreamInfoLabel.Get();
  auto second = PL::Make<NUIStreamInfo>();
  second->m_lStreamType = 3;
  m_view->mLabels->updateStreamInfo(second.Get());
  EXPECT_EQ(m_view->mLabels->mStreamInfoLabel.Get(), label);
  EXPECT_EQ(m_view->mStreamInfo.Get(), second.Get());
  EXPECT_EQ(second->mRoundTripTime, 25);
}

}  // namespace
}  // namespace Streaming_Test
