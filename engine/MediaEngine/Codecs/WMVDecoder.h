// SE_WMVDecoder: the media-chain component (role "wmvdecoder") that turns the demultiplexer's Windows
// Media Video frames into 16-bit RGB565 pictures for the video renderer.
//
// Ports: 0 input (frames; {2, 0, 192, not here}), 1 output (pictures; SE_WMVDecOutputPort). The output
// port does not negotiate: it makes the link {4 samples, header 48} itself, each sample owning a zeroed
// SplitBuffers record as its payload, and hands the link to the renderer's input port. Its own thread,
// priority 2.
//
// Data flow, on the component thread, one input and one output sample per step:
//   - An input whose header changed carries the demultiplexer's video record. Kind 2 updates the aspect
//     and video-present fields of the output header. Kind 1 remakes the decoder (WMV3; WMV1 or WMV2 when
//     the record's codec field is that four-character code) with the record's size and sequence header
//     and prepares a new output header (colour format 0, RGB565). The next output carries the 48-byte
//     SE_ME_VideoFormatHeader as a changed header.
//   - An input without data sends the output on empty (with the header when one is pending).
//   - A frame is decoded into the output: width x height x 2 bytes of RGB565 in rows of width pixels, or,
//     in split mode (0x9000019), into the two planes of the output's SplitBuffers record (made or remade
//     for the picture size). The output goes on with the input's times and a length of width x height x
//     2 (in split mode the length of the record, which is the payload); when no picture came out (a
//     damaged frame, a decoder still filling, no decoder) it goes on empty.
//   - End of stream on the input is carried to the output.
//
// Plane buffers belong to the sample whose record holds them: the sample frees them when it is destroyed
// or its payload is replaced. The renderer reads them and never frees them.
// Events: the framework's only.
#pragma once

#include <atomic>

#include "MediaEngine/Codecs/DecoderFilter.h"
#include "MediaEngine/Codecs/WmvAdapter.h"
#include "MediaEngine/MediaFormats.h"

// The WMV decoder's output port: makes its own link of split-record samples and hands it to the renderer.
class SE_WMVDecOutputPort final : public SE_OwnLinkOutputPort {
 public:
  static constexpr SE_ME_BufferReqts kReqts{4, 0, 48, 0, 0};

  // The link it makes: {4, sizeof(SplitBuffers), 48}.
  explicit SE_WMVDecOutputPort(ISE_Component* component)
      : SE_OwnLinkOutputPort(component, kReqts, SE_ME_LinkBuffer{kReqts.count, sizeof(SplitBuffers), kReqts.headerSize}) {}
  // SE_ME_SPLIT_BUFFER: keeps the split-mode byte. Other ids as the base port.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  bool SplitMode() const { return m_split.load(); }

 protected:
  ISE_MediaSample* NewSample(const SE_ME_LinkBuffer& link) override;

 private:
  std::atomic<bool> m_split{false};
};

class SE_WMVDecoder : public SE_DecoderFilter<SE_ME_VideoStreamRecord, SE_WMVDecOutputPort> {
 public:
  explicit SE_WMVDecoder(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  static constexpr SE_ME_TypeIndexE kGetVideoRecord = static_cast<SE_ME_TypeIndexE>(0x600000c);  // get, 192 bytes
  static constexpr SE_ME_TypeIndexE kSetVideoRecord = static_cast<SE_ME_TypeIndexE>(0x6000001);  // set, 192 bytes
  static constexpr SE_ME_BufferReqts kInputReqts{2, 0, 192, 0, 0};

  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  // kSetVideoRecord as SE_DecoderFilter; SE_ME_SPLIT_BUFFER (one byte) is kept and passed on to the base filter as well.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;

 protected:
  ~SE_WMVDecoder() override;

  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;

 private:
  void TakeHeader(ISE_MediaSample* in);
  void Configure();
  void ReleaseDecoder();
  // Decodes the input into out; true when a picture was written.
  bool DecodeInto(ISE_MediaSample* in, ISE_MediaSample* out, bool& refused);

  std::atomic<bool> m_split{false};
  SE_ME_VideoFormatHeader m_outHeader;
  void* m_decoder = nullptr;
  uint8_t* m_staging = nullptr;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_bytesPerPicture = 0;
  SE_WMVAdapterRecord m_adapter;
};
