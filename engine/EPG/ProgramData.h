// CSE_ProgramData: one programme of a guide response, and the reader of the search service's replies.
//
// A search reply is JSON: an object whose "response" holds an object whose "docs" is an array of programme
// documents. SE_Parse turns each document into one programme: "title", "description", "id" (texts as
// written in the JSON, escapes kept), "station_id" (integer), "start_date_time" and "end_date_time"
// (year-month-dayThh:mm:ssZ, UTC), and the channel number made of "tms_channel_no" and, when its decimal
// value is above 0, "." and "tms_minor_channel_no". Every member is optional; what is missing stays empty
// or 0.
//
// A programme is read-only once parsed and may be read from any thread. The user interface reads the title
// (property 2) and the description (3) as UTF-16 texts made by widening each byte.
#pragma once

#include <cstdint>

#include "EPG/EPG.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

class CSE_ProgramData final : public SE::ISE_ProgramData {
 public:
  // A new programme with empty texts and zero times; one reference for the caller, or null.
  static CSE_ProgramData* SE_Create();

  // Parses the used bytes of reply. With a list, each document becomes a programme appended to it with one
  // reference (list order = docs order); with a null list the reply is only checked. 0 = parsed and the
  // docs array had elements; 9 = parsed, no elements; -1 = no reply or no bytes, not JSON, or no
  // "response" object with a "docs" array.
  static int32_t SE_Parse(ISE_SMData* reply, SE_UAL::ISE_UAL_List* list);
  // The same on len bytes.
  static int32_t SE_Parse(const uint8_t* bytes, uint32_t len, SE_UAL::ISE_UAL_List* list);
  // Reads a date text: six decimal numbers, each starting one character after the end of the previous
  // one, into year, month, day, hour, minute and second; milliseconds 0. Separators are not checked;
  // what cannot be read stays 0.
  static void SE_ParseTime(const CSE_UAL_Desc8& text, _SSE_Time& out);

  // Always -1: not a provider of other interfaces.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0 and 1 give the ids 2 and 3; -1 beyond.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // Read-only: -1.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // 2 the title, 3 the description (UTF-16); -1 for any other id.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  void SE_GetProgStartTime(_SSE_Time& out) override { out = m_startTime; }
  void SE_GetProgEndTime(_SSE_Time& out) override { out = m_endTime; }

  const CSE_UAL_Desc8& Title() const { return m_title; }
  const CSE_UAL_Desc8& Description() const { return m_description; }
  const _SSE_Time& StartTime() const { return m_startTime; }
  const _SSE_Time& EndTime() const { return m_endTime; }
  const CSE_UAL_Desc8& ChannelNumber() const { return m_channelNumber; }
  const CSE_UAL_Desc8& Id() const { return m_id; }
  int32_t StationId() const { return m_stationId; }

 private:
  SE_MAKE_FRIENDS;
  CSE_ProgramData() = default;
  ~CSE_ProgramData() override = default;

  CSE_UAL_Desc8 m_title;
  CSE_UAL_Desc8 m_description;
  _SSE_Time m_startTime;
  _SSE_Time m_endTime;
  CSE_UAL_Desc8 m_channelNumber;
  CSE_UAL_Desc8 m_id;
  int32_t m_stationId = 0;
};
