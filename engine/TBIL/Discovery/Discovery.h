// LAN discovery: one asynchronous request (CSE_TBDiscovery) that finds devices on the networks the phone is
// attached to.
//
// Data flow. A probe pass sends a 32-byte probe (kind 0x0101, type 2) to UDP port 5004 at the subnet
// broadcast of each usable adapter (not point-to-point, loopback or serial line, address neither 0 nor
// 127.0.0.1); once that send has gone out, a 48-byte probe (kind 0x0201, type 3) goes to port 5005 at the
// same address. After four probes counted over earlier passes, or when a pass found nothing to send, a
// pass sends one probe to the limited broadcast from a socket bound to any address. With the resend flag
// a pass repeats every 300 ms (time-out up to 1000 ms) or 600 ms. Each adapter has a slot (four at most)
// with its own UDP socket, bound to the adapter's address, on which answers are received (one receive
// outstanding per slot). Every answer that reads as a discovery record (CTBDiscoveryInfo) notifies the
// listeners (message 1, data = the request, value 100); acceptable records are queued (at most 100) and
// handed out one by one as property 100 (0x30001 when none is left).
//
// Completion. Without a finder id the discovery succeeds at its time-out (0 means 5000 ms). With one it
// succeeds as soon as that device answers acceptably (the record becomes the result data, property 4), or
// at the time-out with the device's not-acceptable answer when that is all it sent; otherwise it fails at
// the time-out with {5, 0x80030011, 0x92340011}. A pass that cannot read the adapters fails with {15,
// 0x800300df}; a first pass that sent nothing with {14, 0x800300dd}; a refused resend timer with {16,
// 0x80030158}; the context quitting cancels with 0x80030012.
//
// Where probes go. The adapters and the limited-broadcast address come from an ISE_TBDiscoveryNetwork:
// by default the system's adapter list and 255.255.255.255; tests hand in their own (loopback addresses, or
// a network namespace of their own) so that no probe leaves the test's reach.
//
// Threads. The socket layer calls OnRecvFrom and OnSendTo on its network thread: they only store the
// sender and queue a call bound to the request on the execution context (the handling of the datagram that
// arrived, or the 48-byte probe that follows a 32-byte probe that went out), which runs at its turn there and
// does nothing once the request has completed; everything else runs on the execution context's thread. A
// call still queued when the context's loop ends is dropped, and one the context refuses after that is
// dropped at once: the quit has ended the request by then. The queued records are guarded by a lock, so any
// thread may read property 100.
//
// Ownership. Made with one reference for the caller. While it runs the request holds one more reference on
// itself (taken by SE_Run, given back when it completes), so it finishes even when the caller lets go;
// completion closes every socket first, so no socket callback outlives it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "NAL/Conn.h"
#include "NAL/NetAddress.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "SM/Request.h"
#include "TBIL/Discovery/DiscoveryInfo.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

// Where a discovery finds its network adapters and the limited-broadcast address.
class ISE_TBDiscoveryNetwork : public ISE_Base {
 public:
  struct SAdapter {
    uint32_t type = 6;                   // SE_NAL::ISE_NAL_IpHelper::EAdapterType
    SE_NAL::CSE_NAL_NetAddress address;  // 0 when the adapter has none
    SE_NAL::CSE_NAL_NetAddress mask;
  };

  // The adapters in the platform's order; false when they cannot be read.
  virtual bool SE_GetAdapters(std::vector<SAdapter>& out) = 0;
  // The address of the pass that probes every network at once.
  virtual SE_NAL::CSE_NAL_NetAddress SE_GetLimitedBroadcast() = 0;

  // The system's adapters and 255.255.255.255, with one reference for the caller; null when memory is short.
  static ISE_TBDiscoveryNetwork* SE_CreateSystemNetwork();

 protected:
  ~ISE_TBDiscoveryNetwork() override = default;
};

class CSE_TBDiscovery final : public CSE_SMRequest, public SE_NAL::ISE_NAL_AsynUDPConnListner {
 public:
  static constexpr int32_t kRequestKind = 40;
  static constexpr uint32_t kDefaultTimeoutMs = 5000;
  static constexpr uint32_t kResendTimerId = 100;
  static constexpr uint32_t kShortResendMs = 300;  // time-outs up to 1000 ms
  static constexpr uint32_t kLongResendMs = 600;
  static constexpr uint16_t kPortOld = 5004;
  static constexpr uint16_t kPortNew = 5005;
  static constexpr uint32_t kSlots = 4;
  static constexpr uint32_t kMaxRecords = 100;
  // The property that hands out the next queued record, and the notification value that names it.
  static constexpr int32_t kPropNextReply = 100;
  // The message number of the notice that a record has been queued (its value is kPropNextReply).
  static constexpr uint32_t kMsgReplyQueued = 1;
  // Operation numbers of its errors.
  static constexpr int32_t kOpCancel = 1;
  static constexpr int32_t kOpNotFound = 5;
  static constexpr int32_t kOpSend = 14;
  static constexpr int32_t kOpAdapters = 15;
  static constexpr int32_t kOpTimer = 16;

