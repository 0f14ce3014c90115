// A movie file as an asset with tracks: the natural size of each video track and the transform that shows
// it upright (the rotation a recorder stored in the file, as an affine transform whose translation moves
// the turned picture back into the first quadrant).
//
// Only file URLs ("file://" and a percent-encoded absolute path) are opened; anything else, or a file that
// is not a readable movie, gives an asset without tracks.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace PL {

class AssetTrack : public Object {
 public:
  AssetTrack(Size naturalSize, AffineTransform transform) : m_size(naturalSize), m_transform(transform) {}
  Size NaturalSize() const { return m_size; }
  AffineTransform PreferredTransform() const { return m_transform; }

 private:
  Size m_size;
  AffineTransform m_transform;
};

class URLAsset : public Object {
 public:
  static constexpr const char* kMediaTypeVideo = "vide";

  // Reads the file named by url at once (no options).
  explicit URLAsset(const std::string& url);
  // The tracks of the media type (only video tracks are known: one for a movie with a picture).
  std::vector<Ref<AssetTrack>> TracksWithMediaType(const std::string& type) const;
  // The file the URL names (empty for a URL that names no file).
  const std::string& Path() const { return m_path; }
  // The clockwise turn (0, 90, 180, 270) that shows the video track upright; 0 without a track.
  int32_t Rotation() const { return m_rotation; }

  // The transform for a picture stored w x h that is shown turned clockwise by degrees (0, 90, 180, 270).
  static AffineTransform TransformForRotation(int32_t clockwiseDegrees, double w, double h);
  // The path of a file URL, percent-decoded; empty for anything else.
  static std::string PathOfFileURL(const std::string& url);

 private:
  std::string m_path;
  int32_t m_rotation = 0;
  std::vector<Ref<AssetTrack>> m_video;
};

}  // namespace PL
