// The device session's health check: the query of the health service and its answer's status.
#include "TBIL/Session/TBDeviceHealth.h"

#include <utility>

#include "Config/ConfigService.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/TBILResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

// Keeps one current health query for the session's device and copies its answer into the last-box
// record. Start makes and sends the query; its notices come back through OnNotify, which passes
// those of the current query to OnReply, where the device id must match before the status is
// stored. m_check, guarded by m_lock, links these steps: once a query is replaced or cancelled,
// its late notices are no longer recognised.
CSE_TBDeviceHealth::~CSE_TBDeviceHealth() { Cancel(); }

void CSE_TBDeviceHealth::Cancel() {
  SE_OSAL::SE_LockGuard g(m_lock);
  if (m_check) {
    m_check->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
    m_check.Reset();
  }
}

SE_Result CSE_TBDeviceHealth::Start() {
  SE_Ref<CSE_TBHealthCheck> old;
  SE_Ref<CSE_TBHealthCheck> check;
  CSE_UAL_Desc8 text("");
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    // Cleared before the steps that can fail, so a failed start leaves 0 and not the previous
    // answer.
    m_props.SetLastBoxStatus(0);
    bool library = false;
    ISE_ConfigService* service = m_host.LibraryConfigService(&library);
    if (!library) return SE::SE_TB_FAIL;
    old = std::move(m_check);
    m_check = SE_Ref<CSE_TBHealthCheck>::Adopt(
        CSE_TBHealthCheck::GetInstance(service, m_host.SE_GetExecContext(), &m_host));
    if (m_check) m_check->SE_SetHttpLayer(m_host.LibraryHttpLayer());
    // This second reference keeps the query alive for the calls after the lock, even if another
    // thread replaces or cancels it.
    check = m_check;
  }
  if (old) old->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
  SE_Ref<ISE_SMData> finderId = m_props.FinderId();
  if (!check || !finderId) return SE::SE_TB_FAIL;
  SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId.Get(), text, 0);
  check->GetHealthCheckInfo(text);
  return SE::SE_TB_OK;
}

bool CSE_TBDeviceHealth::OnNotify(ISE_SMNotify::SParams& params) {
  ISE_BaseEx* sender = params.sender;
  std::unique_lock<SE_OSAL::SE_Mutex> g(m_lock);
  const bool fromCheck = m_check && sender == static_cast<ISE_BaseEx*>(static_cast<ISE_SMRequest*>(m_check.Get()));
  // OnReply takes m_lock itself, so it must be free by then.
  g.unlock();
  if (!sender || !fromCheck) return false;
  OnReply(params);
  return true;
}

void CSE_TBDeviceHealth::OnReply(ISE_SMNotify::SParams& params) {
  if (params.messageId != SE_SMMsg::kRequestCompleted) return;
  SE_OSAL::SE_LockGuard g(m_lock);
  // Cancel may have run since OnNotify let the lock go.
  if (!m_check) return;
  CSE_SMValue data;
  if (SE::SE_Failed(m_check->SE_GetProperty(ISE_SMRequest::kPropData, data)) || !data.GetBase()) return;
  SE_Ref<ISE_SMPropSet> entry = SE_QueryInterface<ISE_SMPropSet>(data.GetBase(), SE_IID::TBHealthCheckInfo);
  if (!entry) return;
  CSE_SMValue id, status;
  CSE_UAL_Desc8 idText;
  if (SE::SE_Failed(entry->SE_GetProperty(CSE_TBHealthCheckInfo::kPropId, id)) || !SE_ValueText8(id, idText)) return;
  CSE_UAL_Desc8 finderText("");
  SE_Ref<ISE_SMData> finderId = m_props.FinderId();
  if (!finderId) return;
  SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId.Get(), finderText, 0);
  // The service may answer the id in either case.
  if (idText.iCompare(finderText.Data() ? finderText.Data() : "") != 0) return;
  const bool readable = SE::SE_Succeeded(entry->SE_GetProperty(CSE_TBHealthCheckInfo::kPropStatus, status)) &&
                        status.Type() == CSE_SMValue::SE_TYPE_INT;
  // A matching entry without an integer status stores 0, the same value Start sets.
  m_props.SetLastBoxStatus(readable ? static_cast<uint32_t>(status) : 0);
}
