// The device configuration's reply readers: every reply kind stored from a device message (header and
// payload, the announced length not trusted), then every property, feature decision, capability record
// and set payload read back; and the private-reply reader.
//
// Input: byte 0 picks the reply kind (identity, extended identity, account, status, LAN, router, WAN,
// audio/video information, fixed or extended capabilities, private reply), byte 1 bit 0 the header kind
// 0x0201, the rest is the message. Seeds (fuzz/corpus/tbconfig_replies/) are replies the device simulator
// writes for both of its profiles.
#include <cstddef>
#include <cstdint>

#include "SM/ExecContext.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBConfigRequest.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBILResults.h"

namespace {

ISE_SMExecContext* Context() {
  static CSMExecContext* context = CSMExecContext::SE_CreateExecContext();
  return context;
}

// What the configuration asks of its session: the header kind of the replies it reads. Nothing is sent.
class KindSession final : public ISE_TBRequestSession {
 public:
  explicit KindSession(uint8_t longKind) : m_longKind(longKind) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  ISE_SMExecContext* SE_GetExecContext() override { return Context(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override {
    return CSE_SMError::SE_CreateError(SE::SE_TBOp::kSend, SE::SE_TB_NO_CONNECTION);
  }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest*) override { return SE::SE_TB_FAIL; }
  uint8_t SE_IsLongKind() override { return m_longKind; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 0; }

 private:
  const uint8_t m_longKind;
};

// Every property id the configuration answers, and some it does not.
const int32_t kIds[] = {10,  200, 201, 210, 225, 231, 232, 233, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 301,
                        302, 303, 304, 305, 306, 332, 333, 334, 335, 336, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359,
                        360, 361, 362, 363, 364, 5518, 0, 9999};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x20000 || !Context()) return 0;
  const uint8_t kind = data[0] % 11;
  const uint8_t* message = data + 2;
  const uint32_t length = static_cast<uint32_t>(size - 2);
  if (kind == 10) {
    ISE_SMPropSet* reply = CSE_TBPvtRequest::ExtractMsgResp(message, length);
    if (reply) reply->ReleaseRef();
    return 0;
  }
  SE_Ref<KindSession> session(new KindSession(data[1] & 1));
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(CSE_TBConfig::SE_Create(session.Get()));
  if (!config) return 0;
  switch (kind) {
    case 0: config->SE_CopyIdentity(message, length); break;
    case 1: config->SE_CopyIdentityExt(message, length); break;
    case 2: config->SE_CopyAccount(data[1] >> 1 & 1, message, length); break;
    case 3: config->SE_CopyStatus(message, length); break;
    case 4: config->SE_CopyLan(message, length); break;
    case 5: config->SE_CopyRouter(message, length); break;
    case 6: config->SE_CopyWan(message, length); break;
    case 7: config->SE_CopyAvInfo(message, length); break;
    case 8: config->SE_CopyCaps(message, length, 0); break;
    default: config->SE_CopyCaps(message, length, 1); break;
  }
  CSE_SMValue value;
  for (int32_t id : kIds) config->SE_GetProperty(id, value);
  for (int32_t f = -1; f <= 45; ++f) config->SE_HasSupport(f);
  for (int32_t code = 0; code <= 18; ++code) {
    _tsVideoResCaps res;
    config->SE_GetResolutionSupport(code, res);
  }
  _tsAudioCaps audio;
  config->SE_CheckAudioSupport(_tsAudioEncodeConfig{1, 3}, audio);
  _tsBoxCommonCaps caps;
  config->SE_GetBoxCommonCaps(caps);
  uint8_t id[16];
  config->SE_GetDeviceID(id);
  config->SE_GetFirmwareVersion();
  uint8_t identity[CSE_TBConfig::kIdentityExtPayload];
  config->SE_GetIdentity(identity);
  config->SE_GetIdentityExt(identity);
  uint8_t account[CSE_TBConfig::kAccountPayload];
  config->SE_GetAccountPayload(0, account);
  config->SE_AccountOfPayload(account + 4, 32);
  return 0;
}
