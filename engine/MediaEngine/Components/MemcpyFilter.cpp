/*
 * Copies the payload of one filled sample into one free sample, then empties the input. The checks
 * that can fail come before the input is changed, so a failed call leaves its data and length in
 * place for another try.
 */
#include "MediaEngine/Components/MemcpyFilter.h"

#include <cstring>

#include "MediaEngine/MediaResults.h"

using SE::SE_Result;

SE_MemcpyFilter::SE_MemcpyFilter(ISE_ComponentEvents* listener)
    : ISE_BaseFilter(listener), m_inPort(this), m_outPort(this), m_inArr{&m_inPort}, m_outArr{&m_outPort} {}

SE_MemcpyFilter::~SE_MemcpyFilter() { SE_EndThread(); }

bool SE_MemcpyFilter::Create() { return m_inPort.IsValid() && m_outPort.IsValid() && Init() == SE::SE_ME_OK; }

ISE_Component* SE_MemcpyFilter::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_MemcpyFilter>([](SE_MemcpyFilter* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_MemcpyFilter::GetPorts(SE_Ports& ports) {
  ports.inputs = 1;
  ports.outputs = 1;
  // The arrays are members, so these pointers stay valid after the call returns.
  ports.in = m_inArr;
  ports.out = m_outArr;
  return SE::SE_ME_OK;
}

SE_Result SE_MemcpyFilter::ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) {
  ISE_MediaSample* src = in[0];
  ISE_MediaSample* dst = out[0];
  if (!src || !dst) return SE::SE_ME_FAIL;
  uint32_t stop = 0;
  src->GetTime(nullptr, &stop);
  const uint32_t n = src->GetActualDataLength();
  if (dst->GetSize() < n && !dst->ReallocateBuffer(n)) return SE::SE_ME_FAIL;
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  src->GetPointer(&from);
  dst->GetPointer(&to);
  // An empty input needs no pointers, so an end-of-stream sample without data still passes its
  // flag on.
  if (n && (!from || !to)) return SE::SE_ME_FAIL;
  if (n) std::memcpy(to, from, n);
  dst->SetActualDataLength(static_cast<int32_t>(n));
  // A stop time of 10 becomes 20, and 0x80000001 wraps to 2.
  const uint32_t doubled = stop * 2u;
  dst->SetTime(&doubled, &doubled);
  if (src->IsEndOfStream()) dst->SetEndOfStream();
  src->SetActualDataLength(0);
  return SE::SE_ME_OK;
}
