// Device requests: list, add, edit and remove.

#include "TAC/TACBoxOps.h"

#include <cstdlib>

#include "OSAL/Sys.h"
#include "TAC/TACCache.h"
#include "TAC/TACHelper.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "UAL/Settings.h"
#include "UAL/Utils.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// A text property (8-bit, or UTF-16 reduced to its low bytes) of record; false when it cannot be read.
bool ReadText(ISE_SMPropSet* record, int32_t id, CSE_UAL_Desc8& out) {
  CSE_SMValue v;
  if (SE::SE_Failed(record->SE_GetProperty(id, v))) return false;
  // Each pointer conversion gives null unless the tag matches, so an integer, an object or an
  // empty value ends in false. A UTF-16 string without data still counts as read and gives an
  // empty text.
  if (const CSE_UAL_Desc8* t8 = v) out = *t8;
  else if (const CSE_UAL_Desc16* t16 = v) out = t16->Data() ? CSE_UAL_Desc8(t16->Data()) : CSE_UAL_Desc8();
  else return false;
  return true;
}

bool ReadInt(ISE_SMPropSet* record, int32_t id, int32_t& out) {
  CSE_SMValue v;
  // The type check matters because the integer conversion works on any tag and gives 0 for text;
  // without it a port stored as text would read as port 0. out is left alone on failure.
  if (SE::SE_Failed(record->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return false;
  out = static_cast<int32_t>(v);
  return true;
}

CSE_UAL_Desc8 Decimal(int32_t n) {
  CSE_UAL_Desc8 d;
  d.SE_Itoa(n, 10);
  return d;
}

// Appends "&name=" and value URL-encoded; false when encoding fails.
bool AppendPair(CSE_UAL_Desc8& body, const char* name, const CSE_UAL_Desc8& value) {
  // The name goes in as it is, so it must need no encoding. When encoding the value fails, body
  // already ends in "&name=" and the caller has to give it up.
  body += "&";
  body += name;
  body += "=";
  return SE::SE_Succeeded(ISE_TAC_Helper::AppendFormValue(value, body));
}

// Writes an id that only the record's owner may write (200, 211, 214): through an account property set,
// which routes it to its device store, or through a device record's privileged setter.
SE_Result SetPrivileged(ISE_SMPropSet* record, int32_t id, const CSE_SMValue& value) {
  if (!record) return SE_TAC_FAIL;
  // The account property set is tried first; only a record that is not one is looked at as a
  // device record, whose setter takes the extra argument 1. A record of neither kind fails.
  if (SE_QueryInterface<TACPropset>(record, SE_IID::TACPropSet)) return SE::SE_TACFold(record->SE_SetProperty(id, value));
  auto* device = dynamic_cast<CTBProps*>(record);
  return device ? SE::SE_TACFold(device->SE_SetProperty(id, value, 1)) : SE_TAC_FAIL;
}

// How a member of a device entry reads.
enum class Member { Absent, Read, Unreadable };

// A text member: Absent when there is no such key, Unreadable when it holds something else.
Member ReadMember(const ISE_KeyValueSet* entry, uint32_t key, CSE_UAL_Desc8& out) {
  // The typed read alone cannot tell a missing key from one of the wrong kind. Asking for the
  // key's type afterwards separates them: a type found means the member is there but unreadable.
  if (SE::SE_Succeeded(entry->GetKeyValue(key, out))) return Member::Read;
  _KEY_VALUE_DATA_TYPE_E type = KEY_VALUE_NONE;
  return SE::SE_Succeeded(entry->GetKeyType(key, type)) ? Member::Unreadable : Member::Absent;
}

// Same three outcomes for an integer member. CreateListTACBoxes accepts an entry whose member is
// Absent but leaves out one whose member is Unreadable.
Member ReadMember(const ISE_KeyValueSet* entry, uint32_t key, int32_t& out) {
  if (SE::SE_Succeeded(entry->GetKeyValue(key, out))) return Member::Read;
  _KEY_VALUE_DATA_TYPE_E type = KEY_VALUE_NONE;
  return SE::SE_Succeeded(entry->GetKeyType(key, type)) ? Member::Unreadable : Member::Absent;
}

// A finder id text: 32 hexadecimal digits, dashes allowed between them.
bool IsFinderIdText(const CSE_UAL_Desc8& text) {
  uint32_t digits = 0;
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const char c = text.Data()[i];
    // Dashes are skipped and not counted, so a 36-character text with four dashes still yields 32
    // digits, which make the 16 bytes an add or edit request needs.
    if (c == '-') continue;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    ++digits;
  }
  return digits == 32;
}

}  // namespace

