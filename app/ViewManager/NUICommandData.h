// NUICommandData: a view command's data, one pointer together with the type it was given as.
//
// A view command carries at most one data object whose meaning depends on the command (see ViewCommands.h).
// The caller keeps the object; this value only points at it. It is made implicitly from nullptr (no data) or
// from any typed pointer, so `handleCommand(cmd, &value)` and `handleCommand(cmd, nullptr)` read as before,
// and an untyped pointer does not compile: its type would be lost.
//
// As<T>() gives the pointer back only when T is the type it was given as, else null:
//   - const on the type is ignored one way: data given as int32_t* is readable as const int32_t*; data given
//     as const int32_t* is not readable as int32_t* (that would drop the caller's const);
//   - data of a class derived from PL::Object is kept as its PL::Object and read with dynamic_cast, so an
//     object given as a derived pointer is readable as any of its bases, or as the class it really is.
// The command table (NUICommandTable.h) reads each command's data as its row's payload type.
#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>

#include "platform/ui/Object.h"

class NUICommandData {
 public:
  constexpr NUICommandData() noexcept = default;
  constexpr NUICommandData(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

  template <class T>
  NUICommandData(T* data) noexcept  // NOLINT(google-explicit-constructor)
      : mConst(std::is_const_v<T>) {
    static_assert(!std::is_void_v<T>, "a view command's data must be given as a typed pointer, not void*");
    static_assert(sizeof(T) > 0, "a view command's data type must be complete where it is given");
    if (!data) return;
    using Plain = std::remove_cv_t<T>;
    if constexpr (std::is_base_of_v<PL::Object, Plain>) {
      mObject = const_cast<PL::Object*>(static_cast<const PL::Object*>(data));
    } else {
      mData = const_cast<Plain*>(data);
      mType = &typeid(Plain);
    }
  }

  // The data as a T* when it was given as one (see above); null when there is none or its type differs.
  template <class T>
  T* As() const noexcept {
    static_assert(!std::is_void_v<T>, "a view command's data is read as a typed pointer");
    static_assert(sizeof(T) > 0, "a view command's data type must be complete where it is read");
    if (mConst && !std::is_const_v<T>) return nullptr;
    using Plain = std::remove_cv_t<T>;
    if constexpr (std::is_base_of_v<PL::Object, Plain>) {
      return dynamic_cast<Plain*>(mObject);
    } else {
      return mType && *mType == typeid(Plain) ? static_cast<Plain*>(mData) : nullptr;
    }
  }

  // Whether the command carries data at all (of any type).
  bool HasData() const noexcept { return mObject || mData; }
  explicit operator bool() const noexcept { return HasData(); }

 private:
  PL::Object* mObject = nullptr;         // data of a PL::Object class
  void* mData = nullptr;                 // data of any other type, whose type is mType
  const std::type_info* mType = nullptr;
  bool mConst = false;                   // given as a pointer to const
};
