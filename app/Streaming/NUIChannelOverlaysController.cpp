// The short-lived boxes over the live video: the channel logo, the channel step and the swipe error, each
// taken away by its own one-shot timer, and the channel change's completion that shows the new channel's
// logo. The favourite's logo is counted in the usage counters (only while the settings' privacy switch
// allows counting). Main thread only.
#include "Streaming/NUIChannelOverlaysController.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIFavoritesController.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/NUIChannelLogoView.h"
#include "Streaming/NUIChannelUpDownView.h"
#include "Streaming/NUIFavoriteSwipeErrorView.h"
#include "TBIL/Input/TBInput.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/SMText.h"

namespace {

// The usage counter of a favourite's logo.
constexpr int32_t kCounterFavoriteLogo = 1;
// Channel properties.
constexpr int32_t kChannelStationNumber = 505;
constexpr int32_t kChannelAffiliateId = 509;
constexpr int32_t kChannelCallSign = 510;

// A delay of the layout's controller entry in seconds (0 when missing or not a number).
double DelayOf(const PL::Value& controllerLayout, const char* key) {
  const PL::Value* v = controllerLayout.Find(key);
  return v && v->IsNumber() ? v->AsReal() : 0;
}

void StopTimer(PL::Ref<PL::Timer>& timer) {
  if (timer) timer->Invalidate();
  timer.Reset();
}

}  // namespace

NUIChannelOverlaysController::NUIChannelOverlaysController(NUIChannelOverlaysNavigator& navigator)
    : mNavigator(navigator) {}

NUIChannelOverlaysController::~NUIChannelOverlaysController() {
  *mLiveness = nullptr;
  for (PL::Ref<PL::Timer>* t : {&mChannelUpDownTimer, &mChannelLogoViewTimer, &mSwipeErrorViewTimer}) StopTimer(*t);
}

void NUIChannelOverlaysController::showTimedOverlay(PL::Ref<PL::View>& field, PL::Ref<PL::Timer>& timer,
                                                    const PL::Ref<PL::View>& overlay, double delay,
                                                    void (NUIChannelOverlaysController::*expired)(PL::Timer&)) {
  field = overlay;
  // Over the picture, under what is laid over it (the remote bar's tabs and buttons stay clear of the box);
  // on the root view when no streaming view is on screen.
  auto* streaming = dynamic_cast<NUIStreamingView*>(mNavigator.screens().mStreamingView.Get());
  if (streaming && streaming->Superview())
    streaming->addNoticeView(overlay.Get());
  else if (PL::View* root = mNavigator.overlaysRootView())
    root->AddSubview(overlay.Get());
  std::shared_ptr<NUIChannelOverlaysController*> owner = mLiveness;
  timer = PL::Timer::Scheduled(delay, false, [owner, expired](PL::Timer& t) {
    if (NUIChannelOverlaysController* c = *owner) (c->*expired)(t);
  });
}

// ---- The boxes

void NUIChannelOverlaysController::showChannelLogosView() {
  SE_Ref<ISE_SMPropSet> entry = mNavigator.favoritesActions()->selectedFavoriteChannel();
  if (!entry) return;
  // The affiliate id as a decimal integer (a text id is read as one), or nothing when it is missing.
  std::string image = ".png";
  if (std::optional<std::string> affiliate = NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelAffiliateId);
      affiliate && !affiliate->empty())
    image = std::to_string(std::atoi(affiliate->c_str())) + ".png";
  const std::optional<std::string> number = NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelStationNumber);
  std::string display;
  if (number)
    display = UIDisplayStringFromChannelNameAndNumber(NUIChannelOverlaysController::ChannelText(entry.Get(), kChannelCallSign), number).value_or("");
  if (mNavigator.usageRecording()->isUsageCountingAllowed() && mNavigator.hasPlayer()) {
    if (!display.empty()) mNavigator.usageRecording()->setFavoriteName(display, 1);
    mNavigator.usageRecording()->countUsage(kCounterFavoriteLogo);
  }
  StopTimer(mChannelLogoViewTimer);
  removeSuperViewAndRelease(mChannelLogoView);
  showTimedOverlay(mChannelLogoView, mChannelLogoViewTimer, PL::Make<NUIChannelLogoView>(image, display),
                   DelayOf(mNavigator.session().mControllerDict, "ChannelLogoViewTimerDelay"),
                   &NUIChannelOverlaysController::channelLogoViewTimerTriggered);
}

