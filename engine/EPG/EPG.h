// The programme guide's interfaces as the user interface sees them.
//
// The player makes one query manager (SE::ISE_EPGQueryManagerEx::SE_CreateManager) and hands it to the user
// interface, which registers its listener with the fields it wants (SE_Init), tells the manager the
// headend (channel line-up) and the favourite and master channel lists (SE_UpdateTACDetails), and then
// creates queries, sets their start time and properties and submits them (SE_ProcessQuery). A query asks
// for the programmes of a set of channels over a time window; its result (SE::ISE_EPGResponse, the same
// object) is a list of channels (SE::ISE_ChannelData), each with the programmes found for it
// (SE::ISE_ProgramData) in the order they were attached. Channels and programmes are read-only property
// sets.
//
// Threads. The user interface calls the manager and the queries on its main thread. The guide's work runs
// on the engine thread, and the listener (SE::ISE_EPGListener) is called there, with no lock of the guide
// held: OnDataAvailable after each batch of ten channels once enough channels have data, OnDataComplete
// once per outcome. The read operations of a response may be called on any thread.
//
// Ownership: every object handed out through an out pointer or as a result carries one reference for the
// receiver. The listener is not reference counted and must outlive the manager and its queries.
#pragma once

#include <cstdint>

#include "Engine/ConfigData.h"
#include "Engine/MailBox.h"
#include "OSAL/Sys.h"
#include "SM/PropSet.h"
#include "TAC/TACSession.h"
#include "UAL/Desc.h"

namespace SE {

class CSE_EngineContext;
class ISE_EPGListener;

// Programme properties (UTF-16 texts made by widening each byte).
namespace SE_EPGProgramProp {
constexpr int32_t Title = 2;
constexpr int32_t Description = 3;
}  // namespace SE_EPGProgramProp

// Channel properties.
namespace SE_EPGChannelProp {
constexpr int32_t Number = 2;       // 8-bit text: major number, optionally "." and minor number
constexpr int32_t Text3 = 3;        // 8-bit text, always empty
constexpr int32_t CallSign = 4;     // UTF-16 text
constexpr int32_t AffiliateId = 5;  // integer; the read fails when the channel has none
constexpr int32_t HD = 6;           // integer, 1 for a high-definition channel
}  // namespace SE_EPGChannelProp

class ISE_ProgramData : public virtual ISE_SMPropSet {
 public:
  // Copies all seven fields of the start (end) time; all 0 when the reply gave none.
  virtual void SE_GetProgStartTime(_SSE_Time& out) = 0;
  virtual void SE_GetProgEndTime(_SSE_Time& out) = 0;

 protected:
  ~ISE_ProgramData() override = default;
};

class ISE_ChannelData : public virtual ISE_SMPropSet {
 public:
  // Number of programmes attached.
  virtual uint32_t SE_GetProgramCount() = 0;
  // 0 and the programme at index with a reference for the caller; -1 when there is none (out unchanged).
  virtual int32_t SE_GetProgramAt(uint32_t index, ISE_ProgramData** out) = 0;

 protected:
  ~ISE_ChannelData() override = default;
};

// Which programme fields the search service returns and how long their texts may be.
struct _SE_EPGFieldLimit {
  uint32_t kind = 0;   // 0 the title, 1 the description
  uint32_t limit = 0;  // longest text the service is to return for that field, in characters
};

struct _SE_EPGInitParams {
  ISE_EPGListener* listener = nullptr;  // receives every query's results; not owned
  const _SE_EPGFieldLimit* fields = nullptr;
  uint32_t count = 0;  // number of entries in fields
};

// Query properties (write-only).
namespace SE_EPGQueryProp {
constexpr int32_t ChannelSource = 2;   // 0 the master list, 1 the favourite list (default), 2 the numbers of 3
constexpr int32_t ChannelNumbers = 3;  // "702.1,5": numbers separated by ","; also sets the source to 2
constexpr int32_t Filter = 4;          // 0 on air at the start time, 1 starting at or after it, else overlapping
constexpr int32_t Ignored = 5;
constexpr int32_t Duration = 6;         // window length in minutes
constexpr int32_t PrefetchHorizon = 7;  // minutes from the start time prefetched into the cache afterwards; 0 none
constexpr int32_t MinChannels = 8;      // the first OnDataAvailable waits until this many channels have data
constexpr int32_t HDOnly = 9;           // non-zero keeps only high-definition channels (sources 0 and 1)
constexpr int32_t FirstIndex = 10;      // the channel list starts at this entry of the account list, wrapping
}  // namespace SE_EPGQueryProp

class ISE_EPGResponse : public virtual ISE_Base {
 public:
  // Number of channels in the response (0 when there is none).
  virtual uint32_t SE_GetTotalChannelCount() = 0;
  // Advances the count of leading channels known to have data and returns it.
  virtual uint32_t SE_GetDataAvailChannelCount() = 0;
  // 0 and the channel at index with a reference for the caller; -1 (and *out null) when out is null or
  // there is no such channel.
  virtual int32_t SE_GetChannelDataAtIndex(uint32_t index, ISE_ChannelData** out) = 0;

