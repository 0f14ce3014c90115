// Channel and key requests through the connected device's remote control (the view manager's one handle
// to it, mSDK_RemoteControl), and the making of the streaming view: each request needs a connected device
// and its remote control and goes out with the flush flag (isFlushRequired); an accepted request stops the
// buffering progress and shows the activity indicator. The streaming view is made anew for each connection.
#include <algorithm>

#include "Base/PlayerResults.h"
#include "RCIL/RemoteControl.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

constexpr uint8_t kPadChannelNumber = 1;

// The remote control a request goes out through: the view manager's one handle (mSDK_RemoteControl), first
// brought up to the connected device's remote control. The handle is fetched again when a stream's start or
// an input change has been handled; a request made before that (a new connection's device has a remote
// control of its own) still goes to the connected device, and the handle holds that device's remote control
// from then on. Null, and the handle untouched, without a connected device or its remote control. The
// caller holds the answer across its request (what the request sets off may let the handle go).
SE_Ref<SE_RCIL::ISE_TB_RemoteControl> RequestRemote(NUIViewManager& vm) {
  if (!vm.mHandles.mSDK_TavraBox) return {};
  SE_RCIL::ISE_TB_RemoteControl* raw = nullptr;
  if (SE::SE_Failed(vm.mHandles.mSDK_TavraBox->GetRemoteControl(&raw))) return {};
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> current = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>::Adopt(raw);
  if (current && vm.mHandles.mSDK_RemoteControl.Get() != current.Get()) vm.mHandles.mSDK_RemoteControl = current;
  return current;
}

void RequestSent(NUIViewManager& vm) {
  vm.irOrChannelChangeRequestSent();
  vm.showAcitivityIndicator(true);
}

}  // namespace

void NUIViewManager::changeChannel(int32_t command) {
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(*this);
  if (!remote || command < 0) return;
  if (remote->ChangeChannel(static_cast<SE_RCIL::_teChannelChangeCmds>(command), isFlushRequired() ? 1 : 0) == SE::SE_PLAYER_OK)
    RequestSent(*this);
}

void NUIViewManager::switchToChannelNumber(const std::string& number) {
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(*this);
  if (!remote) return;
  if (remote->SetChannel(CSE_UAL_Desc16(number.c_str()), isFlushRequired() ? 1 : 0, kPadChannelNumber) == SE::SE_PLAYER_OK)
    RequestSent(*this);
}

void NUIViewManager::sendIrCommand(uint8_t code) {
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(*this);
  if (!remote) return;
  if (remote->SendCommand(code, isFlushRequired() ? 1 : 0) == SE::SE_PLAYER_OK) RequestSent(*this);
}

void NUIViewManager::sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) {
  if (count <= 0 || codes.empty()) return;
  const SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = RequestRemote(*this);
  if (!remote) return;
  const uint32_t n = std::min(static_cast<uint32_t>(count), static_cast<uint32_t>(codes.size()));
  if (SE::SE_Succeeded(remote->SendCommand(codes.data(), n, isFlushRequired() ? 1 : 0))) RequestSent(*this);
}

void NUIViewManager::createStreamingViewAndVideoRenderer() {
  mStreamingView.Reset();
  auto view = PL::Make<NUIStreamingView>(this, getBoolFlagValue(EBooleanStateLoginDone));
  view->setStreamingProtocol(EStreamingProtocolNative);
  mSelectedFavIndex = -1;
  if (mHandles.mDataArchiver && mHandles.mDataArchiver->mMiscData)
    view->setMOptionsDisplayMode(mHandles.mDataArchiver->mMiscData->mStartVideoMode);
  mStreamingView = view;
}
