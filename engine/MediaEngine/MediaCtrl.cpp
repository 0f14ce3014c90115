/*
 * Describes playback as rows of named components with links between their ports, and has an
 * ISE_ChainController build and run them. SE_Initialize must come first to obtain the controller,
 * then SE_BuildChain, then the data source and SE_Start; SE_Stop gives the controller up, so
 * another run begins with SE_Initialize. A live chain without the combined sink starts as source
 * and demultiplexer, and SE_ReBuildChain adds decoders, renderers and clock once their roles are
 * known. The row members and m_hasAudio record the layout for later parameter calls. m_lock
 * serialises building, stopping and flushing, while m_ptrLock covers only the controller pointer.
 */
#include "MediaEngine/MediaCtrl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Base/PlayerResults.h"
#include "MediaEngine/ComponentFactory.h"
#include "MediaEngine/Components/AsfDemuxComponent.h"
#include "MediaEngine/Components/AudioRenderer.h"
#include "MediaEngine/Components/VideoRenderer.h"
#include "MediaEngine/MediaResults.h"

using SE::SE_Result;

namespace {

constexpr SE_ME_TypeIndexE kLegacyRendering = static_cast<SE_ME_TypeIndexE>(0x9000025);
constexpr SE_ME_TypeIndexE kQualityStats = static_cast<SE_ME_TypeIndexE>(0x9000029);
constexpr SE_ME_TypeIndexE kPlatformData = static_cast<SE_ME_TypeIndexE>(0x900003d);
constexpr SE_ME_TypeIndexE kDroppedPictures = SE_ME_VIDEO_DROPPED;
constexpr SE_ME_TypeIndexE kFillPercent = SE_ME_AUDIO_FILL_PERCENT;
constexpr SE_ME_TypeIndexE kPlayRate = SE_ME_AUDIO_PLAY_RATE;
constexpr SE_ME_TypeIndexE kSinceFirstPicture = SE_ME_VIDEO_SINCE_FIRST;
constexpr uint32_t kFirstPlatformSinkId = 0x7f000000;
// The decoder whose name allows the video renderer to be put in split mode.
constexpr const char* kSplitDecoder = "SE_WMVDecoder";

// Ignores case; a descriptor without text matches nothing.
bool RoleIs(const CSE_UAL_Desc8& role, const char* name) {
  return role.Data() && strcasecmp(role.Data(), name) == 0;
}

void AddLink(SE::_teSMediaChain::Row& row, uint32_t sourcePort, uint32_t destRow, uint32_t destPort) {
  // A row has room for two links, and a further one is ignored without a report.
  if (row.linkCount >= 2) return;
  // The record starts with the destination row, while this function's arguments start with the
  // source port, so the order changes here.
  row.links[row.linkCount++] = SE::_teSMediaChain::Link{destRow, sourcePort, destPort};
}

// The list must fit the chain's row array, since no bound is checked here.
SE::_teSMediaChain MakeChain(std::initializer_list<SE::_teSMediaChain::Row> rows) {
  SE::_teSMediaChain c;
  for (const auto& r : rows) c.rows[c.rowCount++] = r;
  return c;
}

using Row = SE::_teSMediaChain::Row;
using Link = SE::_teSMediaChain::Link;

}  // namespace

namespace SE {

// {destination row, source port, destination port} per link.
const _teSMediaChain CustomTBchain = MakeChain({
    Row{"SE_TBSource", 1, {Link{1, 0, 0}, Link{}}},
    Row{"SE_AsfDemux", 2, {Link{2, 1, 0}, Link{2, 2, 1}}},
    Row{"SE_AVSink", 0, {}},
});
// Both demultiplexer links lead to the one sink: port 1 to its port 0 and port 2 to its port 1.
const _teSMediaChain CustomFilechain = MakeChain({
    Row{"SE_FileSource", 1, {Link{1, 0, 0}, Link{}}},
    Row{"SE_AsfDemux", 2, {Link{2, 1, 0}, Link{2, 2, 1}}},
    Row{"SE_AVSink", 0, {}},
});
// Row numbers are positions in this list, so inserting a row means renumbering the links and the
// row members set in SE_BuildChain. The demultiplexer's port 1 feeds the audio decoder in row 2
// and its port 2 the video decoder in row 4; the clock in row 6 links to port 1 of both renderers.
const _teSMediaChain Filechain = MakeChain({
    Row{"SE_FileSource", 1, {Link{1, 0, 0}, Link{}}},
    Row{"SE_AsfDemux", 2, {Link{2, 1, 0}, Link{4, 2, 0}}},
    Row{"SE_WMADecoder", 1, {Link{3, 1, 0}, Link{}}},
    Row{"SE_AudioRenderer", 0, {}},
    Row{"SE_WMVDecoder", 1, {Link{5, 1, 0}, Link{}}},
    Row{"SE_VideoRenderer", 0, {}},
    Row{"SE_Clock", 2, {Link{3, 0, 1}, Link{5, 1, 1}}},
});

ISE_MediaCtrl* ISE_MediaCtrl::SE_CreateMediaCtrl() {
  return SE_MakeInit<CSE_MediaCtrl>([](CSE_MediaCtrl* c) { return c->Init(); }).Detach();
}

}  // namespace SE