 protected:
  ~ISE_EPGResponse() override = default;
};

class ISE_EPGQuery : public virtual ISE_SMPropSet {
 public:
  // Copies the start time (UTC); when the duration is set the end time becomes start plus duration.
  virtual void SE_SetEPGStartTime(const _SSE_Time& start) = 0;
  // The response's read operations, as in ISE_EPGResponse.
  virtual uint32_t SE_GetTotalChannelCount() = 0;
  virtual uint32_t SE_GetDataAvailChannelCount() = 0;
  virtual int32_t SE_GetChannelDataAtIndex(uint32_t index, ISE_ChannelData** out) = 0;

 protected:
  ~ISE_EPGQuery() override = default;
};

// Implemented by the user interface; called on the engine thread.
class ISE_EPGListener {
 public:
  // After a batch, once at least the minimum number of channels have data; response is the query itself.
  virtual void OnDataAvailable(ISE_EPGQuery* query, ISE_EPGResponse* response) = 0;
  // Once per outcome: 0 complete; -1 no headend or a search failure not told apart; -2 timed out; -3 host
  // not resolved; -4 connection failed; -5 HTTP status other than 200; 2 cancelled; 3 paused.
  virtual void OnDataComplete(ISE_EPGQuery* query, int32_t status) = 0;

 protected:
  virtual ~ISE_EPGListener() = default;
};

class ISE_EPGQueryManager : public virtual ISE_Base {
 public:
  // Registers the listener and builds the field and limit lists: 0; -1 when a listener is set already or
  // the record or its listener is null.
  virtual int32_t SE_Init(const _SE_EPGInitParams* params) = 0;
  // The headend id and the lists to use (either list may be null). A new headend id silently cancels the
  // running query, forgets every submitted query and drops the cache object of the old headend. 0.
  virtual int32_t SE_UpdateTACDetails(const CSE_UAL_Desc16& headend, ISE_TACChannelList* favourites,
                                      ISE_TACChannelList* master) = 0;
  // A new query with one reference for the caller, or null before a successful SE_Init.
  virtual ISE_EPGQuery* SE_CreateQuery() = 0;
  // Cancels every running or prefetching query, then starts query. 0 (-1 for a query not made here).
  virtual int32_t SE_ProcessQuery(ISE_EPGQuery* query) = 0;
  // Tells query to cancel. 0 (-1 for a query not made here).
  virtual int32_t SE_CancelQuery(ISE_EPGQuery* query) = 0;
  // Deletes the cached slots starting no later than time: 0, or -1 when no cache object exists yet.
  virtual int32_t SE_Purge(const _SSE_Time& time) = 0;
  // Pauses every running and prefetching query. 0.
  virtual int32_t SE_Pause() = 0;
  // Continues the paused query (the first running one, else the first prefetching one) on the caller's
  // thread from the slot it was working on. 0.
  virtual int32_t SE_Resume() = 0;
  // 0 and the time of the last save into the cache, or -1 (time unchanged) when nothing was saved since
  // the cache's index was made.
  virtual int32_t SE_GetLastCachedTime(_SSE_Time& time) = 0;

 protected:
  ~ISE_EPGQueryManager() override = default;
};

class ISE_EPGQueryManagerEx : public ISE_EPGQueryManager {
 public:
  // A new manager over the engine configuration and the engine mailbox, one reference for the caller;
  // null when mailbox is null or a part cannot be made. Its disk cache shares the state of the default
  // engine context (kept for the outermost callers), or of context (which outlives the manager).
  static ISE_EPGQueryManagerEx* SE_CreateManager(const _SE_ConfigData& config, ISE_MailBox* mailbox);
  static ISE_EPGQueryManagerEx* SE_CreateManager(const _SE_ConfigData& config, ISE_MailBox* mailbox,
                                                 CSE_EngineContext& context);

 protected:
  ~ISE_EPGQueryManagerEx() override = default;
};

}  // namespace SE
