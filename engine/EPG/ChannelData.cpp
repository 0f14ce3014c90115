/*
 * Builds guide channels from an account list entry or a typed number, serves their fields as a
 * read-only property set and holds the programmes attached later. Both creation paths run Init
 * first, so a channel that reaches a caller has its programme list. Entry properties are optional
 * one by one: a missing one leaves the member's default and creation still succeeds. The list
 * holds plain pointers, so references are kept by hand: adding a programme takes one, handing one
 * out takes another for the caller, and the destructor gives back the list's.
 */
#include "EPG/ChannelData.h"

#include <cstdio>

#include "EPG/EPGResults.h"
#include "TAC/TACSession.h"

namespace {

// An account property as 8-bit text (8-bit texts as they are, UTF-16 texts by their low bytes): true
// when the entry has it as a text.
bool TextProperty(ISE_SMPropSet* entry, int32_t id, CSE_UAL_Desc8& out) {
  CSE_SMValue v;
  return SE::SE_Succeeded(entry->SE_GetProperty(id, v)) && SE_GetText(v, out);
}

// An account property as a 32-bit integer: true when the entry has it as a number.
bool IntProperty(ISE_SMPropSet* entry, int32_t id, int32_t& out) {
  CSE_SMValue v;
  // The output is written only on success, so a member can be passed directly and keeps its
  // default, such as -1 for the affiliate id.
  if (SE::SE_Failed(entry->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

CSE_ChannelData::~CSE_ChannelData() {
  if (!m_pPrograms) return;
  // Takes the first entry until the list yields null. Adopt takes over the list's reference
  // without adding one, so each pass releases one programme.
  while (auto p = SE_Ref<CSE_ProgramData>::Adopt(static_cast<CSE_ProgramData*>(m_pPrograms->SE_Remove(0u)))) {
  }
  m_pPrograms.Reset();
}

bool CSE_ChannelData::Init() {
  m_pPrograms.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  return static_cast<bool>(m_pPrograms);
}

void CSE_ChannelData::SetNumber(const CSE_UAL_Desc8& number) {
  m_number = number;
  m_hasMajor = false;
  // With an empty number m_hasMajor stays false, and ChannelId() falls back to the whole number.
  if (m_number.Length() == 0) return;
  const int32_t dot = m_number.Find('.');
  // "702.1" has its dot at index 3, so the major number is the first three bytes, "702"; "5" has
  // no dot and is copied whole.
  m_major = dot >= 0 ? CSE_UAL_Desc8(m_number.Data(), static_cast<uint32_t>(dot)) : m_number;
  m_hasMajor = true;
}

CSE_ChannelData* CSE_ChannelData::SE_CreateFromEntry(ISE_SMPropSet* entry) {
  if (!entry) return nullptr;
  SE_Ref<CSE_ChannelData> c = SE_MakeInit<CSE_ChannelData>([](CSE_ChannelData* o) { return o->Init(); });
  if (!c) return nullptr;
  CSE_UAL_Desc8 text;
  if (TextProperty(entry, SE::SE_TACProp::StationNumber, text)) c->SetNumber(text);
  IntProperty(entry, SE::SE_TACProp::AffiliateId, c->m_affiliateId);
  int32_t hd = 0;
  if (IntProperty(entry, SE::SE_TACProp::HighDefinition, hd)) c->m_hd = static_cast<uint8_t>(hd);
  // Must follow SetNumber, because the key ends with m_number: station id 1234 and number "702.1"
  // give "1234,702.1".
  if (IntProperty(entry, SE::SE_TACProp::StationId, c->m_stationId)) {
    c->m_hasStationId = true;
    char id[16];
    std::snprintf(id, sizeof id, "%d", c->m_stationId);
    c->m_key = id;
    c->m_key += ",";
    c->m_key += c->m_number;
  }
  text = "";
  if (TextProperty(entry, SE::SE_TACProp::CallSign, text))
    c->m_callSign = CSE_UAL_Desc16(text.Data() ? text.Data() : "");
  return c.Detach();
}

CSE_ChannelData* CSE_ChannelData::SE_CreateFromNumber(const CSE_UAL_Desc8& piece) {
  SE_Ref<CSE_ChannelData> c = SE_MakeInit<CSE_ChannelData>([](CSE_ChannelData* o) { return o->Init(); });
  if (!c) return nullptr;
  c->m_number = piece;
  const int32_t dot = piece.Find('.');
  c->m_major = dot >= 0 ? CSE_UAL_Desc8(piece.Data(), static_cast<uint32_t>(dot)) : piece;
  c->m_hasMajor = true;
  return c.Detach();
}

SE::SE_Result CSE_ChannelData::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_EPG_FAIL; }

SE::SE_Result CSE_ChannelData::SE_EnumProperties(int32_t position, int32_t& id) {
  // The affiliate id and HD flag are not enumerated, but SE_GetProperty still answers for them.
  static const int32_t kIds[3] = {SE::SE_EPGChannelProp::Number, SE::SE_EPGChannelProp::Text3,
                                  SE::SE_EPGChannelProp::CallSign};
  if (position < 0 || position > 2) return SE::SE_EPG_FAIL;
  id = kIds[position];
  return SE::SE_EPG_OK;
}

SE::SE_Result CSE_ChannelData::SE_SetProperty(int32_t, CSE_SMValue) { return SE::SE_EPG_FAIL; }

SE::SE_Result CSE_ChannelData::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  switch (id) {
    case SE::SE_EPGChannelProp::Number:
      value = m_number;
      return SE::SE_EPG_OK;
    case SE::SE_EPGChannelProp::Text3:
      value = m_text3;
      return SE::SE_EPG_OK;
    case SE::SE_EPGChannelProp::CallSign:
      value = m_callSign;
      return SE::SE_EPG_OK;
    case SE::SE_EPGChannelProp::AffiliateId:
      // -1 stands for no affiliate, so the read fails and value is left untouched.
      if (m_affiliateId == -1) return SE::SE_EPG_FAIL;
      value = m_affiliateId;
      return SE::SE_EPG_OK;
    case SE::SE_EPGChannelProp::HD:
      value = static_cast<int32_t>(m_hd);
      return SE::SE_EPG_OK;
    default:
      return SE::SE_EPG_FAIL;
  }
}

uint32_t CSE_ChannelData::SE_GetProgramCount() { return m_pPrograms ? m_pPrograms->SE_Count() : 0; }

int32_t CSE_ChannelData::SE_GetProgramAt(uint32_t index, SE::ISE_ProgramData** out) {
  if (!out || !m_pPrograms) return SE::SE_EPG_FAIL;
  // The list never drops an entry while the channel lives, so the item stays valid after the look-up.
  auto* p = static_cast<CSE_ProgramData*>((*m_pPrograms)[index]);
  if (!p) return SE::SE_EPG_FAIL;
  p->AddRef();
  *out = p;
  return SE::SE_EPG_OK;
}

int32_t CSE_ChannelData::SE_AddProgram(CSE_ProgramData* program) {
  if (!program || !m_pPrograms) return SE::SE_EPG_FAIL;
  SE_Ref<CSE_ProgramData> held(program);  // the list's reference, once the append succeeds
  if (m_pPrograms->SE_Append(program) != 0) return SE::SE_EPG_FAIL;
  // Gives up the pointer without releasing it, which leaves the reference with the list; after a
  // failed append, held releases it instead.
  held.Detach();
  return SE::SE_EPG_OK;
}
