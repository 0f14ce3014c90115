// The media controller: the player's one handle on the media chain.
//
// It chooses the chain, builds it through a chain controller (ChainController.h), hands the stream's data
// buffer (live) or file name (file) and the decrypter to its first rows, starts, flushes and stops it, and,
// once the demultiplexer knows which streams the ASF data carries (its event 4, handled by the player),
// rebuilds everything after the demultiplexer with the right decoders, the renderers and the clock. It owns
// the audio and video controls the user interface gets and binds them to the renderers of each chain.
//
// Chains (build flags: bit 0 live, bit 1 file, bit 2 ending in the A/V sink):
//   live (1):        "SE_TBSource" -> "SE_AsfDemux", nothing after the demultiplexer until the rebuild;
//   file (2):        SE::Filechain, a file source, the demultiplexer, the WMA decoder and audio renderer,
//                    the WMV decoder and video renderer, and the clock (7 rows);
//   live + A/V (5):  SE::CustomTBchain, the network source, the demultiplexer and the A/V sink;
//   file + A/V (6):  SE::CustomFilechain, the same from a file.
// A rebuild (SE_ReBuildChain) keeps rows 0-1 running and replaces the rest from the decoder roles: audio
// and video: audio decoder, audio renderer, video decoder, video renderer, clock (rows 2-6); audio only:
// audio decoder, audio renderer, clock; video only: video decoder, video renderer, clock. A role no
// component plays (a stream the engine cannot decode) leaves the chain as rows 0-1 and fails. A rebuilt
// file chain reads its file again from the start: what was read before went to the static chain's
// decoders, or was skipped while the links were cut.
//
// Rows the controller remembers: the audio renderer's (3; -1 without audio), the video renderer's (5, or 3
// without audio) and the row that takes the video-decoder settings (legacy rendering 0x9000025 and split
// mode 0x9000019). Split mode reaches the video renderer only when the chain's video decoder makes split
// pictures (the WMV decoder): any other decoder delivers packed pictures.
//
// Results are facility-7 codes: 0x70000 success, 0x80070000 failure, 0x80070002 a platform-sink id below
// 0x7f000000, 0x80070003 no chain controller. Where a component answers, its failure bit decides.
//
// Threads. The player calls from the engine thread; component events reach the player directly from
// component threads, and its answer to event 7 calls GetParameterMediaChain there. SE_Stop, SE_Flush and
// SE_GetDemuxStat take the operation lock; every call that reaches the chain holds a reference to the
// chain controller for the call (taken under a short lock), so a stop on the engine thread never frees
// the chain under a component thread's question.
//
// Ownership: SE_CreateMediaCtrl hands out one reference; the controller holds one reference to each
// control object and to the chain controller (made by SE_Initialize, dropped by SE_Stop and
// SE_UnInitialize).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "MediaEngine/AudioControls.h"
#include "MediaEngine/ChainController.h"
#include "MediaEngine/VideoControls.h"
#include "OSAL/Lock.h"
#include "UAL/CircularBuffer.h"
#include "UAL/Desc.h"

// Quality statistics of a renderer or decoder (0x9000029).
struct SE_ME_QualityStats {
  uint32_t value[2] = {0, 0};
};

namespace SE {

// The media-chain description: a row count and up to 10 rows of {component name, link count (0-2), two
// links of {destination row, source port, destination port}}.
struct _teSMediaChain {
  static constexpr uint32_t kMaxRows = 10;
  struct Link {
    uint32_t destRow = 0;
    uint32_t sourcePort = 0;
    uint32_t destPort = 0;
  };
  struct Row {
    const char* name = nullptr;
    uint32_t linkCount = 0;
    Link links[2];
  };
  uint32_t rowCount = 0;
  Row rows[kMaxRows];
};

extern const _teSMediaChain CustomTBchain;
extern const _teSMediaChain CustomFilechain;
extern const _teSMediaChain Filechain;

// Build flags of SE_BuildChain.
constexpr uint32_t SE_CHAIN_LIVE = 1;
constexpr uint32_t SE_CHAIN_FILE = 2;
constexpr uint32_t SE_CHAIN_AVSINK = 4;

class ISE_MediaCtrl : public ISE_Base {
 public:
  // A new media controller with its two control objects; one reference for the caller; null on failure.
  static ISE_MediaCtrl* SE_CreateMediaCtrl();

