// The object model of the view layer: an intrusive reference count and one strong holder.
//
// Every object starts with one reference, which Make() hands to the Ref it returns; Ref adds one reference
// per copy and gives it back when it lets go; the last release deletes the object. Parents, delegates and
// owners that the platform names "not retained" are plain pointers. Counts are atomic, so a Ref may be
// passed between threads; the objects themselves (views above all) are for the main thread unless their
// header says otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace PL {

class Object {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void Retain() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Adds a reference only while the object is still alive (count above 0); for registries that keep plain
  // pointers and must not revive an object that is being deleted.
  bool TryRetain() const {
    int32_t n = m_refs.load(std::memory_order_relaxed);
    while (n > 0)
      if (m_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
  }
  // References now held (for tests).
  int32_t RetainCount() const { return m_refs.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int32_t> m_refs{1};
};

// A strong holder: one reference for as long as it holds the object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a new reference to p (the caller keeps its own).
  explicit Ref(T* p) : m_p(p) {
    if (m_p) m_p->Retain();
  }
  Ref(const Ref& o) : Ref(o.m_p) {}
  Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) : Ref(o.Get()) {}
  template <class U>
  Ref(Ref<U>&& o) noexcept : m_p(o.Detach()) {}
  ~Ref() { Reset(); }
  Ref& operator=(Ref o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }

  // Holds p with the reference the caller had (no reference is added).
  static Ref Adopt(T* p) {
    Ref r;
    r.m_p = p;
    return r;
  }
  // Gives up the object without releasing it; the caller now owns that reference.
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const Ref& o) const { return m_p == o.m_p; }
  // A holder of another class compares by the object held (a button's holder with a view's).
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return m_p == o.Get();
  }
  bool operator==(const T* p) const { return m_p == p; }

 private:
  T* m_p = nullptr;
};

// Makes a T and hands out its one reference.
template <class T, class... Args>
Ref<T> Make(Args&&... args) {
  return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Casts a held object down; null when it is not a T.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
  return Ref<T>(dynamic_cast<T*>(r.Get()));
}

}  // namespace PL
