// The movie player (platform/media/MoviePlayerController) against real media made by the ffmpeg program:
// a file with picture and sound played on the real clock (pictures change, timed to the sound, which
// reaches the output device; the end reported once it has played), a silent file on the main loop's
// manual clock (position, pause, seek, the end), files it cannot play (reported as errors, never a hang),
// and HTTP live streams from the loopback HTTP fake, kind and at their worst (a stalled segment, a missing
// one, a connection dropped).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/PeerProcess.h"
#include "platform/AudioQueue.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/NotificationCenter.h"
#include "support/MadeOnce.h"
#include "support/TempDir.h"
#include "ui/UiFixture.h"

namespace Media_Test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> all{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The media of the suite, made once per build.
class Media {
 public:
  static const Media& Get() {
    static Media media;
    return media;
  }
  bool ok = false;
  std::string tone, silent, hls;

 private:
  static std::vector<std::vector<SE_Test::Recipe>> Rounds() {
    auto file = [](const std::string& name, std::vector<std::string> args) {
      std::vector<std::string> argv = Ffmpeg(std::move(args));
      argv.push_back("@OUT@");
      return SE_Test::Recipe{name, argv};
    };
    return {{
        // Three seconds of a moving picture (its clock drawn in it) with a tone.
        file("tone.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "mpeg4", "-pix_fmt", "yuv420p",
                          "-c:a", "aac", "-shortest", "-f", "mp4"}),
        // Two seconds of pictures without sound, ten a second, each different.
        file("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2", "-c:v", "mpeg4", "-g", "5",
                            "-pix_fmt", "yuv420p", "-f", "mp4"}),
        // A stream of three one-second segments with picture and sound.
        {"hls/", Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15", "-f", "lavfi", "-i",
                         "sine=frequency=660:sample_rate=44100", "-t", "3", "-c:v", "mpeg2video", "-g", "15", "-c:a",
                         "mp2", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                         "@OUT@/seg%d.ts", "@OUT@/src.m3u8"})},
    }};
  }
  Media() : m_files("movie-media", Rounds()) {
    ok = m_files.Ok();
    tone = m_files.Path("tone.mp4");
    silent = m_files.Path("silent.mp4");
    hls = m_files.Path("hls");
  }
  SE_Test::MadeFiles m_files;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What a player told through its notifications, in order.
struct Heard {
  std::vector<int32_t> states;
  std::vector<int32_t> finishReasons, finishErrors;
  int loadChanges = 0;
};

class MoviePlayer : public PL_Test::UiTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    SE_Platform::AudioOutputDevice::SetTap([this](const SE_Platform::AudioStreamFormat&, const uint8_t*, uint32_t bytes, uint32_t) {
      m_soundBytes += bytes;
    });
  }
  void TearDown() override {
    PL::NotificationCenter::Default().RemoveObserver(this);
    if (m_player) m_player->stop();
    m_player.Reset();
    SE_Platform::AudioOutputDevice::SetTap({});
    PL_Test::UiTest::TearDown();
  }

  // A player of the address, listened to.
  void Open(const std::string& url, bool file = true) {
    m_player = file ? PL::MoviePlayerController::initWithFileURL(url) : PL::MoviePlayerController::initWithContentURL(url);
    ASSERT_TRUE(m_player) << url;
    m_player->view()->SetFrame(PL::Rect(0, 0, 320, 240));
    PL::NotificationCenter& nc = PL::NotificationCenter::Default();
    nc.AddObserver(this, PL::kMoviePlayerPlaybackStateDidChangeNotification, [this](const PL::Notification& n) {
      if (n.object.Get() == m_player.Get()) m_heard.states.push_back(m_player->playbackState());
    });
    nc.AddObserver(this, PL::kMoviePlayerLoadStateDidChangeNotification, [this](const PL::Notification& n) {
      if (n.object.Get() == m_player.Get()) ++m_heard.loadChanges;
    });
    nc.AddObserver(this, PL::kMoviePlayerPlaybackDidFinishNotification, [this](const PL::Notification& n) {
      if (n.object.Get() != m_player.Get()) return;
      const PL::Value* reason = n.userInfo.Find(PL::kMoviePlayerFinishReasonKey);
      const PL::Value* error = n.userInfo.Find(PL::kMoviePlayerFinishErrorKey);
      m_heard.finishReasons.push_back(reason ? reason->AsInt32() : -99);
      m_heard.finishErrors.push_back(error ? error->AsInt32() : 0);
    });
  }
  // Runs the main loop (real time) until done() holds, at most `limit`.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
      if (Loop().RunUntil(done, 10ms)) return true;
    return done();
  }
  // On the manual clock: moves it by step, then lets the decoder's posts in (real time, bounded) until
  // done() holds.
  bool AdvanceUntil(std::chrono::microseconds step, const std::function<bool()>& done) {
    if (!Loop().Advance(step)) return false;
    return Until(done, 20s);
  }
  PL::MovieView& View() const { return *m_player->movieView(); }

  PL::Ref<PL::MoviePlayerController> m_player;
  Heard m_heard;
  std::atomic<uint64_t> m_soundBytes{0};
};

