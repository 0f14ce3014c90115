#include "platform/media/MoviePlayerController.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "platform/AudioQueue.h"
#include "platform/RunLoop.h"
#include "platform/media/HlsPlaylist.h"
#include "platform/media/MediaThread.h"
#include "platform/media/MovieDecoder.h"
#include "platform/media/TransportStream.h"
#include "platform/ui/NotificationCenter.h"

namespace PL {

namespace {

using SteadyClock = std::chrono::steady_clock;
using SE_Platform::AudioQueue;

// How often a waiting decoder looks at the clock and its orders.
constexpr auto kPoll = std::chrono::milliseconds(20);

// The playback clock (see the header): the sound's timeline while the sound leads, otherwise a clock that
// goes on from where the time was. Guarded by Shared::lock.
struct PlaybackClock {
  bool stream = false;  // the steady clock, else the main run loop's
  bool running = false;
  double base = 0;  // the time at `since` (no sound), or at the sound's timeline 0
  SteadyClock::time_point since;
  AudioQueue* sound = nullptr;  // the queue whose timeline leads, or none
  double rate = 0;

  SteadyClock::time_point Now() const {
    return stream ? SteadyClock::now() : SE_Platform::RunLoop::Main().Now();
  }
  double SoundSeconds() const {
    double frames = 0;
    bool discontinuity = false;
    if (!sound || sound->ReadTimeline(frames, discontinuity) != SE_Platform::kAudioOK) return 0;
    return frames / rate;
  }
  double Position() const {
    if (!running) return base;
    if (sound) return base + SoundSeconds();
    return base + std::chrono::duration<double>(Now() - since).count();
  }
  void Freeze() {
    base = Position();
    running = false;
    sound = nullptr;
  }
  void RunFrom(double at) {
    base = at;
    since = Now();
    running = true;
    sound = nullptr;
  }
  // The sound leads from now: its next sample, to be queued now, is at `time`.
  void FollowSound(AudioQueue* queue, double sampleRate, double time) {
    rate = sampleRate;
    sound = queue;
    base = time - SoundSeconds();
  }
  // The sound stops leading: the time goes on from where it is.
  void LeaveSound() {
    if (!sound) return;
    const double at = Position();
    sound = nullptr;
    base = at;
    since = Now();
  }
};

// The sound's way out: an output audio queue with its buffers, fed by one decoder thread. The queue hands
// played buffers back on its own thread (Returned), which takes only this object's lock.
class SoundOut {
 public:
  static constexpr uint32_t kFramesPerBuffer = 2048;
  static constexpr int kBuffers = 12;

  ~SoundOut() { SE_Platform::AudioQueue::Dispose(m_queue); }

  bool Open(int rate, int channels) {
    SE_Platform::AudioStreamFormat f;
    f.sampleRate = rate;
    f.formatId = SE_Platform::kPcmFormatId;
    f.formatFlags = SE_Platform::kPcmFlagsSignedPacked;
    f.channels = static_cast<uint32_t>(channels);
    f.bits = 16;
    f.framesPerPacket = 1;
    f.bytesPerFrame = f.bytesPerPacket = f.channels * 2;
    if (AudioQueue::Create(f, &Returned, this, &m_queue) != SE_Platform::kAudioOK) return false;
    for (int i = 0; i < kBuffers; ++i) {
      SE_Platform::AudioOutputBuffer* b = nullptr;
      if (m_queue->AllocateBuffer(kFramesPerBuffer * f.bytesPerFrame, &b) != SE_Platform::kAudioOK) return false;
      m_free.push_back(b);
    }
    m_rate = rate;
    m_channels = channels;
    return true;
  }
  AudioQueue* Queue() const { return m_queue; }
  int Rate() const { return m_rate; }
  int Channels() const { return m_channels; }
  bool Started() const { return m_started; }