bool CSE_MediaCtrl::Init() {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_ptrLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_audioControls.Attach(CAudioControls::SE_CreateInstance());
  m_videoControls.Attach(CVideoControls::SE_CreateInstance());
  // Only the first two roles are fixed; SE_ReBuildChain writes the slots from 2 on.
  m_liveRoles[0] = "TBSource";
  m_liveRoles[1] = "demux";
  m_fileRoles[0] = "source";
  m_fileRoles[1] = "demux";
  return m_lock && m_ptrLock && m_audioControls && m_videoControls;
}

CSE_MediaCtrl::~CSE_MediaCtrl() {
  // The control objects are reference counted and may outlive this one, so they must let go of the
  // renderers before the chain goes.
  UnbindControls();
  // Declared outside the locked block, so the reference is released after m_ptrLock has been.
  SE_Ref<ISE_ChainController> controller;
  if (m_ptrLock) {
    SE_OSAL::SE_LockGuard g(m_ptrLock.Get());
    controller = std::move(m_controller);
  }
}

// Reduces a component's or controller's result to plain success or failure; the detailed code is
// not passed on.
SE_Result CSE_MediaCtrl::Mapped(SE_Result r) { return SE::SE_Failed(r) ? SE::SE_PLAYER_FAIL : SE::SE_PLAYER_OK; }

// Returns a counted reference, so a chain in use survives a concurrent SE_Stop that clears the
// member.
SE_Ref<ISE_ChainController> CSE_MediaCtrl::Controller() const {
  SE_OSAL::SE_LockGuard g(m_ptrLock.Get());
  return m_controller;
}

// The result carries the controller reference next to the component, which keeps the chain alive
// while the caller uses the row. A negative row, a missing controller or a failed lookup gives an
// empty result.
CSE_MediaCtrl::HeldComponent CSE_MediaCtrl::Row(int32_t row) const {
  HeldComponent held;
  if (row < 0) return held;
  held.controller = Controller();
  if (!held.controller ||
      SE::SE_Failed(held.controller->SE_GetComponent(static_cast<uint32_t>(row), &held.component)))
    held.component = nullptr;
  return held;
}

void CSE_MediaCtrl::MediaChainToControllerChain(const SE::_teSMediaChain& chain, ISE_ChainController::_SChain& out) {
  const uint32_t rows = std::min(chain.rowCount, SE::_teSMediaChain::kMaxRows);
  out.rowCount = rows;
  out.names.assign(rows, CSE_UAL_Desc8());
  // Both lists are reset to the row count, so nothing of an earlier chain remains in out. A row
  // without a name keeps its place with an empty one, because the links count rows by position.
  out.links.assign(rows, {});
  for (uint32_t i = 0; i < rows; ++i) {
    const auto& row = chain.rows[i];
    if (row.name) out.names[i] = row.name;
    for (uint32_t k = 0; k < std::min<uint32_t>(row.linkCount, 2); ++k)
      out.links[i].push_back({row.links[k].sourcePort, row.links[k].destRow, row.links[k].destPort});
  }
}

