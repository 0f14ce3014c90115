#include "ViVavid/C2P2FileReader.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "C2P2/C2P2Results.h"
#include "Common/UIText.h"
#include "Json/KeyValuePropSet.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/photos/MediaDecode.h"

namespace {

constexpr size_t kCacheEntries = 4;
constexpr uint64_t kVideoThumbnailFallbackLength = 50000;

std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos || parts.size() > 6) break;
    start = slash + 1;
  }
  return parts;
}

std::vector<uint8_t> JpegOf(const PL::Ref<PL::Image>& image, double quality) {
  if (!image) return {};
  PL::DecodedImage d;
  const PL::Size size = image->GetSize();
  d.width = static_cast<uint32_t>(size.width * image->Scale());
  d.height = static_cast<uint32_t>(size.height * image->Scale());
  d.rgba = image->Pixels();
  return PL::EncodeJpeg(d, quality);
}

// Copies min(length, size - offset) bytes; fails (length 0) for an offset at or past the end.
SE::SE_Result CopyOut(const std::vector<uint8_t>& data, uint64_t offset, uint64_t& length, uint8_t* buffer) {
  if (!buffer || offset >= data.size() || length == 0) {
    length = 0;
    return SE_C2P2::SE_C2P2_FAIL;
  }
  length = std::min<uint64_t>(length, data.size() - offset);
  std::memcpy(buffer, data.data() + offset, static_cast<size_t>(length));
  return SE_C2P2::SE_C2P2_OK;
}

bool IsPhoto(const MediaAssetMetaData& item) {
  return item.mMediaAsset && item.mMediaAsset->Type() == PL::kAssetTypePhoto;
}
bool IsVideo(const MediaAssetMetaData& item) {
  return item.mMediaAsset && item.mMediaAsset->Type() == PL::kAssetTypeVideo;
}

std::string_view Path(const CSE_UAL_Desc8& name) {
  return name.Data() ? std::string_view(name.Data(), name.Length()) : std::string_view();
}

}  // namespace

SE_Ref<SE_C2P2::ISE_C2P2FileReader> CUIC2P2FileReader::Make(CopyToPlayToController* controller) {
  return SE_Ref<SE_C2P2::ISE_C2P2FileReader>::Adopt(SE_Make<CUIC2P2FileReader>(controller).Detach());
}

PL::Ref<MediaAssetMetaData> CUIC2P2FileReader::mediaAssetForURL(std::string_view path, bool* thumbnail) {
  if (thumbnail) *thumbnail = false;
  CopyToPlayToController* c = m_controller.Get();
  if (!c || path.empty()) return nullptr;
  const std::vector<std::string_view> parts = Split(path);
  const bool wantsThumbnail = parts.size() == 6 && UISameIgnoringCase(parts[5], "thumbnail");
  if (parts.size() != 5 && !wantsThumbnail) return nullptr;
  const std::optional<int32_t> fileId = UIStrictInt32(parts[0]), place = UIStrictInt32(parts[1]),
                               album = UIStrictInt32(parts[3]);
  if (!fileId || !place || !album) return nullptr;
  int32_t set = 2;
  if (UISameIgnoringCase(parts[2], PL::kAssetTypePhoto))
    set = MediaAssetsModel::kPhotoSet;
  else if (UISameIgnoringCase(parts[2], PL::kAssetTypeVideo))
    set = MediaAssetsModel::kVideoSet;

  PL::MonitorGuard g(c->Lock());
  MediaAssetsModel* model = c->mMediaAssetsModel();
  if (!model) return nullptr;
  const std::vector<PL::Ref<PL::AssetsGroup>> groups = model->mAssetGroups();
  if (static_cast<size_t>(*album) >= groups.size()) return nullptr;
  const std::optional<MediaAssetList> items = model->GetMediaAssetsForAssetGroup(groups[*album].Get(), set);
  if (!items || static_cast<size_t>(*place) >= items->size()) return nullptr;
  PL::Ref<MediaAssetMetaData> item = (*items)[*place];
  if (!item || item->mMediaAssetIndex != *fileId) return nullptr;
  // Only the items the device was given are served.
  const MediaAssetList& playlist = c->mSelectedAssetPlaylist;
  if (std::find(playlist.begin(), playlist.end(), item) == playlist.end()) return nullptr;
  if (thumbnail) *thumbnail = wantsThumbnail;
  return item;
}

int32_t CUIC2P2FileReader::KeyToEvict(const std::vector<int32_t>& keys, int32_t key) {
  if (keys.empty()) return key;
  if (key > keys.back()) return keys.front();
  if (key < keys.front()) return keys.back();
  return keys.front();
}

