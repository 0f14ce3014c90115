// SE_FileSource: reads a local file in pieces and hands them on as media samples (row 0 of a file chain).
//
// Data flow: on its filter thread, each free sample of its one output port is filled with the next bytes
// of the file (up to the sample's size) and passed on. Both times of a sample are its piece number, from
// one counter shared by every file source in the process (a file chain's times are piece numbers, not
// milliseconds). A read that comes up short marks the sample end of stream; a read at the end of the file
// gives an empty end-of-stream sample. After its first end-of-stream sample the source produces nothing
// more until it is prepared again; a prepare opens the file anew and reads from its first byte.
//
// Reading for the demultiplexer. Like the network source, the output port takes the demultiplexer's size
// requests (SE_ME_DEMUX_PACKET_SIZE: bytes per sample, the header's and then the data packets'), and, once
// a size has been asked for, a sample that comes back with fewer bytes consumed than it carried (the demultiplexer's answer: 0 when it
// wants a larger piece, the header's length after the header) makes the source read the rest again, so
// an ASF file reaches the demultiplexer header first and then packet by packet. Without a size request
// each sample is filled to its size; a prepare forgets the size asked for.
//
// Parameters: SE_ME_SOURCE_FILE_NAME (SE_ME_FileNameParam) gets or sets the file name; the rest go to
// ISE_BaseFilter. GetPort gives the output port whatever the number.
#pragma once

#include <atomic>

#include "MediaEngine/BaseFilter.h"
#include "OSAL/File.h"
#include "UAL/Desc.h"

class SE_FileSource;

// The file source's output port: takes the size requests and reports what came back.
class SE_FileSourcePort final : public SE_BaseOutputPort {
 public:
  explicit SE_FileSourcePort(SE_FileSource* source);
  // SE_ME_DEMUX_PACKET_SIZE (u32): bytes per sample from now on. Other ids as the base port.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  // The source rewinds over what the sample carried and was not consumed, then the base port takes it.
  SE::SE_Result FillThisBuffer(ISE_MediaSample* sample) override;
  uint32_t PieceSize() const { return m_pieceSize.load(); }
  void ResetPieceSize() { m_pieceSize.store(0); }

 private:
  SE_FileSource* const m_pSource;
  std::atomic<uint32_t> m_pieceSize{0};
};

class SE_FileSource final : public ISE_BaseSource {
 public:
  explicit SE_FileSource(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  // Makes and initialises a file source; one reference for the caller, or null.
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;
  // A sample came back with its consumed length (on the source's thread): reads the rest again.
  void SampleReturned(ISE_MediaSample* sample);

 protected:
  using ISE_BaseSource::ProcessBuffer;
  SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) override;
  // 1 prepare: opens the file for reading (0, 0x80000008 when it does not exist, 0x80000000 when it cannot
  // be opened). Everything else: 0.
  SE::SE_Result CommandHandler(ECommand command) override;

 private:
  ~SE_FileSource() override;
  bool Create();

  SE_FileSourcePort m_outPort;
  uint32_t m_lastFilled = 0;  // bytes the sample now downstream carries (the source's thread)
  SE_Ref<SE_OSAL::ISE_OSAL_File> m_file;
  CSE_UAL_Desc8 m_name;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_nameLock;
  std::atomic<bool> m_ended{false};  // the end-of-stream sample has gone out
};