// A file with picture and sound on the real clock: the pictures change while the time advances with the
// sound (each picture shown close to the sound's time), the sound reaches the output device, and the end
// comes after the movie has played: stopped, then did finish with reason 0.
TEST_F(MoviePlayer, FileWithSoundPlaysInTimeAndEnds) {
  Loop().UseRealClock();
  Open("file://" + Media::Get().tone);
  const auto started = std::chrono::steady_clock::now();
  m_player->play();
  EXPECT_NEAR(m_player->duration(), 3.0, 0.1);
  EXPECT_EQ(m_player->naturalSize().width, 160);
  EXPECT_EQ(m_player->naturalSize().height, 120);
  ASSERT_TRUE(Until([&] { return View().PictureSerial() > 0; }));
  EXPECT_EQ(View().PictureWidth(), 160);
  EXPECT_EQ(View().PictureHeight(), 120);
  // Aspect fit into 320 x 240: the whole view.
  EXPECT_EQ(View().PictureRect().Width(), 320);
  const std::vector<uint8_t> first = View().PictureBGRA();
  const double firstTime = View().PictureTime();
  ASSERT_TRUE(Until([&] { return m_player->currentPlaybackTime() > 1.0; }));
  EXPECT_NE(View().PictureBGRA(), first);
  EXPECT_GT(View().PictureTime(), firstTime + 0.5);
  // The picture shown belongs to the time now: within two frames of the sound's clock.
  EXPECT_NEAR(View().PictureTime(), m_player->currentPlaybackTime(), 0.1);
  EXPECT_GT(m_soundBytes.load(), 0u);
  EXPECT_EQ(m_player->playbackState(), PL::MoviePlaybackStatePlaying);
  ASSERT_TRUE(Until([&] { return !m_heard.finishReasons.empty(); }));
  EXPECT_EQ(m_heard.finishReasons, std::vector<int32_t>{PL::MovieFinishReasonPlaybackEnded});
  EXPECT_EQ(m_player->playbackState(), PL::MoviePlaybackStateStopped);
  ASSERT_FALSE(m_heard.states.empty());
  EXPECT_EQ(m_heard.states.front(), PL::MoviePlaybackStatePlaying);
  EXPECT_EQ(m_heard.states.back(), PL::MoviePlaybackStateStopped);
  // It played its length: the end came no sooner than the sound allowed.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 2.8);
  EXPECT_GE(m_player->picturesShown(), 40);
  // Three seconds of 44.1 kHz 16-bit sound went out (mono: one channel).
  EXPECT_GE(m_soundBytes.load(), 44100u * 2 * 28 / 10);
}

