// Channel and key requests through the connected device's remote control, and the making of the streaming
// view: each request needs a connected device and its remote control and goes out with the flush flag
// (isFlushRequired); an accepted request stops the buffering progress and shows the activity indicator.
// The streaming view is made anew for each connection.
#include <algorithm>

#include "Base/PlayerResults.h"
#include "RCIL/RemoteControl.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

constexpr uint8_t kPadChannelNumber = 1;

SE_Ref<SE_RCIL::ISE_TB_RemoteControl> DeviceRemote(NUIViewManager& vm) {
  if (!vm.mSDK_TavraBox) return {};
  SE_RCIL::ISE_TB_RemoteControl* raw = nullptr;
  if (SE::SE_Failed(vm.mSDK_TavraBox->GetRemoteControl(&raw))) return {};
  return SE_Ref<SE_RCIL::ISE_TB_RemoteControl>::Adopt(raw);
}

void RequestSent(NUIViewManager& vm) {
  vm.irOrChannelChangeRequestSent();
  vm.showAcitivityIndicator(true);
}

}  // namespace

void NUIViewManager::changeChannel(int32_t command) {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = DeviceRemote(*this);
  if (!remote || command < 0) return;
  if (remote->ChangeChannel(static_cast<SE_RCIL::_teChannelChangeCmds>(command), isFlushRequired() ? 1 : 0) == SE::SE_PLAYER_OK)
    RequestSent(*this);
}

void NUIViewManager::switchToChannelNumber(const std::string& number) {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = DeviceRemote(*this);
  if (!remote) return;
  if (remote->SetChannel(CSE_UAL_Desc16(number.c_str()), isFlushRequired() ? 1 : 0, kPadChannelNumber) == SE::SE_PLAYER_OK)
    RequestSent(*this);
}

void NUIViewManager::sendIrCommand(uint8_t code) {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = DeviceRemote(*this);
  if (!remote) return;
  if (remote->SendCommand(code, isFlushRequired() ? 1 : 0) == SE::SE_PLAYER_OK) RequestSent(*this);
}

void NUIViewManager::sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) {
  if (count <= 0 || codes.empty()) return;
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = DeviceRemote(*this);
  if (!remote) return;
  const uint32_t n = std::min(static_cast<uint32_t>(count), static_cast<uint32_t>(codes.size()));
  if (SE::SE_Succeeded(remote->SendCommand(codes.data(), n, isFlushRequired() ? 1 : 0))) RequestSent(*this);
}

void NUIViewManager::createStreamingViewAndVideoRenderer() {
  mStreamingView.Reset();
  auto view = PL::Make<NUIStreamingView>(this, getBoolFlagValue(EBooleanStateLoginDone));
  view->setStreamingProtocol(EStreamingProtocolNative);
  mSelectedFavIndex = -1;
  if (mDataArchiver && mDataArchiver->mMiscData) view->setMOptionsDisplayMode(mDataArchiver->mMiscData->mStartVideoMode);
  mStreamingView = view;
}
