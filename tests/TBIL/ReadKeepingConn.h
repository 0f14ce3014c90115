// A stand-in for the session's control connection in front of its routing part: it keeps the one read the
// channel asks for (the real connection holds one at a time), sends nothing, and fills that read from the
// bytes a test or a fuzz input plays as the device's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Base.h"
#include "ConnStub.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "UAL/Data.h"

namespace SE_TBTest {

class ReadKeepingConn final : public ConnStub {
 public:
  using ConnStub::SE_RecvData;
  void SE_RecvData(ISE_SMData* data, int32_t) override { pending = SE_Ref<ISE_SMData>(data); }

  // Completes the read kept with the next bytes of [at, size) of bytes, at most piece of them (0: as many as
  // it has room for), and hands it to routing as this connection's: true; false when no read is kept or the
  // bytes are used up. at moves past what was handed over.
  bool FeedOne(CSE_TBDeviceRouting& routing, const uint8_t* bytes, size_t size, size_t& at, uint32_t piece) {
    if (!pending || at >= size) return false;
    SE_Ref<ISE_SMData> target = std::move(pending);
    uint32_t room = target->SE_Size() - target->SE_ActualLength();
    if (piece && room > piece) room = piece;
    if (room > size - at) room = static_cast<uint32_t>(size - at);
    std::memcpy(target->SE_Data() + target->SE_ActualLength(), bytes + at, room);
    target->SE_AdvancePosition(room);
    at += room;
    routing.OnControlBytes(this, target.Get());
    return true;
  }

  SE_Ref<ISE_SMData> pending;  // the read the channel asked for, until it is filled
};

}  // namespace SE_TBTest
