// CSE_TBDeviceStream: the stream session registered with a device session, and the stream's troubles that
// the session acts on while that stream is the registered one.
//
// Register makes a stream the registered one (a reference is held; the one registered before is let go) or,
// with reg 0, forgets the registered one, whichever it is: the answer tells whether it was the stream named.
// The session's property reads of the stream's own ids, its restart and the stop of its close go to the
// registered stream; without one a read leaves its value as it was, a restart fails and a stop does nothing.
// The session's clean-up takes the stream away (and stops it). The stream session reports a stall or an
// expired timed receive on its connection with itself as argument (OnStalled, OnRecvTimedOut); the part
// passes the report on to the session only when that stream is the registered one at that moment (another
// stream's, or one that was let go, is dropped).
//
// What it needs of the session goes through ISE_TBDeviceStreamHost: the two troubles, passed on.
//
// Threads. Any thread; the troubles come on the session's request-framework thread. The registered stream
// is guarded by the part's own lock, and nothing is called while it is held: a stream let go is released
// after it, and the stream's calls (stop, restart, property read) and the host's are made with a reference
// taken under it and the lock released.
//
// Ownership. The session owns the part (a member) and outlives it. The part holds one reference on the
// registered stream; the stream holds the session from a start until its stop completes.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/Request.h"
#include "SM/Value.h"

class ISE_TBStream;

// The session's side of its registered stream: the registered stream's troubles. Request-framework thread,
// with no lock held.
class ISE_TBDeviceStreamHost {
 public:
  // The registered stream's connection stalled: the peer closed it, or it failed.
  virtual void RegisteredStreamStalled() = 0;
  // A timed receive on the registered stream's connection expired.
  virtual void RegisteredStreamRecvTimedOut() = 0;

 protected:
  ~ISE_TBDeviceStreamHost() = default;
};

class CSE_TBDeviceStream {
 public:
  explicit CSE_TBDeviceStream(ISE_TBDeviceStreamHost& host);
  CSE_TBDeviceStream(const CSE_TBDeviceStream&) = delete;
  CSE_TBDeviceStream& operator=(const CSE_TBDeviceStream&) = delete;
  ~CSE_TBDeviceStream();

  // Makes stream the registered one (reg != 0; 0x30000, 0x80030000 for none), or forgets the registered one
  // (reg 0): 0x30000 when it was stream, else 0x80030000.
  SE::SE_Result Register(ISE_TBStream* stream, uint8_t reg);
  // The registered stream, held; null without one.
  SE_Ref<ISE_TBStream> Get() const;
  // The stream's troubles: passed on to the host only when stream is the registered one.
  void OnStalled(ISE_TBStream* stream);
  void OnRecvTimedOut(ISE_TBStream* stream);
  // The registered stream's property id into value; left as it was without a stream or when the stream
  // has no such property.
  void GetProperty(int32_t id, CSE_SMValue& value);
  // Restarts the registered stream (the request in out, one reference, when the stream hands one out):
  // 0x30000, or 0x80030000 without a stream.
  SE::SE_Result Restart(uint32_t mode, ISE_SMNotify* listener, ISE_SMRequest** out);
  // Stops the registered stream, which stays registered (the close).
  void Stop();
  // Forgets the registered stream and hands it to the caller, held (the clean-up, which stops it); null
  // without one.
  SE_Ref<ISE_TBStream> Take();

 private:
  bool IsRegistered(ISE_TBStream* stream) const;

  ISE_TBDeviceStreamHost& m_host;
  mutable SE_OSAL::SE_Mutex m_lock;
  SE_Ref<ISE_TBStream> m_stream;
};