  // Queues the samples, waiting for buffers to come back; false when `cancelled` says so meanwhile (asked
  // every kPoll) or the queue refuses them.
  template <class Cancelled>
  bool Write(const int16_t* samples, size_t frames, Cancelled cancelled) {
    const size_t frameBytes = static_cast<size_t>(m_channels) * 2;
    while (frames > 0) {
      if (!m_filling) {
        std::unique_lock<std::mutex> hold(m_lock);
        while (m_free.empty()) {
          hold.unlock();
          if (cancelled()) return false;
          hold.lock();
          m_wake.wait_for(hold, kPoll);
        }
        m_filling = m_free.back();
        m_free.pop_back();
        m_filling->byteSize = 0;
      }
      const size_t room = (m_filling->capacity - m_filling->byteSize) / frameBytes;
      const size_t n = std::min(room, frames);
      std::memcpy(static_cast<uint8_t*>(m_filling->audioData) + m_filling->byteSize, samples, n * frameBytes);
      m_filling->byteSize += static_cast<uint32_t>(n * frameBytes);
      samples += n * static_cast<size_t>(m_channels);
      frames -= n;
      if (m_filling->byteSize + frameBytes > m_filling->capacity && !Flush()) return false;
    }
    return true;
  }
  // Queues the buffer being filled; starts the queue once a few buffers wait (or at the end).
  bool Flush(bool start = false) {
    if (m_filling) {
      SE_Platform::AudioOutputBuffer* b = m_filling;
      m_filling = nullptr;
      if (m_queue->EnqueueBuffer(b) != SE_Platform::kAudioOK) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free.push_back(b);
        return false;
      }
      ++m_queued;
    }
    if (!m_started && m_queued > 0 && (start || m_queued >= 3)) {
      if (m_queue->Start() != SE_Platform::kAudioOK) return false;
      m_started = true;
    }
    return true;
  }
  // Every buffer has come back (what was queued has played) and none is being filled.
  bool Idle() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_filling && m_free.size() == static_cast<size_t>(kBuffers);
  }

 private:
  static void Returned(void* user, AudioQueue*, SE_Platform::AudioOutputBuffer* b) {
    auto* self = static_cast<SoundOut*>(user);
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_free.push_back(b);
    self->m_wake.notify_all();
  }

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<SE_Platform::AudioOutputBuffer*> m_free;
  SE_Platform::AudioOutputBuffer* m_filling = nullptr;
  AudioQueue* m_queue = nullptr;
  int m_rate = 0, m_channels = 0;
  int64_t m_queued = 0;
  bool m_started = false;
};

}  // namespace

struct MoviePlayerController::Shared {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  MoviePlayerController* owner = nullptr;  // cleared when the controller goes
  std::string url;
  std::unique_ptr<UrlLoader> loader = std::make_unique<UrlLoader>();
  int32_t playbackState = MoviePlaybackStateStopped;
  uint32_t loadState = MovieLoadStateUnknown;
  float rate = 0;
  bool liveEdgeRequested = false;
  MovieAccessLogEvent log;
  bool logStarted = false;
  int64_t played = 0, refused = 0, liveEdgeJumps = 0, playlistLoads = 0;
  double reloadSeconds = 0, stallSeconds = 0;

  // Playback (both kinds).
  PlaybackClock clock;
  std::deque<MoviePicture> pictures;  // decoded, in time order
  bool holding = true;                // paused or ended: the clock stands, a file's decoder waits
  bool decodeEnded = false;           // everything of this run was decoded
  bool failed = false;                // a file could not be decoded
  bool finishReported = false;        // the end or the failure of this run was reported
  double contentEnd = 0;              // the end of the last picture or sound decoded
  bool presentPosted = false;
  bool showFirst = false;  // a file moved while paused: its first picture at the new place shows
  int64_t shown = 0;
  double duration = 0;
  int naturalWidth = 0, naturalHeight = 0;
  // A file: its decoder (handed to the decoder thread), and the orders to it: seek to seekTo whenever
  // generation changes.
  std::shared_ptr<MovieDecoder> file;
  uint64_t generation = 0;
  double seekTo = 0;
  bool useSound = true;
  // A stream: checked segments for the decoder thread; the fetcher's end; flushes for live-edge jumps.
  std::deque<std::string> segments;
  bool fetchEnded = false;
  uint64_t flushes = 0;

  // How many of the pictures are due at the time: the last of them shows, the ones before it came too
  // late. Paused on a new place, its first picture shows even when it begins a moment after it.
  size_t DuePictures(double at) const {
    size_t due = 0;
    while (due < pictures.size() && pictures[due].time <= at + 1e-6) ++due;
    if (due == 0 && showFirst && !pictures.empty() && pictures.front().time <= at + 0.5) due = 1;
    return due;
  }
  // Whether the main loop should show a picture or report the end now. Under lock.
  bool PresentDue() const {
    if (failed && !finishReported) return true;
    if (DuePictures(clock.Position()) > 0) return true;
    return decodeEnded && pictures.empty() && !holding && !finishReported;
  }
};

