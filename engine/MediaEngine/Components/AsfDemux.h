// CAsfDemux: the parser of the device's ASF stream (a Header Object, then a Data Object of fixed-size data
// packets).
//
// Data flow. The demultiplexer component (AsfDemuxComponent.h) finds an ASF header at the start of a sample
// and calls Init with it; then it calls DemuxPacket once per data packet. The parser keeps a table of at most
// three streams (one video, one audio, the device's own binary stream), reassembles the media objects
// (frames) carried in the packets' payloads directly into samples its observer hands out (GetMediaSample,
// sized by the media object size), deciphers at packet or frame level when a decrypter is set, and hands
// every finished or abandoned frame back to the observer (OnDemuxNewSample; success 0 for an abandoned one,
// so the observer can take its sample back). Every payload byte is copied once; a packet is parsed in place.
//
// What is read. Header: the File Properties Object (preroll, the fixed packet size), up to three Stream
// Properties Objects (audio wave format, video BITMAPINFOHEADER with its extra data, the device's binary
// descriptor with its crop bytes). Packets: error-correction data (only the 0x82 form), the payload parsing
// information, single, multiple and compressed payloads. Everything else is skipped.
//
// Bounds. Every read is checked against the bytes given (Init and DemuxPacket take a length); nothing from
// the stream is trusted to fit. In particular:
//  - a header whose size exceeds the bytes given, a sub-object under 24 bytes or running past the header,
//    packet sizes that differ, are 0, or exceed kMaxPacketSize: 0x80040004;
//  - a stream whose extra data exceeds its record (the type-specific data, or kMaxExtraData) is unusable;
//  - replicated data of 2 to 7 bytes, a field, payload or compressed sub-payload running past the packet, a
//    32-bit payload length with bit 31 set: the packet is damaged (0x80040009), frames under assembly stay;
//  - a piece that would overflow its media object or its sample abandons the frame;
//  - payloads without replicated data (object size unknown) ask for a sample of the piece's own size.
// Only the first 20 header sub-objects are read.
//
// No sample. When the observer has no sample for a video or audio frame, DemuxPacket answers 0x8004000e and
// remembers how many payloads of this packet it has handled. The caller offers the same packet again
// (which is then not deciphered a second time, and whose handled payloads are skipped), or calls
// CancelResume to go on with the next packet.
//
// Observer streams. An observer that has no consumer for a stream type says so (WantsStream); its payloads
// are then skipped like those of an unknown stream, so the other streams of the packet go on.
//
// Threads. Not locked: one thread at a time (the network source's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Base.h"
#include "MediaEngine/Components/AsfStructs.h"
#include "MediaEngine/MediaSample.h"
#include "TBIL/Stream/Decrypter.h"

namespace SE_DEMUX {

class ISE_DemuxObserver : public ISE_Base {
 protected:
  ~ISE_DemuxObserver() override = default;
};

class ISE_AsfDemuxObserver : public ISE_DemuxObserver {
 public:
  // A sample of at least size bytes for a frame of type (1 video, 2 audio, 3 binary) of stream number,
  // with no reference (the observer owns it until it gets it back); null when there is none.
  virtual ISE_MediaSample* GetMediaSample(uint32_t size, SE_DEMUXSTRUCTS::_teStreamType type, uint32_t stream) = 0;
  // An event (_teDemuxEvent) with its record (owned by the parser, valid during the call).
  virtual void OnDemuxEvent(_teDemuxEvent event, void* data) = 0;
  // A sample comes back: a finished frame (success 1 or 0 as deciphering went) or an abandoned one
  // (success 0).
  virtual void OnDemuxNewSample(ISE_MediaSample* sample, SE_DEMUXSTRUCTS::_teStreamType type, uint32_t stream,
                                uint8_t success) = 0;
  // Whether frames of this type have a consumer at all; a stream without one is skipped.
  virtual bool WantsStream(SE_DEMUXSTRUCTS::_teStreamType type) {
    (void)type;
    return true;
  }