// Either pointer may be null: the methods below test the session and the listener before using
// them.
CSE_TACBoxOps::CSE_TACBoxOps(CSE_TACSessionEx* session, SE::ISE_TACListener* listener)
    : m_pSession(session), m_pListener(listener) {}

// Works in two steps: a cached list, if there is one, is reported to the listener at once, then
// the request for a fresh list is built. The return value speaks for the request when a connection
// is given, so a caller can get a login error with cached set to 1.
SE_Result CSE_TACBoxOps::GetTACBoxList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                       CSE_UAL_Desc8 authorization, uint8_t& cached, SE_HTTP::ISE_HttpRequest** out) {
  SE_Result result = SE_TAC_FAIL;
  if (auto cache = SE_Ref<CSE_TACCache>::Adopt(m_pSession ? m_pSession->GetTACCache() : nullptr)) {
    result = cache->InitWithCachedResponse(SE::TAC_OP_BOX_LIST);
    if (SE::SE_Succeeded(result) && m_pListener) {
      // The extra reference keeps the list alive throughout the callback, whatever the listener
      // makes the session do with its own.
      SE_Ref<SE_UAL::ISE_UAL_List> list(m_pSession->BoxList());
      m_pListener->OnTACBoxListComplete(list.Get(), SE_TAC_OK, 1);
    }
  }
  cached = SE::SE_Succeeded(result) ? 1 : 0;
  // Without a connection this is a cache-only call, and the cache's result is the answer.
  if (!connection) return result;
  if (authorization.Length() == 0 || !m_pSession) return SE::SE_TAC_LOGIN_NEEDED;
  const CSE_UAL_Desc8 member = m_pSession->MemberId();
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_GET;
  if (SE::SE_Failed(ISE_TAC_Helper::GetHTTPRequestParams("member", "tavraboxes", path, method, configuration,
                                                         member.Data() ? member.Data() : ""))) {
    // When the configuration has no usable entry, a built-in path is used. Path and method are
    // both assigned afresh, so nothing a failed lookup left in them survives. Adding, editing and
    // removing have no such fallback and return the lookup's error.
    path = "v2/member/";
    ISE_TAC_Helper::AppendPathSegment(member.Data(), path);
    path += "/device/tavraboxes.json";
    method = SE_HTTP::SE_HTTP_GET;
  }
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, nullptr, out);
}

