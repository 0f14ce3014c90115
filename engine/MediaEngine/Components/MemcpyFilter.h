// SE_MemcpyFilter: one input, one output; copies each sample into a fresh one.
//
// Data flow: on its own thread it takes a filled input sample and a free output sample, copies the payload
// (growing the output sample when it is smaller), sets both output times to twice the input's stop time
// (wrapping at 32 bits) and carries the end-of-stream flag over; the input goes back upstream and the
// output on downstream. A copy whose output cannot be grown, or a call without both samples, answers
// 0x80060000 and is tried again after a pause.
#pragma once

#include "MediaEngine/BaseFilter.h"

class SE_MemcpyFilter final : public ISE_BaseFilter {
 public:
  explicit SE_MemcpyFilter(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

 protected:
  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;
  SE::SE_Result CommandHandler(ECommand) override { return 0; }
  SE::SE_Result GetPorts(SE_Ports& ports) override;

 private:
  ~SE_MemcpyFilter() override;
  bool Create();

  SE_BaseInputPort m_inPort;
  SE_BaseOutputPort m_outPort;
  SE_BaseInputPort* m_inArr[1];
  SE_BaseOutputPort* m_outArr[1];
};