namespace {

// Posts a notification of the player to the main run loop; dropped when the player is gone by then.
template <class S>
void PostNotification(const std::shared_ptr<S>& shared, const char* name, Value info = {}) {
  SE_Platform::RunLoop::Main().Perform([shared, name = std::string(name), info = std::move(info)] {
    Ref<MoviePlayerController> player;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      if (shared->owner && shared->owner->TryRetain()) player = Ref<MoviePlayerController>::Adopt(shared->owner);
    }
    if (player) NotificationCenter::Default().Post(name, player, info);
  });
}

Value FinishInfo(int32_t reason, int32_t error) {
  Value::DictType d;
  d[kMoviePlayerFinishReasonKey] = Value(reason);
  if (reason == MovieFinishReasonPlaybackError) d[kMoviePlayerFinishErrorKey] = Value(error);
  return Value(std::move(d));
}

// AES-128-CBC with padding, each step checked; false on any failure (a wrong key shows as bad padding).
bool DecryptSegment(const std::string& in, const std::string& key, const std::array<uint8_t, 16>& iv,
                    std::string& out) {
  if (key.size() != 16 || in.empty() || in.size() % 16 != 0) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  out.assign(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const uint8_t*>(key.data()),
                                     iv.data()) == 1 &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(out.data()), &n1,
                                    reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size())) == 1 &&
                  EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(out.data()) + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return true;
}

std::array<uint8_t, 16> SequenceIv(int64_t sequence) {
  std::array<uint8_t, 16> iv{};
  for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<uint8_t>(static_cast<uint64_t>(sequence) >> (8 * i));
  return iv;
}

}  // namespace

namespace {

// The path of a "file://" address, percent-decoded.
std::string FilePath(const std::string& url) {
  std::string path;
  for (size_t i = 7; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      path.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      path.push_back(url[i]);
    }
  }
  return path;
}

}  // namespace

Ref<MoviePlayerController> MoviePlayerController::initWithContentURL(const std::string& url) {
  const std::string scheme = UrlRequest{url}.Scheme();
  if ((scheme != "http" && scheme != "https") || url.size() > 4096) return {};
  Ref<MoviePlayerController> p = Make<MoviePlayerController>(url);
  p->m_shared->clock.stream = true;
  return p;
}

Ref<MoviePlayerController> MoviePlayerController::initWithFileURL(const std::string& url) {
  // Only "file://" followed by an absolute path.
  if (url.size() > 4096 || url.compare(0, 8, "file:///") != 0) return {};
  Ref<MoviePlayerController> p = Make<MoviePlayerController>(url);
  p->m_file = true;
  return p;
}

MoviePlayerController::MoviePlayerController(const std::string& url)
    : m_url(url), m_view(Make<MovieView>()), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
  m_shared->url = url;
}

MoviePlayerController::~MoviePlayerController() {
  StopTicking();
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->owner = nullptr;
  }
  StopWorker();
}

UrlLoader& MoviePlayerController::loader() { return *m_shared->loader; }

void MoviePlayerController::SetPlaybackState(int32_t state) {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->playbackState = state;
  }
  PostNotification(m_shared, kMoviePlayerPlaybackStateDidChangeNotification);
}

void MoviePlayerController::PostPresentIfDue(const std::shared_ptr<Shared>& s) {
  if (s->presentPosted || !s->owner || !s->PresentDue()) return;
  s->presentPosted = true;
  std::weak_ptr<Shared> weak = s;
  SE_Platform::RunLoop::Main().Perform([weak] {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    Ref<MoviePlayerController> player;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->presentPosted = false;
      if (shared->owner && shared->owner->TryRetain()) player = Ref<MoviePlayerController>::Adopt(shared->owner);
    }
    if (player) player->Present();
  });
}

void MoviePlayerController::StartTicking() {
  if (m_tick) return;
  std::weak_ptr<Shared> weak = m_shared;
  m_tick = Timer::ScheduledOn(SE_Platform::RunLoop::Main(), 1.0 / 60, true, [weak](Timer&) {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    MoviePlayerController* self = nullptr;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      self = shared->owner;
    }
    if (self) self->Present();  // the main thread destroys the controller, so it cannot go during this call
  });
}

void MoviePlayerController::StopTicking() {
  if (!m_tick) return;
  m_tick->Invalidate();
  m_tick.Reset();
}

