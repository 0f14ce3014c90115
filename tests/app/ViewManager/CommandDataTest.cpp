// A view command's data (NUICommandData): read back only as the type it was given as, const added but never
// dropped, objects of the view layer readable as any of their bases or as the class they really are, and no
// data (nullptr, a null typed pointer, nothing) read as null whatever the type.
#include "ViewManager/NUICommandData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ui/Object.h"

namespace {

struct Base : PL::Object {};
struct Derived final : Base {};
struct Other final : PL::Object {};

TEST(NUICommandData, ReadsOnlyAsTheTypeItWasGivenAs) {
  int32_t number = 7;
  const int32_t constNumber = 8;
  uint32_t unsignedNumber = 9;
  std::string text = "text";
  auto derived = PL::Make<Derived>();
  auto base = PL::Make<Base>();
  auto other = PL::Make<Other>();
  Base* derivedAsBase = derived.Get();
  const Derived* constDerived = derived.Get();
  PL::Object* derivedObject = derived.Get();
  PL::Object* otherObject = other.Get();
  // What each read answers: the address it gives, null where the type does not match.
  struct Case {
    const char* name;
    NUICommandData data;
    bool hasData;
    const int32_t* asNumber;
    const int32_t* asConstNumber;
    const uint32_t* asUnsigned;
    const std::string* asText;
    const PL::Object* asObject;
    const Base* asBase;
    const Base* asConstBase;
    const Derived* asDerived;
  } cases[] = {
      {"nullptr", nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"nothing", NUICommandData(), false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"null int32_t*", static_cast<int32_t*>(nullptr), false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr, nullptr},
      {"null Derived*", static_cast<Derived*>(nullptr), false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr, nullptr},
      // Const is added on reading, never dropped.
      {"int32_t*", &number, true, &number, &number, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"const int32_t*", &constNumber, true, nullptr, &constNumber, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      // Same size, other type: not readable as int32_t.
      {"uint32_t*", &unsignedNumber, true, nullptr, nullptr, &unsignedNumber, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"std::string*", &text, true, nullptr, nullptr, nullptr, &text, nullptr, nullptr, nullptr, nullptr},
      // View-layer objects: as any base, or as the class the object really is.
      {"Derived*", derived.Get(), true, nullptr, nullptr, nullptr, nullptr, derived.Get(), derived.Get(),
       derived.Get(), derived.Get()},
      {"Derived* as Base*", derivedAsBase, true, nullptr, nullptr, nullptr, nullptr, derived.Get(), derived.Get(),
       derived.Get(), derived.Get()},
      {"Derived* as PL::Object*", derivedObject, true, nullptr, nullptr, nullptr, nullptr, derived.Get(),
       derived.Get(), derived.Get(), derived.Get()},
      {"const Derived*", constDerived, true, nullptr, nullptr, nullptr, nullptr, derived.Get(), nullptr,
       derived.Get(), nullptr},
      {"Base*", base.Get(), true, nullptr, nullptr, nullptr, nullptr, base.Get(), base.Get(), base.Get(), nullptr},
      {"Other*", other.Get(), true, nullptr, nullptr, nullptr, nullptr, other.Get(), nullptr, nullptr, nullptr},
      {"Other* as PL::Object*", otherObject, true, nullptr, nullptr, nullptr, nullptr, other.Get(), nullptr, nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.data.HasData(), c.hasData);
    EXPECT_EQ(static_cast<bool>(c.data), c.hasData);
    EXPECT_EQ(c.data.As<int32_t>(), c.asNumber);
    EXPECT_EQ(c.data.As<const int32_t>(), c.asConstNumber);
    EXPECT_EQ(c.data.As<const uint32_t>(), c.asUnsigned);
    EXPECT_EQ(c.data.As<const std::string>(), c.asText);
    EXPECT_EQ(c.data.As<const PL::Object>(), c.asObject);
    EXPECT_EQ(c.data.As<Base>(), c.asBase);
    EXPECT_EQ(c.data.As<const Base>(), c.asConstBase);
    EXPECT_EQ(c.data.As<Derived>(), c.asDerived);
  }
}

// The object read back is the caller's own (no copy): a change through it is the caller's.
TEST(NUICommandData, IsTheCallersObject) {
  std::string text = "a";
  const NUICommandData data = &text;
  data.As<std::string>()->append("b");
  EXPECT_EQ(text, "ab");
}

}  // namespace