uint64_t CUIC2P2FileReader::generateDownsizeAsset(MediaAssetMetaData* item, int32_t kind) {
  CopyToPlayToController* c = m_controller.Get();
  if (!item || !c || !item->mMediaAsset) return 0;
  PL::MonitorGuard g(c->Lock());
  auto& cache = c->mAssetBufferDic;
  if (auto it = cache.find(item->mMediaAssetIndex); it != cache.end()) return it->second.size();
  const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  if (!rep) return 0;
  std::vector<uint8_t> jpeg;
  switch (kind) {
    case EAssetDownsizeFullScreen:
      jpeg = JpegOf(rep->FullScreenImage(), IsVideo(*item) ? 0.05 : 0.7);
      break;
    case EAssetDownsizeFullScreenBest:
      jpeg = JpegOf(rep->FullScreenImage(), 1.0);
      break;
    case EAssetDownsizeFullResolution: {
      // The full-resolution picture comes as stored: it is turned by the representation's orientation
      // before it is fitted, so the device gets it upright as with the full-screen kinds.
      PL::DecodedImage d;
      if (rep->DecodeUpright(&d)) jpeg = PL::EncodeJpeg(PL::FitInside(d, 1920, 1080), 1.0);
      break;
    }
    default:
      break;
  }
  if (jpeg.empty()) return 0;
  if (cache.size() >= kCacheEntries) {
    std::vector<int32_t> keys;
    for (const auto& [k, v] : cache) keys.push_back(k);  // a std::map iterates in ascending order
    cache.erase(KeyToEvict(keys, item->mMediaAssetIndex));
  }
  const uint64_t length = jpeg.size();
  cache[item->mMediaAssetIndex] = std::move(jpeg);
  return length;
}

std::vector<uint8_t> CUIC2P2FileReader::ThumbnailJpeg(MediaAssetMetaData* item) {
  PL::MonitorGuard g(m_controller->Lock());
  return item && item->mMediaAsset ? JpegOf(item->mMediaAsset->AspectRatioThumbnail(), 1.0) : std::vector<uint8_t>();
}

bool CUIC2P2FileReader::IsCached(MediaAssetMetaData* item) {
  PL::MonitorGuard g(m_controller->Lock());
  return m_controller->mAssetBufferDic.count(item->mMediaAssetIndex) != 0;
}

SE::SE_Result CUIC2P2FileReader::ReadCached(MediaAssetMetaData* item, uint64_t offset, uint64_t& length,
                                            uint8_t* buffer) {
  PL::MonitorGuard g(m_controller->Lock());
  const auto it = m_controller->mAssetBufferDic.find(item->mMediaAssetIndex);
  if (it == m_controller->mAssetBufferDic.end()) {
    length = 0;
    return SE_C2P2::SE_C2P2_FAIL;
  }
  return CopyOut(it->second, offset, length, buffer);
}

uint64_t CUIC2P2FileReader::DownsizeForWholeItem(MediaAssetMetaData* item) {
  CopyToPlayToController* c = m_controller.Get();
  c->mIsDownsizeAvailable = false;
  if (c->mCurrentMediaSessionType() != EMediaSessionPlayTo || !IsPhoto(*item) ||
      item->mMediaAsset->DefaultRepresentation()->Size() <= 0)
    return 0;
  const uint64_t length = generateDownsizeAsset(item, EAssetDownsizeFullScreen);
  if (length > 0) c->mIsDownsizeAvailable = true;
  return length;
}

std::string CUIC2P2FileReader::FormatAssetDate(double secondsSince1970) {
  const std::time_t when = static_cast<std::time_t>(secondsSince1970);
  // The zone is read anew each time, so a change of the phone's time zone shows in the next answer.
  tzset();
  std::tm tm{};
  if (!localtime_r(&when, &tm)) return {};
  char text[96];
  const size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %Z", &tm);
  return std::string(text, n);
}