void MoviePlayerController::Present() {
  Shared& s = *m_shared;
  MoviePicture picture;
  bool got = false, ended = false, failed = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    const double at = s.clock.Position();
    const size_t due = s.DuePictures(at);
    if (due > 0) {
      picture = std::move(s.pictures[due - 1]);
      s.pictures.erase(s.pictures.begin(), s.pictures.begin() + static_cast<std::ptrdiff_t>(due));
      got = true;
      s.showFirst = false;
      ++s.shown;
      s.wake.notify_all();
    }
    if (s.failed && !s.finishReported) {
      failed = true;
    } else if (!s.holding && !s.finishReported && s.clock.running) {
      const bool pastDuration = s.duration > 0 && at >= s.duration;
      const bool allPlayed = s.decodeEnded && s.pictures.empty() && !s.clock.sound && at >= s.contentEnd;
      ended = pastDuration || allPlayed;
    }
    if (failed || ended) {
      s.finishReported = true;
      s.holding = true;
      s.clock.Freeze();
      s.wake.notify_all();
    }
  }
  m_view->SetScalingMode(scalingMode);
  if (got) m_view->SetPicture(std::move(picture.bgra), picture.width, picture.height, picture.time);
  if (failed || ended) {
    StopTicking();
    SetPlaybackState(MoviePlaybackStateStopped);
    PostNotification(m_shared, kMoviePlayerPlaybackDidFinishNotification,
                     failed ? FinishInfo(MovieFinishReasonPlaybackError, -1) : FinishInfo(MovieFinishReasonPlaybackEnded, 0));
  }
}

void MoviePlayerController::PlayFile() {
  Shared& s = *m_shared;
  if (!m_fileOpened) {
    // The container's header is read here, so that a file that is not media is refused at once; its
    // pictures and sound are decoded on the decoder thread.
    m_fileOpened = true;
    auto decoder = std::make_shared<MovieDecoder>();
    if (!decoder->OpenFile(FilePath(m_url))) {
      SetPlaybackState(MoviePlaybackStateStopped);
      PostNotification(m_shared, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(MovieFinishReasonPlaybackError, -1));
      return;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.file = decoder;
    s.duration = decoder->Duration();
    s.naturalWidth = decoder->PictureWidth();
    s.naturalHeight = decoder->PictureHeight();
    // A manual clock (tests) moves in steps that no sound could follow.
    s.useSound = decoder->HasSound() && !SE_Platform::RunLoop::Main().IsManualClock();
    s.loadState = MovieLoadStatePlayable | MovieLoadStatePlaythroughOK;
    PostNotification(m_shared, kMoviePlayerLoadStateDidChangeNotification);
  }
  bool failedBefore = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.file) failedBefore = true;
    else {
      if (s.rate == 0) s.rate = 1.0f;
      if (s.playbackState == MoviePlaybackStatePlaying) return;
      if (s.finishReported || s.playbackState == MoviePlaybackStateStopped) {
        // From the start: a new run.
        s.seekTo = 0;
        ++s.generation;
        s.pictures.clear();
        s.decodeEnded = false;
        s.failed = false;
        s.finishReported = false;
        s.contentEnd = 0;
        s.clock.RunFrom(0);
      } else {
        s.clock.RunFrom(s.clock.base);  // on from the pause
      }
      s.holding = false;
      s.wake.notify_all();
    }
  }
  if (failedBefore) {
    SetPlaybackState(MoviePlaybackStateStopped);
    PostNotification(m_shared, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(MovieFinishReasonPlaybackError, -1));
    return;
  }
  SetPlaybackState(MoviePlaybackStatePlaying);
  if (!m_decoder.joinable()) {
    std::lock_guard<std::mutex> hold(s.lock);
    s.stop = false;
  }
  if (!m_decoder.joinable()) m_decoder = StartMediaThread("movie-decode", [shared = m_shared] { DecodeFile(shared); });
  StartTicking();
}

void MoviePlayerController::simulateUserExited() {
  StopTicking();
  StopWorker();
  SetPlaybackState(MoviePlaybackStateStopped);
  PostNotification(m_shared, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(MovieFinishReasonUserExited, 0));
}

void MoviePlayerController::play() {
  if (m_file) {
    PlayFile();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    if (m_shared->rate == 0) m_shared->rate = 1.0f;
    if (!m_shared->clock.running && !m_shared->finishReported) m_shared->clock.RunFrom(m_shared->clock.base);
    m_shared->holding = false;
    m_shared->wake.notify_all();
  }
  SetPlaybackState(MoviePlaybackStatePlaying);
  StartWorker();
  StartTicking();
}

void MoviePlayerController::pause() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->rate = 0;
    if (!m_shared->finishReported) {
      m_shared->clock.Freeze();
      m_shared->holding = true;
      if (m_file && m_shared->file) {
        // The decoder starts again at the paused place: the sound queued ahead of it is let go.
        m_shared->seekTo = m_shared->clock.base;
        ++m_shared->generation;
        m_shared->showFirst = true;
      }
      m_shared->wake.notify_all();
    }
  }
  StopTicking();
  SetPlaybackState(MoviePlaybackStatePaused);
}

