// Asks a real engine object for every interface id the engine uses and checks each answer against what
// the class is meant to offer: the view (the adjusted sub-object) with one reference for an offered id;
// the class's failure code, nothing stored (or null where the class stores null) and no reference for any
// other id; the class's code for a null out pointer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Base.h"

struct SInterfaceAnswers {
  std::vector<std::pair<uint32_t, void*>> offered;  // id and the view it must give
  SE::SE_Result ok;
  SE::SE_Result unknown;
  SE::SE_Result noOut;
  bool clearsUnknown = false;
};

// Every id of the engine's vocabulary, a few neighbours and the extremes.
inline const std::vector<uint32_t>& InterfaceIdsToProbe() {
  static const std::vector<uint32_t> ids = [] {
    std::vector<uint32_t> v;
    for (uint32_t id = 0; id <= 8; ++id) v.push_back(id);
    for (uint32_t id = 99; id <= 122; ++id) v.push_back(id);
    for (uint32_t id : {1999u, 2000u, 2001u, 2002u, 2003u, 0x7fffffffu, 0xffffffffu}) v.push_back(id);
    return v;
  }();
  return ids;
}

inline void ProbeInterfaces(ISE_BaseEx* object, const SInterfaceAnswers& expect) {
  ASSERT_NE(object, nullptr);
  const int32_t before = object->SE_RefCount();
  int marker = 0;
  for (uint32_t id : InterfaceIdsToProbe()) {
    SCOPED_TRACE(id);
    void* view = nullptr;
    bool offered = false;
    for (const auto& [offeredId, offeredView] : expect.offered)
      if (offeredId == id) offered = true, view = offeredView;
    void* out = &marker;
    const SE::SE_Result r = object->SE_GetOtherInterface(id, &out);
    if (offered) {
      EXPECT_EQ(r, expect.ok);
      EXPECT_EQ(out, view);
      EXPECT_EQ(object->SE_RefCount(), before + 1);
      if (r == expect.ok) object->ReleaseRef();
    } else {
      EXPECT_EQ(r, expect.unknown);
      EXPECT_EQ(out, expect.clearsUnknown ? nullptr : static_cast<void*>(&marker));
    }
    EXPECT_EQ(object->SE_RefCount(), before);
    EXPECT_EQ(object->SE_GetOtherInterface(id, nullptr), expect.noOut);
    EXPECT_EQ(object->SE_RefCount(), before);
  }
}
