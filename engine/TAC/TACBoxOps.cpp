// Device requests: list, add, edit and remove.

#include "TAC/TACBoxOps.h"

#include "OSAL/Sys.h"
#include "TAC/TACCache.h"
#include "TAC/TACHelper.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "UAL/Settings.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// A text property (8-bit, or UTF-16 reduced to its low bytes) of record; false when it cannot be read.
bool ReadText(ISE_SMPropSet* record, int32_t id, CSE_UAL_Desc8& out) {
  CSE_SMValue v;
  if (SE::SE_Failed(record->SE_GetProperty(id, v))) return false;
  if (const CSE_UAL_Desc8* t8 = v) out = *t8;
  else if (const CSE_UAL_Desc16* t16 = v) out = t16->Data() ? CSE_UAL_Desc8(t16->Data()) : CSE_UAL_Desc8();
  else return false;
  return true;
}

bool ReadInt(ISE_SMPropSet* record, int32_t id, int32_t& out) {
  CSE_SMValue v;
  if (SE::SE_Failed(record->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return false;
  out = static_cast<int32_t>(v);
  return true;
}

CSE_UAL_Desc8 Decimal(int32_t n) {
  CSE_UAL_Desc8 d;
  d.SE_Itoa(n, 10);
  return d;
}

}  // namespace

CSE_TACBoxOps::CSE_TACBoxOps(CSE_TACSessionEx* session, SE::ISE_TACListener* listener)
    : m_pSession(session), m_pListener(listener) {}

SE_Result CSE_TACBoxOps::GetTACBoxList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                       CSE_UAL_Desc8 authorization, uint8_t& cached, SE_HTTP::ISE_HttpRequest** out) {
  SE_Result result = SE_TAC_FAIL;
  if (CSE_TACCache* cache = m_pSession ? m_pSession->GetTACCache() : nullptr) {
    result = cache->InitWithCachedResponse(SE::TAC_OP_BOX_LIST);
    if (SE::SE_Succeeded(result) && m_pListener) {
      SE_Ref<SE_UAL::ISE_UAL_List> list(m_pSession->BoxList());
      m_pListener->OnTACBoxListComplete(list.Get(), SE_TAC_OK, 1);
    }
    cache->ReleaseRef();
  }
  cached = SE::SE_Succeeded(result) ? 1 : 0;
  if (!connection) return result;
  if (authorization.Length() == 0 || !m_pSession) return SE::SE_TAC_LOGIN_NEEDED;
  const CSE_UAL_Desc8 member = m_pSession->MemberId();
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_GET;
  if (SE::SE_Failed(ISE_TAC_Helper::GetHTTPRequestParams("member", "tavraboxes", path, method, configuration,
                                                         member.Data() ? member.Data() : ""))) {
    path = "v2/member/";
    ISE_TAC_Helper::AppendPathSegment(member.Data(), path);
    path += "/device/tavraboxes.json";
    method = SE_HTTP::SE_HTTP_GET;
  }
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, nullptr, out);
}

