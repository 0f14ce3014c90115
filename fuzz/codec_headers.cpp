// The format descriptions the decoders take from a stream, and the first frame decoded with them: the
// demultiplexer's video and audio records (read from headers of any length, with their codec-private
// bytes), the AAC AudioSpecificConfig, and each decoder adapter opened with what they say.
//
// Input: byte 0 picks the path (0 H.264, 1 WMV, 2 AAC, 3 WMA, 4 AAC config alone); byte 1 is the header
// length (times 2); the header follows, then the frame. Picture sizes are capped at 96 x 96 after the
// record has been read, so that a run stays short; everything else is taken as the record says.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "MediaEngine/Codecs/AacAdapter.h"
#include "MediaEngine/Codecs/CodecConfig.h"
#include "MediaEngine/Codecs/H264Adapter.h"
#include "MediaEngine/Codecs/WmaAdapter.h"
#include "MediaEngine/Codecs/WmvAdapter.h"

namespace {

constexpr uint32_t kMaxSide = 96;

// The H.264 decoder's allocator takes a 32-bit count, so std::malloc, which takes a size_t, is
// wrapped.
void* Alloc32(uint32_t n) { return std::malloc(n); }

uint32_t Cap(uint32_t v) { return v > kMaxSide ? kMaxSide : v; }

// Opens the decoder with the record's private bytes, decodes the one frame and then drains it. A
// width or height of 0 becomes 1, so the output buffer is never empty.
void H264(const SE_ME_VideoStreamRecord& r, const uint8_t* frame, uint32_t n) {
  SE_h264d_InitRecord init;
  init.colourCode = (r.kind & 1) ? 6 : 10;
  init.extraData = r.extraData;
  init.extraDataSize = SE_Codecs::VideoExtraBytes(r);
  void* d = SE_h264d_API_decoderInit(&init, &Alloc32, &std::free);
  if (!d) return;
  const uint32_t w = Cap(r.width ? r.width : 1), h = Cap(r.height ? r.height : 1);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);  // exact: the converter must stay inside
  SE_h264d_DecodeRecord rec;
  rec.input = frame;
  rec.inputLength = n;
  rec.width = w;
  rec.height = h;
  rec.output = out.data();
  rec.outputSize = static_cast<uint32_t>(out.size());
  rec.endOfStream = 1;
  // The same record goes in and comes back, so pendingPictures below is read after the decoder has
  // had it.
  SE_h264d_API_decode(d, &rec, &rec);
  // Asks for pictures still pending, at most four times, each call using the same output buffer;
  // the bound keeps the run finite.
  for (int i = 0; i < 4 && rec.pendingPictures; ++i) {
    rec.input = nullptr;
    rec.endOfStream = 0;
    SE_h264d_API_decode(d, &rec, &rec);
  }
  SE_h264d_API_decoderDeInit(d);
}

// The capped size goes to the decoder, the output buffer and the decode record alike, so they
// agree; two bytes per pixel make 18432 bytes at 96 x 96.
void Wmv(const SE_ME_VideoStreamRecord& r, const uint8_t* frame, uint32_t n) {
  SE_WMVInitRecord init;
  init.width = Cap(r.width);
  init.height = Cap(r.height);
  init.fourcc = r.codec;
  init.sequenceHeader = r.extraData;
  init.sequenceHeaderLength = SE_Codecs::VideoExtraBytes(r);
  init.alloc = &std::malloc;
  init.free = &std::free;
  void* d = wmvdec_SM_API_create(&init);
  if (!d) return;
  // Init gets the address of the handle; d is deleted below whether or not it succeeds.
  if (wmvdec_SM_API_Init(&d, &init) == 0) {
    std::vector<uint8_t> staging(kWMVStagingBytes), out(static_cast<size_t>(init.width) * init.height * 2);
    SE_WMVAdapterRecord rec;
    rec.input = frame;
    rec.inputLength = n;
    rec.output = out.data();
    rec.outputSize = static_cast<uint32_t>(out.size());
    rec.width = init.width;
    rec.height = init.height;
    rec.staging = staging.data();
    if (wmvdec_SM_API_Decode(d, &rec) == 0) wmvdec_SM_API_GetOutput(d, &rec);
  }
  wmvdec_SM_API_Delete(d);
}

