/*
 * Turns a search reply into programme records and answers reads of them. Bytes go through the JSON
 * parser down to the docs array; each document is copied into a new record, which is appended to
 * the caller's list only once it is filled. The channel batch fetcher passes fresh and cached
 * replies through here, and uses the result code to decide whether a fresh one is stored.
 */
#include "EPG/ProgramData.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "EPG/EPGResults.h"
#include "Json/JsonValue.h"

namespace {

using SE_Json::SE_JSON_Helper;
using SE_Json::SE_Value;

// Fills one programme from one document of the docs array.
void FillFrom(const SE_Value* doc, CSE_UAL_Desc8& title, CSE_UAL_Desc8& description, CSE_UAL_Desc8& id,
              int32_t& stationId, _SSE_Time& start, _SSE_Time& end, CSE_UAL_Desc8& channel) {
  SE_JSON_Helper::ExtractKeyAsStringA(doc, "title", title);
  SE_JSON_Helper::ExtractKeyAsStringA(doc, "description", description);
  SE_JSON_Helper::ExtractKeyAsStringA(doc, "id", id);
  SE_JSON_Helper::ExtractKeyAsInt(doc, "station_id", stationId);
  CSE_UAL_Desc8 text;
  if (SE::SE_Succeeded(SE_JSON_Helper::ExtractKeyAsStringA(doc, "start_date_time", text)))
    CSE_ProgramData::SE_ParseTime(text, start);
  text = "";
  if (SE::SE_Succeeded(SE_JSON_Helper::ExtractKeyAsStringA(doc, "end_date_time", text)))
    CSE_ProgramData::SE_ParseTime(text, end);
  SE_JSON_Helper::ExtractKeyAsStringA(doc, "tms_channel_no", channel);
  CSE_UAL_Desc8 minor;
  // Major "5" with minor "1" gives "5.1"; with minor "0" or none it stays "5". The fetcher
  // compares this text with the channel's number or key, so its form must match theirs exactly.
  if (SE::SE_Succeeded(SE_JSON_Helper::ExtractKeyAsStringA(doc, "tms_minor_channel_no", minor)) &&
      minor.SE_Atoi() > 0) {
    channel += ".";
    channel += minor;
  }
}

}  // namespace

CSE_ProgramData* CSE_ProgramData::SE_Create() { return SE_Make<CSE_ProgramData>().Detach(); }

void CSE_ProgramData::SE_ParseTime(const CSE_UAL_Desc8& text, _SSE_Time& out) {
  // Cleared first, so a text that ends early leaves zeros and not an earlier time.
  out = _SSE_Time();
  int32_t* fields[6] = {&out.year, &out.month, &out.day, &out.hour, &out.minute, &out.second};
  const char* p = text.Data();
  if (!p) return;
  const char* const stop = p + text.Length();
  for (int32_t* field : fields) {
    if (p >= stop) return;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // A number too large for the field reads as nothing: the field stays 0.
    *field = (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) ? 0 : static_cast<int32_t>(v);
    if (!end || end >= stop) return;
    // Stepping over the separator also keeps strtol from taking a dash as a minus sign: in
    // "2024-03-05T16:30:00Z" the first pass stops at the dash and the second reads 3, not -3.
    p = end + 1;
  }
}

int32_t CSE_ProgramData::SE_Parse(ISE_SMData* reply, SE_UAL::ISE_UAL_List* list) {
  if (!reply || !reply->SE_Data()) return SE::SE_EPG_FAIL;
  return SE_Parse(reply->SE_Data(), reply->SE_ActualLength(), list);
}

int32_t CSE_ProgramData::SE_Parse(const uint8_t* bytes, uint32_t len, SE_UAL::ISE_UAL_List* list) {
  if (!bytes || len == 0) return SE::SE_EPG_FAIL;
  SE_Json::SE_JSON_Parser parser;
  SE_Value* rootValue = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(bytes, len), &rootValue)) || !rootValue) return SE::SE_EPG_FAIL;
  // Each value obtained from get is owned here as well, and is freed before the root because
  // locals are destroyed in reverse order.
  std::unique_ptr<SE_Value> root(rootValue);
  std::unique_ptr<SE_Value> response(root->isObject() ? root->get("response", nullptr) : nullptr);
  if (!response || !response->isObject()) return SE::SE_EPG_FAIL;
  std::unique_ptr<SE_Value> docs(response->get("docs", nullptr));
  if (!docs || !docs->isArray()) return SE::SE_EPG_FAIL;
  const uint32_t count = docs->size();
  if (list) {
    for (uint32_t i = 0; i < count; ++i) {
      std::unique_ptr<SE_Value> doc(docs->get(i, nullptr));
      if (!doc) continue;
      SE_Ref<CSE_ProgramData> p = SE_Ref<CSE_ProgramData>::Adopt(SE_Create());
      if (!p) break;
      FillFrom(doc.get(), p->m_title, p->m_description, p->m_id, p->m_stationId, p->m_startTime, p->m_endTime,
               p->m_channelNumber);
      // The list takes the programme's reference over.
      if (list->SE_Append(p.Get()) == 0) p.Detach();
    }
  }
  // Judged by the array's size alone, so a check without a list gives the same code as a parse
  // that fills one.
  return count == 0 ? SE::SE_EPG_PARSE_NO_DOCS : SE::SE_EPG_OK;
}

SE::SE_Result CSE_ProgramData::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_EPG_FAIL; }

SE::SE_Result CSE_ProgramData::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position == 0)
    id = SE::SE_EPGProgramProp::Title;
  else if (position == 1)
    id = SE::SE_EPGProgramProp::Description;
  else
    return SE::SE_EPG_FAIL;
  return SE::SE_EPG_OK;
}

SE::SE_Result CSE_ProgramData::SE_SetProperty(int32_t, CSE_SMValue) { return SE::SE_EPG_FAIL; }

SE::SE_Result CSE_ProgramData::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  const CSE_UAL_Desc8* text = id == SE::SE_EPGProgramProp::Title         ? &m_title
                              : id == SE::SE_EPGProgramProp::Description ? &m_description
                                                                         : nullptr;
  if (!text) return SE::SE_EPG_FAIL;
  // A text without storage is read as an empty one, so no null pointer reaches the conversion.
  value = CSE_UAL_Desc16(text->Data() ? text->Data() : "");
  return SE::SE_EPG_OK;
}