uint64_t CUIC2P2FileReader::SE_GetFileLength(const CSE_UAL_Desc8& name) {
  bool thumbnail = false;
  const PL::Ref<MediaAssetMetaData> item = mediaAssetForURL(Path(name), &thumbnail);
  if (!item) return 0;
  if (thumbnail) {
    if (IsPhoto(*item)) return ThumbnailJpeg(item.Get()).size();
    if (IsVideo(*item)) {
      const uint64_t length = generateDownsizeAsset(item.Get(), EAssetDownsizeFullScreen);
      return length > 0 ? length : kVideoThumbnailFallbackLength;
    }
    return 0;
  }
  if (const uint64_t length = DownsizeForWholeItem(item.Get())) return length;
  PL::MonitorGuard g(m_controller->Lock());
  const int64_t size = item->mMediaAsset->DefaultRepresentation()->Size();
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

SE::SE_Result CUIC2P2FileReader::SE_ReadFileData(const CSE_UAL_Desc8& name, uint64_t offset, uint64_t& length,
                                                 uint8_t* buffer) {
  bool thumbnail = false;
  const PL::Ref<MediaAssetMetaData> item = mediaAssetForURL(Path(name), &thumbnail);
  if (!item) {
    length = 0;
    return SE_C2P2::SE_C2P2_BAD_ARG;
  }
  if (!buffer) {
    length = 0;
    return SE_C2P2::SE_C2P2_FAIL;
  }
  CopyToPlayToController* c = m_controller.Get();
  if (thumbnail) {
    if (IsVideo(*item) && IsCached(item.Get())) return ReadCached(item.Get(), offset, length, buffer);
    // A video whose re-encoding left the cache is served its thumbnail, which is shorter than the length
    // given: the read past its end fails and ends the transfer.
    return CopyOut(ThumbnailJpeg(item.Get()), offset, length, buffer);
  }
  // A play-to photo with a re-encoding was given the re-encoding's length, so its bytes come from there. The
  // controller-wide mIsDownsizeAvailable is not asked: another connection's length request may have just
  // cleared it, and the own bytes would not match the length given. A re-encoding that another connection's
  // photo pushed out of the cache since is made again (the same bytes), held under the lock until it is
  // copied; only a photo that has none (it does not decode) is served as its own bytes, as its length said.
  if (IsPhoto(*item) && c->mCurrentMediaSessionType() == EMediaSessionPlayTo) {
    PL::MonitorGuard g(c->Lock());
    if (generateDownsizeAsset(item.Get(), EAssetDownsizeFullScreen) > 0)
      return ReadCached(item.Get(), offset, length, buffer);
  }

  PL::MonitorGuard g(c->Lock());
  const PL::Ref<PL::AssetRepresentation> rep = item->mMediaAsset->DefaultRepresentation();
  const int64_t size = rep->Size();
  if (length == 0 || offset >= static_cast<uint64_t>(std::max<int64_t>(size, 0))) {
    length = 0;
    return SE_C2P2::SE_C2P2_FAIL;
  }
  const uint64_t wanted = std::min<uint64_t>(length, static_cast<uint64_t>(size) - offset);
  int32_t err = 0;
  const size_t got = rep->GetBytes(buffer, static_cast<int64_t>(offset), static_cast<size_t>(wanted), &err);
  if (err != 0 || got == 0) {
    length = 0;
    return SE_C2P2::SE_C2P2_FAIL;
  }
  length = got;
  if (offset != 0) c->mLastFetchedAssetIndex = item->mMediaAssetRelativeIndex;
  return SE_C2P2::SE_C2P2_OK;
}

SE::SE_Result CUIC2P2FileReader::SE_ReadFileInfo(const CSE_UAL_Desc8& name, ISE_KeyValueSet*& info) {
  info = nullptr;
  bool thumbnail = false;
  const PL::Ref<MediaAssetMetaData> item = mediaAssetForURL(Path(name), &thumbnail);
  if (!item) return SE_C2P2::SE_C2P2_BAD_ARG;
  if (thumbnail) {
    // The source is made as for a length request; there is no information to give for it.
    if (IsPhoto(*item))
      ThumbnailJpeg(item.Get());
    else if (IsVideo(*item))
      generateDownsizeAsset(item.Get(), EAssetDownsizeFullScreen);
    return SE_C2P2::SE_C2P2_FAIL;
  }
  if (DownsizeForWholeItem(item.Get()) > 0) return SE_C2P2::SE_C2P2_FAIL;
  auto set = SE_Ref<CSE_KeyValuePropSet>::Adopt(CSE_KeyValuePropSet::GetInstance());
  if (!set) return SE_C2P2::SE_C2P2_FAIL;
  const std::string text = FormatAssetDate(item->mMediaAssetDate);
  set->SetKeyValue(2, CSE_UAL_Desc8(text.c_str()));
  const SE::SE_Result r = set->SetKeyValue(3, CSE_UAL_Desc8(text.c_str()));
  if (SE::SE_Failed(r)) return r;
  info = set.Detach();  // the caller's reference
  return r;
}