// On the manual clock (a silent file): the time follows the clock, stands while paused, a seek shows the
// picture of its place, and the end comes once the clock passes the duration.
TEST_F(MoviePlayer, SilentFileFollowsTheClockPausesSeeksAndEnds) {
  Open("file://" + Media::Get().silent);
  m_player->play();
  Turn();
  ASSERT_TRUE(AdvanceUntil(500ms, [&] { return View().PictureSerial() > 0 && View().PictureTime() >= 0.4; }));
  EXPECT_NEAR(m_player->currentPlaybackTime(), 0.5, 1e-6);
  const std::vector<uint8_t> early = View().PictureBGRA();
  ASSERT_TRUE(AdvanceUntil(500ms, [&] { return View().PictureTime() >= 0.9; }));
  EXPECT_NE(View().PictureBGRA(), early);
  m_player->pause();
  Turn();
  EXPECT_EQ(m_player->playbackState(), PL::MoviePlaybackStatePaused);
  Advance(2s);
  EXPECT_NEAR(m_player->currentPlaybackTime(), 1.0, 1e-6);
  EXPECT_TRUE(m_heard.finishReasons.empty());
  // Paused, a seek shows the picture of the new place.
  m_player->setCurrentPlaybackTime(0.3);
  ASSERT_TRUE(Until([&] {
    Loop().Advance(1ms);
    return std::abs(View().PictureTime() - 0.3) < 0.06;
  }));
  EXPECT_NEAR(m_player->currentPlaybackTime(), 0.3, 0.01);
  m_player->play();
  ASSERT_TRUE(AdvanceUntil(500ms, [&] { return View().PictureTime() >= 0.7; }));
  EXPECT_NEAR(m_player->currentPlaybackTime(), 0.8, 0.01);
  EXPECT_TRUE(m_heard.finishReasons.empty());
  ASSERT_TRUE(AdvanceUntil(1500ms, [&] { return !m_heard.finishReasons.empty(); }));
  EXPECT_EQ(m_heard.finishReasons, std::vector<int32_t>{PL::MovieFinishReasonPlaybackEnded});
  EXPECT_EQ(m_heard.states,
            (std::vector<int32_t>{PL::MoviePlaybackStatePlaying, PL::MoviePlaybackStatePaused,
                                  PL::MoviePlaybackStatePlaying, PL::MoviePlaybackStateStopped}));
  // Played again after the end, it starts from the beginning.
  m_player->play();
  Turn();
  EXPECT_LT(m_player->currentPlaybackTime(), 0.01);
  ASSERT_TRUE(AdvanceUntil(300ms, [&] { return View().PictureTime() >= 0.2 && View().PictureTime() < 0.4; }));
}

// Files the player cannot play: did finish with reason 1 and error -1, playback stopped, at once (the
// header is read when play() is called), never a hang.
TEST_F(MoviePlayer, UnplayableFilesAreReportedAsErrors) {
  SE_Test::TempDir dir;
  const std::string tone = ReadAll(Media::Get().tone);
  ASSERT_GT(tone.size(), 1000u);
  struct Case {
    const char* name;
    std::string bytes;
    bool exists;
  } cases[] = {
      {"not media", std::string(4096, 'x'), true},
      {"empty", std::string(), true},
      {"truncated to its first half", tone.substr(0, tone.size() / 2), true},
      {"missing", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string("movie-") + std::to_string(&c - cases) + ".mp4");
    if (c.exists) std::ofstream(path, std::ios::binary) << c.bytes;
    m_heard = Heard();
    Open("file://" + path);
    m_player->play();
    ASSERT_TRUE(Until([&] { return !m_heard.finishReasons.empty(); }, 10s));
    EXPECT_EQ(m_heard.finishReasons, std::vector<int32_t>{PL::MovieFinishReasonPlaybackError});
    EXPECT_EQ(m_heard.finishErrors, std::vector<int32_t>{-1});
    EXPECT_EQ(m_player->playbackState(), PL::MoviePlaybackStateStopped);
    EXPECT_EQ(View().PictureSerial(), 0u);
    PL::NotificationCenter::Default().RemoveObserver(this);
    m_player.Reset();
  }
}

