// SE::ISE_TB_BoxListEnum: an ordered list of device records that the player hands to the user interface
// (the devices found on the local network, the account's directory, the lookup service's answers).
//
// The user interface reads it on its thread after a completion callback; the player fills it on the engine
// thread. Reading is locked by the list. Results are facility-7 codes.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/BoxProps.h"
#include "SM/Value.h"

namespace SE {

class ISE_TB_BoxListEnum : public ISE_Base {
 public:
  // The number of records: 0x70000 (0x80070003 when the list has no storage).
  virtual SE_Result GetCount(uint32_t& count) = 0;
  // The record at index with one reference for the caller: 0x70000; 0x80070002 for an index outside the
  // list (0xFFFFFFFF included); 0x80070000 when the entry is missing.
  virtual SE_Result GetAt(uint32_t index, ISE_TB_BoxProps** record) = 0;
  // The index of the first record whose finder id (property 201) equals finderId: 1 and index set (-1
  // first); 0 when there is none.
  virtual int32_t FindBox(const CSE_SMValue& finderId, int32_t& index) = 0;

 protected:
  ~ISE_TB_BoxListEnum() override = default;
};

}  // namespace SE