 protected:
  ~ISE_AsfDemuxObserver() override = default;
};

class ISE_BaseDemux : public ISE_Base {
 public:
  virtual SE::SE_Result Init(const uint8_t* header, uint32_t length, uint8_t flag) = 0;
  virtual void Uninitialize() = 0;
  virtual SE::SE_Result DemuxPacket(uint8_t* packet, uint32_t length) = 0;
  virtual uint32_t GetDataPacketSize() = 0;
  virtual uint32_t GetNumberOfStreams() = 0;
  virtual uint8_t IsVideoPresent() = 0;
  virtual uint8_t IsAudioPresent() = 0;
  virtual uint8_t IsBinaryPresent() = 0;
  virtual void Flush() = 0;
  virtual SE::SE_Result GetStreamInfo(SE_DEMUXSTRUCTS::_AsfStreamInfo* info, uint32_t stream) = 0;

 protected:
  ~ISE_BaseDemux() override = default;
};

class ISE_AsfDemux : public ISE_BaseDemux {
 public:
  // Looks for an ASF Header Object: with atStart only at offset 0 (at least 17 bytes needed), otherwise at
  // every offset 0 .. length - 17. Found: 1, offset = where it starts, size = the Header Object's size (low 32
  // bits) + 50, the header with the Data Object's preamble (saturating at 0xffffffff). Otherwise (and for
  // null bytes) 0 with both outputs 0.
  static uint8_t CheckForHeader(const uint8_t* data, uint32_t length, uint32_t& size, uint32_t& offset,
                                uint8_t atStart);

 protected:
  ~ISE_AsfDemux() override = default;
};

class CAsfDemux final : public ISE_AsfDemux {
 public:
  explicit CAsfDemux(ISE_AsfDemuxObserver* observer);  // for the make function; the destructor is not public
  // Bytes of the Data Object preamble (GUID, size, file id, total data packets, reserved).
  static constexpr uint32_t kDataPreambleSize = 50;
  static constexpr uint32_t kMaxHeaderObjects = 20;
  // The largest data packet accepted (the receive ring holds 128 KiB; packets are far smaller).
  static constexpr uint32_t kMaxPacketSize = 65536;
  static constexpr uint32_t kCaptionCapacity = 256;

  // A new parser reporting to observer (a plain pointer: the observer owns the parser), with one reference.
  static CAsfDemux* Create(ISE_AsfDemuxObserver* observer);

  // Parses the header at header (length bytes). 0x40000, or an error of facility 4 (see AsfStructs.h).
  SE::SE_Result Init(const uint8_t* header, uint32_t length, uint8_t flag) override;
  // Hands back every half-assembled sample (success 0) and forgets the header.
  void Uninitialize() override;
  // Parses one data packet (length must be at least the packet size; only the packet size is read).
  // 0x40000; 0x80040009 damaged (or null); 0x8004000e no sample; 0x8004000f not initialised; or the
  // decrypter's error when it refused the packet.
  SE::SE_Result DemuxPacket(uint8_t* packet, uint32_t length) override;
  uint32_t GetDataPacketSize() override;
  uint32_t GetNumberOfStreams() override;
  uint8_t IsVideoPresent() override { return m_iVideoStream > 0; }
  uint8_t IsAudioPresent() override { return m_iAudioStream > 0; }
  uint8_t IsBinaryPresent() override { return m_iBinaryStream > 0; }
  // Does nothing.
  void Flush() override {}
  // 0x40000 for kinds 1-3; 0x80040006 for an unusable stream; 0x8004000f without a destination or record.
  SE::SE_Result GetStreamInfo(SE_DEMUXSTRUCTS::_AsfStreamInfo* info, uint32_t stream) override;

