// The stream statistics: the 2 s statistics tick that fills a NUIStreamInfo for the streaming view's
// overlay, the 5 s round-trip-time request, their timers, and the round-trip-time log file (no caller).
// Main thread only.
#include "Streaming/NUIStreamInfoController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Common/UIProperties.h"
#include "MediaEngine/VideoControls.h"
#include "Player/RuvuvIvizud.h"
#include "SM/Value.h"
#include "Streaming/NUIStreamInfo.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUILifeCycleController.h"
#include "platform/RunLoop.h"
#include "platform/ui/FileManager.h"

namespace {

// Player properties the statistics read and set.
constexpr int32_t kStatsPropHttpMode = 2007;
// The native path reads this bit rate and the two display sizes; the HTTP path takes its own from
// other controllers and the resolution code.
constexpr int32_t kStatsPropBitRate = 2003;
constexpr int32_t kStatsPropDisplayWidth = 2010;
constexpr int32_t kStatsPropDisplayHeight = 2011;
constexpr int32_t kStatsPropMeasureRoundTrip = 228;
constexpr int32_t kStatsPropBoxOnLan = 208;


// Whether the configuration's show-stats switch is on (off without an archive or a configuration record).
bool ShowStreamStats(NUIStreamInfoNavigator& navigator) {
  // Each link may be null, so the chain stops at the first missing one and reads as off.
  NUIDataArchiver* archive = navigator.handles().mDataArchiver.Get();
  return archive && archive->mConfigData && archive->mConfigData->mShowStreamStats;
}

// Takes the member by reference so that the member itself ends up null. Invalidate comes first,
// since Reset only drops this reference. A null timer is accepted, so stopping twice is harmless.
void StopStatsTimer(PL::Ref<PL::Timer>& timer) {
  if (timer) timer->Invalidate();
  timer.Reset();
}

}  // namespace

NUIStreamInfoController::NUIStreamInfoController(NUIStreamInfoNavigator& navigator) : mNavigator(navigator) {}

NUIStreamInfoController::~NUIStreamInfoController() {
  *mLiveness = nullptr;
  // The timers go after the liveness token is cleared, so a tick that still arrives finds null and
  // returns.
  stopStatistics();
}

bool NUIStreamInfoController::HlsResolutionSize(int32_t code, int32_t& width, int32_t& height) {
  struct Row {
    int32_t code, width, height;
  };
  // Codes have gaps, so they are searched for, not used as an index. Code 12 gives 1280 by 720;
  // the initial code 0 has no row and gives false.
  static constexpr Row kRows[] = {{1, 320, 240},   {5, 640, 480},   {6, 640, 240},    {12, 1280, 720}, {13, 1440, 544},
                                  {14, 1680, 544}, {15, 1920, 544}, {16, 1920, 1080}, {17, 360, 270}};
  for (const Row& r : kRows)
    if (r.code == code) {
      width = r.width;
      height = r.height;
      return true;
    }
  return false;
}

void NUIStreamInfoController::createStreamInfoAndRttRefreshTimer() {
  // The ticks test the switch again, so turning it off later leaves the timers running but idle.
  if (!ShowStreamStats(mNavigator)) return;
  SE_Platform::RunLoop& loop = SE_Platform::RunLoop::Main();
  // The callbacks hold this shared cell instead of the controller, so the cell outlives the
  // controller and can be tested after it is gone.
  std::shared_ptr<NUIStreamInfoController*> owner = mLiveness;
  // A ready stream calls this repeatedly; the validity test keeps a running timer from being
  // replaced or doubled, and replaces an invalidated one.
  if (!mStreamInfoTimer || !mStreamInfoTimer->IsValid())
    mStreamInfoTimer = PL::Timer::ScheduledOn(loop, kStreamInfoSeconds, true, [owner](PL::Timer& t) {
      if (NUIStreamInfoController* c = *owner) c->streamInfoTimerTriggered(&t);
    });
  if (!mRttRefreshTimer || !mRttRefreshTimer->IsValid())
    mRttRefreshTimer = PL::Timer::ScheduledOn(loop, kRttRefreshSeconds, true, [owner](PL::Timer& t) {
      if (NUIStreamInfoController* c = *owner) c->rttRefreshTimerTriggered(&t);
    });
}

