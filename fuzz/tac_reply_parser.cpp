// Fuzz target: account-service replies of every kind as the reply parser reads them.
//
// Input: byte 0 picks the reply kind, byte 1 the HTTP outcome (200, 304, 404, 422 and a cached copy
// handed out before or not), the rest is the reply body. Each input gets a fresh session without a data
// directory (nothing is written) and without a listener; nothing is sent.
#include <cstddef>
#include <cstdint>

#include "TAC/TACKeyTable.h"
#include "TAC/TACParser.h"
#include "TAC/TACPropset.h"
#include "TAC/TACRequest.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"
#include "UAL/Data.h"

namespace {

const SE::ETACOperationType kKinds[] = {SE::TAC_OP_LOGIN,     SE::TAC_OP_BOX_LIST,   SE::TAC_OP_MEMBER_INFO,
                                        SE::TAC_OP_ADD_BOX,   SE::TAC_OP_EDIT_BOX,   SE::TAC_OP_FAV_LISTS,
                                        SE::TAC_OP_MASTER_LIST, SE::TAC_OP_ADD_FAV,  SE::TAC_OP_DELETE_FAV,
                                        SE::TAC_OP_REORDER_FAV, SE::TAC_OP_REPLACE_FAV_LIST};
const SE::SE_Result kResults[] = {SE::SE_TAC_OK, SE::SE_TAC_NOT_MODIFIED, SE::SE_TAC_EMPTY, SE::SE_TAC_HTTP_422};

// The record's set: a device for device replies, a channel for favourite replies.
SE_Ref<TACPropset> SetFor(SE::ETACOperationType kind) {
  if (kind == SE::TAC_OP_ADD_BOX || kind == SE::TAC_OP_EDIT_BOX) {
    auto device = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::BoxPropIdKeyTable, nullptr, 6));
    if (device) {
      device->InitiateAsBoxProps();
      device->SE_SetProperty(214, CSE_SMValue(int32_t{31}));
    }
    return device;
  }
  auto channel = SE_Ref<TACPropset>::Adopt(TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, nullptr, 8));
  if (channel) {
    channel->SE_SetProperty(507, CSE_SMValue(int32_t{55}));
    channel->SE_SetProperty(506, CSE_SMValue(int32_t{2}));
  }
  return channel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const SE::ETACOperationType kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  SE::SE_Result result = kResults[data[1] % 4];
  const uint8_t cached = (data[1] >> 2) & 1;
  auto session = SE_Ref<SE::ISE_TACSessionEx>::Adopt(SE::ISE_TACManager::SE_CreateTACSession(nullptr));
  if (!session) return 0;
  auto* impl = CSE_TACSessionHandle::SessionOf(session.Get());
  impl->SetMemberId("m1001");
  if (data[1] & 8) impl->SE_SetProperty(SE::SE_TACProp::LineupId, CSE_SMValue(CSE_UAL_Desc8("L-1")));
  ISE_SMData* raw = nullptr;
  ISE_SMData::SE_SMNewData(&raw);
  auto bytes = SE_Ref<ISE_SMData>::Adopt(raw);
  if (!bytes || (size > 2 && bytes->SE_Append(data + 2, static_cast<uint32_t>(size - 2)) != 1)) return 0;
  auto set = SetFor(kind);
  auto* record = STACRequest::SE_Create(nullptr, nullptr, kind, set.Get(), new CSE_UAL_Desc8("7"), bytes.Get(), 1,
                                        cached);
  if (!record) return 0;
  CSE_TACParser parser(impl, nullptr, nullptr);
  switch (kind) {
    case SE::TAC_OP_LOGIN:
      // The whole login path would send the profile request; the reply itself is what is read.
      parser.ParseHttpData(record, kind, 0, nullptr);
      break;
    case SE::TAC_OP_BOX_LIST:
      parser.ProcessGetBoxListResponse(record, result, 1);
      // A second reply replaces what the first one built.
      parser.ProcessGetBoxListResponse(record, result, 0);
      break;
    case SE::TAC_OP_MEMBER_INFO:
      parser.ProcessGetMemberInfo(record, result);
      break;
    case SE::TAC_OP_ADD_BOX:
      parser.ParseHttpData(record, kind, 0, nullptr);
      break;
    case SE::TAC_OP_EDIT_BOX:
      parser.ProcessBoxEditResponse(record, result);
      break;
    case SE::TAC_OP_FAV_LISTS:
      parser.ProcessGetFavListResponse(record, result, 1);
      break;
    case SE::TAC_OP_MASTER_LIST:
      parser.ProcessGetMasterListResponse(record, result, 1);
      break;
    default: {
      // Favourite updates act on the favourite list the body (read as a favourites reply) makes.
      SE::SE_Result lists = SE::SE_TAC_OK;
      auto* favourites = STACRequest::SE_Create(nullptr, nullptr, SE::TAC_OP_FAV_LISTS, nullptr, nullptr,
                                                bytes.Get(), 1, 0);
      if (favourites) {
        parser.ProcessGetFavListResponse(favourites, lists, 1);
        favourites->ReleaseRef();
      }
      if (kind == SE::TAC_OP_ADD_FAV) parser.ProcessUpdateFavAddResponse(record, result);
      else if (kind == SE::TAC_OP_DELETE_FAV) parser.ProcessUpdateFavDelResponse(record, result);
      else if (kind == SE::TAC_OP_REORDER_FAV) parser.ProcessUpdateFavReorderResponse(record, result);
      else parser.ProcessUpdateFavListResponse(record, result);
      break;
    }
  }
  record->ReleaseRef();
  return 0;
}