SE_Result CSE_MediaCtrl::CreateChain(const CSE_UAL_Desc8* roles, uint8_t audio, uint8_t video, uint32_t rowCount,
                                     SE::_teSMediaChain& chain) {
  chain = SE::_teSMediaChain();
  rowCount = std::min(rowCount, kRoleCount);
  // The full count is kept even when the loop ends early, so the chain can have trailing rows
  // without names. The result is success in that case too.
  chain.rowCount = rowCount;
  for (uint32_t i = 0; i < rowCount; ++i) {
    const CSE_UAL_Desc8& role = roles[i];
    uint32_t count = 0;
    CSE_UAL_Desc8 first;
    CSE_ComponentFactory::SE_GetComponentsOfRole(role, count, &first, 1);
    if (count == 0) break;  // the rows from here on stay empty
    // The row stores only a pointer to the text, so the name is kept in a member. The next
    // CreateChain overwrites it, and a chain must be converted before then.
    m_chainNames[i] = first;
    SE::_teSMediaChain::Row& row = chain.rows[i];
    row.name = m_chainNames[i].Data();

    if (RoleIs(role, "TBSource")) {
      AddLink(row, 0, 1, 0);
    } else if (RoleIs(role, "demux")) {
      // With both streams the audio decoder and renderer take rows 2 and 3, which puts the video
      // decoder in row 4. With a single stream its decoder is in row 2, and with neither the
      // demultiplexer gets no link.
      if (audio && video) {
        AddLink(row, 1, 2, 0);
        AddLink(row, 2, 4, 0);
      } else if (audio) {
        AddLink(row, 1, 2, 0);
      } else if (video) {
        AddLink(row, 2, 2, 0);
      }
    } else if (RoleIs(role, "wmadecoder") || RoleIs(role, "aacdecoder")) {
      AddLink(row, 1, 3, 0);
    } else if (RoleIs(role, "wmvdecoder") || RoleIs(role, "h264decoder")) {
      if (audio) {
        AddLink(row, 1, 5, 0);
      } else {
        AddLink(row, 1, 3, 0);
        // Corrects the row members for a chain with video alone: decoder in row 2, renderer in row
        // 3. The caller must therefore set its defaults before calling, not after.
        m_audioRow = -1;
        m_videoRow = 3;
        m_videoDecoderRow = 2;
      }
    } else if (RoleIs(role, "clock")) {
      // The clock's port 0 serves the audio renderer and its port 1 the video renderer, each
      // arriving at the renderer's port 1.
      if (audio) AddLink(row, 0, 3, 1);
      if (video) AddLink(row, 1, audio ? 5 : 3, 1);
    }
  }
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SE_Initialize(ISE_ControllerEvents* listener) {
  if (!listener) return SE::SE_PLAYER_FAIL;
  SE_OSAL::SE_LockGuard g(m_ptrLock.Get());
  // A repeated call succeeds and keeps the existing controller; the new listener is then not used.
  if (m_controller) return SE::SE_PLAYER_OK;
  m_controller.Attach(ISE_ChainController::SE_GetChainController(listener));
  return m_controller ? SE::SE_PLAYER_OK : SE::SE_PLAYER_FAIL;
}

SE_Result CSE_MediaCtrl::SE_BuildChain(uint32_t flags) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  m_flags = flags;
  // Audio is assumed until SE_ReBuildChain learns which streams there are.
  m_hasAudio = true;
  m_decoderSplits = false;
  SE::_teSMediaChain chain;
  // Live is tested first, so it wins when both the live and the file flag are set.
  if (flags & SE::SE_CHAIN_LIVE) {
    if (flags & SE::SE_CHAIN_AVSINK) {
      chain = SE::CustomTBchain;
      // The sink plays both streams, so the three row members all name it.
      m_audioRow = m_videoRow = m_videoDecoderRow = 2;
    } else {
      // Two rows only, with no links out of the demultiplexer yet. The row numbers below already
      // follow the full layout.
      CreateChain(m_liveRoles, 0, 0, 2, chain);
      m_audioRow = 3;
      m_videoRow = 5;
      m_videoDecoderRow = 4;
    }
  } else if (flags & SE::SE_CHAIN_FILE) {
    if (flags & SE::SE_CHAIN_AVSINK) {
      chain = SE::CustomFilechain;
      m_audioRow = m_videoRow = m_videoDecoderRow = 2;
    } else {
      if (SE::SE_Failed(CreateChain(m_fileRoles, 0, 0, 2, chain))) return SE::SE_PLAYER_FAIL;
      chain = SE::Filechain;
      m_audioRow = 3;
      m_videoRow = 5;
      m_videoDecoderRow = 5;
      m_decoderSplits = std::strcmp(SE::Filechain.rows[4].name, kSplitDecoder) == 0;
    }
  }
  SE_Ref<ISE_ChainController> controller = Controller();
  if (!controller) return SE::SE_PLAYER_FAIL;
  ISE_ChainController::_SChain built;
  MediaChainToControllerChain(chain, built);
  // Any result other than 0 counts as failure here, including other success codes.
  if (controller->SE_BuildChain(built) != 0) return SE::SE_PLAYER_FAIL;
  if ((flags & SE::SE_CHAIN_LIVE) && !(flags & SE::SE_CHAIN_AVSINK)) {
    // This chain is rebuilt on the demultiplexer's event 4: it holds the stream until then.
    uint8_t hold = 1;
    if (HeldComponent demux = Row(1)) demux->SetParameter(SE_ME_DEMUX_AWAIT_DECODERS, sizeof(hold), &hold);
  }
  if (flags & SE::SE_CHAIN_AVSINK) {
    // Nothing of the chain runs before SE_Start.
    uint32_t level = m_bufferLevel;
    if (HeldComponent sink = Row(2)) sink->SetParameter(SE_ME_BUFFER_LEVEL, sizeof(level), &level);
    // The lambda lets its HeldComponent go at once; the local controller reference is what keeps
    // the rows alive during the calls.
    ConfigureComponents([this](int32_t row) { return Row(row).component; }, true);
    UpdateControlComponents(true, true);
  }
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SE_ReBuildChain(uint8_t audio, uint8_t video, const char* audioRole, const char* videoRole) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!audio && !video) return SE::SE_PLAYER_FAIL;
  const uint32_t flags = m_flags;
  CSE_UAL_Desc8* roles = nullptr;
  if (flags & SE::SE_CHAIN_LIVE)
    roles = m_liveRoles;
  else if (flags & SE::SE_CHAIN_FILE)
    roles = m_fileRoles;
  else
    return SE::SE_PLAYER_FAIL;

  // One stream makes five rows: source, demultiplexer, decoder, renderer and clock. Both streams
  // add a decoder and a renderer, which makes seven.
  uint32_t rowCount = 5;
  const CSE_UAL_Desc8 none;
  if (audio && video) {
    roles[2] = audioRole ? audioRole : "";
    roles[3] = "audiorenderer";
    roles[4] = videoRole ? videoRole : "";
    roles[5] = "videorenderer";
    roles[6] = "clock";
    rowCount = 7;
  } else if (audio) {
    // Slots 5 and 6 may still hold roles from an earlier seven-row build; with a count of 5 they
    // are not read.
    roles[2] = audioRole ? audioRole : "";
    roles[3] = "audiorenderer";
    roles[4] = "clock";
  } else {
    roles[2] = videoRole ? videoRole : "";
    roles[3] = "videorenderer";
    roles[4] = "clock";
  }
  // The rows of a rebuilt chain start from the full layout; a chain without audio moves them below.
  m_audioRow = 3;
  m_videoRow = 5;
  m_videoDecoderRow = 4;
  SE::_teSMediaChain chain;
  CreateChain(roles, audio, video, rowCount, chain);
  m_hasAudio = audio != 0;
  // The video decoder is in row 4 next to audio and in row 2 alone; -1 means there is none. Its
  // name can be null when no component was found for the role, hence the check before the
  // comparison.
  const int32_t decoderRow = audio ? (video ? 4 : -1) : 2;
  m_decoderSplits = decoderRow >= 0 && chain.rows[decoderRow].name &&
                    std::strcmp(chain.rows[decoderRow].name, kSplitDecoder) == 0;
  ISE_ChainController::_SChain built;
  MediaChainToControllerChain(chain, built);

  SE_Ref<ISE_ChainController> controller = Controller();
  if (!controller) return SE::SE_PLAYER_FAIL;
  // The controls must drop the old renderers before their rows are replaced.
  // UpdateControlComponents binds the new ones after a successful build; after a failed one they
  // stay unbound.
  UnbindControls();
  // A file chain reads its file again from the start into the new rows (what was read before went to the
  // static chain's decoders, or was skipped while the links were cut). The source and the demultiplexer
  // stand still during the rebuild (the demultiplexer first, which ends a wait of the source's thread for
  // room in the old rows), so the new decoders get the stream's records once, with the header read again.
  const bool rereadFile = (flags & SE::SE_CHAIN_FILE) != 0;
  if (rereadFile) {
    for (int32_t row : {1, 0})
      if (HeldComponent head = Row(row)) head->HandleCommand(SE_CMD_STOP);
  }
  // The new rows get their parameters before the controller prepares and runs them: a decoder's thread
  // reads them from its first sample on, and never while they change.
  const auto configure = [&](const std::vector<ISE_Component*>& rows) {
    const RowLookup at = [&rows](int32_t row) {
      // Rows outside the new chain give null, which the callers below treat as nothing to
      // configure.
      return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[row] : nullptr;
    };
    // Without audio m_audioRow is -1 and row 3 is the video renderer, which must not get the audio
    // buffer level.
    if (m_audioRow >= 0) {
      uint32_t level = m_bufferLevel;
      if (ISE_Component* renderer = at(3)) renderer->SetParameter(SE_ME_BUFFER_LEVEL, sizeof(level), &level);
    }
    ConfigureComponents(at, video != 0);
    if (ISE_Component* decoder = at(4)) {
      // The mode travels in the pointer argument itself, with size 0; it is not the address of a
      // value.
      decoder->SetParameter(SE_ME_VIDEO_DECRYPT_MODE, 0,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(m_decryptMode)));
      if (m_decryptReset) decoder->SetParameter(SE_ME_VIDEO_DECRYPT_RESET, 0, reinterpret_cast<void*>(uintptr_t{1}));
    }
  };
  if (controller->SE_BuildChain(built, 1, configure) != 0) return SE::SE_PLAYER_FAIL;
  UpdateControlComponents(audio != 0, video != 0);
  if (rereadFile) {
    for (int32_t row : {1, 0}) {  // the source's prepare opens the file anew
      if (HeldComponent head = Row(row)) {
        head->HandleCommand(SE_CMD_PREPARE);
        head->HandleCommand(SE_CMD_RUN);
      }
    }
  }
  // The demultiplexer holds the stream after the header that named the decoders until the new rows run.
  if (HeldComponent demux = Row(1)) demux->HandleCommand(SE_CMD_RUN);
  return SE::SE_PLAYER_OK;
}