// Continues a body that already ends in the first pair's name: AddEditTACBox passes "username" and
// this adds "=" and the value. The pairs follow in a fixed order: user, password, finder id or
// address and port, display name, last access time. On failure body is left half built, so the
// caller must discard it.
SE_Result CSE_TACBoxOps::BuildAddEditRequestBody(ISE_SMPropSet* record, CSE_UAL_Desc8& body) {
  if (!record) return SE::SE_TAC_NO_CONNECTION;
  CSE_UAL_Desc8 user, encodedUser, password;
  if (!ReadText(record, SE::SE_BoxProp::Account, user)) return SE::SE_TAC_NO_USER;
  if (SE::SE_Failed(ISE_TAC_Helper::AppendFormValue(user, encodedUser))) return SE::SE_TAC_URL_ENCODING;
  body += "=";
  body += encodedUser;
  body += "&";
  if (!ReadText(record, SE::SE_BoxProp::Password, password)) return SE::SE_TAC_NO_PASSWORD;
  // The password travels as an "E1:" value (upper-case hexadecimal: nothing to encode).
  body += encodedUser == "admin" ? "adminPassword=" : "userPassword=";
  // SetUserNamePwd decodes the service's passwords with this same client key, so the two places
  // have to change together.
  uint8_t key[16];
  SE_UAL::SE_Settings::GetClientKey(key);
  const CSE_UAL_Desc16 wide(password.Data() ? password.Data() : "");
  if (!ISE_TAC_Helper::SMEncodeString(key, wide.Data(), wide.Length(), body)) return SE_TAC_FAIL;

  int32_t byFinderId = 0;
  // The flag must be present even for a device reached by address. Only the value 1 selects the
  // finder id; any other value takes the address and port.
  if (!ReadInt(record, SE::SE_BoxProp::ByFinderId, byFinderId)) return SE::SE_TAC_MISSING_PROPERTY;
  if (byFinderId == 1) {
    CSE_SMValue v;
    // finder is borrowed from v without a reference of its own, so v has to stay in scope until
    // the bytes have been written out.
    ISE_SMData* finder = SE::SE_Succeeded(record->SE_GetProperty(SE::SE_BoxProp::FinderId, v)) ? v.GetData() : nullptr;
    // Fewer than 16 bytes cannot fill the loop below and are refused; bytes beyond the sixteenth
    // are ignored.
    if (!finder || finder->SE_ActualLength() < 16) return SE::SE_TAC_MISSING_PROPERTY;
    static const char kHex[] = "0123456789abcdef";
    body += "&finderId=";
    for (uint32_t i = 0; i < 16; ++i) {
      // High half first, then low: the byte 0xa7 becomes "a7", and 16 bytes give 32 digits.
      body += kHex[finder->SE_Data()[i] >> 4];
      body += kHex[finder->SE_Data()[i] & 0xf];
    }
    body += "&lookupByFinderId=true";
  } else {
    CSE_UAL_Desc8 address;
    int32_t port = 0;
    if (!ReadText(record, SE::SE_BoxProp::Address, address)) return SE::SE_TAC_MISSING_PROPERTY;
    if (!AppendPair(body, "wanIpAddress", address)) return SE::SE_TAC_URL_ENCODING;
    body += "&lookupByFinderId=false";
    if (!ReadInt(record, SE::SE_BoxProp::Port, port)) return SE::SE_TAC_MISSING_PROPERTY;
    body += "&remoteViewingPort=";
    body += Decimal(port);
  }
  CSE_UAL_Desc8 name;
  if (!ReadText(record, SE::SE_BoxProp::Name, name)) return SE::SE_TAC_MISSING_PROPERTY;
  if (!AppendPair(body, "displayName", name)) return SE::SE_TAC_URL_ENCODING;

  // The record's last access time becomes now (UTC) and is sent with it.
  _SSE_Time now;
  SE_OSAL::ISE_OSAL_SYS::SE_GetSystemTime(now);
  char stamp[64];
  // For example 5 March 2024, 07:08:09 gives "2024-03-05 07:08:09.0"; the fraction is a fixed 0.
  CSE_UAL_Desc8::SE_SnPrintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.0", now.year, now.month, now.day,
                             now.hour, now.minute, now.second);
  // The stamp goes into the record first and is read back for the body, so the request carries
  // what the record holds. The record keeps the new time even if a later step or the request
  // itself fails.
  SetPrivileged(record, SE::SE_BoxProp::LastAccess, CSE_SMValue(CSE_UAL_Desc16(stamp)));
  CSE_UAL_Desc8 stored;
  if (!ReadText(record, SE::SE_BoxProp::LastAccess, stored)) return SE_TAC_FAIL;
  if (!AppendPair(body, "lastAccessTime", stored)) return SE::SE_TAC_URL_ENCODING;
  return SE_TAC_OK;
}

