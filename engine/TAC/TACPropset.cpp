#include "TAC/TACPropset.h"

#include <utility>

#include "Base/InterfaceTable.h"
#include "TAC/TACResults.h"
#include "TAC/TACSession.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

TACPropset* TACPropset::SE_CreateInstance(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* json, const uint32_t& rows) {
  return SE_Make<TACPropset>(map, json, rows).Detach();
}

TACPropset::TACPropset(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* json, const uint32_t& rows)
    : m_pMap(map), m_rows(map ? rows : 0), m_pJson(json) {}

TACPropset::~TACPropset() {
  m_pOverlay.Reset();
  m_pJson.Reset();
  m_pBoxProps.Reset();
}

uint8_t TACPropset::InitiateAsBoxProps() {
  // Made and dropped outside the lock; only the swap is guarded.
  SE_Ref<CTBProps> store = SE_Ref<CTBProps>::Adopt(CTBProps::SE_CreateInstance());
  const uint8_t made = store ? 1 : 0;
  {
    SE_OSAL::SE_LockGuard held(m_lock);
    std::swap(store, m_pBoxProps);
  }
  return made;
}

void TACPropset::SE_SetKeyValueSet(CSE_KeyValueSet* set) {
  if (!set) return;
  SE_Ref<ISE_KeyValueSet> json(set);
  {
    SE_OSAL::SE_LockGuard held(m_lock);
    std::swap(json, m_pJson);
  }
}

SE_Result TACPropset::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<TACPropset> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet),
      SE_As<TACPropset>(SE_IID::TACPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_TAC_OK, SE_TAC_FAIL, SE_TAC_FAIL});
}

SE_Result TACPropset::SE_EnumProperties(int32_t position, int32_t& id) {
  // Compared unsigned, so a negative position is past the end.
  if (static_cast<uint32_t>(position) >= m_rows) return SE_TAC_FAIL;
  id = static_cast<int32_t>(m_pMap[position].propId);
  return SE_TAC_OK;
}

namespace {
// An 8-bit or UTF-16 (narrowed to its low bytes) text value into field; other values leave it alone.
void SetText(CSE_UAL_Desc8& field, const CSE_SMValue& value) {
  if (const CSE_UAL_Desc8* t8 = value) field = *t8;
  else if (const CSE_UAL_Desc16* t16 = value) field = t16->Data() ? CSE_UAL_Desc8(t16->Data()) : CSE_UAL_Desc8();
}
}  // namespace

SE_Result TACPropset::SE_SetProperty(int32_t id, CSE_SMValue value) {
  // What the overlay held under id stays referenced here until the lock is let go, so a value that
  // carries an object is never released under it.
  CSE_SMValue previous;
  SE_OSAL::SE_LockGuard held(m_lock);
  if (m_pOverlay) m_pOverlay->SE_GetProperty(id, previous);
  return SetLocked(id, value);
}

SE_Result TACPropset::SetLocked(int32_t id, const CSE_SMValue& value) {
  switch (id) {
    case SE::SE_TACProp::Ticket:
      SetText(m_ticket, value);
      return SE_TAC_OK;
    case SE::SE_TACProp::MemberId:
      SetText(m_memberId, value);
      return SE_TAC_OK;
    case SE::SE_BoxProp::ProductCode:
    case SE::SE_BoxProp::FromAccount:
    case SE::SE_BoxProp::LastAccess:
    case SE::SE_BoxProp::AccountDeviceId:
      return m_pBoxProps ? SE::SE_TACFold(m_pBoxProps->SE_SetProperty(id, value, 1)) : SE_TAC_FAIL;
    case SE::SE_BoxProp::FinderId:
      return m_pBoxProps ? SE::SE_TACFold(m_pBoxProps->SE_SetProperty(id, value)) : SE_TAC_FAIL;
    default:
      break;
  }
  SE_Result result = SE_TAC_FAIL;
  if (m_pBoxProps) result = m_pBoxProps->SE_SetProperty(id, value);
  if (!m_pOverlay) m_pOverlay.Attach(CSE_SMPropSet::SE_CreateInstance());
  if (m_pOverlay) result = m_pOverlay->SE_SetProperty(id, value);
  return SE::SE_TACFold(result);
}

