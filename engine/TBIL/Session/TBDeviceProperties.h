// CSE_TBDeviceProperties: the device session as a property set: its enumeration table, and the reads and
// writes of its properties in their order: the property cache's table first (TBIL/Session/TBPropertyCache.h,
// the stored values), then the session's own rows, those read and written through its other parts (the
// path, the control channel, the keep-alive and analytics objects, the open and close, the routing part, the
// inputs, the configuration, the stream part, the stream decisions and the library's client capabilities),
// then the configuration while the session is in use.
//
// What it needs of the session goes through ISE_TBDevicePropertiesHost (its flags); the parts are the
// session's (SParts), and the library (the device-interface object's own kind, may be null) keeps the client
// capabilities some rows write.
//
// Threads. Every call may be made from any thread: each row reads or writes its part through that part's own
// lock or atomics, and the configuration under the inputs part's lock. The part has no state and no lock.
//
// Ownership. The session owns the part (a member) and outlives it; the part holds nothing.
#pragma once

#include <cstdint>

#include "SM/Value.h"
#include "TBIL/TBILResults.h"

class CSE_TBClientCaps;
class CSE_TBControlChannel;
class CSE_TBDeviceAnalytics;
class CSE_TBDeviceClose;
class CSE_TBDeviceInputs;
class CSE_TBDeviceOpen;
class CSE_TBDeviceRouting;
class CSE_TBDeviceStream;
class CSE_TBIL;
class CSE_TBKeepAlive;
class CSE_TBPath;
class CSE_TBPropertyCache;

// The session's side of its properties. Any thread.
class ISE_TBDevicePropertiesHost {
 public:
  // The session's flags AND mask.
  virtual uint32_t SE_GetFlags(uint32_t mask) const = 0;

 protected:
  ~ISE_TBDevicePropertiesHost() = default;
};

class CSE_TBDeviceProperties {
 public:
  // The session's parts the rows read and write; they live as long as the session.
  struct SParts {
    CSE_TBPropertyCache& props;
    CSE_TBPath& path;
    CSE_TBControlChannel& channel;
    CSE_TBKeepAlive& keepAlive;
    CSE_TBDeviceAnalytics& analytics;
    CSE_TBDeviceOpen& open;
    CSE_TBDeviceClose& close;
    CSE_TBDeviceRouting& routing;
    CSE_TBDeviceInputs& inputs;
    CSE_TBDeviceStream& stream;
    CSE_TBClientCaps& caps;
  };

  // library: the device library whose client capabilities rows 226 and 234-236 write (not held; may be null).
  CSE_TBDeviceProperties(ISE_TBDevicePropertiesHost& host, CSE_TBIL* library, const SParts& parts)
      : m_host(host), m_library(library), m_parts(parts) {}
  CSE_TBDeviceProperties(const CSE_TBDeviceProperties&) = delete;
  CSE_TBDeviceProperties& operator=(const CSE_TBDeviceProperties&) = delete;

  // The id at position of the enumeration table: 0x30000, or 0x80030000 past its end.
  SE::SE_Result EnumProperties(int32_t position, int32_t& id);
  // Reads or writes property id (see above).
  SE::SE_Result GetProperty(int32_t id, CSE_SMValue& value);
  SE::SE_Result SetProperty(int32_t id, const CSE_SMValue& value);

 private:
  struct Rows;  // the session's own rows and their handlers

  // The road of both: the property cache, then the session's own rows, then, while the session is in use,
  // configCall(CSE_TBConfig&) (the configuration's success is 0x30000, its unknown property stays, any other
  // failure is 0x80030000). Value is const for a write.
  template <class Value, class ConfigCall>
  SE::SE_Result Serve(int32_t id, Value& value, ConfigCall configCall);

  ISE_TBDevicePropertiesHost& m_host;
  CSE_TBIL* const m_library;
  const SParts m_parts;
};
