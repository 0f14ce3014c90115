// CSE_TBClientCaps: a device session's decisions about the stream it carries: whether HTTP live streaming is
// possible on its path and the mode of the stream that starts, the live-streaming base address, the device's
// country, and the client capabilities (message 166) the device is told.
//
// Stream mode. Live streaming is possible when the configuration supports it (where option 229 asks for
// that), the path is a relay with the live switch on and feature 33, or a TCP path with feature 32, and the
// library's configuration service (when there is one) allows it for the device's model, country and network
// word. The actual mode of a stream that starts is that, when it was asked for (property 2005 is 1), else
// none. The base address is the relay's ("http://relay/hls/v1/clientid/id/tavrabox/sid-") or the
// device's own ("http://address:port/sid-"; by finder id, the lookup record's address and port).
//
// Client capabilities. The library keeps the capabilities shared by its sessions; a stream's capabilities
// apply the overrides when the stream asked for H.264, cut the audio to 32 and the video to the relay's share
// (85 % of its bit rate) on a relay path, take the configuration service's values in live-streaming mode,
// and are compared with the last ones sent (the property cache's): a message 166 with the changed fields goes
// out only when one changed. An explicit change (SE_UpdateClientCaps with rates) is stored in the library
// and sent while a stream is running on a session with an id.
//
// What it needs of the session goes through ISE_TBClientCapsHost: the request framework (the messages run
// through it), the registered stream, the configuration and the library's configuration service. The
// stored values, the path, the session id and the current input it takes from the session's other parts.
//
// Threads. Any thread, as the session's property calls: the parts it reads keep their own locks. It keeps no
// state and takes no lock.
//
// Ownership. The session owns the part (a member) and outlives it; the library (not held) outlives both.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/Request.h"
#include "TBIL/Session/TBRequest.h"
#include "UAL/Desc.h"

class CSE_TBConfig;
class CSE_TBControlChannel;
class CSE_TBDeviceInputs;
class CSE_TBIL;
class CSE_TBPath;
class CSE_TBPropertyCache;
class ISE_ConfigService;
class ISE_TBStream;

// The session's side of its stream decisions.
class ISE_TBClientCapsHost : public virtual ISE_TBRequestSession {
 public:
  // The registered stream session with a reference for the caller, or null.
  virtual ISE_TBStream* SE_GetRegisteredStream() = 0;
  // The configuration with a reference for the caller, or null.
  virtual CSE_TBConfig* SE_GetConfig() = 0;
  // The configuration service of the session's device library (not held), or null; library (when given)
  // tells whether that library is initialised.
  virtual ISE_ConfigService* LibraryConfigService(bool* library) = 0;

 protected:
  ~ISE_TBClientCapsHost() override = default;
};

class CSE_TBClientCaps {
 public:
  struct SParts {
    CSE_TBPropertyCache& props;
    CSE_TBPath& path;
    CSE_TBControlChannel& channel;
    CSE_TBDeviceInputs& inputs;
  };

  // library: the session's device library, for the shared client capabilities; may be null (then no
  // capability can be sent).
  CSE_TBClientCaps(ISE_TBClientCapsHost& host, CSE_TBIL* library, const SParts& parts)
      : m_host(host), m_library(library), m_parts(parts) {}
  CSE_TBClientCaps(const CSE_TBClientCaps&) = delete;
  CSE_TBClientCaps& operator=(const CSE_TBClientCaps&) = delete;

  // 1 when HTTP live streaming is possible on this path, else 0 (property 2022).
  uint32_t GetPossibleStreamMode();
  // Fixes the actual mode of the stream that starts now.
  void SetActualStreamMode();
  // The live-streaming base address into text (property 2006): 0x80030000 without a session id, a path or
  // (on a relay) the relay's client id and address.
  SE::SE_Result GetHttpBaseAddress(CSE_UAL_Desc8& text);
  // The device's country name in lower case into country (left as it was when unknown).
  void GetTBBoxCountry(CSE_UAL_Desc8& country);
  // The stream's client capabilities (166) with what changed since the last message; the request (one
  // reference) in out, which stays as it was when nothing changed. 0x30000; 0x80030000 without a library.
  SE::SE_Result SE_UpdateClientCaps(ISE_SMNotify* listener, CSE_TBMsgRequest*& out);
  // Stores the given rates (0: unchanged) in the library's capabilities and sends them (166) while a stream
  // runs on a session with an id; the request (one reference) in out when given.
  SE::SE_Result SE_UpdateClientCaps(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                    uint32_t remoteFrameRate, ISE_SMNotify* listener, ISE_SMRequest** out);
  // While a stream runs on a session with an id, the stream's capabilities as SE_UpdateClientCaps above.
  SE::SE_Result SE_ApplyClientCaps(ISE_SMNotify* listener, ISE_SMRequest** out);

 private:
  ISE_TBClientCapsHost& m_host;
  CSE_TBIL* const m_library;
  const SParts m_parts;
};
