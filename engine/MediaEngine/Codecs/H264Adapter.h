// The H.264 decoder adapter: the three calls the H.264 component makes, over libavcodec's H.264 decoder.
//
// The component initialises a decoder with the colour code of the pictures it wants (6: 32-bit B, G, R, A;
// 10: 16-bit RGB565; 11: 32-bit R, G, B, A) and the stream's codec-private bytes (Annex B parameter sets,
// or an avcC record), then hands it one compressed frame per decode call. Decoding is one packet in, at
// most one picture out per call, on the caller's thread. A picture libavcodec has ready beyond that (after
// frame reordering, or at the end of the stream) waits in the adapter; the record's pendingPictures says
// how many, and a decode call without input hands out the next one. A picture is written at the record's
// width and height (scaled when the stream's own size differs), never beyond outputSize bytes; an output
// with SE_PictureConverter::kSlack bytes of room behind the picture is written without an extra copy.
//
// Picture times: a stream's input times may be presentation times (a reordered picture keeps the time of
// the frame it was coded in) or decoding times, as the ffmpeg program's ASF writer stores them (a picture
// then takes the time of the input that released it, which is its presentation time once frames are
// reordered). The adapter tells the two apart by which of them goes backwards in output order, so the
// pictures' times rise in the order they come out either way.
//
// Ownership: decoderInit hands out a decoder that decoderDeInit releases; the record's buffers belong to
// the caller. One thread uses a decoder at a time.
#pragma once

#include <cstdint>

struct SE_h264d_InitRecord {
  uint32_t reserved = 0;
  uint32_t colourCode = 6;          // 6 BGRA, 10 RGB565, 11 RGBA
  void* platformData = nullptr;     // carried for the platform; not read here
  const uint8_t* extraData = nullptr;  // codec-private bytes, or null
  uint32_t extraDataSize = 0;
};

struct SE_h264d_DecodeRecord {
  const uint8_t* input = nullptr;   // one compressed frame (null or length 0: none)
  uint32_t inputLength = 0;
  uint32_t width = 0;               // picture size to write
  uint32_t height = 0;
  uint8_t* output = nullptr;
  uint32_t outputSize = 0;          // bytes the output can hold
  uint32_t endOfStream = 0;         // 1: after the input, take every picture still held in the decoder
  uint32_t reserved = 0;
  uint32_t inputTime = 0;           // ms: the input's time (presentation or decoding order, see below)
  uint32_t zero = 0;
  uint32_t outputTime = 0;          // written: time of the picture written
  uint32_t pendingPictures = 0;     // written: pictures waiting in the adapter after this call
  uint32_t picturePresent = 0;      // written: 1 when a picture was written
};

using SE_h264d_AllocFn = void* (*)(uint32_t size);
using SE_h264d_FreeFn = void (*)(void* p);

// A new decoder, or null when the colour code is unknown or libavcodec cannot open one. alloc and free
// make and release the adapter's own record. The codec-private bytes are given to libavcodec as its extra
// data; when it refuses them, the decoder is opened without (they then reach it in the first frame).
void* SE_h264d_API_decoderInit(const SE_h264d_InitRecord* init, SE_h264d_AllocFn alloc, SE_h264d_FreeFn free);
// Decodes rec->input (see the header comment); in and out may be the same record. 0 on success (with or
// without a picture), negative when the input was refused or a picture could not be written.
int32_t SE_h264d_API_decode(void* handle, SE_h264d_DecodeRecord* in, SE_h264d_DecodeRecord* out);
void SE_h264d_API_decoderDeInit(void* handle);