void NUIStreamInfoController::streamInfoTimerTriggered(PL::Timer*) {
  if (!ShowStreamStats(mNavigator)) return;
  auto info = PL::Make<NUIStreamInfo>();
  SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
  int32_t httpMode = 0;
  // A failed read counts as native, as does any mode other than 1.
  const bool hls = UIReadNumber(player, kStatsPropHttpMode, httpMode) && httpMode == 1;
  if (hls) {
    info->mBitRate = mNavigator.streamStatusActions()->httpStreamBitrate();
    info->mMariProfile = mNavigator.session().mHLSMariProfile;
    // Used only when the code is known, so an unknown code leaves the record's size at -1. The
    // frame rate also stays -1 in this mode.
    int32_t w = -1, h = -1;
    if (HlsResolutionSize(mHTTPStreamResolution, w, h)) {
      info->mDisPlayWidth = w;
      info->mDisplayHeight = h;
    }
  } else if (player) {
    SE::ISE_VideoControls* raw = nullptr;
    if (SE::SE_Succeeded(player->GetVideoControls(&raw)) && raw) {
      // Adopt takes over the reference that the getter handed out, and releases it at the end of
      // this block.
      SE_Ref<SE::ISE_VideoControls> controls = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
      uint32_t rate = 0;
      if (SE::SE_Succeeded(controls->GetRenderFramerate(rate))) info->mFrameRate = static_cast<int32_t>(rate);
    }
    int32_t v = 0;
    // One variable serves three reads; each value is stored only on success, so a failed read
    // leaves -1 instead of the previous property's number.
    if (UIReadNumber(player, kStatsPropBitRate, v)) info->mBitRate = v;
    if (UIReadNumber(player, kStatsPropDisplayWidth, v)) info->mDisPlayWidth = v;
    if (UIReadNumber(player, kStatsPropDisplayHeight, v)) info->mDisplayHeight = v;
  }
  info->m_bNetworkReachable = mNavigator.lifeCycleActions()->isNetworkReachable();
  NUIStreamingView* view = mNavigator.streamingView();
  // HTTP adds 2 and the relay adds 1: HTTP through the relay is 1 + 2 + 1 = 4. Without a view the
  // stream counts as native.
  info->m_lStreamType = 1 + (view && view->mStreamingProtocol == EStreamingProtocolHttp ? 2 : 0) +
                        (mNavigator.streamingActions()->isConnectionModeRelay() ? 1 : 0);
  if (view) view->mLabels->updateStreamInfo(info.Get());
}

void NUIStreamInfoController::rttRefreshTimerTriggered(PL::Timer*) {
  if (!ShowStreamStats(mNavigator)) return;
  if (SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get())
    player->SE_SetProperty(kStatsPropMeasureRoundTrip, CSE_SMValue(static_cast<uint32_t>(1)));
}

void NUIStreamInfoController::redirectNSLogToDocumentFolder() {
  NUIStreamingView* view = mNavigator.streamingView();
  const bool hls = view && view->mStreamingProtocol == EStreamingProtocolHttp;
  std::string kind = mNavigator.streamingActions()->isConnectionModeRelay() ? (hls ? "HLS_Relay" : "Asf_Relay")
                                                                               : (hls ? "HLS_Tcp" : "Asf_Tcp");
  std::string lan;
  if (SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get()) {
    int32_t onLan = 0;
    // A failed read is named WAN; without a player the part stays empty.
    lan = UIReadNumber(player, kStatsPropBoxOnLan, onLan) && onLan == 1 ? "LAN" : "WAN";
  }
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
  const bool wifi = mNavigator.usageRecording()->isCurrentConnectionTypeWifi();
  const std::string name = "RTT_" + kind + "_" + (wifi ? "Wifi" : "3G") + "_" + lan + "_" + date + ".log";
  // Closed before the member is overwritten below, otherwise the earlier stream would be lost
  // while still open.
  closeRttLogFile();
  const std::string path = PL::FileManager::DocumentPath(name);
  if (path.empty()) return;
  // Owner-only, appended to ("a+"), never followed through a link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // Text still buffered goes to the old destination before the descriptor changes.
  std::fflush(stderr);
  // Standard error becomes a second descriptor on the same open file, closed independently of fd.
  if (::dup2(fd, STDERR_FILENO) < 0) {
    ::close(fd);
    return;
  }
  // On success the stream owns fd and fclose closes it; on failure fd still belongs to this
  // function.
  m_rttLogFile = ::fdopen(fd, "a+");
  if (!m_rttLogFile) ::close(fd);
}

void NUIStreamInfoController::stopStatistics() {
  // Pointers to the members are listed, so the loop clears the members and not copies.
  for (PL::Ref<PL::Timer>* t : {&mStreamInfoTimer, &mRttRefreshTimer}) StopStatsTimer(*t);
  closeRttLogFile();
}

void NUIStreamInfoController::closeRttLogFile() {
  if (!m_rttLogFile) return;
  std::fclose(m_rttLogFile);
  // Null marks the log as closed, so a later stop, including the destructor's, does not close it
  // twice.
  m_rttLogFile = nullptr;
}
