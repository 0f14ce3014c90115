// The command table helper (NUICommandTable): each row's handler gets the command's data as the row's
// payload type (the same address), shared handlers get the command too (with data or without), a null data
// pointer arrives null, a command without a row reaches no handler, data of another type than the row's is
// refused (a programming error; the handler gets null), and the duplicate-row check.
#include "ViewManager/NUICommandTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A small owner with one handler of each form; each records what it received.
struct Recorder {
  struct Call {
    std::string handler;
    int32_t command = 0;
    const void* data = nullptr;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  void none() { calls.push_back({"none", 0, nullptr}); }
  void text(const std::string* t) { calls.push_back({"text", 0, t}); }
  void number(int32_t* n) { calls.push_back({"number", 0, n}); }
  void shared(int32_t command, const std::string* t) { calls.push_back({"shared", command, t}); }
  void sharedNone(int32_t command) { calls.push_back({"sharedNone", command, nullptr}); }
};

using Table = NUICommandTable<Recorder>;
constexpr Table::Row kRows[] = {
    Table::Command<void, &Recorder::none>(1),
    Table::Command<const std::string, &Recorder::text>(2),
    Table::Command<int32_t, &Recorder::number>(3),
    Table::Command<const std::string, &Recorder::shared>(4),
    Table::Command<const std::string, &Recorder::shared>(5),
    Table::Command<void, &Recorder::sharedNone>(10),
    Table::Command<void, &Recorder::sharedNone>(11),
};
static_assert(Table::HasUniqueCommands(kRows));
static_assert(Table::Handles(kRows, 1) && Table::Handles(kRows, 5) && !Table::Handles(kRows, 6));

constexpr Table::Row kDuplicate[] = {
    Table::Command<void, &Recorder::none>(7),
    Table::Command<int32_t, &Recorder::number>(8),
    Table::Command<void, &Recorder::none>(7),
};
static_assert(!Table::HasUniqueCommands(kDuplicate));

TEST(NUICommandTable, EachRowReachesItsHandlerWithItsData) {
  std::string text = "hello";
  int32_t number = 42;
  struct Case {
    int32_t command;
    NUICommandData data;
    bool handled;
    std::vector<Recorder::Call> calls;
  } cases[] = {
      {1, nullptr, true, {{"none", 0, nullptr}}},
      // The data of a command without data is not looked at.
      {1, &number, true, {{"none", 0, nullptr}}},
      {2, &text, true, {{"text", 0, &text}}},
      {2, nullptr, true, {{"text", 0, nullptr}}},
      {3, &number, true, {{"number", 0, &number}}},
      {4, &text, true, {{"shared", 4, &text}}},
      {5, nullptr, true, {{"shared", 5, nullptr}}},
      {10, nullptr, true, {{"sharedNone", 10, nullptr}}},
      // A shared handler without data gets the command only.
      {11, &text, true, {{"sharedNone", 11, nullptr}}},
      // No row: no handler runs.
      {0, &text, false, {}},
      {6, &text, false, {}},
      {-1, nullptr, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Recorder r;
    EXPECT_EQ(Table::Dispatch(kRows, r, c.command, c.data), c.handled);
    EXPECT_EQ(r.calls, c.calls);
  }
}

TEST(NUICommandTable, DataOfAnotherTypeIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string text = "hello";
  int32_t number = 42;
  uint32_t unsignedNumber = 42;
  const int32_t constNumber = 42;
  struct Case {
    const char* name;
    int32_t command;
    NUICommandData data;
    std::vector<Recorder::Call> calls;  // what a release build hands the handler: null data
  } cases[] = {
      {"number to a text row", 2, &number, {{"text", 0, nullptr}}},
      {"text to a number row", 3, &text, {{"number", 0, nullptr}}},
      {"unsigned to a number row", 3, &unsignedNumber, {{"number", 0, nullptr}}},
      {"const number to a row that changes it", 3, &constNumber, {{"number", 0, nullptr}}},
      {"number to a shared text row", 4, &number, {{"shared", 4, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    bool handled = false;
    EXPECT_DEBUG_DEATH(handled = Table::Dispatch(kRows, r, c.command, c.data),
                       "its data is not of the command's payload type");
#ifdef NDEBUG
    // A release build reports it in the log and goes on: the row's handler runs without the data.
    EXPECT_TRUE(handled);
    EXPECT_EQ(r.calls, c.calls);
#else
    (void)handled;
#endif
  }
}

TEST(NUICommandTable, TypedDataIsTheCallersObject) {
  // The handler sees the caller's object itself (no copy): a change through it is the caller's.
  struct Owner {
    void bump(int32_t* n) {
      if (n) ++*n;
    }
  };
  using OwnerTable = NUICommandTable<Owner>;
  static constexpr OwnerTable::Row rows[] = {OwnerTable::Command<int32_t, &Owner::bump>(9)};
  Owner owner;
  int32_t n = 1;
  EXPECT_TRUE(OwnerTable::Dispatch(rows, owner, 9, &n));
  EXPECT_TRUE(OwnerTable::Dispatch(rows, owner, 9, &n));
  EXPECT_EQ(n, 3);
}

}  // namespace