// A file damaged in its middle (its header whole, a stretch of its data overwritten) plays what decodes and
// ends; a player destroyed while it decodes stops its thread at once.
TEST_F(MoviePlayer, DamagedFilePlaysOnAndDestructionWhilePlayingStops) {
  SE_Test::TempDir dir;
  std::string bytes = ReadAll(Media::Get().silent);
  ASSERT_GT(bytes.size(), 4000u);
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 1500; ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string path = dir.File("damaged.mp4");
  std::ofstream(path, std::ios::binary) << bytes;
  Open("file://" + path);
  m_player->play();
  // A tenth of a second at a time, each given (a bounded) time to show its picture: a stretch that does
  // not decode shows none.
  for (int i = 1; i <= 30 && m_heard.finishReasons.empty(); ++i) {
    Advance(100ms);
    Until([&] { return !m_heard.finishReasons.empty() || View().PictureTime() >= i * 0.1 - 0.15; }, 2s);
  }
  ASSERT_TRUE(AdvanceUntil(100ms, [&] { return !m_heard.finishReasons.empty(); }));
  EXPECT_EQ(m_heard.finishReasons, std::vector<int32_t>{PL::MovieFinishReasonPlaybackEnded});
  EXPECT_GT(m_player->picturesShown(), 5);
  // Destroyed while playing with sound on the real clock.
  Loop().UseRealClock();
  m_heard = Heard();
  Open("file://" + Media::Get().tone);
  m_player->play();
  ASSERT_TRUE(Until([&] { return m_player->picturesShown() > 2; }));
  PL::NotificationCenter::Default().RemoveObserver(this);
  m_player.Reset();
  Turn();
}

// HTTP live streams from the loopback fake: the segments' pictures play in the view and the end of an
// ended list comes once they have played (reason 0); at its worst the peer stalls a segment (the pictures
// wait, then go on), drops one with a 404 (skipped, the time goes on) or closes the connection on one
// (error -1, not a hang).
class MovieStream : public MoviePlayer {
 protected:
  void SetUp() override {
    MoviePlayer::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; ++i) m_segments.push_back(ReadAll(Media::Get().hls + "/seg" + std::to_string(i) + ".ts"));
    ASSERT_FALSE(m_segments[2].empty()) << "ffmpeg made no segments";
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    m_base = "http://127.0.0.1:" + std::to_string(m_fake.Port()) + "/hls/";
    // The fetcher and the decoder pace themselves on the steady clock; the main loop follows it too.
    Loop().UseRealClock();
  }
  void TearDown() override {
    if (m_player) m_player->stop();
    m_player.Reset();
    m_fake.Stop();
    MoviePlayer::TearDown();
  }
  static std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }
  void Route(const std::string& path, const std::string& reply) {
    const std::string answer = m_fake.Control(R"({"cmd": "route", "path": ")" + path + R"(", "reply": )" + reply + "}");
    ASSERT_TRUE(SE_Test::ReplyOk(answer)) << answer;
  }
  void ServePlaylist() {
    std::string text = "#EXTM3U\\n#EXT-X-VERSION:3\\n#EXT-X-TARGETDURATION:1\\n#EXT-X-MEDIA-SEQUENCE:0\\n";
    for (int i = 0; i < 3; ++i) text += "#EXTINF:1.000000,\\nseg" + std::to_string(i) + ".ts\\n";
    text += "#EXT-X-ENDLIST\\n";
    Route("/hls/list.m3u8", R"({"status": 200, "headers": {"Content-Type": "application/x-mpegurl"}, "body": ")" + text + "\"}");
  }
  // Segment i served as the fake's reply description with extra fields (a delay, a trickle).
  void ServeSegment(int i, const std::string& extra = "") {
    Route("/hls/seg" + std::to_string(i) + ".ts",
          R"({"status": 200, )" + extra + R"("body_b64": ")" + Base64(m_segments[static_cast<size_t>(i)]) + "\"}");
  }

  SE_Test::PeerProcess m_fake;
  std::string m_base;
  std::vector<std::string> m_segments;
};

