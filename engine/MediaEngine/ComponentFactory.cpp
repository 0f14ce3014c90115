/*
 * Looks up component kinds in one constant table, by role or by name. The forms without a table
 * argument pass the engine's table to the forms that take one, so a caller's table follows the
 * same rules. A role look-up walks the whole table and reports every match. Creation stops at the
 * first row with the name and hands the listener to that row's factory.
 */
#include "MediaEngine/ComponentFactory.h"

#include <cstring>

#include "MediaEngine/Clock.h"
#include "MediaEngine/Components/AVSink.h"
#include "MediaEngine/Components/AsfDemuxComponent.h"
#include "MediaEngine/Codecs/AACDecoder.h"
#include "MediaEngine/Codecs/H264Decoder.h"
#include "MediaEngine/Codecs/WMADecoder.h"
#include "MediaEngine/Codecs/WMVDecoder.h"
#include "MediaEngine/Components/AudioRenderer.h"
#include "MediaEngine/Components/FileSink.h"
#include "MediaEngine/Components/FileSource.h"
#include "MediaEngine/Components/MemcpyFilter.h"
#include "MediaEngine/Components/TBSource.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "UAL/UALResults.h"

namespace {

// The component kinds of the engine, in the order the role look-ups report them. One row per kind.
const SE_ComponentKind m_ComponentMap[] = {
    {"SE_FileSource", "source", &SE_FileSource::CreateComponent},
    {"SE_FileSink", "sink", &SE_FileSink::CreateComponent},
    {"SE_Memcpy", "memcpy", &SE_MemcpyFilter::CreateComponent},
    {"SE_TBSource", "TBSource", &SE_TBSource::CreateComponent},
    {"SE_AsfDemux", "demux", &ISE_Demux_Component::CreateComponent},
    {"SE_AVSink", "AVSink", &SE_BaseAVSink::CreateComponent},
    {"SE_Clock", "clock", &SE_Clock::CreateComponent},
    {"SE_AudioRenderer", "audiorenderer", &SE_AudioRenderer::CreateComponent},
    {"SE_TatvikAACDecoder", "aacdecoder", &SE_TatvikAACDecoder::CreateComponent},
    {"SE_WMADecoder", "wmadecoder", &SE_WMADecoder::CreateComponent},
    {"SE_TatvikH264Decoder", "h264decoder", &SE_TatvikH264Decoder::CreateComponent},
    {"SE_WMVDecoder", "wmvdecoder", &SE_WMVDecoder::CreateComponent},
    {"SE_VideoRenderer", "videorenderer", &SE_VideoRenderer::CreateComponent},
};

// A null on either side compares as unequal and never reaches strcmp, so a row without a role or a
// descriptor without data matches nothing.
bool Equal(const char* a, const CSE_UAL_Desc8& b) { return a && b.Data() && std::strcmp(a, b.Data()) == 0; }

}  // namespace

// The span views an array with static storage, so callers may keep it for the life of the program.
std::span<const SE_ComponentKind> CSE_ComponentFactory::SE_ComponentMap() { return m_ComponentMap; }

SE::SE_Result CSE_ComponentFactory::SE_GetComponentsOfRole(const CSE_UAL_Desc8& role, uint32_t& count,
                                                           CSE_UAL_Desc8* names, uint32_t capacity) {
  return SE_GetComponentsOfRole(SE_ComponentMap(), role, count, names, capacity);
}

SE::SE_Result CSE_ComponentFactory::SE_CreateComponent(const CSE_UAL_Desc8& name, ISE_Component** component,
                                                       ISE_ComponentEvents* listener) {
  return SE_CreateComponent(SE_ComponentMap(), name, component, listener);
}

SE::SE_Result CSE_ComponentFactory::SE_GetComponentsOfRole(std::span<const SE_ComponentKind> table,
                                                           const CSE_UAL_Desc8& role, uint32_t& count,
                                                           CSE_UAL_Desc8* names, uint32_t capacity) {
  count = 0;
  for (const SE_ComponentKind& kind : table) {
    if (!Equal(kind.role, role)) continue;
    // Counting goes on past capacity: with three matching rows and capacity 2, two names are
    // written and count ends at 3. A caller can therefore ask with null names first and size its
    // array from count.
    if (names && count < capacity) names[count] = kind.name;
    ++count;
  }
  return 0;
}

SE::SE_Result CSE_ComponentFactory::SE_CreateComponent(std::span<const SE_ComponentKind> table,
                                                       const CSE_UAL_Desc8& name, ISE_Component** component,
                                                       ISE_ComponentEvents* listener) {
  // From here on *component is null unless a factory delivers, so a failed call leaves no stale
  // pointer with the caller.
  if (!component) return SE_UAL::SE_UAL_FAIL;
  *component = nullptr;
  for (const SE_ComponentKind& kind : table) {
    if (!Equal(kind.name, name)) continue;
    // The first matching name decides. A null factory, or one that returns null, ends the search
    // with a failure, and a later row of the same name is not tried.
    if (!kind.create) return SE_UAL::SE_UAL_FAIL;
    *component = kind.create(listener);
    return *component ? 0 : SE_UAL::SE_UAL_FAIL;
  }
  return SE_UAL::SE_UAL_FAIL;
}
