// The device session's receive path: bytes from a device cut into messages (32-byte header, then the
// payload it announces), deciphered under the fixed client key or a session key, offered to the pending
// requests and turned into queued events, with each event's fields read from the payload.
//
// Input: byte 0 holds options (bit 0: a session key is installed, taken from the 16 bytes after byte 1;
// bit 1: header kind 0x0201; bit 2: the session has four inputs, two of them tuners, and its HDMI object,
// so channel, audio-track and HDMI events reach them), byte 1 the size of the pieces the connection hands
// over (0: as much as is asked for), then the bytes the device sends. The connection is a stand-in that fills each read the
// session asks for from the input. Seeds (fuzz/corpus/tbsession_receive/) are byte streams the device
// simulator writes: events of every kind under both keys, replies, a message split across reads, an
// oversized header, a wrong check byte and payloads without a mode bit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SM/ExecContext.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"

namespace {

// Hands the session the input's bytes, one read at a time.
class FeedConn final : public ISE_TB_Conn {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (!out || (id != SE_IID::BaseEx && id != SE_IID::TBConnTCP)) return SE::SE_TB_FAIL;
    AddRef();
    *out = static_cast<ISE_TB_Conn*>(this);
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_SendData(ISE_SMData*) override { return SE::SE_TB_OK; }
  void SE_RecvData(uint8_t*, int32_t, int32_t) override {}
  void SE_RecvData(ISE_SMData* data, int32_t) override { pending = SE_Ref<ISE_SMData>(data); }
  void SE_GetConnInfo(CSE_UAL_Desc8&, CSE_UAL_Desc8&) override {}
  void SE_SetConnInfo(const _tsConnInfoParams&) override {}
  ISE_SMError* SE_Connect(const CSE_UAL_Desc16&, uint32_t, const CSE_UAL_Desc16&) override { return nullptr; }
  int32_t SE_Close(ISE_SMError*) override { return 1; }
  void SE_Bind(ISE_TBConnListener*) override {}

  SE_Ref<ISE_SMData> pending;
};

// Takes the session's notices; the driver drains the queue itself.
class Sink final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
};

ISE_SMExecContext* Context() {
  static CSMExecContext* context = CSMExecContext::SE_CreateExecContext();
  return context;
}

// Gives the session inputs as the device's audio/video information lists them (analog tuner, component,
// HDMI, digital tuner) and makes its HDMI object.
void AddInputs(CSE_TBDevice* device) {
  if (!device->SE_Inputs().SE_MakeConfig()) return;
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device->SE_GetConfig());
  uint8_t av[32 + CSE_TBConfig::kAvInfoPayload] = {};
  _tsSMTL_MsgHeader h;
  h.type = 129;
  h.lengthWord = CSE_TBConfig::kAvInfoPayload;
  SE_WriteMsgHeader(h, av);
  const uint32_t words[] = {4, 0, 3, 4, 8, 3};
  for (uint32_t i = 0; i < 6; ++i) SE_StoreLE32(av + 32 + 4 * i, words[i]);
  config->SE_CopyAvInfo(av, sizeof av);
  device->SE_Inputs().SE_SetInputInfo(nullptr);
  const int32_t programTypes[] = {21, 8, 0, 22};
  for (uint32_t i = 0; i < 4; ++i) {
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(device->SE_Inputs().SE_GetInput(i));
    if (input && programTypes[i]) input->SE_SetProperty(SE_TBInputProp::ProgramType, CSE_SMValue(programTypes[i]));
  }
  CSE_SMValue hdmi;
  device->SE_GetProperty(294, hdmi);
}

void Drain(CSE_TBDevice* device) {
  device->SE_GetEventMask();
  for (int i = 0; i < 1000; ++i) {
    ISE_SMPropSet* set = nullptr;
    if (device->SE_GetEvent(&set) != SE::SE_TB_OK) break;
    set->ReleaseRef();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !Context()) return 0;
  const uint8_t options = data[0];
  const uint32_t piece = data[1];
  size_t at = 2;
  SE_Ref<CSE_TBDevice> device = SE_Ref<CSE_TBDevice>::Adopt(CSE_TBDevice::SE_Create(Context(), nullptr));
  SE_Ref<FeedConn> conn(new FeedConn);
  SE_Ref<Sink> sink(new Sink);
  if (!device) return 0;
  if (options & 1) {
    if (size < at + 16) return 0;
    device->SE_Channel().SE_InstallSessionKey(data + at);
    at += 16;
  }
  device->SE_Channel().SE_SetLongKind(options & 2 ? 1 : 0);
  if (options & 4) AddInputs(device.Get());
  device->SE_SetNotify(sink.Get());
  device->SE_Routing().Attach(conn.Get());
  device->SE_Channel().SE_StartReading();
  // Every read completes with what the input still holds; a session that asks for nothing more ends it.
  for (int reads = 0; reads < 100000 && conn->pending && at < size; ++reads) {
    SE_Ref<ISE_SMData> target = std::move(conn->pending);
    uint32_t room = target->SE_Size() - target->SE_ActualLength();
    if (piece && room > piece) room = piece;
    if (room > size - at) room = static_cast<uint32_t>(size - at);
    std::memcpy(target->SE_Data() + target->SE_ActualLength(), data + at, room);
    target->SE_AdvancePosition(room);
    at += room;
    device->SE_Channel().OnReceivedData(target.Get());
    Drain(device.Get());
  }
  device->SE_SetNotify(nullptr);
  device->OnCleanup();
  return 0;
}
