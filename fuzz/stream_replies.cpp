// What the stream session reads of device bytes: the reply to a refused start (126 with the holder's
// identity), and the capability and identity replies as the encode parameters read them to build messages
// 181 and 213 (resolution records, audio records, feature words, product signature).
//
// Input: byte 0 bit 0 picks the part: 0 the start reply (the rest is the message, header and payload, its
// announced length not trusted); 1 the encode parameters: byte 1 bit 0 the capability form (1007 or 172),
// byte 2 the product number's low byte, bytes 3-4 the video codec and audio codec choices, byte 5 the
// channel mode, the rest the capability reply. Seeds (fuzz/corpus/stream_replies/) are a refusal with an
// identity and the simulator's capability replies of both forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SM/ExecContext.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBEncodeParams.h"
#include "TBIL/Stream/StreamMessages.h"
#include "../tests/TBIL/SessionView.h"

namespace {

ISE_SMExecContext* Context() {
  static CSMExecContext* context = CSMExecContext::SE_CreateExecContext();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000 || !Context()) return 0;
  if ((data[0] & 1) == 0) {
    ISE_SMPropSet* identity = SE_ReadStreamRefusal(data + 1, static_cast<uint32_t>(size - 1));
    if (identity) identity->ReleaseRef();
    return 0;
  }
  if (size < 6) return 0;
  SE_Ref<CSE_TBDevice> session = SE_Ref<CSE_TBDevice>::Adopt(CSE_TBDevice::SE_Create(Context(), nullptr));
  if (!session) return 0;
  // The session as the encode parameters see it, with a configuration made for it as its open makes one.
  SE_Ref<SE_TBTest::SessionView> device(new SE_TBTest::SessionView(session.Get()));
  device->config = SE_Ref<CSE_TBConfig>::Adopt(CSE_TBConfig::SE_Create(session.Get()));
  if (!device->config) return 0;
  SE_Ref<CSE_TBConfig> config = device->config;
  uint8_t identity[32 + CSE_TBConfig::kIdentityPayload] = {};
  identity[32 + 117] = data[2];
  config->SE_CopyIdentity(identity, sizeof identity);
  config->SE_CopyCaps(data + 6, static_cast<uint32_t>(size - 6), data[1] & 1);
  SE_Ref<CSE_TBEncodeParams> params = SE_Ref<CSE_TBEncodeParams>::Adopt(CSE_TBEncodeParams::SE_Create());
  params->SE_SetProperty(SE_TBEncodeProp::VideoCodec, CSE_SMValue(static_cast<uint32_t>(data[3] % 7)));
  params->SE_SetProperty(SE_TBEncodeProp::AudioCodec, CSE_SMValue(static_cast<uint32_t>(data[4] % 3)));
  params->SE_SetProperty(SE_TBEncodeProp::AudioChannels, CSE_SMValue(static_cast<uint32_t>(data[5] % 7)));
  for (int32_t mode : {0, 1, 2}) {
    params->SE_SetProperty(SE_TBEncodeProp::EncodeMode, CSE_SMValue(mode));
    _tsEncCtrlReqRspExtMsg message;
    params->GetParams(device.Get(), message);
  }
  std::vector<uint8_t> live;
  params->GetParams(device.Get(), live, 0);
  params->SE_IsEncodeH264(device.Get());
  int32_t chosen = 0;
  for (int32_t code : {0, 1, 5, 16, 17, 512}) params->DecideVideoResultion(device.Get(), code, chosen);
  // The parameters hold the view, which holds the configuration and the session: let go of them.
  params->SE_ForgetDevice();
  return 0;
}
