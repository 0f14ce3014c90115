// CSE_TBPropertyCache: the values a device session keeps about its device and about itself, as properties
// and as the fields the session's open, connect and client-capability steps read.
//
// What it keeps. The device's address, ports, name, user and password (a secret: never logged); the finder
// id and whether the session connects by it; the device record (the local network's entry for the device);
// the client's own texts (client session id, device type, user modes, network word); the option numbers and
// flags of the connect and the stream (pipelining, 213, 229, 241, 243, the stream-mode request and the
// actual mode, the relay live switch, the forced live resolution, the quality, the user list, the MTW flag);
// the product code; the set of private properties 5519-5524; the last-box record; and the last client
// capabilities sent (message 166), against which the next one is compared.
//
// The table. TryGet and TrySet answer the cache's own properties from one table of rows, one an id or a run
// of ids, each with how it is read and how it is written. A row without a reader (or writer) and an id
// without a row are not the cache's: TryGet (TrySet) answers false and leaves the value alone, and the
// session asks its own rows and then the configuration. Numbers and flags read as 32-bit numbers; a write
// of another kind, or of the wrong text kind, fails with 0x80030000. Two writes decide something: the
// pipelining option (240) is stored only where the connection configuration's "bolt-enabled" is 1 (else
// 0), and option 241 is ANDed with its "req-http-response" byte. A device record written (251) passes its
// own 240 and 241 on as if they were written. Connecting by finder id (205 set), the address and port
// (202, 203) are the lookup record's, as are 121, 122 (both the record's 337) and 337, 338 at any time.
//
// Decisions. IsLocal: by finder id, the lookup record's address and port become the cached ones and the
// address decides; else a device record makes the device local, and otherwise the cached address decides.
// DiffClientCaps writes the capabilities about to be sent over the last ones sent and answers which fields
// changed (the mask message 166 carries); a message is handed out only when one did. StoreLastBoxFromLookup
// fills the last-box record from the product code and the lookup record when an open fails.
//
// What it needs of the session goes through ISE_TBPropertyCacheHost: the path's lookup record (for the
// reads through it, IsLocal and the last-box record) and the library's connection configuration bytes. It
// never holds the session.
//
// Threads. Every call may be made from any thread. The texts, the records, the private set, the last-box
// record and the last capabilities sent are under a lock of the cache's own; the numbers and flags are
// atomics. Nothing is called while the lock is held but the private set's own get and set, and the host
// is called with no lock held, so the lock comes after no other and before none.
//
// Ownership. The session owns the cache (a member) and outlives it. The cache holds the finder id (a copy),
// the device record and the private set, one reference each.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "SM/Value.h"
#include "TBIL/CPS/CPSParams.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

// The session's side of the property cache.
class ISE_TBPropertyCacheHost {
 public:
  // The lookup record of the session's path (the device's entry found by finder id), or none. Any thread.
  virtual SE_Ref<ISE_SMPropSet> PropsLookupRecord() = 0;
  // A "connection" configuration value of the device library read as a number and cut to its low byte; 0
  // without one. Any thread.
  virtual uint8_t PropsConnectionConfigByte(const char* name) = 0;

 protected:
  ~ISE_TBPropertyCacheHost() = default;
};

// Offsets of the fields in message 166's payload.
namespace SE_TBCapsField {
constexpr uint32_t Mask = 0;
constexpr uint32_t VideoMin = 4;
constexpr uint32_t AudioMin = 6;
constexpr uint32_t VideoMax = 8;
constexpr uint32_t AudioMax = 10;
constexpr uint32_t FrameRateMin = 12;
constexpr uint32_t FrameRate = 14;
constexpr uint32_t Word16 = 16;
}  // namespace SE_TBCapsField

class CSE_TBPropertyCache {
 public:
  static constexpr uint32_t kClientCapsPayload = 96;
  static constexpr uint32_t kClientCapsMessage = 32 + kClientCapsPayload;  // header and payload

  // The client capabilities a message 166 is to carry.
  struct SClientCaps {
    uint32_t videoMin = 0;
    uint32_t videoMax = 0;
    uint32_t audioMin = 0;
    uint32_t audioMax = 0;
    uint32_t frameRateMin = 0;
    uint32_t frameRate = 0;
    bool word16 = false;  // the device takes the 16-bit word
  };

  // The user is "admin" and the password the settings' device password until they are written.
  explicit CSE_TBPropertyCache(ISE_TBPropertyCacheHost& host);
  CSE_TBPropertyCache(const CSE_TBPropertyCache&) = delete;
  CSE_TBPropertyCache& operator=(const CSE_TBPropertyCache&) = delete;

  // The private set could be made (false when memory was short).
  bool SE_IsMade() const { return static_cast<bool>(m_privateProps); }

  // ---- the table ----
  // id is the cache's with a reader: its result in result (and the value read in value), true. Else false
  // and nothing is touched.
  bool TryGet(int32_t id, CSE_SMValue& value, SE::SE_Result& result);
  // id is the cache's with a writer: its result in result, true. Else false and nothing is touched.
  bool TrySet(int32_t id, const CSE_SMValue& value, SE::SE_Result& result);

