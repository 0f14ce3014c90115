// ISE_TBIL: the device-interface object that the device library hands out (TBIL/TBILLibrary.h).
//
// It is a property set of the settings every device connection shares (ids 100-115: the lookup-service
// host and port, time-outs, the device proxy 104-107 read by every device TCP connection, the HTTP proxy
// 108-111, the client name sent in the open message, three read-only numbers) and the factory of device
// sessions, stream sessions and LAN discovery requests, each made on the library's execution context.
//
// Objects are independent of each other and of the library's initialisation count: they hold no
// reference to the library, only the slot of the engine context that the library which made them lives in;
// each create operation reads the context of the library in that slot when it runs, and the sessions they
// make read that library's configuration record through them (SE_GetLibraryConfig).
// The settings are guarded by the object's own lock, so the player's thread may set them while device
// connections read them on the request-framework thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "HTTP/Http.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "UAL/Desc.h"

class ISE_TBDevice;
class ISE_TBStream;
class ISE_TBDiscoveryNetwork;
struct _SE_ConfigData;
namespace SE {
struct SE_DeviceLibrarySlot;
}

// Property ids of the device-interface object.
namespace SE_TBILProp {
constexpr int32_t LookupHost = 100;
constexpr int32_t LookupPort = 101;
constexpr int32_t Timeout1 = 102;
constexpr int32_t Timeout2 = 103;
constexpr int32_t ProxyHost = 104;
constexpr int32_t ProxyPort = 105;
constexpr int32_t ProxyUser = 106;
constexpr int32_t ProxyPassword = 107;
constexpr int32_t HttpProxyHost = 108;
constexpr int32_t HttpProxyPort = 109;
constexpr int32_t HttpProxyUser = 110;
constexpr int32_t HttpProxyPassword = 111;
constexpr int32_t ClientName = 112;
constexpr int32_t Fixed113 = 113;
constexpr int32_t Fixed114 = 114;
constexpr int32_t Fixed115 = 115;
constexpr int32_t First = 100;
constexpr int32_t LastWritable = 112;
constexpr int32_t Last = 115;
}  // namespace SE_TBILProp

// The client capabilities every device session of one device-interface object shares: the limits the
// client announces to a device (message 166), and the player's overrides (0: none).
struct _tsTBClientCaps {
  uint32_t m_audioMin = 8;
  uint32_t m_audioMax = 384;
  uint32_t m_videoMin = 64;
  uint32_t m_videoMax = 20480;
  uint32_t m_frameRateMin = 1;
  uint32_t m_frameRateLocal = 30;
  uint32_t m_frameRateRemote = 30;
  uint32_t m_videoMaxOverride = 0;       // property 234 of a device session
  uint32_t m_frameRateLocalOverride = 0;  // 235
  uint32_t m_frameRateRemoteOverride = 0; // 236
};

class ISE_TBIL : public virtual ISE_SMPropSet {
 public:
  // A new device session on the library's context, one reference for the caller: 0x30000; 0x80030000
  // (nothing handed out) when the library is not initialised.
  virtual SE::SE_Result SE_CreateDevice(ISE_TBDevice** out) = 0;
  // A new stream session, likewise.
  virtual SE::SE_Result SE_CreateStream(ISE_TBStream** out) = 0;
  // Starts a LAN discovery request for the id data over ms milliseconds with listener; the request is
  // handed out with one reference. The result of starting it; 0x80030000 when the library is not
  // initialised.
  virtual SE::SE_Result SE_DiscoverLocal(ISE_SMData* ids, uint32_t ms, ISE_SMNotify* listener,
                                         ISE_SMRequest** out, uint8_t flag1, uint8_t flag2) = 0;

 protected:
  ~ISE_TBIL() override = default;
};

class CSE_TBIL final : public ISE_TBIL {
 public:
  // A new object of the library that lives in library (which outlives it), with the table's defaults and
  // the proxies of config (104-111; a port outside 1-65535 is not taken); the caller owns the returned
  // reference. Null when memory is short.
  static CSE_TBIL* SE_Create(SE::SE_DeviceLibrarySlot& library, const _SE_ConfigData& config);