void MoviePlayerController::stop() {
  StopTicking();
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->rate = 0;
    m_shared->clock.Freeze();
    m_shared->holding = true;
  }
  StopWorker();
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->pictures.clear();
    m_shared->clock.base = 0;
  }
  SetPlaybackState(MoviePlaybackStateStopped);
}

float MoviePlayerController::currentPlaybackRate() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->rate;
}

void MoviePlayerController::setCurrentPlaybackRate(float rate) {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  m_shared->rate = std::isfinite(rate) && rate > 0 ? rate : 0;
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
  if (!m_file) {
    if (seconds != kMoviePlayerLiveEdge) return;
    {
      std::lock_guard<std::mutex> hold(m_shared->lock);
      m_shared->liveEdgeRequested = true;
    }
    m_shared->wake.notify_all();
    return;
  }
  if (!std::isfinite(seconds)) return;
  std::lock_guard<std::mutex> hold(m_shared->lock);
  Shared& s = *m_shared;
  if (!s.file) return;
  const double at = std::clamp(seconds, 0.0, s.duration > 0 ? s.duration : seconds);
  s.seekTo = at;
  ++s.generation;
  s.pictures.clear();
  s.decodeEnded = false;
  s.contentEnd = at;
  if (s.clock.running) s.clock.RunFrom(at);
  else s.clock.base = at;
  s.showFirst = !s.clock.running;
  s.wake.notify_all();
}

double MoviePlayerController::currentPlaybackTime() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return std::max(0.0, m_shared->clock.Position());
}

double MoviePlayerController::duration() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->duration;
}

Size MoviePlayerController::naturalSize() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return Size{static_cast<double>(m_shared->naturalWidth), static_cast<double>(m_shared->naturalHeight)};
}

int64_t MoviePlayerController::picturesShown() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->shown;
}

int32_t MoviePlayerController::playbackState() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->playbackState;
}

uint32_t MoviePlayerController::loadState() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->loadState;
}

std::vector<MovieAccessLogEvent> MoviePlayerController::accessLog() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  if (!m_shared->logStarted) return {};
  return {m_shared->log};
}

int64_t MoviePlayerController::segmentsPlayed() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->played;
}
int64_t MoviePlayerController::segmentsRefused() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->refused;
}
int64_t MoviePlayerController::liveEdgeJumps() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->liveEdgeJumps;
}
int64_t MoviePlayerController::playlistLoads() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->playlistLoads;
}

void MoviePlayerController::simulateStoppedByItself() {
  StopTicking();
  StopWorker();
  SetPlaybackState(MoviePlaybackStateStopped);
}

void MoviePlayerController::simulateStall() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->loadState = MovieLoadStateStalled;
  }
  PostNotification(m_shared, kMoviePlayerLoadStateDidChangeNotification);
}

void MoviePlayerController::simulatePause() { SetPlaybackState(MoviePlaybackStatePaused); }

void MoviePlayerController::StartWorker() {
  if (m_worker.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    if (m_shared->stop) return;  // a stopped stream does not start again
    m_shared->reloadSeconds = playlistReloadSeconds;
    m_shared->stallSeconds = stallSeconds;
  }
  m_worker = StartMediaThread("movie-fetch", [shared = m_shared] { Work(shared); });
  m_decoder = StartMediaThread("movie-decode", [shared = m_shared] { DecodeStream(shared); });
}

void MoviePlayerController::StopWorker() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->stop = true;
  }
  m_shared->loader->Cancel();
  m_shared->wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
  if (m_decoder.joinable()) m_decoder.join();
}

namespace {

// Under the lock: a sound that has played all it was given leads the clock no more (a sound that ran dry
// must not hold the pictures back).
template <class S>
void LeaveDrySound(S& s, SoundOut* sound) {
  if (sound && s.clock.sound == sound->Queue() && sound->Idle()) s.clock.LeaveSound();
}

}  // namespace