// Builds the request for a new device or a changed one. The two differ only in the path; the body
// comes from BuildAddEditRequestBody in both cases.
SE_Result CSE_TACBoxOps::AddEditTACBox(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                       CSE_UAL_Desc8 authorization, const SE::ISE_TB_BoxProps& record,
                                       const SE::ETACUpdateType& type, SE_HTTP::ISE_HttpRequest** out,
                                       CSE_UAL_Desc8& body) {
  if (!connection || !configuration || !out) return SE::SE_TAC_NO_CONNECTION;
  if (authorization.Length() == 0 || !m_pSession) return SE::SE_TAC_LOGIN_NEEDED;
  // The record is const for the caller, yet the cast is needed for more than reading: building the
  // body writes the last access time into it.
  auto* set = const_cast<SE::ISE_TB_BoxProps*>(&record);
  const CSE_UAL_Desc8 member = m_pSession->MemberId();
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = static_cast<SE_HTTP::EHttpRequestType>(0);
  SE_Result r;
  if (type == TAC_UPDATE_ADD) {
    r = ISE_TAC_Helper::GetHTTPRequestParams("member", "add-tavrabox", path, method, configuration,
                                             member.Data() ? member.Data() : "");
  } else {
    // Every type other than TAC_UPDATE_ADD is an edit and names the device by its account id in
    // the path. SetMemberTBId or CreateListTACBoxes has normally stored that id; a record without
    // it cannot be edited.
    int32_t id = 0;
    if (!ReadInt(set, SE::SE_BoxProp::AccountDeviceId, id)) return SE::SE_TAC_MISSING_PROPERTY;
    r = ISE_TAC_Helper::GetHTTPRequestParams("member", "set-tavrabox-by-pk", path, method, configuration,
                                             member.Data() ? member.Data() : "", Decimal(id).Data());
  }
  if (SE::SE_Failed(r)) return r;
  // Only the name of the first pair; the body builder goes on with "=" and the user name.
  CSE_UAL_Desc8 text("username");
  r = BuildAddEditRequestBody(set, text);
  if (SE::SE_Failed(r)) return r;
  r = ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, &text, out);
  // The caller's body is written only once the request exists, so a failure leaves it as it was.
  if (SE::SE_Succeeded(r)) body = text;
  return r;
}

SE_Result CSE_TACBoxOps::RemoveTACBox(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                      CSE_UAL_Desc8 authorization, const SE::ISE_TB_BoxProps& record,
                                      SE_HTTP::ISE_HttpRequest** out) {
  if (!connection || !configuration || !out) return SE::SE_TAC_NO_CONNECTION;
  if (authorization.Length() == 0 || !m_pSession) return SE::SE_TAC_LOGIN_NEEDED;
  int32_t id = 0;
  // The account id in the path is all that names the device to remove, and the request has no
  // body. A record that never received an id is refused here, before any request is made.
  if (!ReadInt(const_cast<SE::ISE_TB_BoxProps*>(&record), SE::SE_BoxProp::AccountDeviceId, id))
    return SE::SE_TAC_MISSING_PROPERTY;
  const CSE_UAL_Desc8 member = m_pSession->MemberId();
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = static_cast<SE_HTTP::EHttpRequestType>(0);
  SE_Result r = ISE_TAC_Helper::GetHTTPRequestParams("member", "delete-tavrabox-by-pk", path, method, configuration,
                                                     member.Data() ? member.Data() : "", Decimal(id).Data());
  if (SE::SE_Failed(r)) return r;
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, nullptr, out);
}

// ---- replies -------------------------------------------------------------------------------------------

