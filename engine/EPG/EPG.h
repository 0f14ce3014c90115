// The programme guide's interfaces as the user interface sees them: the channels and programmes of a
// guide response, and the initialisation record that tells the guide which programme fields to ask for.
//
// A response is a list of channels (SE::ISE_ChannelData), each with the programmes found for it
// (SE::ISE_ProgramData) in the order they were attached. Both are read-only property sets: the user
// interface reads them on its own thread after the guide has said that their data is there.
//
// Ownership: every object handed out through an out pointer carries one reference for the receiver.
#pragma once

#include <cstdint>

#include "OSAL/Sys.h"
#include "SM/PropSet.h"

namespace SE {

class ISE_EPGListener;

// Programme properties (UTF-16 texts made by widening each byte).
namespace SE_EPGProgramProp {
constexpr int32_t Title = 2;
constexpr int32_t Description = 3;
}  // namespace SE_EPGProgramProp

// Channel properties.
namespace SE_EPGChannelProp {
constexpr int32_t Number = 2;       // 8-bit text: major number, optionally "." and minor number
constexpr int32_t Text3 = 3;        // 8-bit text, always empty
constexpr int32_t CallSign = 4;     // UTF-16 text
constexpr int32_t AffiliateId = 5;  // integer; the read fails when the channel has none
constexpr int32_t HD = 6;           // integer, 1 for a high-definition channel
}  // namespace SE_EPGChannelProp

class ISE_ProgramData : public virtual ISE_SMPropSet {
 public:
  // Copies all seven fields of the start (end) time; all 0 when the reply gave none.
  virtual void SE_GetProgStartTime(_SSE_Time& out) = 0;
  virtual void SE_GetProgEndTime(_SSE_Time& out) = 0;

 protected:
  ~ISE_ProgramData() override = default;
};

class ISE_ChannelData : public virtual ISE_SMPropSet {
 public:
  // Number of programmes attached.
  virtual uint32_t SE_GetProgramCount() = 0;
  // 0 and the programme at index with a reference for the caller; -1 when there is none (out unchanged).
  virtual int32_t SE_GetProgramAt(uint32_t index, ISE_ProgramData** out) = 0;

 protected:
  ~ISE_ChannelData() override = default;
};

// Which programme fields the search service returns and how long their texts may be.
struct _SE_EPGFieldLimit {
  uint32_t kind = 0;   // 0 the title, 1 the description
  uint32_t limit = 0;  // longest text the service is to return for that field, in characters
};

struct _SE_EPGInitParams {
  ISE_EPGListener* listener = nullptr;        // receives every query's results; not owned
  const _SE_EPGFieldLimit* fields = nullptr;
  uint32_t count = 0;                          // number of entries in fields
};

}  // namespace SE
