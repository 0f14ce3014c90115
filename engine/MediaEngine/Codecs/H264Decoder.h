// SE_TatvikH264Decoder: the media-chain component (role "h264decoder") that turns the demultiplexer's
// H.264 frames into pictures for the video renderer.
//
// Ports: 0 input (compressed frames; requirement {2, 0, 192, not here}: the demultiplexer makes the
// samples), 1 output (pictures; {2, 0, 48, not here}). Its own thread, priority 2.
//
// Data flow, on the component thread, one input sample and one output sample per step:
//   - An input whose header changed carries the demultiplexer's video record (SE_ME_VideoStreamRecord).
//     Kind 2 (a control block changed the picture) updates the aspect and video-present fields of the
//     output header. Kind 1 (new stream parameters) raises event 3 (value 0), opens a new decoder for the
//     record's size and codec-private bytes and the output mode's pixels, and prepares a new output
//     header. The next output carries the 48-byte SE_ME_VideoFormatHeader as a changed header, and event
//     3 (value 1) follows.
//   - An input with data is decoded; every input yields one output sample, holding a picture of
//     width x height x 4 bytes (output mode 16: B, G, R, A) or x 2 (legacy mode: RGB565, colour format 6)
//     with times (picture time, picture time + 1), or empty (length 0, no times) when no picture was
//     completed. Pictures libavcodec releases late (reordering, end of stream) go out one per step while
//     the input that released them is held.
//   - An end-of-stream input drains the decoder; the last output carries end of stream.
// The output mode starts at 16 (BGRA); SetParameter 0x600001b with a non-null data pointer switches the
// next stream to legacy RGB565. Parameters are set from the engine thread before the chain runs.
//
// Events: 3 (0) new stream format, 3 (1) output header attached; the framework's 0-2.
// Console lines (stdout), as the engine's decoder statistics: "SE_h264d_API_decode
// udwDecodedDataNotPresent: %d /r/n" for an input that completed no picture, and "FPS Achived : %f\n"
// after each 30 s of decoding time.
#pragma once

#include <atomic>

#include "MediaEngine/Codecs/DecoderFilter.h"
#include "MediaEngine/Codecs/H264Adapter.h"
#include "MediaEngine/MediaFormats.h"

class SE_TatvikH264Decoder : public SE_DecoderFilter<SE_ME_VideoStreamRecord> {
 public:
  explicit SE_TatvikH264Decoder(ISE_ComponentEvents* listener);  // for the make function; the destructor is not public
  // Parameter ids the component answers (others go to the base filter).
  static constexpr SE_ME_TypeIndexE kGetVideoRecord = static_cast<SE_ME_TypeIndexE>(0x600000c);  // get, 192 bytes
  static constexpr SE_ME_TypeIndexE kSetVideoRecord = static_cast<SE_ME_TypeIndexE>(0x6000001);  // set, 192 bytes
  // set: the data pointer itself is the platform data handed to the next decoder.
  static constexpr SE_ME_TypeIndexE kPlatformData = SE_ME_VIDEO_DECRYPT_MODE;
  // set: a non-null data pointer selects legacy RGB565 output for the next stream.
  static constexpr SE_ME_TypeIndexE kLegacyMode = SE_ME_VIDEO_DECRYPT_RESET;

  static constexpr SE_ME_BufferReqts TatvikH264DecoderInputBufferReqts{2, 0, 192, 0, 0};
  static constexpr SE_ME_BufferReqts TatvikH264DecoderOutputBufferReqts{2, 0, 48, 0, 0};

  // Makes the component with one reference for the caller, or null.
  static ISE_Component* CreateComponent(ISE_ComponentEvents* listener);

  // kPlatformData, kLegacyMode; the records as SE_DecoderFilter.
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override;

 protected:
  ~SE_TatvikH264Decoder() override;

  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override;
  SE::SE_Result OnProcessingStop() override;

 private:
  // Handles a changed input header; a failure is the step's answer.
  SE::SE_Result TakeHeader(ISE_MediaSample* in);
  void ReleaseDecoder();

  SE_ME_VideoFormatHeader m_outHeader;
  uint32_t m_outputMode = SE_ME_COLOUR_BGRA;
  SE_h264d_InitRecord m_initRecord;
  SE_h264d_DecodeRecord m_decodeRecord;
  void* m_decoder = nullptr;
  uint32_t m_bytesPerPicture = 0;
  void* m_platformData = nullptr;
  // The input held while pictures it released are still going out (see the header comment).
  ISE_MediaSample* m_heldInput = nullptr;
  // Decoding statistic.
  uint32_t m_frames = 0;
  uint32_t m_decodeMs = 0;
};
