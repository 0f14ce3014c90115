// The health check: one HTTP GET that asks a web service for the state of the device the session is
// connected to.
//
// The device session makes one CSE_TBHealthCheck on the device library's execution context with itself as
// listener (GetInstance), starts it with its finder id as text (GetHealthCheckInfo) and, once it has
// completed, reads the result data (property 4): a CSE_TBHealthCheckInfo whose property 0 is the entry's
// id and property 1 its status (1 for "0x9000", 2 for "0x9001", 0 for anything else).
//
// The reply is {"healthData": [ {"id": ..., "statusCode": ...} ]} (or the entry object alone); only a reply
// with exactly one entry yields a result. A reply that cannot be read ends with an error whose code is
// 0x30000, which readers take as success without a result. The host and path come from the configuration
// ("connection" / "tb-health-check-url"); there is no built-in default.
#pragma once

#include <cstdint>

#include "Config/ConfigService.h"
#include "HTTP/SMHttpGetRequest.h"
#include "Json/JsonValue.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

// One entry of a health reply: property 0 the id (8-bit text), property 1 the status (number).
class CSE_TBHealthCheckInfo final : public CSE_SMPropSet {
 public:
  static constexpr int32_t kPropId = 0;
  static constexpr int32_t kPropStatus = 1;
  enum EStatus : uint32_t { SE_HEALTH_OTHER = 0, SE_HEALTH_9000 = 1, SE_HEALTH_9001 = 2 };

  // A new empty entry with one reference for the caller, or null.
  static CSE_TBHealthCheckInfo* SE_CreateInstance();
  // Only id 121 (the entry itself, a reference added): 0x30000; anything else 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBHealthCheckInfo() = default;
  ~CSE_TBHealthCheckInfo() override = default;
};

class CSE_TBHealthCheck final : public CSE_SMHttpGetRequest {
 public:
  // The operation number of the errors this query makes.
  static constexpr int32_t kOpReply = 4;

  // A new query on context reporting to listener, configured from service; one reference for the caller.
  // Null when the service is missing or lacks "tb-health-check-url".
  static CSE_TBHealthCheck* GetInstance(ISE_ConfigService* service, ISE_SMExecContext* context,
                                        ISE_SMNotify* listener);
  // Takes host and path from the configuration: the result of the look-up; 0x80030000 without a service.
  SE::SE_Result Init(ISE_ConfigService* service);
  // Appends "/" and the finder id text to the path and starts the query; an empty text starts nothing.
  void GetHealthCheckInfo(const CSE_UAL_Desc8& finderIdText);

  // Reads one entry (an object with non-empty "id" and "statusCode"); a new entry with one reference, or
  // null.
  static CSE_TBHealthCheckInfo* ExtractHealthCheckInfo(const SE_Json::SE_Value* entry);
  // Reads a complete reply body: returns the error the query completes with (the caller owns it), or null
  // for success; *entry receives the one entry (a reference for the caller) when there is one.
  static ISE_SMError* ReadReply(const uint8_t* body, uint32_t length, int32_t status, CSE_TBHealthCheckInfo** entry);

 protected:
  ISE_SMError* OnResponse(ISE_BaseEx* data) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBHealthCheck(ISE_SMExecContext* context, ISE_SMNotify* listener);
  ~CSE_TBHealthCheck() override = default;
};
