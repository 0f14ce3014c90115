// The stream statistics of the view manager: the 2 s statistics tick that fills a NUIStreamInfo for the
// streaming view's overlay, the 5 s round-trip-time request, and the round-trip-time log file (no caller).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "MediaEngine/VideoControls.h"
#include "SM/Value.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/FileManager.h"

namespace {

constexpr int32_t kPropHttpMode = 2007;
constexpr int32_t kPropBitRate = 2003;
constexpr int32_t kPropDisplayWidth = 2010;
constexpr int32_t kPropDisplayHeight = 2011;
constexpr int32_t kPropMeasureRoundTrip = 228;
constexpr int32_t kPropBoxOnLan = 208;

// On a null set or a failed read the result is false and out keeps its value, so a caller's preset
// stays in force.
bool ReadPlayerNumber(ISE_SMPropSet* set, int32_t id, int32_t& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Looks the code up in a fixed table: 12 gives 1280 by 720 and true, while 2 has no row and gives
// false with width and height untouched.
bool NUIViewManager::HlsResolutionSize(int32_t code, int32_t& width, int32_t& height) {
  struct Row {
    int32_t code, width, height;
  };
  // The codes have gaps (1, 5, 6, then 12 to 17), so rows are found by comparing the code and not
  // by position.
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

void NUIViewManager::streamInfoTimerTriggered(PL::Timer*) {
  // The setting is tested on each tick, so turning the statistics off stops the work here even
  // while the timer keeps firing.
  if (!mDataArchiver || !mDataArchiver->mConfigData || !mDataArchiver->mConfigData->mShowStreamStats) return;
  auto info = PL::Make<NUIStreamInfo>();
  ISE_SMPropSet* player = mSDK_RuvuvIvizud.Get();
  int32_t httpMode = 0;
  // A mode that cannot be read counts as not HLS, and the player's own properties are then used.
  const bool hls = ReadPlayerNumber(player, kPropHttpMode, httpMode) && httpMode == 1;
  if (hls) {
    info->mBitRate = mHTTPStreamBitrate;
    info->mMariProfile = mHLSMariProfile;
    int32_t w = -1, h = -1;
    // For a code without a row the sizes keep what a new NUIStreamInfo holds; the -1 presets are
    // not copied.
    if (HlsResolutionSize(mHTTPStreamResolution, w, h)) {
      info->mDisPlayWidth = w;
      info->mDisplayHeight = h;
    }
  } else if (mSDK_RuvuvIvizud) {
    SE::ISE_VideoControls* raw = nullptr;
    if (SE::SE_Succeeded(mSDK_RuvuvIvizud->GetVideoControls(&raw)) && raw) {
      SE_Ref<SE::ISE_VideoControls> controls = SE_Ref<SE::ISE_VideoControls>::Adopt(raw);
      uint32_t rate = 0;
      if (SE::SE_Succeeded(controls->GetRenderFramerate(rate))) info->mFrameRate = static_cast<int32_t>(rate);
    }
    // One variable serves three reads. Each copy depends on its own read succeeding, otherwise a
    // failed width would receive the bit rate left from the read before.
    int32_t v = 0;
    if (ReadPlayerNumber(player, kPropBitRate, v)) info->mBitRate = v;
    if (ReadPlayerNumber(player, kPropDisplayWidth, v)) info->mDisPlayWidth = v;
    if (ReadPlayerNumber(player, kPropDisplayHeight, v)) info->mDisplayHeight = v;
  }
  info->m_bNetworkReachable = m_bNetworkReachable;
  NUIStreamingView* view = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  // The sum gives 1 to 4: 1 for a direct stream that is not HTTP, 2 for the same over a relay, 3
  // for direct HTTP, and 4 for HTTP over a relay (1 + 2 + 1).
  info->m_lStreamType =
      1 + (view && view->mStreamingProtocol == EStreamingProtocolHttp ? 2 : 0) + (isConnectionModeRelay() ? 1 : 0);
  if (view) view->updateStreamInfo(info.Get());
}

void NUIViewManager::rttRefreshTimerTriggered(PL::Timer*) {
  if (!mDataArchiver || !mDataArchiver->mConfigData || !mDataArchiver->mConfigData->mShowStreamStats) return;
  // This only asks the player to measure; no result is read here.
  if (mSDK_RuvuvIvizud) mSDK_RuvuvIvizud->SE_SetProperty(kPropMeasureRoundTrip, CSE_SMValue(static_cast<uint32_t>(1)));
}

// Builds a file name from the stream kind, network and local time, such as RTT_Asf_Tcp_Wifi_LAN_
// followed by the time and .log, then points stderr at that file.
void NUIViewManager::redirectNSLogToDocumentFolder() {
  NUIStreamingView* view = dynamic_cast<NUIStreamingView*>(mStreamingView.Get());
  const bool hls = view && view->mStreamingProtocol == EStreamingProtocolHttp;
  std::string kind = isConnectionModeRelay() ? (hls ? "HLS_Relay" : "Asf_Relay") : (hls ? "HLS_Tcp" : "Asf_Tcp");
  std::string lan;
  if (mSDK_RuvuvIvizud) {
    int32_t onLan = 0;
    // A failed read counts as WAN. Without a player the part stays empty and the name has two
    // underscores in a row.
    lan = ReadPlayerNumber(mSDK_RuvuvIvizud.Get(), kPropBoxOnLan, onLan) && onLan == 1 ? "LAN" : "WAN";
  }
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d_%H-%M-%S", &local);
  const std::string name = "RTT_" + kind + "_" + (mAnalytics->isCurrentConnectionTypeWifi() ? "Wifi" : "3G") + "_" +
                           lan + "_" + date + ".log";
  // Closing the earlier log does not close stderr, which has its own duplicate of that descriptor
  // and goes on writing to the old file until dup2 replaces it.
  if (m_rttLogFile) {
    std::fclose(m_rttLogFile);
    m_rttLogFile = nullptr;
  }
  const std::string path = PL::FileManager::DocumentPath(name);
  if (path.empty()) return;
  // Owner-only, appended to ("a+"), never followed through a link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // Text still buffered belongs to the old target, so it is flushed before the descriptor changes.
  std::fflush(stderr);
  if (::dup2(fd, STDERR_FILENO) < 0) {
    ::close(fd);
    return;
  }
  // On success the stream owns fd and fclose will close it; on failure fd must be closed here.
  // Either way stderr stays redirected through its duplicate.
  m_rttLogFile = ::fdopen(fd, "a+");
  if (!m_rttLogFile) ::close(fd);
}