  // Drops the previous decrypter; with a new one keeps its ISE_Decrypter view and its current crypto
  // property object (none: nothing is deciphered).
  void SetDecrypter(ISE_BaseEx* decrypter);
  // Keeps up to 16 key bytes, the length and the scheme (1 or 2, else 0); nothing uses them.
  void SetDecryptionKey(const uint8_t* key, uint32_t length, uint32_t scheme);
  // The video, audio or binary stream number (1, 2, 3); 0 for any other type.
  int32_t GetStreamNumberFromStreamType(uint32_t type) const;
  // The packet that answered 0x8004000e will not be offered again: the next packet starts afresh.
  void CancelResume() {
    m_bResume = false;
    m_uiResumeSkip = 0;
    m_uiResumeSkipPieces = 0;
  }
  bool IsResuming() const { return m_bResume; }
  // The File Properties preroll (ms) of the current header.
  uint32_t Preroll() const { return m_sys.fileProps.preroll; }

 private:
  struct SPayload;

  ~CAsfDemux() override;

  SE::SE_Result ParseStreamProperties(const uint8_t* obj, uint32_t size, bool& refusedShortVideo);
  SE::SE_Result InitHeader(const uint8_t* header, uint32_t length);
  SE::SE_Result HandlePiece(SE_ASFSTRUCTS::_tsAsfStream& s, uint32_t streamNumber, const SPayload& pl,
                            uint8_t* piece, uint32_t pieceLength, uint32_t objectOffset, uint32_t time);
  void Abandon(SE_ASFSTRUCTS::_tsAsfStream& s, uint32_t streamNumber);
  void SendFrame(SE_ASFSTRUCTS::_tsAsfStream& s, uint32_t streamNumber, uint8_t key);
  void HandleBinaryStream(ISE_MediaSample* sample, const uint8_t* frame, uint32_t length, uint32_t streamNumber);
  SE_DEMUXSTRUCTS::_teStreamType TypeOf(uint32_t streamNumber) const;
  SE_ASFSTRUCTS::_tsAsfStream* Record(uint32_t streamNumber) const;
  void ClearAssembly(SE_ASFSTRUCTS::_tsAsfStream& s);

  struct SHeaderObject {
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
  };
  struct SDemuxSys {
    SE_ASFSTRUCTS::_tsFileProperties fileProps;
    uint32_t streamCount = 0;
    std::unique_ptr<SE_ASFSTRUCTS::_tsAsfStream> streams[128];  // by stream number; null when not read
  };

  uint8_t m_ucInitialised = 0;
  std::vector<SHeaderObject> m_headerObjects;
  uint8_t m_lastObjectNumber[128] = {};
  uint8_t m_ucWaitForKeyFrame = 0;
  int32_t m_iVideoStream = -1;
  int32_t m_iAudioStream = -1;
  int32_t m_iBinaryStream = -1;
  bool m_bResume = false;        // the last packet answered 0x8004000e
  uint32_t m_uiResumeSkip = 0;   // payloads of it already handled
  uint32_t m_uiResumeSkipPieces = 0;  // pieces of the next payload already handled (compressed payloads)
  ISE_AsfDemuxObserver* const m_pObserver;
  uint32_t m_uiDataPacketSize = 0;
  SDemuxSys m_sys;
  SE_ASFSTRUCTS::_tsKeyFrameStateInfo m_keyFrameState;
  uint8_t m_ucBinaryDescriptorMissing = 0;
  uint8_t m_key[16] = {};
  uint32_t m_uiKeyLength = 0;
  uint32_t m_uiScheme = 0;
  int32_t m_iCodecPrivateLength = -1;
  int64_t m_iBaseTime = -1;
  SE_Ref<ISE_Decrypter> m_decrypter;
  SE_Ref<ISE_CryptoProp> m_cryptoProp;
  uint8_t m_caption[kCaptionCapacity] = {};
  uint32_t m_uiCaptionCount = 0;
};

}  // namespace SE_DEMUX