  // Makes the chain controller with listener (kept without a reference). 0x80070000 without a listener or
  // when it cannot be made; 0x70000 (nothing changes when one exists).
  virtual SE_Result SE_Initialize(ISE_ControllerEvents* listener) = 0;
  // Builds the chain of flags (see the header comment).
  virtual SE_Result SE_BuildChain(uint32_t flags) = 0;
  // The demultiplexer's decryption parameters (row 1, 0x9000030).
  virtual SE_Result SetDecryptParams(uint32_t scheme, const uint8_t* data, uint32_t length) = 0;
  // The stream decrypter (row 1, 0x9000031): 0 when accepted.
  virtual SE_Result SetDecrypter(ISE_BaseEx* decrypter) = 0;
  // Replaces the rows after the demultiplexer for the streams present and their decoder roles.
  virtual SE_Result SE_ReBuildChain(uint8_t audio, uint8_t video, const char* audioRole, const char* videoRole) = 0;
  // Live chains: the stream session's receive ring to row 0; file chains: the file to read.
  virtual SE_Result SE_SetDataBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer, const char* fileName) = 0;
  // A demultiplexer statistic (row 1, 4 bytes); under the operation lock.
  virtual SE_Result SE_GetDemuxStat(SE_ME_TypeIndexE id, uint32_t& value) = 0;
  virtual SE_Result SE_GetFeedbackStats(SE_ME_QualityStats* videoRenderer, SE_ME_QualityStats* videoDecoder,
                                        SE_ME_QualityStats* audioDecoder) = 0;
  // Row -1: the stored settings (see the class); otherwise the row's parameter (4 bytes).
  virtual SE_Result SE_GetParam(int32_t row, SE_ME_TypeIndexE id, uint32_t& value) = 0;
  virtual SE_Result SE_SetParam(int32_t row, SE_ME_TypeIndexE id, uint32_t& value) = 0;
  virtual SE_Result SE_Start() = 0;
  // Stops the chain, unbinds the controls and drops the chain controller (the next chain needs
  // SE_Initialize again).
  virtual SE_Result SE_Stop() = 0;
  virtual SE_Result SE_Flush() = 0;
  virtual SE_Result SetLegacyRendering(uint8_t legacy) = 0;
  // Drops the chain controller without stopping it.
  virtual SE_Result SE_UnInitialize() = 0;
  // The control objects with one reference for the caller; 0x80070000 for a null out pointer.
  virtual SE_Result SE_GetAudioControls(ISE_AudioControls** out) = 0;
  virtual SE_Result SE_GetVideoControls(ISE_VideoControls** out) = 0;
  // Platform-sink parameters (ids from 0x7f000000) of the A/V sink (row 2) or row 5 of other chains.
  virtual SE_Result SE_GetPlatformSinkParam(uint32_t id, void* data) = 0;
  virtual SE_Result SE_SetPlatformSinkParam(uint32_t id, void* data) = 0;
  // Read-only values of the live chain's renderers (see the class); 0 on success.
  virtual SE_Result GetParameterMediaChain(SE_ME_TypeIndexE id, uint32_t size, void* data) = 0;
  // Forwards the platform data pointer (0x900003d) to the decoders and renderers.
  virtual SE_Result SetPlatformData(void* data) = 0;
  virtual SE_Result SetUseSplitBuffer(uint8_t split) = 0;

 protected:
  ~ISE_MediaCtrl() override = default;
};

}  // namespace SE

class CSE_MediaCtrl final : public SE::ISE_MediaCtrl {
 public:
  CSE_MediaCtrl() = default;  // for the make function; the destructor is not public
  static constexpr uint32_t kRoleCount = 7;
  static constexpr uint32_t kDefaultBufferLevelMs = 5000;

  // Turns a media-chain description into the chain controller's form.
  static void MediaChainToControllerChain(const SE::_teSMediaChain& chain, ISE_ChainController::_SChain& out);