SE_Result CSE_TACBoxOps::CreateListTACBoxes(const CSE_KeyValueSet* reply) {
  if (!reply) return SE::SE_TAC_NO_JSON;
  ISE_KeyValueSet* raw = nullptr;
  SE_Result result = ISE_TAC_Helper::GetPathSet(reply, SE::SE_TACKey::BoxEntries, raw);
  // raw is adopted only after a successful lookup; otherwise entries stays empty and the test
  // below ends the method.
  SE_Ref<ISE_KeyValueSet> entries = SE_Ref<ISE_KeyValueSet>::Adopt(SE::SE_Succeeded(result) ? raw : nullptr);
  result = SE::SE_TACFold(result);
  SE_Ref<SE_UAL::ISE_UAL_List> list;
  if (m_pSession) {
    // The old list is cleaned up before the entries are checked, so this happens even for a reply
    // that carries no device entries.
    m_pSession->CleanupBoxList();
    list = SE_Ref<SE_UAL::ISE_UAL_List>(m_pSession->BoxList());
  }
  if (!entries || !list) return result;
  ISE_TAC_Helper::SetKeyValueTable(entries.Get());
  // An array of entries, or one entry object where the service sent no array; an empty array or object
  // holds no entry.
  SE_Ref<ISE_KeyValueIterator> it = SE_Ref<ISE_KeyValueIterator>::Adopt(entries->GetIterator());
  if (!it && entries->Size() == 0) return result;
  // Lets a lone entry object pass through the loop once. On the second round there is neither an
  // iterator nor a first pass, entry stays empty and the loop ends.
  bool first = true;
  for (;;) {
    SE_Ref<ISE_KeyValueSet> entry;
    if (it) entry = SE_Ref<ISE_KeyValueSet>::Adopt(it->GetNextValue());
    else if (first) entry = entries;
    first = false;
    if (!entry) break;
    result = SE_TAC_FAIL;
    ISE_TAC_Helper::SetKeyValueTable(entry.Get());
    SE_Ref<TACPropset> record = SE_Ref<TACPropset>::Adopt(
        TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, entry.Get(), SE::kBoxPropIdRows));
    // Each continue from here on drops the record through its SE_Ref, so a half-filled one never
    // reaches the list.
    if (!record || record->InitiateAsBoxProps() != 1) continue;
    // A bad entry is left out; the next one is still read.
    if (SE::SE_Failed(record->SE_SetProperty(SE::SE_BoxProp::FromAccount, CSE_SMValue(int32_t{1})))) continue;
    if (SE::SE_Failed(SetUserNamePwd(record.Get(), entry.Get()))) continue;
    int32_t id = 0;
    const Member idRead = ReadMember(entry.Get(), SE::SE_TACKey::MemberBoxId, id);
    // A missing id is accepted and the property is simply not set; an id of the wrong kind rejects
    // the entry. The last access time below follows the same rule.
    if (idRead == Member::Unreadable) continue;
    if (idRead == Member::Read &&
        SE::SE_Failed(record->SE_SetProperty(SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(id))))
      continue;
    CSE_UAL_Desc8 access;
    const Member accessRead = ReadMember(entry.Get(), SE::SE_TACKey::LastAccessTime, access);
    if (accessRead == Member::Unreadable) continue;
    if (accessRead == Member::Read &&
        SE::SE_Failed(record->SE_SetProperty(SE::SE_BoxProp::LastAccess,
                                             CSE_SMValue(CSE_UAL_Desc16(access.Data() ? access.Data() : "")))))
      continue;
    if (SE::SE_Failed(SetTavraBoxProps(record.Get(), entry.Get()))) continue;
    SE::ISE_TB_BoxProps* device = record.Get();
    // The list takes over the record's reference only when the append succeeds. Detaching earlier
    // would leak the record on failure, and not detaching would give back a reference the list now
    // owns.
    if (SE::SE_Failed(list->SE_Append(device))) continue;
    record.Detach();  // the list keeps the reference
    result = SE_TAC_OK;
  }
  return result;
}

// Works out which account the entry describes and stores its name and decoded password. An entry
// with a name uses the password key that fits it. Without a name, the password present decides: an
// admin password means "admin", otherwise a user password means "guest". With both present the
// admin password wins, because it is asked for first.
SE_Result CSE_TACBoxOps::SetUserNamePwd(SE::ISE_TB_BoxProps* record, const ISE_KeyValueSet* entry) {
  if (!record || !entry) return SE_TAC_FAIL;
  CSE_UAL_Desc8 user, password;
  if (SE::SE_Succeeded(entry->GetKeyValue(SE::SE_TACKey::UserName, user))) {
    // The name chooses its password key without regard to case.
    const uint32_t key = user.iCompare("admin") == 0 ? SE::SE_TACKey::AdminPassword : SE::SE_TACKey::UserPassword;
    // A named user without the matching password is no error: the method ends before writing, so
    // neither name nor password is set and the entry can still join the list.
    if (SE::SE_Failed(entry->GetKeyValue(key, password))) return SE_TAC_OK;
  } else if (SE::SE_Succeeded(entry->GetKeyValue(SE::SE_TACKey::AdminPassword, password))) {
    user = "admin";
  } else if (SE::SE_Succeeded(entry->GetKeyValue(SE::SE_TACKey::UserPassword, password))) {
    user = "guest";
  } else {
    user = "admin";
    password = CSE_UAL_Desc8();
  }
  uint8_t key[16];
  SE_UAL::SE_Settings::GetClientKey(key);
  const CSE_UAL_Desc16 encoded(password.Data() ? password.Data() : "");
  // Gives the decoder a terminated text to read when encoded has no data, instead of a null
  // pointer.
  static const uint16_t kNone[1] = {0};
  CSE_UAL_Desc16 plain;
  ISE_TAC_Helper::SMDecodeString(key, encoded.Data() ? encoded.Data() : kNone, plain);
  SE_Result r = record->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(user.Data() ? user.Data() : "")));
  // The password is stored only after the name was accepted, and the first failure is the one
  // reported.
  if (SE::SE_Succeeded(r)) r = record->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(plain));
  return SE::SE_TACFold(r);
}

