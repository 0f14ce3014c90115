// CSE_TBDeviceHealth: the device session's health check: one query of the health service about the session's
// device (TBIL/Health/HealthCheck.h), and the status its answer gives the last-box record.
//
// Start clears the last-box record's status, makes a new query configured from the session's device library
// (the query that ran before is cancelled) and starts it with the finder id of the property cache as text. The
// session hands every notice it receives to OnNotify: the running query's completion is taken, and when its
// entry names the same finder id (in either case) the entry's status becomes the last-box record's (0 when it
// is not a number); any other answer leaves the record as it is.
//
// What it needs of the session goes through ISE_TBDeviceHealthHost: the session is the query's listener and
// gives its context and its library's configuration service.
//
// Threads. Any thread. The query is guarded by the part's own lock; the query is cancelled with no lock held,
// except at the session's end (Cancel), when no other call can come.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the
// running query; the query holds its listener, the session, as every request of the framework does.
#pragma once

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "TBIL/Health/HealthCheck.h"
#include "TBIL/Session/TBRequest.h"

class CSE_TBPropertyCache;
class ISE_ConfigService;

// The session's side of its health check. Any thread.
class ISE_TBDeviceHealthHost : public virtual ISE_SMNotify, public virtual ISE_TBRequestSession {
 public:
  // The configuration service of the session's device library (not held), or null; library (when given)
  // tells whether that library is initialised.
  virtual ISE_ConfigService* LibraryConfigService(bool* library) = 0;
  // The HTTP layer of the session's device library (its engine context's), over which the check talks.
  virtual SE_HTTP::SE_HttpManagerSlot& LibraryHttpLayer() = 0;

 protected:
  ~ISE_TBDeviceHealthHost() override = default;
};

class CSE_TBDeviceHealth {
 public:
  CSE_TBDeviceHealth(ISE_TBDeviceHealthHost& host, CSE_TBPropertyCache& props) : m_host(host), m_props(props) {}
  CSE_TBDeviceHealth(const CSE_TBDeviceHealth&) = delete;
  CSE_TBDeviceHealth& operator=(const CSE_TBDeviceHealth&) = delete;
  ~CSE_TBDeviceHealth();

  // Starts a check (see above): 0x30000 when it started; 0x80030000 when the library is not initialised,
  // the query cannot be made or there is no finder id.
  SE::SE_Result Start();
  // A notice the session received: true when its sender is the running query (its completion is then
  // taken, see above).
  bool OnNotify(ISE_SMNotify::SParams& params);
  // The session ends: the running query is cancelled and let go.
  void Cancel();

 private:
  void OnReply(ISE_SMNotify::SParams& params);

  ISE_TBDeviceHealthHost& m_host;
  CSE_TBPropertyCache& m_props;
  SE_OSAL::SE_Mutex m_lock;
  SE_Ref<CSE_TBHealthCheck> m_check;
};
