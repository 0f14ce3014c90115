// Object model: reference-counted engine objects reached through interface pointers.
//
// Every engine object derives from ISE_Base, which holds the reference count. An object that offers
// several interfaces derives them virtually from ISE_BaseEx (or ISE_Base), so every interface pointer of
// the object reaches one count. ISE_BaseEx adds SE_GetOtherInterface, which hands out another interface of
// the same object by numeric id with one reference added.
//
// Ownership: a pointer handed out by a factory or by SE_GetOtherInterface carries one reference, which the
// receiver gives back with ReleaseRef. A pointer passed as an argument is borrowed for the call; a callee
// that keeps it adds its own reference. The object is destroyed exactly once, by the ReleaseRef that takes
// the count to 0, on the thread that made that call.
//
// Counting uses atomic instructions: the count change is the only thing done "under the lock", so an
// atomic read-modify-write gives the same results as the process-wide count mutex, and nothing is ever held
// while a destructor runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "Base/Types.h"

class ISE_Base {
 public:
  ISE_Base() = default;
  ISE_Base(const ISE_Base&) = delete;
  ISE_Base& operator=(const ISE_Base&) = delete;

  // Adds one reference; returns the new count.
  int32_t AddRef() { return LockIncrement(&m_lRefCount); }
  // Adds one reference unless the count has already reached 0 (the object is being destroyed, and must
  // not be handed out again); true when a reference was added.
  bool TryAddRef() {
    int32_t n = m_lRefCount.load(std::memory_order_relaxed);
    while (n > 0)
      if (m_lRefCount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
    return false;
  }
  // Gives back one reference; returns the new count. At 0 the object is destroyed on this thread and
  // the caller must not touch it again.
  int32_t ReleaseRef() {
    int32_t n = LockDecrement(&m_lRefCount);
    if (n == 0) delete this;
    return n;
  }

  static int32_t LockIncrement(std::atomic<int32_t>* count) {
    return count->fetch_add(1, std::memory_order_relaxed) + 1;
  }
  static int32_t LockDecrement(std::atomic<int32_t>* count) {
    return count->fetch_sub(1, std::memory_order_acq_rel) - 1;
  }

  // Current count; for tests and diagnostics only.
  int32_t SE_RefCount() const { return m_lRefCount.load(std::memory_order_acquire); }

 protected:
  virtual ~ISE_Base() = default;

 private:
  std::atomic<int32_t> m_lRefCount{0};
};

class ISE_BaseEx : public virtual ISE_Base {
 public:
  // Stores in *out the interface named by id, with one reference added, and returns the facility's
  // success code; for an id the object does not offer returns the facility's failure code and stores
  // nothing.
  virtual SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) = 0;

 protected:
  ~ISE_BaseEx() override = default;
};

// Interface ids answered by SE_GetOtherInterface.
namespace SE_IID {
constexpr uint32_t BaseEx = 0;            // the object's ISE_BaseEx view
constexpr uint32_t SMPropSet = 1;         // ISE_SMPropSet
constexpr uint32_t SMError = 2;           // ISE_SMError
constexpr uint32_t SMData = 3;            // ISE_SMData
constexpr uint32_t Decrypter = 5;         // ISE_Decrypter
constexpr uint32_t ConfigService = 6;     // ISE_ConfigService
constexpr uint32_t TACPropSet = 7;        // the account property set
constexpr uint32_t SMRequest = 100;       // ISE_SMRequest
constexpr uint32_t SMNotify = 101;        // ISE_SMNotify
constexpr uint32_t TBDevice = 102;        // ISE_TBDevice
constexpr uint32_t TBIL = 103;            // ISE_TBIL
constexpr uint32_t SMExecContext = 104;   // ISE_SMExecContext
constexpr uint32_t TBMsgRequest = 105;    // the device message request
constexpr uint32_t TBDevice2 = 106;       // ISE_TBDevice, second id of the same view
constexpr uint32_t SMRequestImpl = 107;   // the request implementation itself
constexpr uint32_t TBDiscoveryInfo = 108; // the discovery record
constexpr uint32_t TBStream = 109;        // ISE_TBStream
constexpr uint32_t TBInput = 110;         // ISE_TBInput
constexpr uint32_t EncodeParamsCtrl = 111;
constexpr uint32_t TBConnTCP = 112;       // the TCP connection to a device
constexpr uint32_t TBSRSDeviceInfo = 113; // the lookup-service device record
constexpr uint32_t TBRelayDeviceInfo = 114;
constexpr uint32_t HandShake = 115;       // ISE_HandShake of a decrypter
constexpr uint32_t TBPvtRequestSet1 = 116;
constexpr uint32_t TBPvtRequestSet2 = 117;
constexpr uint32_t TBHDMI = 118;          // ISE_TBHDMI
constexpr uint32_t TBHDMIImpl = 119;
constexpr uint32_t TBCPSConn = 120;       // one connection attempt of the path selector
constexpr uint32_t TBHealthCheckInfo = 121;
constexpr uint32_t TBConnListener = 122;  // ISE_TBConnListener: the owner a device connection is handed to
constexpr uint32_t TBPathListener = 123;  // ISE_TBPathListener: a listener of the path selector's connects
constexpr uint32_t KeyValueSet = 2000;    // ISE_KeyValueSet
constexpr uint32_t KeyValuePropSet = 2001;
constexpr uint32_t C2P2KeyValueSet = 2002;
}  // namespace SE_IID

