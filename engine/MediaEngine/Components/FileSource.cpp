/*
 * Fills samples by reading a file in sequence, and steps back in the file when a consumer that
 * asks for sizes leaves part of a sample unused. ProcessBuffer records the filled length in
 * m_lastFilled; when the sample comes back, the port's FillThisBuffer calls SampleReturned, which
 * compares that length with what was consumed. Only one length is remembered, so a rewind concerns
 * the latest filled sample. SE_CMD_PREPARE starts the cycle by clearing this state and opening the
 * file.
 */
#include "MediaEngine/Components/FileSource.h"

#include <utility>

#include "MediaEngine/MediaResults.h"
#include "OSAL/OSALResults.h"

using SE::SE_Result;

namespace {
// The piece number of every file source in the process.
std::atomic<uint32_t> g_uiSampleNumber{0};
}  // namespace

SE_FileSourcePort::SE_FileSourcePort(SE_FileSource* source) : SE_BaseOutputPort(source, cOutputBufferReqts), m_pSource(source) {}

SE_Result SE_FileSourcePort::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_DEMUX_PACKET_SIZE) return SE_BaseOutputPort::SetParameter(id, size, data);
  if (!data) return SE::SE_ME_FAIL;
  // Zero is accepted and brings back the mode without sizes, where each sample is filled to its
  // own size and nothing is rewound.
  m_pieceSize.store(*static_cast<uint32_t*>(data));
  return SE::SE_ME_OK;
}

SE_Result SE_FileSourcePort::FillThisBuffer(ISE_MediaSample* sample) {
  // The consumed length must be read before the base port takes the sample, because a free sample
  // can be filled again and its length overwritten.
  if (sample) m_pSource->SampleReturned(sample);
  return SE_BaseOutputPort::FillThisBuffer(sample);
}

SE_FileSource::SE_FileSource(ISE_ComponentEvents* listener) : ISE_BaseSource(listener), m_outPort(this) {}

void SE_FileSource::SampleReturned(ISE_MediaSample* sample) {
  // Taking the value and clearing it together keeps a second return from rewinding over the same
  // bytes again.
  const uint32_t filled = std::exchange(m_lastFilled, 0);
  const uint32_t consumed = sample->GetActualDataLength();
  // Only a consumer that asks for sizes (the demultiplexer) says with the length what it consumed.
  if (m_outPort.PieceSize() == 0 || filled == 0 || consumed >= filled || m_ended.load()) return;
  // With 1000 bytes filled and 0 consumed this seeks by -1000, so a larger piece starts at the
  // same byte; with 5000 filled and 4200 consumed it seeks by -800.
  m_file->SE_Seek(-static_cast<int32_t>(filled - consumed), SE_OSAL::ISE_OSAL_File::SE_FILE_CURRENT);
}

SE_FileSource::~SE_FileSource() {
  // The thread reads from m_file in ProcessBuffer, so it must have ended before the file is
  // closed.
  SE_EndThread();
  if (m_file) m_file->SE_Close();
}

bool SE_FileSource::Create() {
  m_file.Attach(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  m_nameLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return m_file && m_nameLock && m_outPort.IsValid() && Init() == SE::SE_ME_OK;
}

ISE_Component* SE_FileSource::CreateComponent(ISE_ComponentEvents* listener) {
  return SE_MakeInit<SE_FileSource>([](SE_FileSource* c) { return c->Create(); }, listener).Detach();
}

SE_Result SE_FileSource::GetPort(uint32_t, ISE_Port** port) {
  if (!port) return SE::SE_ME_FAIL;
  *port = &m_outPort;
  return SE::SE_ME_OK;
}

SE_Result SE_FileSource::GetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_SOURCE_FILE_NAME) return ISE_BaseFilter::GetParameter(id, size, data);
  auto* param = static_cast<SE_ME_FileNameParam*>(data);
  if (!param || !param->name) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_nameLock.Get());
  *param->name = m_name;
  return SE::SE_ME_OK;
}

SE_Result SE_FileSource::SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  if (id != SE_ME_SOURCE_FILE_NAME) return ISE_BaseFilter::SetParameter(id, size, data);
  auto* param = static_cast<SE_ME_FileNameParam*>(data);
  if (!param || !param->name) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_nameLock.Get());
  m_name = *param->name;
  return SE::SE_ME_OK;
}

SE_Result SE_FileSource::CommandHandler(ECommand command) {
  if (command != SE_CMD_PREPARE) return SE::SE_ME_OK;
  CSE_UAL_Desc8 name;
  {
    // The name is copied so that the lock is not held while the file is opened. A name set later
    // takes effect at the next prepare.
    SE_OSAL::SE_LockGuard g(m_nameLock.Get());
    name = m_name;
  }
  // The reset comes before the open, so it happens even when there is no name or the open fails.
  m_ended.store(false);
  m_lastFilled = 0;
  m_outPort.ResetPieceSize();
  if (!name.Data()) return SE_OSAL::SE_OSAL_NOT_FOUND;
  return m_file->SE_Open(name.Data(), SE_OSAL::ISE_OSAL_File::SE_READ | SE_OSAL::ISE_OSAL_File::SE_BINARY);
}

SE_Result SE_FileSource::ProcessBuffer(ISE_MediaSample* sample) {
  // Nothing more after the end of the file, and nothing to fill without a sample: wait (the thread backs
  // off) rather than circulate empty samples.
  if (!sample || m_ended.load()) return SE::SE_ME_FAIL;
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  const uint32_t have = sample->GetActualDataLength();
  const uint32_t pieceSize = m_outPort.PieceSize();
  if (pieceSize > sample->GetSize()) {
    if (!sample->ReallocateBuffer(pieceSize)) return SE::SE_ME_FAIL;
    // Growing the sample may move its payload, so the earlier pointer can no longer be used.
    sample->GetPointer(&data);
  }
  const uint32_t size = pieceSize ? pieceSize : sample->GetSize();
  // Bytes already in the sample count towards the piece: size 1000 with 200 present reads 800. The
  // comparison keeps the unsigned subtraction from wrapping when more is present than asked for.
  const uint32_t wanted = size > have ? size - have : 0;
  if (!data || wanted == 0) return SE::SE_ME_FAIL;

  const int32_t n = m_file->SE_Read(data + have, wanted);
  if (n > 0) {
    // With pieces of 1000, a file of 2500 bytes gives 1000, 1000 and a final 500 carrying the
    // flag. A file of 2000 gives two full samples, and the end shows only at the third read.
    if (static_cast<uint32_t>(n) < wanted) sample->SetEndOfStream();
    sample->SetActualDataLength(static_cast<int32_t>(have) + n);
    m_lastFilled = have + static_cast<uint32_t>(n);
  } else if (n == SE_OSAL::SE_OSAL_EOF) {
    sample->SetEndOfStream();
  } else {
    // A read that failed leaves the sample as it was and is tried again after a pause.
    return SE::SE_ME_FAIL;
  }
  // The atomic increment gives each sample its own number even when several sources run at once.
  // Failed reads return earlier and use up no number.
  const uint32_t piece = g_uiSampleNumber.fetch_add(1);
  sample->SetTime(&piece, &piece);
  if (sample->IsEndOfStream()) m_ended.store(true);
  return SE::SE_ME_OK;
}
