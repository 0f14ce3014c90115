// ISE_TBHDMI and CSE_TBHDMI: the state of the device's HDMI input as the device last reported it.
//
// The device session makes the object when its HDMI property (294) is first read and from then on hands it
// every HDMI status event (device event 33: u32 valid bit 0 @0, u32 mask of present status bits @4, u32
// status bits @8: video, connected, code A (2 bits), code B (2 bits), copy protection; a shorter payload
// reads as zero-filled). Each report is announced as session event 143 with property 1016 = the reason,
// queued through the session's event queue (TBIL/Session/TBDeviceEvents.h), all the object knows of it.
// The player reads the last report as properties 10001-10007 through its HDMI facade, from its own
// threads: every field is a single atomic value, so a read between two fields of one report may see the
// report half applied, never a torn value.
//
// Ownership. The session holds one reference on the object and the facades that took it hold theirs. The
// object does not hold its session: the session calls it only while it is alive itself, and clears the
// object's pointer when it goes, so the object can outlive the session harmlessly.
#pragma once

#include <atomic>
#include <cstdint>

#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceEvents.h"

namespace SE_TBHDMIProp {
constexpr int32_t Connected = 10001;
constexpr int32_t VideoPresent = 10002;
constexpr int32_t CopyProtection = 10003;
constexpr int32_t CodeANotGiven = 10004;
constexpr int32_t CodeBNotGiven = 10005;
constexpr int32_t CodeA = 10006;
constexpr int32_t CodeB = 10007;
}  // namespace SE_TBHDMIProp

class ISE_TBHDMI : public virtual ISE_SMPropSet {
 protected:
  ~ISE_TBHDMI() override = default;
};

class CSE_TBHDMI final : public ISE_TBHDMI, public ISE_SMNotify {
 public:
  static constexpr SE::SE_Result kOk = SE::SE_Code(0x70000);
  static constexpr SE::SE_Result kFail = SE::SE_Code(0x80070000);

  // A new object for session (not referenced); the caller owns the returned reference. Null when memory is
  // short.
  static CSE_TBHDMI* SE_Create(ISE_TBEventQueue* session);

  // Ids 0, 1, 118 and 119 give the property set, 101 the receiver side, each with a reference: 0x70000;
  // others (and no out place) 0x80070000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Always 0x80070000.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // Before the first report 0x80070000; afterwards 10001-10007 with 0x70000, others 0x80070000.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  // A completion of a message request removes this object from its listeners: 0x30000; other notices
  // 0x80030000; a sender that is no message request: its failure.
  SE::SE_Result OnNotify(SParams& params) override;

  // Takes a report: the whole event message (available bytes of it) and the reason (1 for the event).
  // A null message is ignored.
  void HandleHDMIStatusResponse(const uint8_t* message, uint32_t available, uint8_t reason);
  // The session is going: no more events are queued on it.
  void SE_DetachSession();

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TBHDMI(ISE_TBEventQueue* session) : m_session(session) {}
  ~CSE_TBHDMI() override = default;

  std::atomic<ISE_TBEventQueue*> m_session;  // the session's event queue, not referenced
  std::atomic<uint8_t> m_codeANotGiven{0};
  std::atomic<uint8_t> m_codeBNotGiven{0};
  std::atomic<uint8_t> m_connected{0};
  std::atomic<uint8_t> m_video{0};
  std::atomic<uint8_t> m_copyProtection{0};
  std::atomic<uint32_t> m_received{0};
  std::atomic<uint32_t> m_codeA{0};
  std::atomic<uint32_t> m_codeB{0};
};