void CSE_MediaCtrl::ConfigureComponents(const RowLookup& at, bool video) {
  // In a chain with audio alone the video row members keep their defaults, and row 4 is then the
  // clock, so nothing may be set through them.
  if (!video) return;
  if (ISE_Component* renderer = at(m_videoRow)) {
    // Only a decoder that makes split pictures may put the renderer in split mode: any other delivers
    // packed pictures, which the renderer would read as split records.
    uint8_t split = m_decoderSplits ? m_split.load() : 0;
    renderer->SetParameter(SE_ME_SPLIT_BUFFER, 1, &split);
  }
  if (ISE_Component* decoder = at(m_videoDecoderRow)) {
    uint8_t legacy = m_legacy.load();
    // The decoder gets the setting as requested, unlike the renderer: with split requested and a
    // decoder of another name, the decoder is sent 1 and the renderer 0.
    uint8_t split = m_split.load();
    decoder->SetParameter(kLegacyRendering, 1, &legacy);
    decoder->SetParameter(SE_ME_SPLIT_BUFFER, 1, &split);
  }
}

void CSE_MediaCtrl::UpdateControlComponents(bool audio, bool video) {
  // A row of -1 gives an empty result and is passed over. The flags are needed as well, because a
  // row member can keep its default when the stream is absent.
  if (HeldComponent renderer = Row(m_audioRow)) {
    if (audio) m_audioControls->SetAudioComponent(renderer.component);
  }
  if (HeldComponent renderer = Row(m_videoRow)) {
    if (video) m_videoControls->SetVideoComponent(renderer.component);
  }
}