void Aac(const SE_ME_AudioStreamRecord& r, const uint8_t* frame, uint32_t n) {
  SE_aacd_InitRecord init;
  init.sampleRate = r.samplesPerSec;
  init.channels = r.channels;
  init.extraData = r.extraData;
  init.extraDataSize = SE_Codecs::AudioExtraBytes(r);
  void* d = SE_aacd_API_decoderInit(&init);
  if (!d) return;
  // Room for one frame, with two bytes for each sample of each channel.
  std::vector<uint8_t> out(kAacFrameSamples * 2 * init.channels);
  SE_aacd_DecodeRecord rec;
  rec.input = frame;
  rec.inputLength = n;
  rec.output = out.data();
  rec.outputRoom = static_cast<uint32_t>(out.size());
  SE_aacd_API_decode(d, &rec);
  SE_aacd_API_decoderDeInit(d);
}

void Wma(const SE_ME_AudioStreamRecord& r, const uint8_t* frame, uint32_t n) {
  // extra and f must outlive the decoder's use of them, as rec points to f and f to extra; both
  // stay in scope past the delete call.
  uint8_t extra[sizeof(r.extraData)];
  const uint32_t extraBytes = SE_Codecs::AudioExtraBytes(r);
  for (uint32_t i = 0; i < extraBytes; ++i) extra[i] = r.extraData[i];
  SE_WMAStreamFormat f;
  f.channels = r.channels;
  f.samplesPerSec = r.samplesPerSec;
  f.avgBytesPerSec = r.avgBytesPerSec;
  f.blockAlign = r.blockAlign;
  f.extraData = extra;
  f.extraDataLength = extraBytes;
  f.formatTag = SE_Codecs::WmaTagOf(r.codec);
  SE_WMAAdapterRecord rec;
  rec.format = &f;
  rec.alloc = &std::malloc;
  rec.free = &std::free;
  if (wmadec_SM_API_Create(&rec) != 0 || wmadec_SM_API_Init(&rec) != 0) return;
  std::vector<uint8_t> out(8192);
  rec.input = frame;
  rec.inputLength = n;
  // Each round reuses the same 8192 bytes, and the loop ends when the decoder asks for input; 64
  // rounds bound one that never asks.
  for (int round = 0; round < 64 && !rec.needsInput; ++round) {
    rec.output = out.data();
    rec.room = static_cast<uint32_t>(out.size());
    wmadec_SM_API_Decode(&rec);
  }
  rec.input = nullptr;
  rec.inputLength = 0;
  rec.endOfStream = 1;
  // Cleared because the first loop may leave it set, and the drain loop would then not run at all.
  rec.needsInput = 0;
  for (int round = 0; round < 64 && !rec.needsInput; ++round) {
    rec.output = out.data();
    rec.room = static_cast<uint32_t>(out.size());
    wmadec_SM_API_Decode(&rec);
  }
  wmadec_SM_API_Delete(rec.handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const uint8_t path = data[0] % 5;
  // At most 510 bytes, cut to what the input has: a byte 1 of 40 asks for 80, but an input of 60
  // bytes gives a 58-byte header and an empty frame.
  const uint32_t headerLength = std::min<uint32_t>(static_cast<uint32_t>(data[1]) * 2, static_cast<uint32_t>(size - 2));
  const uint8_t* header = data + 2;
  const uint8_t* frame = header + headerLength;
  const uint32_t frameLength = static_cast<uint32_t>(size - 2 - headerLength);
  if (path == 4) {
    SE_Codecs::SE_AacConfig cfg;
    // This path ignores the header length and parses everything after the first two bytes.
    if (SE_Codecs::ParseAacConfig(header, static_cast<uint32_t>(size - 2), cfg)) {
      uint8_t built[8];
      const uint32_t n = SE_Codecs::BuildAacLcConfig(cfg.sampleRate, cfg.channelConfig, built);
      SE_Codecs::SE_AacConfig again;
      // A configuration rebuilt as AAC-LC must parse and keep its sample rate; channels are not
      // compared, and a build of 0 bytes skips the test.
      if (n && (!SE_Codecs::ParseAacConfig(built, n, again) || again.sampleRate != cfg.sampleRate)) std::abort();
    }
    return 0;
  }
  if (path <= 1) {
    SE_ME_VideoStreamRecord r;
    SE_Codecs::ReadVideoRecord(header, headerLength, r);
    if (path == 0) H264(r, frame, frameLength);
    // Tests the size as the record states it, before Wmv caps it, so the cap cannot make a
    // rejected size acceptable.
    if (path == 1 && SE_Codecs::PictureSizeOk(r.width, r.height)) Wmv(r, frame, frameLength);
    return 0;
  }
  SE_ME_AudioStreamRecord r;
  SE_Codecs::ReadAudioRecord(header, headerLength, r);
  if (path == 2) Aac(r, frame, frameLength);
  if (path == 3) Wma(r, frame, frameLength);
  return 0;
}
