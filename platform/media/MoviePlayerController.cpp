#include "platform/media/MoviePlayerController.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/RunLoop.h"
#include "platform/media/HlsPlaylist.h"
#include "platform/media/TransportStream.h"
#include "platform/ui/NotificationCenter.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace PL {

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
};

namespace {

using SharedPtr = std::shared_ptr<void>;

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

// The duration in seconds of the media file at path; 0 when it cannot be read as media.
double ProbeDuration(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return 0;
  double seconds = 0;
  if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->duration > 0)
    seconds = static_cast<double>(ctx->duration) / AV_TIME_BASE;
  avformat_close_input(&ctx);
  return seconds;
}

double LoopSeconds() {
  return std::chrono::duration<double>(SE_Platform::RunLoop::Main().Now().time_since_epoch()).count();
}

}  // namespace

Ref<MoviePlayerController> MoviePlayerController::initWithContentURL(const std::string& url) {
  const std::string scheme = UrlRequest{url}.Scheme();
  if ((scheme != "http" && scheme != "https") || url.size() > 4096) return {};
  return Make<MoviePlayerController>(url);
}

Ref<MoviePlayerController> MoviePlayerController::initWithFileURL(const std::string& url) {
  // Only "file://" followed by an absolute path.
  if (url.size() > 4096 || url.compare(0, 8, "file:///") != 0) return {};
  Ref<MoviePlayerController> p = Make<MoviePlayerController>(url);
  p->m_file = true;
  return p;
}

void MoviePlayerController::PlayFile() {
  if (!m_fileProbed) {
    m_fileProbed = true;
    std::string path;
    for (size_t i = 7; i < m_url.size(); ++i) {  // percent-decoded path after "file://"
      if (m_url[i] == '%' && i + 2 < m_url.size() && std::isxdigit(static_cast<unsigned char>(m_url[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(m_url[i + 2]))) {
        path.push_back(static_cast<char>(std::stoi(m_url.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        path.push_back(m_url[i]);
      }
    }
    m_fileDuration = ProbeDuration(path);
  }
  if (m_fileDuration <= 0) {
    SetPlaybackState(MoviePlaybackStateStopped);
    PostNotification(m_shared, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(MovieFinishReasonPlaybackError, -1));
    return;
  }
  if (m_fileTimer) return;  // already playing
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    if (m_shared->rate == 0) m_shared->rate = 1.0f;
  }
  SetPlaybackState(MoviePlaybackStatePlaying);
  m_fileStartedAt = LoopSeconds();
  const double left = std::max(m_fileDuration - m_filePlayed, 0.0);
  std::weak_ptr<Shared> weak = m_shared;
  m_fileTimer = Timer::ScheduledOn(SE_Platform::RunLoop::Main(), std::max(left, 0.0001), false, [weak](Timer&) {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    MoviePlayerController* self = nullptr;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      self = shared->owner;
    }
    if (!self) return;  // the main thread destroys the controller, so it cannot go during this call
    self->m_fileTimer.Reset();
    self->m_filePlayed = 0;
    self->SetPlaybackState(MoviePlaybackStateStopped);
    PostNotification(shared, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(MovieFinishReasonPlaybackEnded, 0));
  });
}

void MoviePlayerController::StopFileTimer() {
  if (!m_fileTimer) return;
  m_fileTimer->Invalidate();
  m_fileTimer.Reset();
  m_filePlayed += std::max(LoopSeconds() - m_fileStartedAt, 0.0);
}

void MoviePlayerController::simulateUserExited() {
  if (m_file) {
    StopFileTimer();
    m_filePlayed = 0;
  } else {
    StopWorker();
  }
  SetPlaybackState(MoviePlaybackStateStopped);
  PostNotification(m_shared, kMoviePlayerPlaybackDidFinishNotification, FinishInfo(MovieFinishReasonUserExited, 0));
}

MoviePlayerController::MoviePlayerController(const std::string& url)
    : m_url(url), m_view(Make<View>()), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
  m_shared->url = url;
}

MoviePlayerController::~MoviePlayerController() {
  if (m_fileTimer) m_fileTimer->Invalidate();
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

void MoviePlayerController::play() {
  if (m_file) {
    PlayFile();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    if (m_shared->rate == 0) m_shared->rate = 1.0f;
  }
  SetPlaybackState(MoviePlaybackStatePlaying);
  StartWorker();
}

void MoviePlayerController::pause() {
  if (m_file) StopFileTimer();
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->rate = 0;
  }
  SetPlaybackState(MoviePlaybackStatePaused);
}

void MoviePlayerController::stop() {
  if (m_file) {
    StopFileTimer();
    m_filePlayed = 0;
  }
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->rate = 0;
  }
  StopWorker();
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
  if (seconds != kMoviePlayerLiveEdge) return;
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->liveEdgeRequested = true;
  }
  m_shared->wake.notify_all();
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
    if (m_shared->stop) return;  // a stopped player does not start again
    m_shared->reloadSeconds = playlistReloadSeconds;
    m_shared->stallSeconds = stallSeconds;
  }
  m_worker = std::thread(&MoviePlayerController::Work, m_shared);
}

void MoviePlayerController::StopWorker() {
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->stop = true;
  }
  m_shared->loader->Cancel();
  m_shared->wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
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
        std::lock_guard<std::mutex> hold(s->lock);
        if (!good) {
          ++s->refused;
          continue;
        }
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
      finish(MovieFinishReasonPlaybackEnded, 0);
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