// Both members are optional, and an entry with neither succeeds unchanged. A member that is
// present but cannot be stored fails the call, and CreateListTACBoxes then leaves the entry out.
SE_Result CSE_TACBoxOps::SetTavraBoxProps(SE::ISE_TB_BoxProps* record, const ISE_KeyValueSet* entry) {
  if (!record || !entry) return SE_TAC_FAIL;
  CSE_UAL_Desc8 text;
  if (SE::SE_Succeeded(entry->GetKeyValue(SE::SE_TACKey::BoxFinderId, text))) {
    // A finder id that is not 32 hexadecimal digits would name another device: the entry is refused.
    if (!IsFinderIdText(text)) return SE_TAC_FAIL;
    ISE_SMData* raw = nullptr;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(&raw)) || !raw) return SE_TAC_FAIL;
    // SE_SMNewData hands over a reference; adopting it frees the buffer on each return path, while
    // the property value holds its own.
    SE_Ref<ISE_SMData> bytes = SE_Ref<ISE_SMData>::Adopt(raw);
    if (SE::SE_Failed(SE_UAL::ISE_UAL_Utils::SE_ConvertStrtoByteArray(text, bytes.Get())) ||
        SE::SE_Failed(record->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(bytes.Get()))))
      return SE_TAC_FAIL;
  }
  if (SE::SE_Succeeded(entry->GetKeyValue(SE::SE_TACKey::BoxProductSignature, text))) {
    // The signature is read as hexadecimal text: "1F" gives 31. Parsing stops at the first
    // character that is not a digit, and text without digits gives 0.
    const auto product = static_cast<int32_t>(std::strtoul(text.Data() ? text.Data() : "", nullptr, 16));
    return SetPrivileged(record, SE::SE_BoxProp::ProductCode, CSE_SMValue(product));
  }
  return SE_TAC_OK;
}

// Completes an add: takes the id the service assigned from the reply, stores it in the record,
// where later edits and removals look for it, and puts the record into the session's list.
SE_Result CSE_TACBoxOps::SetMemberTBId(const CSE_KeyValueSet* reply, ISE_SMPropSet* record) {
  if (!reply || !record) return SE_TAC_FAIL;
  int32_t id = 0;
  SE_Result r = reply->GetKeyValue(SE::SE_TACKey::MemberBoxId, id);
  if (SE::SE_Failed(r)) return r;
  r = SetPrivileged(record, SE::SE_BoxProp::AccountDeviceId, CSE_SMValue(id));
  // Without a session there is no list to update, so storing the id is the whole job and its
  // result is returned.
  if (SE::SE_Failed(r) || !m_pSession) return r;
  auto* device = dynamic_cast<SE::ISE_TB_BoxProps*>(record);
  SE_UAL::ISE_UAL_List* list = m_pSession->BoxList();
  // The id is already in the record at this point and stays there if the list step fails.
  if (!device || !list) return SE_TAC_FAIL;
  // The new device comes first in the session's list, which takes a reference of its own.
  SE_Ref<SE::ISE_TB_BoxProps> listRef(device);
  // A failed insert lets listRef give the extra reference back; after a successful one Detach
  // leaves it with the list. The caller's own reference is not touched either way.
  if (SE::SE_Failed(list->SE_Insert(device, 0))) return SE_TAC_FAIL;
  listRef.Detach();
  // A code of its own rather than SE_TAC_OK tells the caller that the device was also put into the
  // list.
  return SE::SE_TAC_BOX_ADDED;
}