void MoviePlayerController::DecodeFile(std::shared_ptr<Shared> s) {
  std::shared_ptr<MovieDecoder> decoder;
  bool useSound = false;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    decoder = s->file;
    useSound = s->useSound;
  }
  if (!decoder) return;
  std::unique_ptr<SoundOut> sound;
  uint64_t seen = 0;     // the orders' generation this run follows
  bool firstRun = true;  // the decoder stands at the start
  bool ended = false;    // this run's decoding ended
  bool primed = false;   // holding, a picture of the place is queued
  MoviePicture picture;
  MovieSound piece;
  auto dropSound = [&] {
    if (!sound) return;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->clock.sound == sound->Queue()) s->clock.LeaveSound();
    }
    sound.reset();
  };
  for (;;) {
    bool restart = false;
    double target = 0;
    {
      std::unique_lock<std::mutex> hold(s->lock);
      while (!s->stop && s->generation == seen && (ended || (s->holding && primed))) {
        LeaveDrySound(*s, sound.get());
        PostPresentIfDue(s);
        s->wake.wait_for(hold, kPoll);
      }
      if (s->stop) break;
      if (s->generation != seen) {
        seen = s->generation;
        target = s->seekTo;
        restart = true;
        s->pictures.clear();
        s->decodeEnded = false;
      }
    }
    if (restart) {
      dropSound();
      ended = primed = false;
      if (!firstRun || target > 0) decoder->Seek(target);  // a failed seek plays on from where it is
      firstRun = false;
    }
    const MovieDecoder::Result r = decoder->Next(picture, piece);
    if (r == MovieDecoder::Result::Picture) {
      if (sound && !sound->Flush()) {
        dropSound();
        useSound = false;
      }
      std::unique_lock<std::mutex> hold(s->lock);
      while (!s->stop && s->generation == seen && s->pictures.size() >= kMaxPictures) {
        LeaveDrySound(*s, sound.get());
        PostPresentIfDue(s);
        s->wake.wait_for(hold, kPoll);
      }
      if (s->stop || s->generation != seen) continue;
      s->contentEnd = std::max(s->contentEnd, picture.time + picture.duration);
      s->pictures.push_back(std::move(picture));
      if (s->holding) primed = true;
      PostPresentIfDue(s);
    } else if (r == MovieDecoder::Result::Sound) {
      const size_t frames = piece.samples.size() / static_cast<size_t>(piece.channels);
      {
        std::lock_guard<std::mutex> hold(s->lock);
        s->contentEnd = std::max(s->contentEnd, piece.time + static_cast<double>(frames) / piece.rate);
        if (s->holding || !useSound) continue;
      }
      if (sound && (sound->Rate() != piece.rate || sound->Channels() != piece.channels)) dropSound();
      if (!sound) {
        sound = std::make_unique<SoundOut>();
        if (!sound->Open(piece.rate, piece.channels)) {
          sound.reset();
          useSound = false;  // no way out for the sound: the pictures play on the clock alone
          continue;
        }
      }
      {
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->clock.running && s->clock.sound != sound->Queue())
          s->clock.FollowSound(sound->Queue(), sound->Rate(), piece.time);
      }
      const bool written = sound->Write(piece.samples.data(), frames, [&] {
        std::lock_guard<std::mutex> hold(s->lock);
        PostPresentIfDue(s);
        return s->stop || s->generation != seen || s->holding;
      });
      if (!written) {
        bool cancelled = false;
        {
          std::lock_guard<std::mutex> hold(s->lock);
          cancelled = s->stop || s->generation != seen || s->holding;
        }
        if (!cancelled) {  // the queue refused: play on without sound
          dropSound();
          useSound = false;
        }
      }
    } else {
      if (sound && !sound->Flush(true)) {
        dropSound();
        useSound = false;
      }
      std::lock_guard<std::mutex> hold(s->lock);
      ended = true;
      s->decodeEnded = true;
      if (r == MovieDecoder::Result::Error) s->failed = true;
      PostPresentIfDue(s);
    }
  }
  dropSound();
}