void CSE_MediaCtrl::UnbindControls() {
  // Checked for null because the destructor also comes here when Init failed part way.
  if (m_audioControls) m_audioControls->SetAudioComponent(nullptr);
  if (m_videoControls) m_videoControls->SetVideoComponent(nullptr);
}

SE_Result CSE_MediaCtrl::SE_SetDataBuffer(SE_UAL::ISE_UAL_CircularBuffer* buffer, const char* fileName) {
  if (!Controller()) return SE::SE_PLAYER_BAD_ARG;
  HeldComponent source = Row(0);
  if (!source) return SE::SE_PLAYER_FAIL;
  const uint32_t flags = m_flags;
  if (flags & SE::SE_CHAIN_LIVE) {
    // The buffer pointer is itself the parameter data, not the address of a variable that holds
    // it.
    source->SetParameter(SE_ME_DATA_BUFFER, sizeof(void*), buffer);
  } else if (flags & SE::SE_CHAIN_FILE) {
    CSE_UAL_Desc8 name(fileName ? fileName : "");
    // The parameter points to a local name, which exists only until this call returns.
    SE_ME_FileNameParam param{0, &name};
    source->SetParameter(SE_ME_SOURCE_FILE_NAME, sizeof(param), &param);
  } else {
    return SE::SE_PLAYER_FAIL;
  }
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SetDecryptParams(uint32_t scheme, const uint8_t* data, uint32_t length) {
  if (!Controller()) return SE::SE_PLAYER_BAD_ARG;
  HeldComponent demux = Row(1);
  // The record refers to the caller's key bytes without copying them here, so they must stay valid
  // during the call. Row 1 is the demultiplexer in each layout built here.
  SE_DemuxDecryptionKey key{scheme, length, data};
  if (!demux || SE::SE_Failed(demux->SetParameter(SE_ME_DEMUX_DECRYPTION_KEY, sizeof(key), &key)))
    return SE::SE_PLAYER_FAIL;
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SetDecrypter(ISE_BaseEx* decrypter) {
  if (!Controller()) return SE::SE_PLAYER_BAD_ARG;
  HeldComponent demux = Row(1);
  if (!demux || SE::SE_Failed(demux->SetParameter(SE_ME_DEMUX_DECRYPTER, sizeof(void*), decrypter)))
    return SE::SE_PLAYER_FAIL;
  return 0;
}

SE_Result CSE_MediaCtrl::SE_GetDemuxStat(SE_ME_TypeIndexE id, uint32_t& value) {
  // Waits for a rebuild in progress, so the value is not read from a half-replaced chain.
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  HeldComponent demux = Row(1);
  if (!demux) return SE::SE_PLAYER_FAIL;
  return Mapped(demux->GetParameter(id, sizeof(value), &value));
}

SE_Result CSE_MediaCtrl::SE_GetFeedbackStats(SE_ME_QualityStats* videoRenderer, SE_ME_QualityStats* videoDecoder,
                                             SE_ME_QualityStats* audioDecoder) {
  // With audio the video renderer and decoder are in rows 5 and 4, without it in rows 3 and 2, and
  // audioDecoder is then left untouched. The last component found decides the result, which is the
  // video decoder when that row exists.
  const bool audio = m_hasAudio;
  SE_Result r = SE::SE_PLAYER_FAIL;
  if (HeldComponent c = Row(audio ? 5 : 3)) r = Mapped(c->GetParameter(kQualityStats, 8, videoRenderer));
  if (audio) {
    if (HeldComponent c = Row(2)) r = Mapped(c->GetParameter(kQualityStats, 8, audioDecoder));
  }
  if (HeldComponent c = Row(audio ? 4 : 2)) r = Mapped(c->GetParameter(kQualityStats, 8, videoDecoder));
  return r;
}

SE_Result CSE_MediaCtrl::SE_GetParam(int32_t row, SE_ME_TypeIndexE id, uint32_t& value) {
  // Row -1 stands for this object's own settings, of which only the buffer level can be read back.
  if (row == -1) {
    if (id != SE_ME_BUFFER_LEVEL) return SE::SE_PLAYER_FAIL;
    value = m_bufferLevel;
    return SE::SE_PLAYER_OK;
  }
  HeldComponent c = Row(row);
  if (!c) return SE::SE_PLAYER_FAIL;
  return Mapped(c->GetParameter(id, sizeof(value), &value));
}

SE_Result CSE_MediaCtrl::SE_SetParam(int32_t row, SE_ME_TypeIndexE id, uint32_t& value) {
  // These values are only stored: the buffer level is passed on when a chain is built, rebuilt or
  // started, the decryption settings in SE_ReBuildChain. The reset value is cut to 8 bits, so 256
  // is stored as 0.
  if (row == -1) {
    if (id == SE_ME_BUFFER_LEVEL)
      m_bufferLevel = value;
    else if (id == SE_ME_VIDEO_DECRYPT_RESET)
      m_decryptReset = static_cast<uint8_t>(value);
    else if (id == SE_ME_VIDEO_DECRYPT_MODE)
      m_decryptMode = value;
    else
      return SE::SE_PLAYER_FAIL;
    return SE::SE_PLAYER_OK;
  }
  HeldComponent c = Row(row);
  if (!c) return SE::SE_PLAYER_FAIL;
  return Mapped(c->SetParameter(id, sizeof(value), &value));
}

SE_Result CSE_MediaCtrl::SE_Start() {
  SE_Ref<ISE_ChainController> controller = Controller();
  if (!controller) return SE::SE_PLAYER_BAD_ARG;
  uint32_t level = m_bufferLevel;
  if (HeldComponent demux = Row(1)) demux->SetParameter(SE_ME_BUFFER_LEVEL, sizeof(level), &level);
  // The links need their buffers before anything runs, so a failed allocation skips the start and
  // its result is returned.
  SE_Result r = controller->SE_AllocateBuffer();
  if (SE::SE_Succeeded(r)) r = controller->SE_Start();
  return Mapped(r);
}

SE_Result CSE_MediaCtrl::SE_Stop() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  SE_Ref<ISE_ChainController> controller = Controller();
  if (!controller) return SE::SE_PLAYER_FAIL;
  // The result is kept for the end: the controls are unbound and the controller released even when
  // the stop fails.
  const SE_Result r = controller->SE_Stop();
  UnbindControls();
  {
    // Only the member is cleared under m_ptrLock. The chain's destruction can take time or call
    // back, and Controller would block on this lock meanwhile.
    SE_OSAL::SE_LockGuard p(m_ptrLock.Get());
    m_controller.Reset();
  }
  controller.Reset();  // the last reference: the chain is destroyed here
  return Mapped(r);
}

SE_Result CSE_MediaCtrl::SE_Flush() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  SE_Ref<ISE_ChainController> controller = Controller();
  if (!controller) return SE::SE_PLAYER_FAIL;
  return Mapped(controller->SE_Flush());
}