  // ---- decisions ----
  // 1 when the device is on the local network (see above), else 0.
  uint8_t IsLocal();
  bool IsConnectingByFinderId() const { return m_byFinderId.load() != 0; }
  // Writes caps over the last capabilities sent (message 166, header included) and answers the mask of the
  // fields that changed; when it is not 0 the whole message is copied into message.
  uint32_t DiffClientCaps(const SClientCaps& caps, uint8_t (&message)[kClientCapsMessage]);
  // Forgets the last capabilities sent: the next message carries every field (the session's clean-up).
  void ForgetClientCaps();

  // ---- the connect ----
  // What the device record of an open names: the address, port, user and password, and the UDP port
  // when the record has one (udpPort not null).
  void StoreRecordAddress(const CSE_UAL_Desc16& address, uint32_t port, const uint32_t* udpPort,
                          const CSE_UAL_Desc16& user, const CSE_UAL_Desc16& password);
  // Fills the connect's parameters (finder id, flags, address and port, user list, user modes, network word,
  // a LAN connect's UDP port) and answers the device record (held), or none. By finder id (a WAN connect) the
  // cached address is cleared; with a device record (a LAN connect) the last-box status becomes 1.
  SE_Ref<ISE_SMPropSet> FillConnParams(_tsCPSConnParams& params);

  // ---- values the session reads ----
  SE_Ref<ISE_SMPropSet> DeviceRecord();
  SE_Ref<ISE_SMData> FinderId();
  // Copies of the user and the password (a secret: the caller wipes what it writes them into).
  void Credentials(CSE_UAL_Desc16& user, CSE_UAL_Desc16& password);
  CSE_UAL_Desc16 Address();
  uint32_t Port() const { return m_port.load(); }
  CSE_UAL_Desc8 ClientSessionId();
  CSE_UAL_Desc8 NetworkWord();
  uint32_t Pipelined() const { return m_pipelined.load(); }
  uint8_t Mtw() const { return m_mtw.load(); }
  uint8_t Prop213() const { return m_prop213.load(); }
  uint8_t Prop229() const { return m_prop229.load(); }
  uint8_t RelayLiveSwitch() const { return m_relayLiveSwitch.load(); }
  uint32_t StreamModeRequest() const { return m_streamModeRequest.load(); }
  uint32_t ActualStreamMode() const { return m_actualStreamMode.load(); }
  uint32_t ProductCode() const { return m_productCode.load(); }

  // ---- values the session writes ----
  void SetActualStreamMode(uint32_t mode) { m_actualStreamMode.store(mode); }
  void SetProp243(uint32_t value) { m_prop243.store(value); }
  void ForgetProductCode() { m_productCode.store(0); }

  // ---- the last-box record ----
  _tsLastBoxProp_ LastBox();
  // Replaces the record by box, or by an empty one (ClearLastBox); both keep the status.
  void StoreLastBox(const _tsLastBoxProp_& box);
  void ClearLastBox() { StoreLastBox(_tsLastBoxProp_()); }
  void SetLastBoxStatus(uint32_t status);
  // Replaces the record (its status kept) by what the product code and the lookup record tell: the product
  // (the record's 200, hexadecimal digits, in place of the code), the version and build (301, "major.minor.
  // build"), the time (338). Without a lookup record only the product code is taken.
  void StoreLastBoxFromLookup();

 private:
  struct Rows;  // the property rows and their handlers

  ISE_TBPropertyCacheHost& m_host;

  // Texts, records and the private set, guarded by m_lock.
  mutable SE_OSAL::SE_Mutex m_lock;
  CSE_UAL_Desc16 m_user;
  CSE_UAL_Desc16 m_password;  // a secret: never logged
  CSE_UAL_Desc16 m_address;
  CSE_UAL_Desc16 m_name;
  CSE_UAL_Desc16 m_userModes;
  CSE_UAL_Desc16 m_clientDeviceType;
  CSE_UAL_Desc8 m_clientSessionId;
  CSE_UAL_Desc8 m_networkWord;  // property 5510
  SE_Ref<ISE_SMData> m_finderId;
  SE_Ref<ISE_SMPropSet> m_deviceRecord;
  SE_Ref<ISE_SMPropSet> m_privateProps;
  _tsLastBoxProp_ m_lastBox;
  uint8_t m_clientCaps[kClientCapsMessage] = {};  // the last 166 sent, header and payload

  // Numbers and flags (atomics).
  std::atomic<uint32_t> m_port{0};
  std::atomic<uint32_t> m_udpPort{0};
  std::atomic<uint32_t> m_productCode{0};
  std::atomic<uint8_t> m_byFinderId{0};
  std::atomic<uint8_t> m_userList{0};
  std::atomic<uint8_t> m_prop213{1};
  std::atomic<uint8_t> m_prop229{0};
  std::atomic<uint8_t> m_prop241{0};
  std::atomic<uint32_t> m_prop243{0};
  std::atomic<uint32_t> m_pipelined{0};  // property 240
  std::atomic<uint8_t> m_mtw{0};
  std::atomic<uint32_t> m_streamModeRequest{0};
  std::atomic<uint32_t> m_actualStreamMode{0};
  std::atomic<uint8_t> m_relayLiveSwitch{1};
  std::atomic<uint32_t> m_forcedLiveResolution{0};
  std::atomic<int32_t> m_quality{0};
};
