// MoviePlayerController: the movie-player stand-in, a headless player of HTTP live streams.
//
// A worker thread really plays the stream: it fetches the playlist (and reloads a live one), fetches each
// new segment, resolves key addresses through the player's own URL loader (loader(); protocols registered
// there answer this player only), decrypts AES-128 segments (CBC, the tag's IV or the sequence number) with
// every OpenSSL step checked, and checks each segment as a transport stream (188-byte packets with the sync
// byte, demultiplexed into streams and packets with libavformat). It draws no picture. What it did shows
// in the access log (the downloaded segments' duration) and in three notifications, posted to the main
// run loop with the player as object:
//   - playback state change (play, pause, stop, the end of a finished list, a stop by itself);
//   - load state change: playable and play-through OK after the first good segment, stalled when a live
//     playlist brings no new segment for stallSeconds (or a key cannot be had), play-through OK again when
//     segments come back;
//   - did finish: reason 0 at the end of an ended list, reason 1 with error -1100 when the playlist cannot
//     be had (an HTTP error), -1 when the connection failed, -2 when the playlist is unreadable.
//
// File URLs ("file://" with an absolute path, through initWithFileURL only) play by duration only: the file's duration is read with
// libavformat when play() is first called, and a main-loop timer ends the playback after the time still to
// play (playback state stopped, then did finish with reason 0); pause keeps the time played. A file that
// cannot be read as media finishes with reason 1 and error -1. No worker runs for a file.
//
// The controller is a main-thread object (its view above all); the worker never holds a reference to it,
// and its destruction stops and joins the worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/UrlLoader.h"
#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

namespace PL {

enum MoviePlaybackState : int32_t {
  MoviePlaybackStateStopped = 0,
  MoviePlaybackStatePlaying = 1,
  MoviePlaybackStatePaused = 2,
  MoviePlaybackStateInterrupted = 3,
  MoviePlaybackStateSeekingForward = 4,
  MoviePlaybackStateSeekingBackward = 5,
};
enum MovieLoadState : uint32_t {
  MovieLoadStateUnknown = 0,
  MovieLoadStatePlayable = 1,
  MovieLoadStatePlaythroughOK = 2,
  MovieLoadStateStalled = 4,
};
enum MovieFinishReason : int32_t {
  MovieFinishReasonPlaybackEnded = 0,
  MovieFinishReasonPlaybackError = 1,
  MovieFinishReasonUserExited = 2,
};
enum MovieScalingMode : int32_t {
  MovieScalingModeNone = 0,
  MovieScalingModeAspectFit = 1,
  MovieScalingModeAspectFill = 2,
  MovieScalingModeFill = 3
};

constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification = "MoviePlayerPlaybackStateDidChangeNotification";
constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MoviePlayerLoadStateDidChangeNotification";
constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MoviePlayerPlaybackDidFinishNotification";
// Keys of the did-finish notification's user information: the reason, and the error code for reason 1.
constexpr const char* kMoviePlayerFinishReasonKey = "reason";
constexpr const char* kMoviePlayerFinishErrorKey = "error";
// The playback time that means "the live edge".
constexpr double kMoviePlayerLiveEdge = 2147483647.0;

struct MovieAccessLogEvent {
  double segmentsDownloadedDuration = 0;
  int64_t numberOfSegmentsDownloaded = 0;
  std::string uri;
};

class MoviePlayerController final : public Object {
 public:
  // Null for an address the player cannot play (not http or https).
  static Ref<MoviePlayerController> initWithContentURL(const std::string& url);
  // A local file ("file://" and an absolute path), played by duration (see above); null for another address.
  static Ref<MoviePlayerController> initWithFileURL(const std::string& url);
  ~MoviePlayerController() override;

  const std::string& contentURL() const { return m_url; }
  UrlLoader& loader();
  View* view() const { return m_view.Get(); }

  // Presentation settings (kept; the stand-in has one way to play).
  int32_t repeatMode = 0;
  int32_t controlStyle = 0;
  int32_t movieSourceType = 0;
  bool useApplicationAudioSession = true;
  int32_t scalingMode = MovieScalingModeAspectFit;
  void setBackgroundColor(Color c) { m_view->SetBackgroundColor(c); }

  void play();
  void pause();
  void stop();
  float currentPlaybackRate() const;
  void setCurrentPlaybackRate(float rate);
  // kMoviePlayerLiveEdge jumps to the newest segment of the list; other times are kept only.
  void setCurrentPlaybackTime(double seconds);
  int32_t playbackState() const;
  uint32_t loadState() const;
  std::vector<MovieAccessLogEvent> accessLog() const;

  // The worker's pace: seconds between reloads of a live playlist (0: half the target duration, 0.1-5 s)
  // and seconds without a new segment before the load state is stalled (0: three target durations, at
  // least 1 s). Set before play().
  double playlistReloadSeconds = 0;
  double stallSeconds = 0;

  // What the worker did (any thread): segments that passed the checks, segments refused (decryption or
  // transport-stream check), live-edge jumps taken, playlist loads.
  int64_t segmentsPlayed() const;
  int64_t segmentsRefused() const;
  int64_t liveEdgeJumps() const;
  int64_t playlistLoads() const;

  // Test hooks: the player stops by itself, stalls, or is paused by the system (each with its
  // notification).
  void simulateStoppedByItself();
  void simulateStall();
  void simulatePause();
  // The user left the player's own controls: stopped, then did finish with reason 2.
  void simulateUserExited();
  // File mode: the duration read (0 before play() or for an unreadable file).
  double fileDuration() const { return m_fileDuration; }

 private:
  struct Shared;
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  explicit MoviePlayerController(const std::string& url);
  void SetPlaybackState(int32_t state);
  void StartWorker();
  void StopWorker();
  static void Work(std::shared_ptr<Shared> shared);

  // File mode: play by duration on a main-loop timer.
  void PlayFile();
  void StopFileTimer();
  bool m_file = false;
  bool m_fileProbed = false;
  double m_fileDuration = 0;
  double m_filePlayed = 0;  // seconds played before the running stretch
  double m_fileStartedAt = 0;  // main-loop time (seconds) the running stretch began
  Ref<Timer> m_fileTimer;

  std::string m_url;
  Ref<View> m_view;
  std::shared_ptr<Shared> m_shared;
  std::thread m_worker;
};

}  // namespace PL
