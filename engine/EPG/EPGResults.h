// Result codes, completion statuses, query states and message ids of the programme guide.
//
// The guide's own operations answer 0 for success and -1 for failure. A query ends with one completion
// status handed to the listener; the search request's result codes (what the channel batch fetcher is told
// about a transfer) use the same values, so a failed search reaches the listener unchanged.
#pragma once

#include <cstdint>

#include "Base/Types.h"

namespace SE {

constexpr SE_Result SE_EPG_OK = 0;
constexpr SE_Result SE_EPG_FAIL = -1;

// Completion statuses (OnDataComplete) and search result codes.
constexpr int32_t SE_EPG_STATUS_COMPLETE = 0;            // the window is complete; a search reply is at hand
constexpr int32_t SE_EPG_STATUS_FAILED = -1;             // no headend, or a search failure not told apart
constexpr int32_t SE_EPG_STATUS_TIMED_OUT = -2;          // the search timed out
constexpr int32_t SE_EPG_STATUS_HOST_NOT_RESOLVED = -3;  // the search host name could not be resolved
constexpr int32_t SE_EPG_STATUS_CONNECT_FAILED = -4;     // the connection to the search host failed
constexpr int32_t SE_EPG_STATUS_HTTP_ERROR = -5;         // the search service answered a status other than 200
constexpr int32_t SE_EPG_STATUS_CANCELLED = 2;           // the query was cancelled; a transfer was stopped
constexpr int32_t SE_EPG_STATUS_PAUSED = 3;              // the query was paused

// Results of reading the disk cache and of parsing a search reply.
constexpr int32_t SE_EPG_CACHE_ALL_COVERED = 5;  // a stored reply came back and covered every wanted id
constexpr int32_t SE_EPG_CACHE_SOME_LEFT = 8;    // a stored reply came back; some wanted ids remain
constexpr int32_t SE_EPG_PARSE_NO_DOCS = 9;      // the reply parsed, its docs array was empty

// Query states (EPGQueryState); the channel batch fetcher uses 0, 1, 2, 4 and 5 the same way.
enum EPGQueryState : int32_t {
  EPG_STATE_IDLE = 0,
  EPG_STATE_FETCHING = 1,
  EPG_STATE_PREFETCHING = 2,
  EPG_STATE_DONE = 3,
  EPG_STATE_CANCELLED = 4,
  EPG_STATE_PAUSED = 5,
};

// Guide message ids (posted through the guide notifier to the engine thread).
namespace SE_EPGMsg {
constexpr uint32_t kSearchResult = 0;  // to a fetcher: value = result code, object = the reply (code 0 only)
constexpr uint32_t kStart = 3;         // to a query: start
constexpr uint32_t kBatchEnded = 4;    // to a query: a fetching batch ended or a stop completed; value = status
constexpr uint32_t kBatchFailed = 5;   // to a query: a prefetching batch ended, a batch failed; value = status
constexpr uint32_t kNextBatch = 6;     // to a query: fetch the next batch; value 1 = advance by ten
constexpr uint32_t kPauseCancel = 7;   // to a query: value 1 = pause, 0 = cancel
constexpr uint32_t kNextSlot = 8;      // to a fetcher: take up the next slot
constexpr uint32_t kHttpComplete = 9;  // to the search request: a transfer completed
}  // namespace SE_EPGMsg

}  // namespace SE
