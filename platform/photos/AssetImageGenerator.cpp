/*
 * Decodes one frame, then turns, shrinks and wraps it, giving null as soon as a step yields no
 * picture.
 */
#include "platform/photos/AssetImageGenerator.h"

#include <cmath>

#include "platform/photos/MediaDecode.h"

namespace PL {

MediaTime MediaTime::WithSeconds(double seconds, int32_t timescale) {
  MediaTime t;
  t.timescale = timescale > 0 ? timescale : 1;
  // Rounds to the nearest unit: 1.2345 s at 600 is 740.7, so 741. NaN and infinity become 0.
  t.value = std::isfinite(seconds) ? int64_t(std::llround(seconds * t.timescale)) : 0;
  return t;
}

Ref<Image> AssetImageGenerator::CopyImageAtTime(MediaTime time, MediaTime* actual) const {
  if (!m_asset || m_asset->TracksWithMediaType(URLAsset::kMediaTypeVideo).empty()) return {};
  DecodedImage picture;
  double at = 0;
  if (!DecodeVideoFrameAt(m_asset->Path(), time.Seconds(), &picture, &at) || picture.Empty()) return {};
  // Turning comes before fitting, so maximumSize limits the upright width and height.
  if (appliesPreferredTrackTransform) picture = TurnUpright(picture, OrientationFromRotation(m_asset->Rotation()));
  if (maximumSize.width >= 1 && maximumSize.height >= 1)
    picture = FitInside(picture, uint32_t(maximumSize.width), uint32_t(maximumSize.height));
  if (picture.Empty()) return {};
  // Written on success only, in the timescale the caller asked with.
  if (actual) *actual = MediaTime::WithSeconds(at, time.timescale);
  return Image::Create(Size{static_cast<double>(picture.width), static_cast<double>(picture.height)}, 1, std::move(picture.rgba));
}

}  // namespace PL