SE_Result CSE_MediaCtrl::SE_UnInitialize() {
  UnbindControls();
  // The reference moves to a local outside the locked block and is released on return, after the
  // lock. Calling this without a controller succeeds too.
  SE_Ref<ISE_ChainController> controller;
  {
    SE_OSAL::SE_LockGuard g(m_ptrLock.Get());
    controller = std::move(m_controller);
  }
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SetLegacyRendering(uint8_t legacy) {
  // Only stored; it reaches the decoder the next time ConfigureComponents runs for a chain with
  // video.
  m_legacy = legacy;
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SetUseSplitBuffer(uint8_t split) {
  m_split = split;
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SE_GetAudioControls(SE::ISE_AudioControls** out) {
  if (!out) return SE::SE_PLAYER_FAIL;
  if (!m_audioControls) m_audioControls.Attach(CAudioControls::SE_CreateInstance());
  if (!m_audioControls) return SE::SE_PLAYER_FAIL;
  // The caller gets a reference of its own and has to release it. On a failure out is left
  // unchanged.
  m_audioControls->AddRef();
  *out = m_audioControls.Get();
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SE_GetVideoControls(SE::ISE_VideoControls** out) {
  if (!out) return SE::SE_PLAYER_FAIL;
  if (!m_videoControls) m_videoControls.Attach(CVideoControls::SE_CreateInstance());
  if (!m_videoControls) return SE::SE_PLAYER_FAIL;
  m_videoControls->AddRef();
  *out = m_videoControls.Get();
  return SE::SE_PLAYER_OK;
}

SE_Result CSE_MediaCtrl::SE_GetPlatformSinkParam(uint32_t id, void* data) {
  // Ids below the platform range are refused before the chain is looked at, with a result of their
  // own that callers can tell from a failed request.
  if (id < kFirstPlatformSinkId) return SE::SE_PLAYER_NO_MORE;
  if (!Controller()) return SE::SE_PLAYER_BAD_ARG;
  // Row 5 is the video renderer of the seven-row layout; a shorter chain has no such row and the
  // call fails.
  HeldComponent sink = Row((m_flags & SE::SE_CHAIN_AVSINK) ? 2 : 5);
  if (!sink) return SE::SE_PLAYER_FAIL;
  return Mapped(sink->GetParameter(static_cast<SE_ME_TypeIndexE>(id), 0, data));
}

SE_Result CSE_MediaCtrl::SE_SetPlatformSinkParam(uint32_t id, void* data) {
  if (id < kFirstPlatformSinkId) return SE::SE_PLAYER_NO_MORE;
  if (!Controller()) return SE::SE_PLAYER_BAD_ARG;
  HeldComponent sink = Row((m_flags & SE::SE_CHAIN_AVSINK) ? 2 : 5);
  if (!sink) return SE::SE_PLAYER_FAIL;
  return Mapped(sink->SetParameter(static_cast<SE_ME_TypeIndexE>(id), 0, data));
}

SE_Result CSE_MediaCtrl::GetParameterMediaChain(SE_ME_TypeIndexE id, uint32_t size, void* data) {
  const uint32_t flags = m_flags;
  // Success does not prove that data was written: chains that are not live, and ids not handled
  // below, return it with data untouched.
  if (!(flags & SE::SE_CHAIN_LIVE)) return SE::SE_PLAYER_OK;
  if (flags & SE::SE_CHAIN_AVSINK) {
    if (id != kDroppedPictures && id != SE_ME_BUFFERED_MS && id != kFillPercent && id != kPlayRate &&
        id != kSinceFirstPicture)
      return SE::SE_PLAYER_OK;
    HeldComponent sink = Row(2);
    if (!sink || SE::SE_Failed(sink->GetParameter(id, size, data))) return SE::SE_PLAYER_FAIL;
    return 0;
  }
  const bool audio = m_hasAudio && m_audioRow >= 0;
  if (id == SE_ME_BUFFERED_MS) {
    if (!audio || !data) return SE::SE_PLAYER_FAIL;
    uint32_t decoderMs = 0, rendererMs = 0;
    HeldComponent decoder = Row(2);
    HeldComponent renderer = Row(3);
    if (!decoder || !renderer || SE::SE_Failed(decoder->GetParameter(id, sizeof(decoderMs), &decoderMs)) ||
        SE::SE_Failed(renderer->GetParameter(id, sizeof(rendererMs), &rendererMs)))
      return SE::SE_PLAYER_FAIL;
    // The audio still to be played is spread over decoder and renderer, so both must answer: 200
    // ms and 350 ms give 550. If either fails, data is not written.
    const uint32_t sum = decoderMs + rendererMs;
    std::memcpy(data, &sum, sizeof(sum));
    return 0;
  }
  int32_t row = -1;
  if (id == kFillPercent || id == kPlayRate) {
    if (!audio) return SE::SE_PLAYER_FAIL;
    row = 3;
  } else if (id == kDroppedPictures || id == kSinceFirstPicture) {
    // The video renderer moves from row 5 to row 3 when there is no audio.
    row = audio ? 5 : 3;
  } else {
    return SE::SE_PLAYER_OK;
  }
  HeldComponent c = Row(row);
  if (!c || SE::SE_Failed(c->GetParameter(id, size, data))) return SE::SE_PLAYER_FAIL;
  return 0;
}

SE_Result CSE_MediaCtrl::SetPlatformData(void* data) {
  if (!data) return SE::SE_PLAYER_OK;
  auto set = [&](int32_t row) {
    HeldComponent c = Row(row);
    // The caller's pointer is passed on as the data itself, and a missing row counts as a failure.
    return c ? Mapped(c->SetParameter(kPlatformData, sizeof(void*), data)) : SE::SE_PLAYER_FAIL;
  };
  if (m_flags & SE::SE_CHAIN_AVSINK) return set(2);
  const bool audio = m_hasAudio;
  SE_Result r = SE::SE_PLAYER_FAIL;
  if (audio) r = set(2);
  r = set(audio ? 4 : 2);
  if (audio) r = set(3);
  // Each call replaces the result before it, so the video renderer's answer is what the caller
  // sees; the earlier rows are still set whatever the others returned.
  r = set(audio ? 5 : 3);
  return r;
}