  // Ids 0, 1 and 103 give the object with a reference (0x30000); others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0-15 give ids 100-115 (0x30000); others 0x80030000 with id untouched.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // 0x30000; a value of the wrong kind or out of range 0x80030000 (setting unchanged); an id outside
  // 100-112 0x8003000f.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // 0x30000; an id outside 100-115 0x8003000f.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  SE::SE_Result SE_CreateDevice(ISE_TBDevice** out) override;
  SE::SE_Result SE_CreateStream(ISE_TBStream** out) override;
  SE::SE_Result SE_DiscoverLocal(ISE_SMData* ids, uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out,
                                 uint8_t flag1, uint8_t flag2) override;

  // Bit value 1 once a set changed a value.
  uint32_t SE_GetChangeMask();

  // The HTTP layer of this object's library slot (its engine context's; the default context's when the
  // slot belongs to no context), and that of tbil when it is one of these objects (else the default
  // context's).
  SE_HTTP::SE_HttpManagerSlot& SE_HttpLayer();
  static SE_HTTP::SE_HttpManagerSlot& SE_HttpLayerOf(ISE_TBIL* tbil);
  // Likewise the socket manager slot of this object's library slot (the default context's when the slot
  // belongs to no context), and that of tbil when it is one of these objects (else the default context's):
  // the connections and discoveries it makes open their sockets there.
  SE_NAL::SE_NetMgrSlot& SE_NetLayer();
  static SE_NAL::SE_NetMgrSlot& SE_NetLayerOf(ISE_TBIL* tbil);

  // A copy of the configuration record of the library in this object's slot into out: true; false (out
  // untouched) while no library is initialised there.
  bool SE_GetLibraryConfig(_SE_ConfigData& out);

  // Where the discoveries of the device-interface objects of slot's library (one engine context's) find their
  // adapters and the limited-broadcast address from now on (the slot holds a reference); null: the system's.
  // Tests hand in loopback addresses so that no probe leaves the machine.
  static void SE_SetDiscoveryNetwork(SE::SE_DeviceLibrarySlot& slot, ISE_TBDiscoveryNetwork* network);

  // The shared client capabilities: a copy, or changed by fn under the object's lock (fn calls nothing).
  _tsTBClientCaps SE_GetClientCaps();
  void SE_ChangeClientCaps(const std::function<void(_tsTBClientCaps&)>& fn);

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TBIL(SE::SE_DeviceLibrarySlot& library);
  ~CSE_TBIL() override;

  // One row per property: a text member, a number member with the range a write must fall in, or (read
  // only) a fixed number.
  struct SettingRow {
    int32_t id;
    CSE_UAL_Desc16 CSE_TBIL::*text;
    uint32_t CSE_TBIL::*number;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t fixed;
  };
  static const SettingRow kSettingRows[16];
  static const SettingRow* FindSettingRow(int32_t id);

  SE::SE_DeviceLibrarySlot& m_librarySlot;  // where the library that made this object lives
  SE_OSAL::SE_Mutex m_lock;
  uint32_t m_changeMask = 0;
  CSE_UAL_Desc16 m_lookupHost;
  uint32_t m_lookupPort = 80;
  uint32_t m_timeout1 = 30000;
  uint32_t m_timeout2 = 3000;
  CSE_UAL_Desc16 m_proxyHost;
  uint32_t m_proxyPort = 0;
  CSE_UAL_Desc16 m_proxyUser;
  CSE_UAL_Desc16 m_proxyPassword;  // a secret: never logged
  CSE_UAL_Desc16 m_httpProxyHost;
  uint32_t m_httpProxyPort = 0;
  CSE_UAL_Desc16 m_httpProxyUser;
  CSE_UAL_Desc16 m_httpProxyPassword;  // a secret: never logged
  CSE_UAL_Desc16 m_clientName;
  _tsTBClientCaps m_clientCaps;
};
