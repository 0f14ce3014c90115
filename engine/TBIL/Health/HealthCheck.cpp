/*
 * Builds a health query from the configured address, sends it for one device id and turns the JSON
 * reply into a small property set. GetInstance has Init set host and path, GetHealthCheckInfo adds
 * the id to that path and runs the request, and OnResponse hands the body to ReadReply, which
 * finds the entry and has ExtractHealthCheckInfo read it. The entry becomes the request's data
 * before OnResponse returns.
 */
#include "TBIL/Health/HealthCheck.h"

#include <memory>
#include <new>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "SM/Error.h"
#include "TBIL/Health/JsonMember.h"
#include "UAL/Data.h"

using SE::SE_Result;

namespace {
ISE_SMError* MakeError(int32_t operation, SE_Result code) { return CSE_SMError::SE_CreateError(operation, code); }
}  // namespace

// ---- CSE_TBHealthCheckInfo ----

CSE_TBHealthCheckInfo* CSE_TBHealthCheckInfo::SE_CreateInstance() { return SE_Make<CSE_TBHealthCheckInfo>().Detach(); }

SE_Result CSE_TBHealthCheckInfo::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBHealthCheckInfo> kInterfaces[] = {
      SE_As<CSE_TBHealthCheckInfo>(SE_IID::TBHealthCheckInfo)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL});
}

// ---- CSE_TBHealthCheck ----

CSE_TBHealthCheck::CSE_TBHealthCheck(ISE_SMExecContext* context, ISE_SMNotify* listener)
    : CSE_SMHttpGetRequest(context, listener) {}

CSE_TBHealthCheck* CSE_TBHealthCheck::GetInstance(ISE_ConfigService* service, ISE_SMExecContext* context,
                                                  ISE_SMNotify* listener) {
  return SE_MakeInit<CSE_TBHealthCheck>([service](CSE_TBHealthCheck* q) { return SE::SE_Succeeded(q->Init(service)); },
                                        context, listener)
      .Detach();
}

SE_Result CSE_TBHealthCheck::Init(ISE_ConfigService* service) {
  if (!service) return SE::SE_SM_FAIL;
  CSE_UAL_Desc8 host(""), path(""), method("");
  SE_Result r = ISE_ConfigService::GetURLInfo(service, "connection", "tb-health-check-url", host, path, method);
  if (SE::SE_Failed(r)) return r;
  // A null Data is replaced by an empty literal, so the 16-bit text is built from a valid pointer.
  SE_SetHost(CSE_UAL_Desc16(host.Data() ? host.Data() : ""));
  SE_SetPath(CSE_UAL_Desc16(path.Data() ? path.Data() : ""));
  return r;
}

void CSE_TBHealthCheck::GetHealthCheckInfo(const CSE_UAL_Desc8& finderIdText) {
  if (finderIdText.Length() == 0) return;
  // The id is added to the path as it stands, so one object serves one id: from path /x, a call
  // with A and then one with B would give /x/A/B.
  CSE_UAL_Desc16 path = SE_Path();
  path += static_cast<uint16_t>('/');
  path += CSE_UAL_Desc16(finderIdText.Data());
  SE_SetPath(path);
  SE_Run();
}

CSE_TBHealthCheckInfo* CSE_TBHealthCheck::ExtractHealthCheckInfo(const SE_Json::SE_Value* entry) {
  if (!entry) return nullptr;
  // Holds the new entry's reference, so each early return below releases it; Detach passes it to
  // the caller at the end.
  SE_Ref<CSE_TBHealthCheckInfo> info = SE_Ref<CSE_TBHealthCheckInfo>::Adopt(CSE_TBHealthCheckInfo::SE_CreateInstance());
  if (!info) return nullptr;
  CSE_UAL_Desc8 id(""), status("");
  if (GetJsonValAsString(entry, "id", id) != SE::SE_SM_OK) return nullptr;
  if (SE::SE_Failed(info->SE_SetProperty(CSE_TBHealthCheckInfo::kPropId, CSE_SMValue(id)))) return nullptr;
  if (GetJsonValAsString(entry, "statusCode", status) != SE::SE_SM_OK) return nullptr;
  // Compared exactly, case included.
  uint32_t code = CSE_TBHealthCheckInfo::SE_HEALTH_OTHER;
  if (status == "0x9000")
    code = CSE_TBHealthCheckInfo::SE_HEALTH_9000;
  else if (status == "0x9001")
    code = CSE_TBHealthCheckInfo::SE_HEALTH_9001;
  if (SE::SE_Failed(info->SE_SetProperty(CSE_TBHealthCheckInfo::kPropStatus, CSE_SMValue(code)))) return nullptr;
  return info.Detach();
}

ISE_SMError* CSE_TBHealthCheck::ReadReply(const uint8_t* body, uint32_t length, int32_t status,
                                          CSE_TBHealthCheckInfo** entry) {
  // With no body there is nothing to parse, so the HTTP status becomes the error's code.
  if (!body || length == 0) return MakeError(kOpReply, status);
  SE_Json::SE_Value* parsed = nullptr;
  SE_Json::SE_JSON_Parser parser;
  if (parser.SE_Parse(CSE_UAL_Desc8(body, length), &parsed) != SE_Json::SE_JSON_OK || !parsed)
    return MakeError(kOpReply, SE::SE_SM_OK);  // unreadable: success without a result
  std::unique_ptr<SE_Json::SE_Value> root(parsed);
  std::unique_ptr<SE_Json::SE_Value> data(root->get("healthData", nullptr));
  // Null here means success with no entry: a reply without healthData, or with an array of 0 or 2
  // elements, leaves *entry untouched.
  if (!data) return nullptr;
  const SE_Json::SE_Value* single = data.get();
  std::unique_ptr<SE_Json::SE_Value> element;
  if (data->isArray()) {
    // Only a reply about exactly one device is an answer.
    if (data->size() != 1) return nullptr;
    element.reset(data->get(0u, nullptr));
    single = element.get();
  }
  auto info = SE_Ref<CSE_TBHealthCheckInfo>::Adopt(ExtractHealthCheckInfo(single));
  // An entry that lacks its id or status ends in an error object with the success code, unlike the
  // null returned for a wrong element count.
  if (!info) return MakeError(kOpReply, SE::SE_SM_OK);
  if (entry) *entry = info.Detach();
  return nullptr;
}

ISE_SMError* CSE_TBHealthCheck::OnResponse(ISE_BaseEx* data) {
  SE_Ref<ISE_SMData> body = SE_QueryInterface<ISE_SMData>(data, SE_IID::SMData);
  SE_Ref<CSE_TBHealthCheckInfo> entry;
  ISE_SMError* error =
      ReadReply(body ? body->SE_Data() : nullptr, body ? body->SE_ActualLength() : 0, SE_GetStatus(), entry.Out());
  if (entry) SE_SetData(static_cast<ISE_BaseEx*>(entry.Get()));
  return error;
}
