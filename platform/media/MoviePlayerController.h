// MoviePlayerController: the movie player. It plays a local file (initWithFileURL) or an HTTP live stream
// (initWithContentURL): pictures into its view (a MovieView, drawn by the presenter), sound through an
// output audio queue (platform/AudioQueue.h, which the window's sound output plays), the pictures timed to
// the sound.
//
// Threads. Decoding runs on worker threads (MediaThread.h), never on the main run loop:
//   - a file: one decoder thread reads the file (libavformat/libavcodec, MovieDecoder.h);
//   - a stream: a fetcher thread fetches the playlist (and reloads a live one), fetches each new segment,
//     resolves key addresses through the player's own URL loader (loader(); protocols registered there
//     answer this player only), decrypts AES-128 segments (CBC, the tag's IV or the sequence number) with
//     every OpenSSL step checked, and checks each segment as a transport stream (188-byte packets with the
//     sync byte, demultiplexed with libavformat); a decoder thread decodes the checked segments in order,
//     lining up their times (a jump in the stream's clock, the live edge, continues where it was).
// Decoded pictures wait in a short queue (kMaxPictures); sound goes to the audio queue as it decodes, a
// few tenths of a second ahead. The main run loop shows the picture that is due (a timer while playing, and
// posts from the decoder when a picture falls due) and reports the end; the controller's calls and
// notifications are on the main thread, with none of its locks held.
//
// Clock. The playback time is the sound's: the audio queue's timeline (frames played) from the time of the
// first sample queued. While there is no sound (a movie without any, before the first sample, after the
// last one, or the sound ran dry) the time runs on a clock from where the sound left it: the main run
// loop's clock for a file (a test's manual clock moves a file's playback; a file on a manual clock queues
// no sound, since nothing would play it at the manual pace), the steady clock for a stream, whose pace is
// the network's. Paused, the time stands.
//
// What the app reads: three notifications, posted to the main run loop with the player as object:
//   - playback state change (play, pause, stop, the end, a stop by itself);
//   - load state change: playable and play-through OK after the first good segment (a file: once opened),
//     stalled when a live playlist brings no new segment for stallSeconds (or a key cannot be had),
//     play-through OK again when segments come back;
//   - did finish: reason 0 when the last picture and sound have played (a file's end, or the end of an
//     ended list), reason 1 with error -1100 when the playlist cannot be had (an HTTP error), -1 when the
//     connection failed or a file cannot be read as media (not media, truncated, a read error while
//     playing), -2 when the playlist is unreadable.
// The access log adds up the downloaded segments' durations. A file plays again from its start after its
// end or a stop; pause keeps the place, setCurrentPlaybackTime moves it (a stream: only to the live edge).
//
// The controller is a main-thread object (its view above all); the workers never hold a reference to it,
// and its destruction stops and joins them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MovieView.h"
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
  // A local file ("file://" and an absolute path, percent-encoded); null for another address.
  static Ref<MoviePlayerController> initWithFileURL(const std::string& url);
  ~MoviePlayerController() override;

  const std::string& contentURL() const { return m_url; }
  UrlLoader& loader();
  View* view() const { return m_view.Get(); }
  MovieView* movieView() const { return m_view.Get(); }

  // Presentation settings: the scaling mode places the picture in the view; the others are kept.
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
  // A file: moves the playback to the time (clamped to the movie); paused, the picture there shows. A
  // stream: kMoviePlayerLiveEdge jumps to the newest segment of the list; other times are ignored.
  void setCurrentPlaybackTime(double seconds);
  // The playback time in seconds (a stream: from its first picture).
  double currentPlaybackTime() const;
  // A file's duration in seconds once play() opened it (0 before, for a stream, or when unknown).
  double duration() const;
  // The size of the movie's pictures (square pixels), once known.
  Size naturalSize() const;
  // Pictures shown in the view so far.
  int64_t picturesShown() const;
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
  // The duration read (0 before play() or for an unreadable file).
  double fileDuration() const { return duration(); }
  // Pictures decoded but not due yet (at most kMaxPictures).
  static constexpr size_t kMaxPictures = 10;
  // Checked segments waiting for the stream's decoder (the fetcher waits while there are this many).
  static constexpr size_t kMaxSegments = 8;

 private:
  struct Shared;
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  explicit MoviePlayerController(const std::string& url);
  void SetPlaybackState(int32_t state);
  void StartWorker();
  void StopWorker();
  static void Work(std::shared_ptr<Shared> shared);
  static void DecodeStream(std::shared_ptr<Shared> shared);
  static void DecodeFile(std::shared_ptr<Shared> shared);
  // Under the lock: posts Present() to the main loop when a picture is due or the end came (once at a time).
  static void PostPresentIfDue(const std::shared_ptr<Shared>& shared);

  // A file: opens it (once) and starts its decoder, or plays on after a pause or an end.
  void PlayFile();
  // Shows the picture now due, and reports the end or a decoding error (main thread).
  void Present();
  void StartTicking();
  void StopTicking();

  bool m_file = false;
  bool m_fileOpened = false;
  Ref<Timer> m_tick;
  std::string m_url;
  Ref<MovieView> m_view;
  std::shared_ptr<Shared> m_shared;
  std::thread m_worker;
  std::thread m_decoder;
};

}  // namespace PL