// Holds one reference to an engine object and gives it back when it goes out of scope. Copying adds a
// reference; Attach takes over a reference the caller already owns (as from a factory).
template <class T>
class SE_Ref {
 public:
  SE_Ref() = default;
  SE_Ref(std::nullptr_t) {}
  // Adds a reference to p.
  explicit SE_Ref(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  SE_Ref(const SE_Ref& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  SE_Ref(SE_Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ~SE_Ref() { Reset(); }

  SE_Ref& operator=(const SE_Ref& o) {
    if (o.m_p) o.m_p->AddRef();
    Reset();
    m_p = o.m_p;
    return *this;
  }
  SE_Ref& operator=(SE_Ref&& o) noexcept {
    if (this != &o) {
      Reset();
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }

  // Takes over the caller's reference to p (no AddRef).
  static SE_Ref Adopt(T* p) {
    SE_Ref r;
    r.m_p = p;
    return r;
  }
  void Attach(T* p) {
    Reset();
    m_p = p;
  }
  // Hands the held reference to the caller.
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->ReleaseRef();
  }
  // Address of the pointer for out-parameter factories; the held reference is released first.
  T** Out() {
    Reset();
    return &m_p;
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// The factory convention: gives a newly made object (null when allocation failed) its first reference and
// runs init(obj); when init fails the object is released, which destroys it, and null is returned.
template <class T, class Init>
T* SE_InitNewObject(T* obj, Init&& init) {
  if (!obj) return nullptr;
  obj->AddRef();
  if (!init(obj)) {
    obj->ReleaseRef();
    return nullptr;
  }
  return obj;
}

// The same for an object that needs no initialisation: gives it its first reference (null stays null).
template <class T>
T* SE_InitNewObject(T* obj) {
  if (obj) obj->AddRef();
  return obj;
}

// Makes a T from args and returns it holding its one reference; empty when the allocation failed. This is
// how every engine object is made: a factory that hands out a raw pointer (the interface's convention)
// passes the reference on with Detach.
template <class T, class... Args>
SE_Ref<T> SE_Make(Args&&... args) {
  return SE_Ref<T>::Adopt(SE_InitNewObject(new (std::nothrow) T(std::forward<Args>(args)...)));
}

// The same, then runs init(obj) (a callable returning true on success); when it fails the object is
// released, which destroys it, and the holder is empty.
template <class T, class Init, class... Args>
SE_Ref<T> SE_MakeInit(Init&& init, Args&&... args) {
  return SE_Ref<T>::Adopt(
      SE_InitNewObject(new (std::nothrow) T(std::forward<Args>(args)...), std::forward<Init>(init)));
}

// Makes a plain (not reference-counted) T owned by a unique_ptr; empty when the allocation failed.
template <class T, class... Args>
std::unique_ptr<T> SE_MakeUnique(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// An array of n value-initialised elements of T owned by a unique_ptr; empty when the allocation failed.
template <class T>
std::unique_ptr<T[]> SE_MakeUniqueArray(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// An array of n elements of T left uninitialised, owned by a unique_ptr; empty when the allocation failed. For
// byte buffers that are always written before they are read (receive rings, sample payloads, pools), where
// zeroing would touch every page of a large buffer for nothing.
template <class T>
std::unique_ptr<T[]> SE_MakeUniqueBuffer(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Queries obj for the interface id and returns it held, or an empty holder.
template <class T>
SE_Ref<T> SE_QueryInterface(ISE_BaseEx* obj, uint32_t id) {
  void* out = nullptr;
  if (obj && obj->SE_GetOtherInterface(id, &out) >= 0 && out) return SE_Ref<T>::Adopt(static_cast<T*>(out));
  return SE_Ref<T>();
}

// Lets the make functions reach a class's private constructor, so an object whose construction is kept
// to its own factory is still made by SE_Make/SE_MakeInit: put SE_MAKE_FRIENDS; in the class body (a
// protected constructor inherited by derived classes needs it in the base only).
#define SE_MAKE_FRIENDS                            \
  template <class SE_U, class... SE_A>             \
  friend ::SE_Ref<SE_U>(::SE_Make)(SE_A&&...);     \
  template <class SE_U, class SE_I, class... SE_A> \
  friend ::SE_Ref<SE_U>(::SE_MakeInit)(SE_I&&, SE_A&&...)