void NUIChannelOverlaysController::channelLogoViewTimerTriggered(PL::Timer&) {
  mChannelLogoViewTimer.Reset();
  removeSuperViewAndRelease(mChannelLogoView);
}

void NUIChannelOverlaysController::showChannelUpDownView(int32_t type) {
  StopTimer(mChannelUpDownTimer);
  removeSuperViewAndRelease(mChannelUpDownView);
  showTimedOverlay(mChannelUpDownView, mChannelUpDownTimer, PL::Make<NUIChannelUpDownView>(type),
                   DelayOf(mNavigator.session().mControllerDict, "ChannelUpDownViewTimerDelay"),
                   &NUIChannelOverlaysController::channelUpDownViewTimerTriggered);
}

void NUIChannelOverlaysController::channelUpDownViewTimerTriggered(PL::Timer&) {
  mChannelUpDownTimer.Reset();
  removeSuperViewAndRelease(mChannelUpDownView);
}

void NUIChannelOverlaysController::showErrorMessageWhileLeftRightSwipe(int32_t errorType) {
  if (mFavoriteSwipeErrorView) return;
  showTimedOverlay(mFavoriteSwipeErrorView, mSwipeErrorViewTimer, PL::Make<NUIFavoriteSwipeErrorView>(errorType),
                   DelayOf(mNavigator.session().mControllerDict, "SwipeErrorViewTimerDelay"),
                   &NUIChannelOverlaysController::swipeErrorViewTimerTriggered);
}

void NUIChannelOverlaysController::swipeErrorViewTimerTriggered(PL::Timer&) {
  mSwipeErrorViewTimer.Reset();
  removeSuperViewAndRelease(mFavoriteSwipeErrorView);
}

// ---- The channel change's completion

void NUIChannelOverlaysController::handleChannelChangeCompletedWithError(int32_t result) {
  if (result != 0) {
    mNavigator.showAcitivityIndicator(false);
    return;
  }
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  if (mNavigator.mainState() != EMainStateStreaming || !device) return;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(device->GetCurrentVideoInput(input.Out())) || !input) return;
  SE_Ref<SE::ISE_TBTunerChannel> channel;
  if (SE::SE_Failed(input->SE_GetChannel(channel.Out(), 0, -1, 1)) || !channel) return;
  std::string second;
  const uint32_t kind = channel->SE_GetType();
  if (kind == 2 || kind == 4 || kind == 8) {
    _SE_DigitalProgramInfo info;
    if (SE::SE_Succeeded(channel->SE_GetDigitalProgramInfo(info))) {
      // The name field need not end with a zero unit: it is copied with one.
      uint16_t name[33] = {};
      for (uint32_t n = 0; n < 32 && info.m_name[n] != 0; ++n) name[n] = info.m_name[n];
      second = UIUtf8FromDesc16(CSE_UAL_Desc16(name));
    }
  }
  CSE_UAL_Desc16 number;
  if (SE::SE_Failed(channel->SE_GetChannelNumberAsString(number))) return;
  const std::string first = UIUtf8FromDesc16(number);
  if (first.empty()) return;
  StopTimer(mChannelLogoViewTimer);
  removeSuperViewAndRelease(mChannelLogoView);
  showTimedOverlay(mChannelLogoView, mChannelLogoViewTimer,
                   second.empty() ? PL::Make<NUIChannelLogoView>(std::string(), first)
                                  : PL::Make<NUIChannelLogoView>(std::string(), first, second),
                   DelayOf(mNavigator.session().mControllerDict, "ChannelLogoViewTimerDelay"),
                   &NUIChannelOverlaysController::channelLogoViewTimerTriggered);
}

std::optional<std::string> NUIChannelOverlaysController::ChannelText(ISE_SMPropSet* channel, int32_t id) {
  CSE_SMValue v;
  if (!channel || SE::SE_Failed(channel->SE_GetProperty(id, v))) return std::nullopt;
  if (const CSE_UAL_Desc8* t = v; t) return t->Data() ? std::string(t->Data(), t->Length()) : std::string();
  if (const CSE_UAL_Desc16* t = v; t) {
    std::string s;
    for (uint32_t i = 0; i < t->Length(); ++i) s.push_back(static_cast<char>(t->Data()[i] & 0xff));
    return s;
  }
  if (v.Type() == CSE_SMValue::SE_TYPE_INT) return std::to_string(static_cast<int32_t>(v));
  return std::nullopt;
}