TEST_F(MovieStream, SegmentsPlayAsPicturesAndTheEndComesOnceTheyHavePlayed) {
  struct Case {
    const char* name;
    std::string segment1;  // extra reply fields for segment 1, or "404" / "drop"
    int32_t reason;
    int32_t error;
    int64_t played;  // segments that passed the checks
  } cases[] = {
      {"kind", "", PL::MovieFinishReasonPlaybackEnded, 0, 3},
      {"stalled, then trickled", R"("delay_ms": 1500, "trickle": {"bytes": 4096, "delay_ms": 5}, )",
       PL::MovieFinishReasonPlaybackEnded, 0, 3},
      {"missing", "404", PL::MovieFinishReasonPlaybackEnded, 0, 2},
      {"connection dropped", "drop", PL::MovieFinishReasonPlaybackError, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd": "reset_routes"})")));
    ServePlaylist();
    for (int i : {0, 2}) ServeSegment(i);
    if (c.segment1 == "404")
      Route("/hls/seg1.ts", R"({"status": 404, "body": "gone"})");
    else if (c.segment1 == "drop")
      Route("/hls/seg1.ts", R"({"action": "close"})");
    else
      ServeSegment(1, c.segment1);
    m_heard = Heard();
    Open(m_base + "list.m3u8", false);
    const auto started = std::chrono::steady_clock::now();
    m_player->play();
    ASSERT_TRUE(Until([&] { return !m_heard.finishReasons.empty(); }, 30s));
    EXPECT_EQ(m_heard.finishReasons, std::vector<int32_t>{c.reason});
    EXPECT_EQ(m_heard.finishErrors, std::vector<int32_t>{c.error});
    EXPECT_EQ(m_player->segmentsPlayed(), c.played);
    EXPECT_EQ(m_player->playbackState(), PL::MoviePlaybackStateStopped);
    if (c.reason == PL::MovieFinishReasonPlaybackEnded) {
      // Every second of the segments played: it ends no sooner, its last pictures among the last second's.
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      EXPECT_GE(took, static_cast<double>(c.played) - 0.3);
      EXPECT_GE(m_player->picturesShown(), 10 * c.played);
      EXPECT_GE(View().PictureTime(), static_cast<double>(c.played) - 0.5);
      EXPECT_EQ(View().PictureWidth(), 160);
      EXPECT_GT(m_soundBytes.load(), 0u);
    }
    PL::NotificationCenter::Default().RemoveObserver(this);
    m_player->stop();
    m_player.Reset();
  }
}

// Paused, a stream's time stands and its pictures stay; played again, both go on.
TEST_F(MovieStream, PauseHoldsThePicture) {
  ServePlaylist();
  for (int i = 0; i < 3; ++i) ServeSegment(i);
  Open(m_base + "list.m3u8", false);
  m_player->play();
  ASSERT_TRUE(Until([&] { return m_player->currentPlaybackTime() > 0.5 && View().PictureSerial() > 0; }));
  m_player->pause();
  const double at = m_player->currentPlaybackTime();
  Turn();
  const uint64_t serial = View().PictureSerial();
  // Let the decoder run on meanwhile (bounded): it fills its queue, and nothing more shows.
  ASSERT_FALSE(Until([&] { return View().PictureSerial() != serial || m_player->currentPlaybackTime() != at; }, 500ms));
  m_player->play();
  ASSERT_TRUE(Until([&] { return m_player->currentPlaybackTime() > at + 0.3 && View().PictureSerial() != serial; }));
  ASSERT_TRUE(Until([&] { return !m_heard.finishReasons.empty(); }));
  EXPECT_EQ(m_heard.finishReasons, std::vector<int32_t>{PL::MovieFinishReasonPlaybackEnded});
}

}  // namespace
}  // namespace Media_Test