SE_Result CSE_TACBoxOps::BuildAddEditRequestBody(ISE_SMPropSet* record, CSE_UAL_Desc8& body) {
  if (!record) return SE_TAC_FAIL;
  CSE_UAL_Desc8 user, encodedUser, password;
  if (!ReadText(record, SE::SE_BoxProp::Account, user)) return SE::SE_TAC_NO_USER;
  if (!ReadText(record, SE::SE_BoxProp::Password, password)) return SE::SE_TAC_NO_PASSWORD;
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_HttpURLEncoding(user, encodedUser))) return SE::SE_TAC_URL_ENCODING;
  body += "=";
  body += encodedUser;
  body += encodedUser == "admin" ? "&adminPassword=" : "&userPassword=";
  uint8_t key[16];
  SE_UAL::SE_Settings::GetClientKey(key);
  const CSE_UAL_Desc16 wide(password.Data() ? password.Data() : "");
  if (!ISE_TAC_Helper::SMEncodeString(key, wide.Data(), wide.Length(), body)) return SE_TAC_FAIL;

  int32_t byFinderId = 0;
  ReadInt(record, SE::SE_BoxProp::ByFinderId, byFinderId);
  if (byFinderId == 1) {
    CSE_SMValue v;
    ISE_SMData* finder = SE::SE_Succeeded(record->SE_GetProperty(SE::SE_BoxProp::FinderId, v)) ? v.GetData() : nullptr;
    if (!finder || finder->SE_ActualLength() < 16) return SE::SE_TAC_MISSING_PROPERTY;
    static const char kHex[] = "0123456789abcdef";
    body += "&finderId=";
    for (uint32_t i = 0; i < 16; ++i) {
      body += kHex[finder->SE_Data()[i] >> 4];
      body += kHex[finder->SE_Data()[i] & 0xf];
    }
    body += "&lookupByFinderId=true";
  } else {
    CSE_UAL_Desc8 address;
    int32_t port = 0;
    if (!ReadText(record, SE::SE_BoxProp::Address, address) || !ReadInt(record, SE::SE_BoxProp::Port, port))
      return SE::SE_TAC_MISSING_PROPERTY;
    body += "&wanIpAddress=";
    body += address;
    body += "&lookupByFinderId=false&remoteViewingPort=";
    body += Decimal(port);
  }
  CSE_UAL_Desc8 name, encodedName;
  if (!ReadText(record, SE::SE_BoxProp::Name, name)) return SE::SE_TAC_MISSING_PROPERTY;
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_HttpURLEncoding(name, encodedName))) return SE::SE_TAC_URL_ENCODING;
  body += "&displayName=";
  body += encodedName;

  _SSE_Time now;
  SE_OSAL::ISE_OSAL_SYS::SE_GetSystemTime(now);
  char stamp[64];
  CSE_UAL_Desc8::SE_SnPrintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.0", now.year, now.month, now.day,
                             now.hour, now.minute, now.second);
  record->SE_SetProperty(SE::SE_BoxProp::LastAccess, CSE_SMValue(CSE_UAL_Desc16(stamp)));
  body += "&lastAccessTime=";
  body += stamp;
  return SE_TAC_OK;
}

SE_Result CSE_TACBoxOps::AddEditTACBox(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                       CSE_UAL_Desc8 authorization, const SE::ISE_TB_BoxProps& record,
                                       const SE::ETACUpdateType& type, SE_HTTP::ISE_HttpRequest** out,
                                       CSE_UAL_Desc8& body) {
  if (!connection || !configuration || !out) return SE_TAC_FAIL;
  if (authorization.Length() == 0 || !m_pSession) return SE::SE_TAC_LOGIN_NEEDED;
  auto* set = const_cast<SE::ISE_TB_BoxProps*>(&record);
  CSE_UAL_Desc8 text("username");
  SE_Result r = BuildAddEditRequestBody(set, text);
  if (SE::SE_Failed(r)) return r;
  const CSE_UAL_Desc8 member = m_pSession->MemberId();
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = static_cast<SE_HTTP::EHttpRequestType>(0);
  if (type == TAC_UPDATE_ADD) {
    r = ISE_TAC_Helper::GetHTTPRequestParams("member", "add-tavrabox", path, method, configuration,
                                             member.Data() ? member.Data() : "");
  } else {
    int32_t id = 0;
    if (!ReadInt(set, SE::SE_BoxProp::AccountDeviceId, id)) return SE::SE_TAC_MISSING_PROPERTY;
    r = ISE_TAC_Helper::GetHTTPRequestParams("member", "set-tavrabox-by-pk", path, method, configuration,
                                             member.Data() ? member.Data() : "", Decimal(id).Data());
  }
  if (SE::SE_Failed(r)) return r;
  r = ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, &text, out);
  if (SE::SE_Succeeded(r)) body = text;
  return r;
}

SE_Result CSE_TACBoxOps::RemoveTACBox(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                      CSE_UAL_Desc8 authorization, const SE::ISE_TB_BoxProps& record,
                                      SE_HTTP::ISE_HttpRequest** out) {
  if (!connection || !configuration || !out) return SE_TAC_FAIL;
  if (authorization.Length() == 0 || !m_pSession) return SE::SE_TAC_LOGIN_NEEDED;
  int32_t id = 0;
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