void MoviePlayerController::DecodeStream(std::shared_ptr<Shared> s) {
  std::unique_ptr<SoundOut> sound;
  bool useSound = true;
  bool lined = false;       // the stream's times are lined up with the playback time
  double offset = 0;        // playback time = stream time + offset
  double expected = 0;      // the stream time where the decoded part ended
  uint64_t flushSeen = 0;
  MoviePicture picture;
  MovieSound piece;
  auto dropSound = [&] {
    if (!sound) return;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->clock.sound == sound->Queue()) s->clock.LeaveSound();
    }
    sound.reset();
  };
  auto interrupted = [&] {  // under the lock
    return s->stop || s->flushes != flushSeen;
  };
  for (;;) {
    std::string bytes;
    bool flush = false;
    {
      std::unique_lock<std::mutex> hold(s->lock);
      while (!interrupted() && s->segments.empty() && !(s->fetchEnded && !s->decodeEnded)) {
        LeaveDrySound(*s, sound.get());
        PostPresentIfDue(s);
        s->wake.wait_for(hold, kPoll);
      }
      if (s->stop) break;
      if (s->flushes != flushSeen) {
        flushSeen = s->flushes;
        flush = true;
        s->pictures.clear();
      } else if (!s->segments.empty()) {
        bytes = std::move(s->segments.front());
        s->segments.pop_front();
        s->wake.notify_all();
      } else {
        s->decodeEnded = true;
        PostPresentIfDue(s);
      }
    }
    if (flush) {
      dropSound();
      if (lined) {
        std::lock_guard<std::mutex> hold(s->lock);
        offset = s->clock.Position() - expected;  // the next segment goes on from the time now
      }
      continue;
    }
    if (bytes.empty()) {
      if (sound && !sound->Flush(true)) dropSound();
      continue;
    }
    MovieDecoder decoder;
    if (!decoder.OpenSegment(std::move(bytes))) continue;
    const double start = decoder.StartTime();
    if (!lined) {
      // The first picture is the playback's time 0.
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->clock.running) s->clock.RunFrom(0);
      else s->clock.base = 0;
      offset = -start;
      expected = start;
      lined = true;
    } else if (std::abs(start - expected) > 0.5) {
      offset += expected - start;  // a jump in the stream's clock: the playback goes on where it was
      expected = start;
    }
    for (;;) {
      const MovieDecoder::Result r = decoder.Next(picture, piece);
      if (r == MovieDecoder::Result::End || r == MovieDecoder::Result::Error) break;
      if (r == MovieDecoder::Result::Picture) {
        expected = std::max(expected, picture.time + picture.duration);
        picture.time += offset;
        if (sound && !sound->Flush()) dropSound();
        std::unique_lock<std::mutex> hold(s->lock);
        while (!interrupted() && s->pictures.size() >= kMaxPictures) {
          LeaveDrySound(*s, sound.get());
          PostPresentIfDue(s);
          s->wake.wait_for(hold, kPoll);
        }
        if (interrupted()) break;
        s->contentEnd = std::max(s->contentEnd, picture.time + picture.duration);
        s->pictures.push_back(std::move(picture));
        PostPresentIfDue(s);
        continue;
      }
      const size_t frames = piece.samples.size() / static_cast<size_t>(piece.channels);
      expected = std::max(expected, piece.time + static_cast<double>(frames) / piece.rate);
      piece.time += offset;
      bool holding = false;
      {
        std::lock_guard<std::mutex> hold(s->lock);
        if (interrupted()) break;
        s->contentEnd = std::max(s->contentEnd, piece.time + static_cast<double>(frames) / piece.rate);
        holding = s->holding;
      }
      if (holding || !useSound) {
        dropSound();  // paused: the sound queued ahead is let go
        continue;
      }
      if (sound && (sound->Rate() != piece.rate || sound->Channels() != piece.channels)) dropSound();
      if (!sound) {
        sound = std::make_unique<SoundOut>();
        if (!sound->Open(piece.rate, piece.channels)) {
          sound.reset();
          useSound = false;
          continue;
        }
      }
      {
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->clock.running && s->clock.sound != sound->Queue())
          s->clock.FollowSound(sound->Queue(), sound->Rate(), piece.time);
      }
      const bool written = sound->Write(piece.samples.data(), frames, [&] {
        std::lock_guard<std::mutex> hold(s->lock);
        PostPresentIfDue(s);
        return interrupted() || s->holding;
      });
      if (!written) dropSound();
    }
  }
  dropSound();
}

