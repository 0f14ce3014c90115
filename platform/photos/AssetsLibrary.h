// The photo library: albums of photos and videos kept in a folder.
//
// Layout: <root>/<kind>/<album>/<files>, with the kind folders "saved" (saved photos, group type 16),
// "stream" (photo stream, 32) and "albums" (other albums, 2). Albums of a kind, and the files of an album,
// come in byte order of their names. A file is a photo when its name ends in .jpg, .jpeg or .png, a video
// when it ends in .mp4, .mov or .m4v (case does not matter), otherwise an item of unknown type. Only
// regular files count (links are skipped); hidden names (leading ".") are skipped.
//
// Snapshots. EnumerateGroups lists the folders when it runs: every group it hands out holds the files it
// found then (name, size, date), and every asset of it the path it found. Nothing here ever opens a path
// that came from elsewhere: bytes, thumbnails and pictures are read only from an asset's own path, and a
// byte read never goes past the size found at enumeration (a file that grew shows no more; one that shrank
// or went away gives fewer bytes or an error). Pictures are decoded on demand and not kept.
//
// Access. AssetsLibrary::SetAccessFailure() makes every enumeration fail with a code (kErrorAccessUserDenied
// -3311 or kErrorAccessGloballyDenied -3312); a root that is missing or not a folder fails with -3312.
//
// Changes. PostChange() posts kChangedNotification (with the library as sender) and, when items were added
// or removed, kObjectsDidChangeNotification with {"inserted": n, "deleted": n} on the calling thread; the
// library does not watch its folder.
//
// Threads: a library, its groups and its assets may be used from any thread; enumeration runs the callbacks
// on the calling thread, before it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/photos/MediaDecode.h"
#include "platform/ui/Image.h"
#include "platform/ui/Object.h"

namespace PL {

// Group types (a bit mask when enumerating).
constexpr uint32_t kAssetsGroupAlbum = 2;
constexpr uint32_t kAssetsGroupSavedPhotos = 16;
constexpr uint32_t kAssetsGroupPhotoStream = 32;
constexpr uint32_t kAssetsGroupAll = 0xffffffffu;

// Asset type texts.
extern const char* const kAssetTypePhoto;    // "photo"
extern const char* const kAssetTypeVideo;    // "video"
extern const char* const kAssetTypeUnknown;  // "unknown"

constexpr int32_t kErrorAccessUserDenied = -3311;
constexpr int32_t kErrorAccessGloballyDenied = -3312;
constexpr int32_t kErrorReadFailed = -3300;  // a byte read outside the item or from a file that went away

enum class AssetsFilter { AllPhotos, AllVideos, AllAssets };

// One file of an album as found at enumeration.
struct AssetFile {
  std::string path;
  std::string name;
  int64_t size = 0;
  double date = 0;  // modification time, seconds since 1970
  std::string type;
};

class AssetRepresentation : public Object {
 public:
  explicit AssetRepresentation(AssetFile file) : m_file(std::move(file)) {}
  const std::string& Filename() const { return m_file.name; }
  int64_t Size() const { return m_file.size; }
  // The file URL of the item ("file://" and the percent-encoded path).
  std::string Url() const;
  double Scale() const { return 1; }
  // From a JPEG's EXIF block or a video's display matrix; Up otherwise.
  ImageOrientation Orientation() const;
  // Copies at most length bytes from offset into buf and answers how many it copied. Bytes past Size()
  // are never read. An offset at or past Size(), a missing file or a failed read copy nothing and set *err
  // to kErrorReadFailed; a read that stops early (the file shrank) answers the bytes copied with *err 0.
  size_t GetBytes(uint8_t* buf, int64_t offset, size_t length, int32_t* err) const;
  // The whole item (at most Size() bytes); empty on failure.
  std::vector<uint8_t> ReadAll() const;
  // The picture turned upright by Orientation() and scaled to fit the screen (long side across), or null
  // when it does not decode.
  Ref<Image> FullScreenImage() const;
  // The picture as stored, not turned (its Orientation() tells how to show it).
  Ref<Image> FullResolutionImage() const;
  // The picture as stored (a video's first frame); false when it does not decode.
  bool Decode(DecodedImage* out) const;
  // The same turned upright by Orientation().
  bool DecodeUpright(DecodedImage* out) const;

 private:
  AssetFile m_file;
};

class Asset : public Object {
 public:
  explicit Asset(AssetFile file) : m_file(std::move(file)) {}
  // kAssetTypePhoto, kAssetTypeVideo or kAssetTypeUnknown.
  const std::string& Type() const { return m_file.type; }
  double Date() const { return m_file.date; }
  // Seconds of a video (0 when it cannot be read); 0 for other items.
  double Duration() const;
  // A square picture (kThumbnailSide points) of the upright picture, or null when the item does not decode.
  Ref<Image> Thumbnail() const;
  // The upright picture fitted into kAspectThumbnailSide points, keeping its shape.
  Ref<Image> AspectRatioThumbnail() const;
  Ref<AssetRepresentation> DefaultRepresentation() const;
  const AssetFile& File() const { return m_file; }

  static constexpr uint32_t kThumbnailSide = 75;
  static constexpr uint32_t kAspectThumbnailSide = 150;

 private:
  AssetFile m_file;
};

class AssetsGroup : public Object {
 public:
  AssetsGroup(std::string name, uint32_t type, std::vector<AssetFile> files)
      : m_name(std::move(name)), m_type(type), m_files(std::move(files)) {}
  const std::string& Name() const { return m_name; }
  uint32_t Type() const { return m_type; }
  // Items that pass the filter.
  int32_t NumberOfAssets() const;
  void SetAssetsFilter(AssetsFilter f);
  // The thumbnail of the last item, or null.
  Ref<Image> PosterImage() const;
  // Calls fn for every item that passes the filter, with its place among them, until fn sets *stop.
  void EnumerateAssets(const std::function<void(const Ref<Asset>& asset, int32_t index, bool* stop)>& fn) const;

 private:
  bool Passes(const AssetFile& f) const;
  std::string m_name;
  uint32_t m_type;
  std::vector<AssetFile> m_files;
  std::atomic<AssetsFilter> m_filter{AssetsFilter::AllAssets};
};

class AssetsLibrary : public Object {
 public:
  static constexpr const char* kChangedNotification = "ALAssetsLibraryChangedNotification";
  static constexpr const char* kObjectsDidChangeNotification = "NSManagedObjectContextObjectsDidChangeNotification";

  // A library over the default root.
  AssetsLibrary();
  explicit AssetsLibrary(std::string root) : m_root(std::move(root)) {}

  // The folder new libraries read (empty: none, which reads as a missing root).
  static void SetDefaultRoot(std::string root);
  static std::string DefaultRoot();
  // 0 (access allowed) or the failure every enumeration reports.
  static void SetAccessFailure(int32_t code);
  static int32_t AccessFailure();

  const std::string& Root() const { return m_root; }
  // Hands every group whose type is in typeMask to onGroup, then null (the end); on failure calls only
  // onFailure with the code. onGroup may stop the enumeration early (no null follows then).
  void EnumerateGroups(uint32_t typeMask, const std::function<void(const Ref<AssetsGroup>& group, bool* stop)>& onGroup,
                       const std::function<void(int32_t code)>& onFailure) const;
  void PostChange(int32_t inserted, int32_t deleted);

 private:
  std::string m_root;
};

}  // namespace PL