  SE::SE_Result SE_Initialize(ISE_ControllerEvents* listener) override;
  SE::SE_Result SE_BuildChain(uint32_t flags) override;
  SE::SE_Result SetDecryptParams(uint32_t scheme, const uint8_t* data, uint32_t length) override;
  SE::SE_Result SetDecrypter(ISE_BaseEx* decrypter) override;
  SE::SE_Result SE_ReBuildChain(uint8_t audio, uint8_t video, const char* audioRole, const char* videoRole) override;
  SE::SE_Result SE_SetDataBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer, const char* fileName) override;
  SE::SE_Result SE_GetDemuxStat(SE_ME_TypeIndexE id, uint32_t& value) override;
  SE::SE_Result SE_GetFeedbackStats(SE_ME_QualityStats* videoRenderer, SE_ME_QualityStats* videoDecoder,
                                    SE_ME_QualityStats* audioDecoder) override;
  // Row -1 answers only 0x9000038 (the buffer level).
  SE::SE_Result SE_GetParam(int32_t row, SE_ME_TypeIndexE id, uint32_t& value) override;
  // Row -1 stores 0x9000038 (buffer level), 0x600001b (reset byte) or 0x600000f (decryption mode).
  SE::SE_Result SE_SetParam(int32_t row, SE_ME_TypeIndexE id, uint32_t& value) override;
  SE::SE_Result SE_Start() override;
  SE::SE_Result SE_Stop() override;
  SE::SE_Result SE_Flush() override;
  SE::SE_Result SetLegacyRendering(uint8_t legacy) override;
  SE::SE_Result SE_UnInitialize() override;
  SE::SE_Result SE_GetAudioControls(SE::ISE_AudioControls** out) override;
  SE::SE_Result SE_GetVideoControls(SE::ISE_VideoControls** out) override;
  SE::SE_Result SE_GetPlatformSinkParam(uint32_t id, void* data) override;
  SE::SE_Result SE_SetPlatformSinkParam(uint32_t id, void* data) override;
  SE::SE_Result GetParameterMediaChain(SE_ME_TypeIndexE id, uint32_t size, void* data) override;
  SE::SE_Result SetPlatformData(void* data) override;
  SE::SE_Result SetUseSplitBuffer(uint8_t split) override;
  // The values last given to SetLegacyRendering and SetUseSplitBuffer.
  uint8_t LegacyRendering() const { return m_legacy.load(); }
  uint8_t UseSplitBuffer() const { return m_split.load(); }

  // Fills chain from a role table (see CreateChain in MediaCtrl.cpp) and updates the remembered rows.
  SE::SE_Result CreateChain(const CSE_UAL_Desc8* roles, uint8_t audio, uint8_t video, uint32_t rowCount,
                            SE::_teSMediaChain& chain);

  // The remembered rows and flags (for tests and diagnostics).
  int32_t AudioRendererRow() const { return m_audioRow; }
  int32_t VideoRendererRow() const { return m_videoRow; }
  int32_t VideoDecoderRow() const { return m_videoDecoderRow; }
  uint32_t Flags() const { return m_flags; }
  // The chain controller with a reference (empty when there is none).
  SE_Ref<ISE_ChainController> Controller() const;

 private:
  friend class SE::ISE_MediaCtrl;
  ~CSE_MediaCtrl() override;
  bool Init();

  // The component of a row of the current chain, held for the call (empty when there is none).
  struct HeldComponent {
    SE_Ref<ISE_ChainController> controller;
    ISE_Component* component = nullptr;
    explicit operator bool() const { return component != nullptr; }
    ISE_Component* operator->() const { return component; }
  };
  HeldComponent Row(int32_t row) const;
  // The component of a row (null when there is none), from the table being built.
  using RowLookup = std::function<ISE_Component*(int32_t row)>;
  // Sets the parameters the video renderer and decoder rows take before they run (split mode, legacy
  // rendering).
  void ConfigureComponents(const RowLookup& at, bool video);
  // Binds the control objects to the renderers of the current chain.
  void UpdateControlComponents(bool audio, bool video);
  void UnbindControls();
  static SE::SE_Result Mapped(SE::SE_Result r);

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;     // stop, flush, demux statistics, builds
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_ptrLock;  // the chain-controller pointer
  SE_Ref<ISE_ChainController> m_controller;  // under m_ptrLock
  SE_Ref<CAudioControls> m_audioControls;
  SE_Ref<CVideoControls> m_videoControls;

  // Read by component threads (GetParameterMediaChain) while the engine thread rebuilds.
  std::atomic<uint32_t> m_flags{0};
  std::atomic<int32_t> m_audioRow{-1};
  std::atomic<int32_t> m_videoRow{-1};
  std::atomic<int32_t> m_videoDecoderRow{-1};
  std::atomic<bool> m_hasAudio{true};
  bool m_decoderSplits = false;  // the chain's video decoder makes split pictures
  std::atomic<uint32_t> m_bufferLevel{kDefaultBufferLevelMs};
  std::atomic<uint8_t> m_legacy{0};  // set from the user interface's thread, read at chain building
  uint32_t m_decryptMode = 0;
  uint8_t m_decryptReset = 0;
  std::atomic<uint8_t> m_split{0};

  // The role tables of the live and file chains and the component names chosen per row; each controller
  // keeps its own, so two controllers never share them.
  CSE_UAL_Desc8 m_liveRoles[kRoleCount];
  CSE_UAL_Desc8 m_fileRoles[kRoleCount];
  CSE_UAL_Desc8 m_chainNames[kRoleCount];
};
