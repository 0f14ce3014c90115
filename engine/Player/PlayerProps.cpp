// The player as a property set: its own settings, the forwarding of every other id to the component that
// owns it (device session, stream session, device library, media controller, analytics, peer identity,
// connected-device facade), and the two answers it works out itself from the configuration: whether the
// connected device's country is offered the programme guide (223) and favourites (224).
//
// Results: 0x70000 or 0x80070000 by the failure bit of the owner's answer; 0x80070000 when the owner does not
// exist. Threads: the user interface's main thread and the engine thread; the texts are guarded by the text
// lock, the numbers are atomic, and every owner is reached through a reference taken for the call.
#include <cstring>

#include "Base/PlayerResults.h"
#include "MediaEngine/MediaCtrl.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr int32_t kCountryProperty = 231;
constexpr uint32_t kAudioAac = 4;
constexpr uint32_t kVideoH264 = 2;

SE_Result BySign(SE_Result r) { return SE::SE_Failed(r) ? kFail : kOk; }

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) {
  for (int32_t i : ids)
    if (i == id) return true;
  return false;
}

// Media-chain rows: the parameter each property reads from the live chain's renderers.
struct ChainRow {
  int32_t id;
  uint32_t parameter;
};
constexpr ChainRow kChainRows[] = {{507, 0x9000037}, {508, 0x900003e}, {515, 0x900002d},
                                   {516, 0x9000041}, {517, 0x900003f}};
// Demultiplexer statistics.
constexpr ChainRow kDemuxRows[] = {{2003, 0x9000033}, {2004, 0x9000035}, {2012, 0x9000032}, {2013, 0x9000034}};

}  // namespace

// ---- the country checks ----