  // A discovery, not started, with one reference for the caller (null when memory is short). finderId
  // (copied; may be null) names the device looked for; timeoutMs 0 means 5000; listener (may be null) is
  // told of every answer; resend repeats the passes; target (may be null) is an extra address each
  // adapter's pass probes; newProbeOnly sends only the 48-byte probe. network (null: the system's) is where
  // the probes go; net (null: the default engine context's) is the socket manager slot their sockets are
  // made in, which outlives the discovery.
  static CSE_TBDiscovery* SE_CreateInstance(ISE_SMData* finderId, uint32_t timeoutMs, ISE_SMExecContext* context,
                                            ISE_SMNotify* listener, uint8_t resend, const CSE_UAL_Desc8* target,
                                            uint8_t newProbeOnly, ISE_TBDiscoveryNetwork* network = nullptr,
                                            SE_NAL::SE_NetMgrSlot* net = nullptr);

  // Holds the request for its run, then starts it.
  SE::SE_Result SE_Run() override;
  // Property 100: the oldest queued record as an object (the value holds its reference): 0x30000; none
  // left: 0x30001 and value untouched. Other ids as the request's.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  SE::SE_Result OnNotify(SParams& params) override;

  // Network thread.
  void OnRecvFrom(void* data, SE_NAL::ISE_NAL_BaseConn& connection, SE_NAL::CSE_NAL_SockAddress& sender,
                  int32_t bytes, int32_t result) override;
  void OnSendTo(void* data, SE_NAL::ISE_NAL_BaseConn& connection, int32_t bytes, int32_t result) override;

  // The resend period of a time-out.
  static uint32_t ResendPeriod(uint32_t timeoutMs) { return timeoutMs <= 1000 ? kShortResendMs : kLongResendMs; }
  // The probe datagrams (32 and 48 bytes).
  static void BuildProbe(uint16_t kind, uint32_t type, uint8_t* out, uint32_t size);

 protected:
  void OnStart() override;
  void OnTimeout() override;
  void OnExecQuit() override;
  void OnComplete() override;

 private:
  struct SSlot {
    SE_NAL::CSE_NAL_NetAddress address;
    SE_NAL::CSE_NAL_NetAddress mask;
    SE_NAL::CSE_NAL_SockAddress lastFrom;     // the last answer's sender (network-order port)
    SE_NAL::CSE_NAL_SockAddress destination;  // the last probe's destination
    SE_NAL::ISE_NAL_UdpConn* connection = nullptr;  // one reference
    uint8_t buffer[CTBDiscoveryInfo::kMaxDatagram] = {};
    uint8_t firstSend = 1;
    uint8_t open = 0;
  };

  SE_MAKE_FRIENDS;
  CSE_TBDiscovery(ISE_SMData* finderId, uint32_t timeoutMs, ISE_SMExecContext* context, ISE_SMNotify* listener,
                  uint8_t resend, uint8_t newProbeOnly, ISE_TBDiscoveryNetwork* network);
  ~CSE_TBDiscovery() override;

  void BroadcastDiscoveryMsg();
  SSlot* SearchBroadCast(const SE_NAL::CSE_NAL_NetAddress& address, const SE_NAL::CSE_NAL_NetAddress& mask);
  SE::SE_Result SendRxPacket(SSlot& slot, const SE_NAL::CSE_NAL_NetAddress& destination);
  // A failed send: the slot is closed unless the socket was only busy. True when the send succeeded.
  bool SendOrClose(SSlot& slot, const SE_NAL::CSE_NAL_NetAddress& destination);
  void CloseSlot(SSlot& slot);
  void CloseAllSlots();
  // Arms the slot's next receive with the time left; false when none is left.
  bool StartReceive(SSlot& slot);
  int32_t TimeLeft() const;
  // Handles one datagram; true when the wanted device answered acceptably.
  bool OnDeviceResponse(const SSlot& slot, uint32_t length);
  void NotifyListeners();
  void CompleteWithError(int32_t operation, SE::SE_Result code, int32_t exCode = 0);
  // Queues call bound to the request on the context (network thread); a refusal leaves the request as it is.
  void PostFromNetwork(SE_SMCall call);
  // On the context, at their turn: the datagram of length bytes that slot index received; the 48-byte probe
  // after the 32-byte one slot index sent. Nothing once the request has completed.
  void OnReply(uint32_t index, uint32_t length);
  void OnSecondProbe(uint32_t index);
  int32_t SlotIndex(const void* data) const;

  SE_Ref<ISE_SMData> m_finderId;
  uint32_t m_timeout;
  uint8_t m_resend;
  uint8_t m_newProbeOnly;
  uint8_t m_probeOld[32] = {};
  uint8_t m_probeNew[48] = {};
  SSlot m_slots[kSlots];
  uint32_t m_probeTotal = 0;
  uint32_t m_startTick = 0;
  CSE_UAL_Desc8 m_target;
  bool m_hasTarget = false;
  SE_Ref<ISE_TBDiscoveryNetwork> m_network;
  SE_NAL::SE_NetMgrSlot* m_net = nullptr;  // where the slots' sockets are made

  SE_OSAL::SE_Mutex m_recordsLock;
  std::vector<SE_Ref<CTBDiscoveryInfo>> m_records;  // oldest first; under m_recordsLock
  SE_Ref<CTBDiscoveryInfo> m_candidate;      // framework thread only
  SE_Ref<CSE_TBDiscovery> m_self;            // the running request keeps itself alive; under m_recordsLock
};
