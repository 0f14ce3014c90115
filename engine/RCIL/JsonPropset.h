// JSON-backed property sets of the remote-control skin.
//
// A skin ("Skin.json") describes pictures, their looks, layouts and on-screen buttons as JSON objects. Each
// becomes a property set that copies selected members of its object into numbered properties through a
// static key table of its class: a row {property id, member name, flags} says which member to read, as an
// integer or as text, and whether the name is a ':'-separated path into nested objects. The first and the
// last row of every table are markers and are never read; the rows between them have ids 1, 2, 3 ... equal
// to their index.
//
// A text may be written either as "name":"text" or as "name":{"content":"text"}. Missing members and
// members of the wrong kind leave their properties absent; building fails only for a null object, a
// table that cannot be had, or when storing the value of the last row fails.
//
// After building, the properties are those of an ordinary property set (read, enumerated, changed). The
// JSON object is only looked at while the set is built. No locking: a set is built by one thread before it
// is handed out, and then used by one thread at a time.
#pragma once

#include <cstdint>

#include "Json/JsonValue.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// Interface ids of the remote-control skin objects.
namespace SE_RCIL_IID {
constexpr uint32_t PropSet = 1;       // ISE_SMPropSet
constexpr uint32_t DrawingAsset = 2;  // ISE_DrawingAsset
constexpr uint32_t SkinControl = 3;   // ISE_RemoteSkinControl
constexpr uint32_t ImageStates = 4;   // CSE_ImageStates itself
constexpr uint32_t ImageState = 5;    // ISE_ImageState
constexpr uint32_t Layout = 6;        // ISE_RemoteLayout
}  // namespace SE_RCIL_IID

// Flags of a key-table row.
namespace SE_RCIL_KEY {
constexpr uint32_t Int = 0x01;   // the value is a 32-bit integer
constexpr uint32_t Text = 0x02;  // the value is text
constexpr uint32_t Path = 0x04;  // the name is a path of member names joined by ':'
constexpr uint32_t Marker = Int | Path;
}  // namespace SE_RCIL_KEY

struct _KEY_TABLE_NODE_X {
  uint32_t m_id;
  const char* m_name;
  uint32_t m_flags;
};

class CSE_JsonPropset : public virtual CSE_SMPropSet {
 public:
  // Ids 1 (the property set) with a reference added: SE_RCIL_OK; other ids or a null out SE_RCIL_FAIL.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // Reads the table's members of object into properties (rules above).
  SE::SE_Result Init(const SE_Json::SE_Value* object);
  // Reads the path member of row (while the set is being built): SE_RCIL_OK and value set; SE_RCIL_FAIL for
  // a row outside the table, a missing member on the way, or a value of the wrong kind.
  SE::SE_Result GetChildKeyValue(uint32_t row, CSE_SMValue& value);

  // The text, respectively integer, property id: true and out set when present with that kind.
  bool GetTextProperty(int32_t id, CSE_UAL_Desc8& out);
  bool GetIntProperty(int32_t id, int32_t& out);

 protected:
  CSE_JsonPropset() = default;
  ~CSE_JsonPropset() override = default;

  // The class's key table and its row count (markers included): SE_RCIL_OK, or a failure.
  virtual SE::SE_Result GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const = 0;

 private:
  const SE_Json::SE_Value* m_json = nullptr;  // only while Init runs
};

// Reads the member name of object as text, also in its {"content": text} form: SE_RCIL_OK or SE_RCIL_FAIL.
SE::SE_Result ReadJsonText(const SE_Json::SE_Value* object, const char* name, CSE_UAL_Desc8& out);

}  // namespace SE_RCIL