bool CRuvuvIvizudImpl::IsNameInList(const CSE_UAL_Desc8& list, const CSE_UAL_Desc8& name) {
  if (list.Length() == 0 || name.Length() == 0) return false;
  const char* p = list.Data();
  while (p && *p) {
    const char* end = std::strchr(p, ',');
    const uint32_t n = end ? static_cast<uint32_t>(end - p) : static_cast<uint32_t>(std::strlen(p));
    const CSE_UAL_Desc8 piece(p, n);
    if (piece.Length() == name.Length() && CSE_UAL_Desc8::SE_Stricmp(piece.Data(), name.Data()) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

SE_Result CRuvuvIvizudImpl::CountryListed(const char* resource, bool& listed) {
  listed = false;
  CSE_UAL_Desc8 name("");
  CSE_SMValue country;
  if (m_box && SE::SE_Succeeded(m_box->SE_GetProperty(kCountryProperty, country)) &&
      country.Type() == CSE_SMValue::SE_TYPE_INT)
    ISE_TBInput::SE_MapCountry(static_cast<int32_t>(country), name);
  CSE_UAL_Desc8 list("");
  if (SE::SE_Failed(ISE_ConfigService::GetResourceInfo(m_configService.Get(), "channel", resource, "content", list)))
    return kFail;
  listed = IsNameInList(list, name);
  return kOk;
}

// ---- SE_SetProperty ----

SE_Result CRuvuvIvizudImpl::SE_SetProperty(int32_t id, CSE_SMValue value) {
  auto flag = [&](std::atomic<uint8_t>& field) {
    uint8_t v = field.load();
    const SE_Result r = ::SE_SetBool(v, value);
    field = v;
    return BySign(r);
  };
  auto text = [&](CSE_UAL_Desc16& field) {
    SE_OSAL::SE_LockGuard g(m_textLock);
    return BySign(::SE_SetString(field, value));
  };
  if (IsOneOf(id, {213, 226, 228, 229, 295, 503, 504, 526, 2024, 2025, 5510, 5513, 5515}))
    return m_device ? BySign(m_device->SE_SetProperty(id, value)) : kFail;
  switch (id) {
    case 2005:
      m_prop2005 = static_cast<uint32_t>(value);
      return m_device ? BySign(m_device->SE_SetProperty(id, value)) : kFail;
    case 220:
      return m_library ? BySign(m_library->SE_SetProperty(112, value)) : kFail;
    case 221:
    case 506: {
      SE_Result r = kFail;
      m_accountPart->SetProperty(id, value, r);
      return r;
    }
    case 501: return text(m_remoteDirectory);
    case 510: return flag(m_unconfiguredAllowed);
    case 511:
    case 512:
    case 513: {
      SE_Result r = kFail;
      m_connection->SetProperty(id, value, r);
      return r;
    }
    case 522: {
      SE_Result r = kFail;
      m_remotePart->SetProperty(id, value, r);
      return r;
    }
    case 518:
    case 520:
      // Kept by the media part: written before the media controller exists, it still reaches it.
      if (m_media) m_media->SetProperty(id, static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xff));
      return kOk;
    case 505: {
      SE_Ref<SE::ISE_MediaCtrl> media = SE_Ref<SE::ISE_MediaCtrl>::Adopt(PropsMediaCtrl());
      if (!media) return kFail;
      uint32_t level = static_cast<uint32_t>(value);
      return BySign(media->SE_SetParam(-1, SE_ME_BUFFER_LEVEL, level));
    }
    case 2001:
    case 2102:
    case 2110: {
      SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
      return stream ? BySign(stream->SE_SetProperty(id, value)) : kFail;
    }
    case 5501:
    case 5502:
      return m_logAnalytics ? BySign(m_logAnalytics->SE_SetProperty(id, value)) : kFail;
    case 5511:
      return m_analyticsHelper ? BySign(m_analyticsHelper->SetUUID(value)) : kFail;
    case 5519:
      return m_analyticsHelper ? BySign(m_analyticsHelper->SE_SetProperty(id, value)) : kFail;
    case 5514:
      return m_logAnalytics ? BySign(m_logAnalytics->SE_SetProperty(5587, value)) : kFail;
    default:
      break;
  }
  if (id >= 5520 && id <= 5524) {
    static const int32_t kFields[] = {5625, 5621, 5622, 5624, 5623};
    if (!m_logAnalytics) return kFail;
    m_logAnalytics->SE_SetProperty(kFields[id - 5520], value);
    return m_device ? BySign(m_device->SE_SetProperty(id, value)) : kFail;
  }
  return kFail;
}

// ---- SE_GetProperty ----

SE_Result CRuvuvIvizudImpl::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (IsOneOf(id, {213, 225, 227, 230, 233, 243, 2006, 2007, 2022, 5504, 5509, 5512, 5516, 5517, 5518}))
    return m_device ? BySign(m_device->SE_GetProperty(id, value)) : kFail;
  switch (id) {
    case 502:
      if (!m_device || !IsConnected()) return kFail;
      return BySign(m_device->SE_GetProperty(id, value));
    case 501: {
      SE_OSAL::SE_LockGuard g(m_textLock);
      CSE_UAL_Desc8 text(m_remoteDirectory.Data());
      if (text.Length() == 0) text = m_config.m_httpData.m_dataDirectory;
      value = text;
      return kOk;
    }
    case 223:
    case 224: {
      // Not connected: the not-listed answer with a failure.
      const uint32_t notListed = id == 223 ? 0 : 1;
      bool listed = false;
      if (!m_box || !IsConnected()) {
        value = notListed;
        return kFail;
      }
      const SE_Result r = CountryListed(id == 223 ? "epg-country-list" : "favorite-disabled-country-list", listed);
      value = listed ? 1 - notListed : notListed;
      return r;
    }
    case 506: {
      SE_Result r = kFail;
      m_accountPart->GetProperty(id, value, r);
      return r;
    }
    case 521: value = m_lastFailureReason.load(); return kOk;
    case 524: value = m_connectFailHint.load(); return kOk;
    case 2005: value = m_prop2005.load(); return kOk;
    case 2001:
    case 2002: {
      SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(SE_GetStream());
      return stream ? BySign(stream->SE_GetProperty(id, value)) : kFail;
    }
    case 5503:
      return m_logAnalytics ? BySign(m_logAnalytics->SE_GetProperty(id, value)) : kFail;
    case 217:
    case 218:
    case 219:
    case 242: {
      static const int32_t kPeer[] = {5005, 5001, 5007};
      const int32_t peerId = id == 242 ? 5011 : kPeer[id - 217];
      return m_peerIdentity ? BySign(m_peerIdentity->SE_GetProperty(peerId, value)) : kFail;
    }
    case 2008:
    case 2014:
    case 2015: {
      uint32_t codec = 0, rate = 0, channels = 0;
      if (!PropsAudioInfo(codec, rate, channels)) return kFail;
      value = id == 2008 ? static_cast<uint32_t>(codec == kAudioAac) : (id == 2014 ? rate : channels);
      return kOk;
    }
    case 2009:
    case 2010:
    case 2011: {
      uint32_t codec = 0, width = 0, height = 0;
      if (!PropsVideoInfo(codec, width, height)) return kFail;
      value = id == 2009 ? static_cast<uint32_t>(codec == kVideoH264) : (id == 2010 ? width : height);
      return kOk;
    }
    default:
      break;
  }
  if (id == 505) {
    SE_Ref<SE::ISE_MediaCtrl> media = SE_Ref<SE::ISE_MediaCtrl>::Adopt(PropsMediaCtrl());
    if (!media) return kFail;
    uint32_t level = 0;
    const SE_Result r = media->SE_GetParam(-1, SE_ME_BUFFER_LEVEL, level);
    if (SE::SE_Succeeded(r)) value = level;
    return BySign(r);
  }
  for (const ChainRow& row : kChainRows) {
    if (row.id != id) continue;
    SE_Ref<SE::ISE_MediaCtrl> media = SE_Ref<SE::ISE_MediaCtrl>::Adopt(PropsMediaCtrl());
    if (!media) return kFail;
    uint32_t number = 0;
    const SE_Result r = media->GetParameterMediaChain(static_cast<SE_ME_TypeIndexE>(row.parameter), 4, &number);
    if (SE::SE_Succeeded(r)) value = number;
    return BySign(r);
  }
  for (const ChainRow& row : kDemuxRows) {
    if (row.id != id) continue;
    SE_Ref<SE::ISE_MediaCtrl> media = SE_Ref<SE::ISE_MediaCtrl>::Adopt(PropsMediaCtrl());
    if (!media) return kFail;
    uint32_t number = 0;
    // The statistic's own answer is the answer.
    const SE_Result r = media->SE_GetDemuxStat(static_cast<SE_ME_TypeIndexE>(row.parameter), number);
    value = number;
    return r;
  }
  return m_box ? m_box->SE_GetProperty(id, value) : kFail;
}

// ---- what the media chain tells the property rows ----

// The player keeps no media controller and no audio or video record of its own: the rows that read them
// fail as when no information is valid.
SE::ISE_MediaCtrl* CRuvuvIvizudImpl::PropsMediaCtrl() { return SE_GetMediaCtrl().Detach(); }

bool CRuvuvIvizudImpl::PropsAudioInfo(uint32_t& codec, uint32_t& sampleRate, uint32_t& channels) {
  SE_DemuxAudioRecord record;
  if (!m_media || !m_media->GetAudioInfo(record)) return false;
  codec = record.codec;
  sampleRate = record.samplesPerSec;
  channels = record.channels;
  return true;
}

bool CRuvuvIvizudImpl::PropsVideoInfo(uint32_t& codec, uint32_t& width, uint32_t& height) {
  SE_DemuxVideoRecord record;
  if (!m_media || !m_media->GetVideoInfo(record)) return false;
  codec = record.codec;
  width = record.width;
  height = record.height;
  return true;
}
