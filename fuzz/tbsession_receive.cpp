// The device session's receive path: bytes from a device cut into messages (32-byte header, then the
// payload it announces), deciphered under the fixed client key or a session key, and turned into queued
// events, with each event's fields read from the payload.
//
// The session's parts on that path run here on a stand-in for the session, wired as the session wires them: its
// control channel, which frames and deciphers; its event decoder, which gets every device event (no request is
// pending to take one first); its routing part, which takes each read and offers each whole message to the (empty)
// pending requests before the decoder; its inputs part with the configuration, the inputs and the HDMI object; its
// analytics object; and its event queue, which the driver drains.
//
// Input: byte 0 holds options (bit 0: a session key is installed, taken from the 16 bytes after byte 1; bit 1:
// header kind 0x0201; bit 2: the session has four inputs, two of them tuners, and its HDMI object, so channel,
// audio-track and HDMI events reach them), byte 1 the size of the pieces the connection hands over (0: as much as is
// asked for), then the bytes the device sends. The connection is a stand-in that fills each read the session asks
// for from the input. Seeds (fuzz/corpus/tbsession_receive/) are byte streams the device simulator writes: events of
// every kind under both keys, replies, a message split across reads, an oversized header, a wrong check byte and
// payloads without a mode bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SM/ExecContext.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceEventDecoder.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBEventQueue.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBPendingRequests.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"
#include "../tests/TBIL/ReadKeepingConn.h"
#include "../tests/TBIL/ReceivingHostStub.h"

namespace {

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

// The session as its receive path's parts see it, holding those parts as the session does. Nothing is sent
// and no request runs (none is ever submitted); the one connection is on the path, no relay reply is awaited
// and an ending is not acted on (a session that was never opened has nothing to end): the stub's answers.
class ReceivingSession final : public SE_TBTest::ReceivingHostStub {
 public:
  // The request session: the header kind and the supported-message list are the channel's.
  ISE_SMExecContext* SE_GetExecContext() override { return Context(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData* message) override { return channel.SE_SendTBMessage(message); }
  uint8_t SE_IsLongKind() override { return channel.SE_IsLongKind(); }
  uint8_t DoesBoxSupportMessage(uint32_t type) override { return channel.DoesBoxSupportMessage(type); }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet* properties) override {
    events.QueueEvent(mask, id, properties);
  }
  // The inputs' and the event decoder's other calls.
  SE::SE_Result IsCurrentInput(CSE_TBInput* input) override { return inputs.IsCurrentInput(input); }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return analytics; }

  // Lets go of what holds the session (the configuration, the inputs, the HDMI object).
  void CleanUp() {
    SE_Ref<CSE_TBConfig> config;
    std::vector<SE_Ref<CSE_TBInput>> taken;
    inputs.TakeAway(config, taken);
    if (const SE_Ref<CSE_TBHDMI> hdmi = inputs.HdmiIfMade()) hdmi->SE_DetachSession();
  }

  CSE_TBDeviceInputs inputs{*this};
  CSE_TBDeviceAnalytics analytics{*this};
  CSE_TBDeviceEventDecoder decoder{*this, inputs};
  CSE_TBPendingRequests pending{*this};
  // The channel's host, as in the session: made before the channel.
  CSE_TBDeviceRouting routing{*this, {channel, pending, decoder}};
  CSE_TBControlChannel channel{routing.ChannelHost()};
  CSE_TBEventQueue events{static_cast<ISE_TBInputHost*>(this)};
};

// Gives the session inputs as the device's audio/video information lists them (analog tuner, component,
// HDMI, digital tuner) and makes its HDMI object.
void AddInputs(ReceivingSession* session) {
  if (!session->inputs.SE_MakeConfig()) return;
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(session->inputs.SE_GetConfig());
  uint8_t av[32 + CSE_TBConfig::kAvInfoPayload] = {};
  _tsSMTL_MsgHeader h;
  h.type = 129;
  h.lengthWord = CSE_TBConfig::kAvInfoPayload;
  SE_WriteMsgHeader(h, av);
  const uint32_t words[] = {4, 0, 3, 4, 8, 3};
  for (uint32_t i = 0; i < 6; ++i) SE_StoreLE32(av + 32 + 4 * i, words[i]);
  config->SE_CopyAvInfo(av, sizeof av);
  session->inputs.SE_SetInputInfo(nullptr);
  const int32_t programTypes[] = {21, 8, 0, 22};
  for (uint32_t i = 0; i < 4; ++i) {
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(session->inputs.SE_GetInput(i));
    if (input && programTypes[i]) input->SE_SetProperty(SE_TBInputProp::ProgramType, CSE_SMValue(programTypes[i]));
  }
  session->inputs.Hdmi();
}

void Drain(ReceivingSession* session) {
  session->events.GetEventMask();
  for (int i = 0; i < 1000; ++i) {
    ISE_SMPropSet* set = nullptr;
    if (session->events.GetEvent(&set) != SE::SE_TB_OK) break;
    set->ReleaseRef();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !Context()) return 0;
  const uint8_t options = data[0];
  const uint32_t piece = data[1];
  size_t at = 2;
  SE_Ref<SE_TBTest::ReadKeepingConn> conn(new SE_TBTest::ReadKeepingConn);
  SE_Ref<ReceivingSession> session(new ReceivingSession);
  SE_Ref<Sink> sink(new Sink);
  if (options & 1) {
    if (size < at + 16) return 0;
    session->channel.SE_InstallSessionKey(data + at);
    at += 16;
  }
  session->channel.SE_SetLongKind(options & 2 ? 1 : 0);
  if (options & 4) AddInputs(session.Get());
  session->events.SetNotify(sink.Get());
  session->routing.Attach(conn.Get());
  session->channel.SE_StartReading();
  // Every read completes with what the input still holds; a session that asks for nothing more ends it.
  for (int reads = 0; reads < 100000 && conn->FeedOne(session->routing, data, size, at, piece); ++reads)
    Drain(session.Get());
  session->events.SetNotify(nullptr);
  session->routing.Detach();
  session->CleanUp();
  return 0;
}
