// NUICommandTable: a group's view commands as data, one row per command with the member function that
// handles it and the type of the command's data.
//
// A view command carries at most one data object, a pointer with the type it was given as (NUICommandData),
// whose meaning depends on the command (see ViewCommands.h). A row names that meaning once, as its payload
// type; the row's dispatch function reads the data as that type and calls the handler, so a handler takes
// its data typed and never casts it itself. No data reaches the handler as a null typed pointer (handlers
// test it as before); so does data of another type, which is a programming error of the caller and is
// reported as one (UIProgrammingError: a debug build stops there).
//
// A handler is a member function of the table's owner in one of four forms:
//   void handler()                                   payload void: the command carries no data
//   void handler(int32_t command)                    the same, for one handler shared by several commands
//   void handler(Payload* data)                      the command's data, typed
//   void handler(int32_t command, Payload* data)     the same, for one handler shared by several commands
// The row's payload type must match the handler's parameter exactly (checked when the row is built).
//
//   using Table = NUICommandTable<NUIGuideController>;
//   static constexpr Table::Row kRows[] = {
//       Table::Command<void, &NUIGuideController::handleEPGViewCloseCmd>(EEPGViewCloseCmd),
//       Table::Command<const _SSE_Time, &NUIGuideController::handleEPGViewRefreshCmd>(EEPGViewRefreshCmd),
//   };
//   static_assert(Table::HasUniqueCommands(kRows));
//   Table::Dispatch(kRows, *this, command, data);
//
// Rows are constant data; dispatch finds the row of a command by a linear search (a group has a few dozen
// rows at most) and runs on the caller's thread with no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "Common/UIAssert.h"
#include "ViewManager/NUICommandData.h"

template <class Owner>
class NUICommandTable {
 public:
  // Calls the row's handler on owner with the command and its data (the caller keeps the data).
  using Call = void (*)(Owner& owner, int32_t command, NUICommandData data);

  struct Row {
    int32_t command;
    Call call;
  };

  // The row of command: its data is a Payload (void: none), handled by Handler.
  template <class Payload, auto Handler>
  static constexpr Row Command(int32_t command) {
    static_assert(Accepts<Payload, Handler>(),
                  "the handler must take no data or a Payload*, with or without an int32_t command before it");
    return Row{command, &Invoke<Payload, Handler>};
  }

  // Runs the row of command on owner; false (nothing done) when the table has no row for it.
  template <size_t N>
  static bool Dispatch(const Row (&rows)[N], Owner& owner, int32_t command, NUICommandData data) {
    for (const Row& row : rows) {
      if (row.command != command) continue;
      row.call(owner, command, data);
      return true;
    }
    return false;
  }

  // Whether the table has a row for command.
  template <size_t N>
  static constexpr bool Handles(const Row (&rows)[N], int32_t command) {
    for (const Row& row : rows)
      if (row.command == command) return true;
    return false;
  }

  // Whether no command has two rows (tables check this at compile time).
  template <size_t N>
  static constexpr bool HasUniqueCommands(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i)
      for (size_t j = i + 1; j < N; ++j)
        if (rows[i].command == rows[j].command) return false;
    return true;
  }

 private:
  template <class Payload, auto Handler>
  static constexpr bool Accepts() {
    using H = decltype(Handler);
    if constexpr (std::is_void_v<Payload>) {
      return (std::is_invocable_v<H, Owner&> && !std::is_invocable_v<H, Owner&, void*>) ||
             std::is_same_v<H, void (Owner::*)(int32_t)>;
    } else {
      return std::is_same_v<H, void (Owner::*)(Payload*)> || std::is_same_v<H, void (Owner::*)(int32_t, Payload*)>;
    }
  }

  // The one place where a command's data becomes its payload type: data of another type is reported and
  // reaches the handler as null. A row without payload ignores any data, as it always has.
  template <class Payload, auto Handler>
  static void Invoke(Owner& owner, int32_t command, NUICommandData data) {
    using H = decltype(Handler);
    if constexpr (std::is_void_v<Payload> && std::is_same_v<H, void (Owner::*)(int32_t)>) {
      (void)data;
      (owner.*Handler)(command);
    } else if constexpr (std::is_void_v<Payload>) {
      (void)command;
      (void)data;
      (owner.*Handler)();
    } else if constexpr (std::is_same_v<H, void (Owner::*)(Payload*)>) {
      (owner.*Handler)(PayloadOf<Payload>(command, data));
    } else {
      (owner.*Handler)(command, PayloadOf<Payload>(command, data));
    }
  }

  // The command's data as the row's payload type; data of another type is reported once here and read as null.
  template <class Payload>
  static Payload* PayloadOf(int32_t command, const NUICommandData& data) {
    Payload* payload = data.As<Payload>();
    if (!payload && data) {
      char message[96];
      std::snprintf(message, sizeof message, "view command %d: its data is not of the command's payload type",
                    static_cast<int>(command));
      UIProgrammingError(message);
    }
    return payload;
  }
};