SE_Result TACPropset::ReadKey(uint32_t key, uint32_t type, CSE_SMValue& value, int32_t add) const {
  SE_Result r = SE_TAC_FAIL;
  switch (type) {
    case PROPKEY_INT: {
      int32_t n = 0;
      r = m_pJson->GetKeyValue(key, n);
      if (SE::SE_Succeeded(r)) value = static_cast<int32_t>(n + add);
      break;
    }
    case PROPKEY_UINT: {
      uint32_t n = 0;
      r = m_pJson->GetKeyValue(key, n);
      if (SE::SE_Succeeded(r)) value = static_cast<uint32_t>(n + static_cast<uint32_t>(add));
      break;
    }
    case PROPKEY_BYTE: {
      uint8_t b = 0;
      r = m_pJson->GetKeyValue(key, b);
      if (SE::SE_Succeeded(r)) value = static_cast<uint32_t>(b);
      break;
    }
    case PROPKEY_TEXT: {
      CSE_UAL_Desc8 text;
      r = m_pJson->GetKeyValue(key, text);
      if (SE::SE_Succeeded(r)) value = text;
      break;
    }
    case PROPKEY_TEXT16: {
      CSE_UAL_Desc8 text;
      r = m_pJson->GetKeyValue(key, text);
      if (SE::SE_Succeeded(r)) value = CSE_UAL_Desc16(text.Data() ? text.Data() : "");
      break;
    }
    default:
      break;
  }
  return r;
}

SE_Result TACPropset::ReadFallback(int32_t id, CSE_SMValue& value) const {
  switch (id) {
    case SE::SE_BoxProp::Address:
      return ReadKey(SE::SE_TACKey::WanIpAddress, PROPKEY_TEXT16, value);
    case SE::SE_BoxProp::Port:
      return ReadKey(SE::SE_TACKey::RemoteViewingPort, PROPKEY_UINT, value);
    case SE::SE_TACProp::StationName:
    case SE::SE_TACProp::CallSign:
      return ReadKey(SE::SE_TACKey::Caption, PROPKEY_TEXT, value);
    case SE::SE_TACProp::StationNumber:
      return ReadKey(SE::SE_TACKey::TmsChannelNo, PROPKEY_TEXT, value);
    case SE::SE_TACProp::AffiliateId:
      return ReadKey(SE::SE_TACKey::ShortcutChannelId, PROPKEY_INT, value);
    default:
      return SE_TAC_FAIL;
  }
}

SE_Result TACPropset::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  // Read into a copy of the caller's value, so what the value held before is released, and what it gets
  // is handed over, after the lock is let go; a value left untouched stays as the caller passed it.
  CSE_SMValue read(value);
  SE_Result result;
  {
    SE_OSAL::SE_LockGuard held(m_lock);
    result = GetLocked(id, read);
  }
  value = std::move(read);
  return result;
}

namespace {
// A fresh buffer holding the bytes and the used length of data (null when it cannot be made).
SE_Ref<ISE_SMData> CopyOf(ISE_SMData* data) {
  ISE_SMData* raw = nullptr;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(&raw)) || !raw) return {};
  SE_Ref<ISE_SMData> copy = SE_Ref<ISE_SMData>::Adopt(raw);
  if (data->SE_Data() && data->SE_Size() > 0 && copy->SE_SetData(data->SE_Data(), data->SE_Size()) != 1) return {};
  copy->SE_SetPosition(data->SE_ActualLength());
  return copy;
}
}  // namespace

SE_Result TACPropset::GetLocked(int32_t id, CSE_SMValue& value) {
  SE_Result result = m_pOverlay ? m_pOverlay->SE_GetProperty(id, value) : SE_TAC_FAIL;
  // The device store's answer replaces the overlay's: its numbers and flags always answer.
  if (m_pBoxProps) {
    result = m_pBoxProps->SE_GetProperty(id, value);
    // The store answers its finder id with its own buffer, which a later write to the store changes in
    // place: the caller gets a copy of the bytes instead.
    if (SE::SE_Succeeded(result) && value.Type() == CSE_SMValue::SE_TYPE_DATA) {
      SE_Ref<ISE_SMData> copy = value.GetData() ? CopyOf(value.GetData()) : SE_Ref<ISE_SMData>();
      if (!copy) return SE_TAC_FAIL;
      value = copy.Get();
    }
  }
  if (SE::SE_Succeeded(result)) return SE_TAC_OK;

  result = SE_TAC_FAIL;
  for (uint32_t i = 0; i < m_rows; ++i) {
    if (static_cast<int32_t>(m_pMap[i].propId) != id) continue;
    // A mapped id on a set whose JSON has not arrived reads as success, value untouched.
    if (!m_pJson) return SE_TAC_OK;
    result = ReadKey(m_pMap[i].keyId, m_pMap[i].valueType, value, id == SE::SE_TACProp::Position ? 1 : 0);
    if (SE::SE_Succeeded(result)) return SE_TAC_OK;
    break;
  }
  if (m_pJson) result = ReadFallback(id, value);
  if (SE::SE_Failed(result)) {
    if (id == SE::SE_TACProp::Ticket) {
      value = m_ticket;
      return SE_TAC_OK;
    }
    if (id == SE::SE_TACProp::MemberId) {
      value = m_memberId;
      return SE_TAC_OK;
    }
  }
  return SE::SE_TACFold(result);
}