void MoviePlayerController::Work(std::shared_ptr<Shared> s) {
  using Clock = std::chrono::steady_clock;
  auto stopped = [&] {
    std::lock_guard<std::mutex> hold(s->lock);
    return s->stop;
  };
  auto finish = [&](int32_t reason, int32_t error) {
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->stop) return;
      s->playbackState = MoviePlaybackStateStopped;
      s->finishReported = true;
      s->holding = true;
      s->clock.Freeze();
    }
    PostNotification(s, kMoviePlayerPlaybackStateDidChangeNotification);
    PostNotification(s, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(reason, error));
  };
  auto setLoadState = [&](uint32_t state) {
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->stop || s->loadState == state) return;
      s->loadState = state;
    }
    PostNotification(s, kMoviePlayerLoadStateDidChangeNotification);
  };

  int64_t nextSequence = -1;                // the first sequence number not played yet (-1: none played)
  std::map<std::string, std::string> keys;  // key address -> key, for this run
  bool keyFailed = false;
  Clock::time_point lastNewSegment = Clock::now();
  while (!stopped()) {
    const UrlLoadResult got = s->loader->Load(s->url);
    if (stopped()) break;
    if (!got.ok()) {
      finish(MovieFinishReasonPlaybackError, got.status == UrlLoadResult::Status::HttpError ? -1100 : -1);
      break;
    }
    const std::optional<HlsPlaylist> list = ParseHlsPlaylist(got.body);
    if (!list) {
      finish(MovieFinishReasonPlaybackError, -2);
      break;
    }
    {
      std::lock_guard<std::mutex> hold(s->lock);
      ++s->playlistLoads;
    }
    bool sawNew = false;
    for (size_t i = 0; i < list->segments.size() && !keyFailed && !stopped(); ++i) {
      const HlsSegment& seg = list->segments[i];
      {
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->liveEdgeRequested) {
          s->liveEdgeRequested = false;
          ++s->liveEdgeJumps;
          nextSequence = std::max(nextSequence, list->segments.back().sequence);
          s->segments.clear();  // what waits to be decoded is behind the live edge
          ++s->flushes;
        }
      }
      if (seg.sequence < nextSequence) continue;
      sawNew = true;
      const std::string segUrl = ResolveHlsUrl(s->url, seg.uri);
      std::string data;
      bool good = true;
      if (seg.key && seg.key->method != "AES-128") {
        good = false;  // a method the stand-in cannot play
      } else if (seg.key) {
        const std::string keyUrl = ResolveHlsUrl(s->url, seg.key->uri);
        auto known = keys.find(keyUrl);
        if (known == keys.end()) {
          UrlLoadResult key = s->loader->Load(keyUrl);
          if (stopped()) break;
          if (!key.ok() || key.body.size() != 16) {
            keyFailed = true;
            setLoadState(MovieLoadStateStalled);
            break;
          }
          known = keys.emplace(keyUrl, std::move(key.body)).first;
        }
        const UrlLoadResult body = s->loader->Load(segUrl);
        if (stopped()) break;
        if (!body.ok()) {
          if (body.status == UrlLoadResult::Status::HttpError) {
            nextSequence = seg.sequence + 1;  // a missing segment is skipped
            continue;
          }
          finish(MovieFinishReasonPlaybackError, -1);
          return;
        }
        good = DecryptSegment(body.body, known->second, seg.key->iv ? *seg.key->iv : SequenceIv(seg.sequence), data);
      } else {
        UrlLoadResult body = s->loader->Load(segUrl);
        if (stopped()) break;
        if (!body.ok()) {
          if (body.status == UrlLoadResult::Status::HttpError) {
            nextSequence = seg.sequence + 1;
            continue;
          }
          finish(MovieFinishReasonPlaybackError, -1);
          return;
        }
        data = std::move(body.body);
      }
      nextSequence = seg.sequence + 1;
      good = good && DemuxTransportStream(data);
      {
        std::unique_lock<std::mutex> hold(s->lock);
        if (!good) {
          ++s->refused;
          continue;
        }
        // The decoder takes it; while it has enough waiting, the fetcher waits too.
        while (!s->stop && s->segments.size() >= kMaxSegments) s->wake.wait_for(hold, kPoll);
        if (s->stop) break;
        s->segments.push_back(std::move(data));
        s->wake.notify_all();
        ++s->played;
        s->logStarted = true;
        s->log.uri = s->url;
        s->log.segmentsDownloadedDuration += seg.duration;
        ++s->log.numberOfSegmentsDownloaded;
      }
      lastNewSegment = Clock::now();
      setLoadState(MovieLoadStatePlayable | MovieLoadStatePlaythroughOK);
    }
    if (stopped()) break;
    if (list->endList && !keyFailed && !list->segments.empty() && nextSequence > list->segments.back().sequence) {
      // The decoder plays what it has; the end is reported once that has played.
      std::lock_guard<std::mutex> hold(s->lock);
      s->fetchEnded = true;
      s->wake.notify_all();
      break;
    }
    const double target = list->targetDuration > 0 ? list->targetDuration : 1.0;
    double reload, stall;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      reload = s->reloadSeconds > 0 ? s->reloadSeconds : std::clamp(target / 2, 0.1, 5.0);
      stall = s->stallSeconds > 0 ? s->stallSeconds : std::max(1.0, 3 * target);
    }
    if (!sawNew && !keyFailed && std::chrono::duration<double>(Clock::now() - lastNewSegment).count() >= stall)
      setLoadState(MovieLoadStateStalled);
    std::unique_lock<std::mutex> hold(s->lock);
    s->wake.wait_for(hold, std::chrono::duration<double>(reload), [&] { return s->stop || s->liveEdgeRequested; });
  }
}

}  // namespace PL
