// SE_FileSink: a sink that accepts samples and throws their data away, with a clock port that accepts any
// connection, so it can stand where a renderer would.
//
// Data flow: on its own thread (priority 4) it takes each filled sample from its input port, empties it
// and gives it back upstream. Nothing is written to the file named by SE_ME_SINK_FILE_NAME
// (SE_ME_FileNameParam); the name is only kept. It raises no end-of-stream event of its own.
//
// Ports: 0 the input port (requirements: 2 samples of 100 bytes, allocated by the output side); 1 the clock
// port, made on the first request and kept until the sink is destroyed; any other number gives null.
// GetPort always answers 0.
#pragma once

#include <memory>

#include "MediaEngine/BaseFilter.h"
#include "OSAL/File.h"
#include "UAL/Desc.h"

constexpr SE_ME_BufferReqts fileSinkBufferReqts{2, 100, 0, 0, 0};
constexpr SE_ME_BufferReqts clockPortBufferReqts{0, 0, 0, 0, 0};

// The file sink's clock port: keeps its peer, exchanges no samples.
class SE_FileSinkClockPort final : public ISE_Port {
 public:
  // SE_ME_BUFFER_REQTS: all zero; other ids 0x80060000.
  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_ME_TypeIndexE, uint32_t, void*) override { return 0; }
  SE::SE_Result Connect(ISE_Port* peer) override;
  SE::SE_Result Disconnect() override;
  SE::SE_Result AllocateBuffer() override { return 0; }
  SE::SE_Result AllocateBuffer(SE_ME_LinkBuffer&) override { return 0; }
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample*) override { return 0; }
  SE::SE_Result FillThisBuffer(ISE_MediaSample*) override { return 0; }
  ISE_Port* Peer() const { return m_pPeer.load(); }

 private:
  std::atomic<ISE_Port*> m_pPeer{nullptr};
};

class SE_FileSink final : public ISE_BaseSink {
 public:
  explicit SE_FileSink(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  SE::SE_Result GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override;

 protected:
  using ISE_BaseSink::ProcessBuffer;
  // Empties the sample; SE_ME_DONE, so it goes back upstream.
  SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) override;
  SE::SE_Result CommandHandler(ECommand) override { return 0; }
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override {
    reqts.noThread = 0;
    reqts.priority = 4;
  }

 private:
  ~SE_FileSink() override;
  bool Create();

  SE_BaseInputPort m_inPort;
  SE_Ref<SE_OSAL::ISE_OSAL_File> m_file;
  CSE_UAL_Desc8 m_name;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;  // the name and the clock port
  std::unique_ptr<SE_FileSinkClockPort> m_clockPort;
};
