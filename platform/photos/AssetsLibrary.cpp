/*
 * Reads albums from disk into plain AssetFile records and serves groups, assets and pictures from
 * those copies. EnumerateGroups checks access, lists each wanted kind folder and hands out groups
 * built by AlbumFiles; the groups make assets, which go through AssetRepresentation for bytes and
 * pictures. Photos are decoded from bytes read by GetBytes, videos by path. The default root and
 * the access failure are process-wide and guarded by g_lock.
 */
#include "platform/photos/AssetsLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Settings.h"

namespace PL {

const char* const kAssetTypePhoto = "photo";
const char* const kAssetTypeVideo = "video";
const char* const kAssetTypeUnknown = "unknown";

namespace {

std::mutex g_lock;
std::string g_defaultRoot;
int32_t g_accessFailure = 0;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string TypeOfName(const std::string& name) {
  // The last dot decides: "a.mp4.JPG" is a photo, and a name without a dot is unknown.
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Lower(name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg" || ext == "png") return kAssetTypePhoto;
  if (ext == "mp4" || ext == "mov" || ext == "m4v") return kAssetTypeVideo;
  return kAssetTypeUnknown;
}

// Entries of a folder that are of the wanted kind (folders or regular files, never links), by name.
struct Entry {
  std::string name;
  std::string path;
  struct stat st;
};
// Appends to out and then sorts the whole vector, so callers pass an empty one. False means the
// folder could not be opened.
bool ListFolder(const std::string& dir, bool wantDirs, std::vector<Entry>* out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const auto& e : it) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    Entry entry{name, e.path().string(), {}};
    // lstat describes a link itself rather than its target, so links fail both kind tests below.
    // An entry that vanished since it was listed is skipped.
    if (::lstat(entry.path.c_str(), &entry.st) != 0) continue;
    if (wantDirs ? !S_ISDIR(entry.st.st_mode) : !S_ISREG(entry.st.st_mode)) continue;
    out->push_back(std::move(entry));
  }
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

std::vector<AssetFile> AlbumFiles(const std::string& dir) {
  std::vector<Entry> entries;
  std::vector<AssetFile> files;
  if (!ListFolder(dir, false, &entries)) return files;
  for (auto& e : entries) {
    AssetFile f;
    f.path = e.path;
    f.name = e.name;
    f.size = int64_t(e.st.st_size);
    f.date = double(e.st.st_mtim.tv_sec) + double(e.st.st_mtim.tv_nsec) / 1e9;
    f.type = TypeOfName(e.name);
    files.push_back(std::move(f));
  }
  return files;
}

Ref<Image> ToImage(const DecodedImage& d) {
  if (d.Empty()) return nullptr;
  return Image::Create(Size{double(d.width), double(d.height)}, 1, d.rgba);
}

std::string PercentEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A space (0x20) becomes
  // "%20", and '%' itself becomes "%25", so URLAsset::PathOfFileURL gets the same path back.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// ---- AssetRepresentation

std::string AssetRepresentation::Url() const { return "file://" + PercentEncodePath(m_file.path); }

ImageOrientation AssetRepresentation::Orientation() const {
  if (m_file.type == kAssetTypeVideo) {
    VideoInfo info;
    return ProbeVideo(m_file.path, &info) ? OrientationFromRotation(info.rotation) : ImageOrientation::Up;
  }
  if (m_file.type != kAssetTypePhoto) return ImageOrientation::Up;
  // The EXIF block sits in the first segments; 128 KiB covers it.
  std::vector<uint8_t> head(size_t(std::min<int64_t>(m_file.size, 128 * 1024)));
  int32_t err = 0;
  // The error code is not needed: a failed read gives n = 0, and the EXIF lookup then gets no
  // bytes.
  const size_t n = GetBytes(head.data(), 0, head.size(), &err);
  return OrientationFromExif(JpegExifOrientation(head.data(), n));
}

size_t AssetRepresentation::GetBytes(uint8_t* buf, int64_t offset, size_t length, int32_t* err) const {
  int32_t dummy = 0;
  int32_t& e = err ? *err : dummy;
  e = 0;
  // Past this test m_file.size - offset is at least 1, which the clamp below relies on.
  if (!buf || offset < 0 || offset >= m_file.size) {
    e = kErrorReadFailed;
    return 0;
  }
  // With size 1000, offset 900 and length 500, want is 100.
  const size_t want = size_t(std::min<int64_t>(int64_t(length), m_file.size - offset));
  // O_NOFOLLOW makes the open fail if the file has been replaced by a link since enumeration.
  const int fd = ::open(m_file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    e = kErrorReadFailed;
    return 0;
  }
  size_t done = 0;
  while (done < want) {
    // pread may return less than asked, so the loop moves both buffer and offset on by done. An
    // interrupted call is repeated; another error discards the count, though buf may already hold
    // some bytes.
    const ssize_t r = ::pread(fd, buf + done, want - done, off_t(offset + int64_t(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      e = kErrorReadFailed;
      return 0;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  ::close(fd);
  // A file that now ends at or before offset gives no bytes and is reported as an error, unlike a
  // partly filled read.
  if (done == 0) e = kErrorReadFailed;
  return done;
}

std::vector<uint8_t> AssetRepresentation::ReadAll() const {
  std::vector<uint8_t> bytes(size_t(std::max<int64_t>(m_file.size, 0)));
  if (bytes.empty()) return bytes;
  int32_t err = 0;
  // Shrinks the vector to the bytes really read, so a failure leaves it empty.
  bytes.resize(GetBytes(bytes.data(), 0, bytes.size(), &err));
  return bytes;
}

bool AssetRepresentation::Decode(DecodedImage* out) const {
  *out = {};
  if (m_file.type == kAssetTypeVideo) return m_file.size > 0 && DecodeVideoFrame(m_file.path, out);
  if (m_file.type != kAssetTypePhoto) return false;
  const std::vector<uint8_t> bytes = ReadAll();
  return DecodePhoto(bytes.data(), bytes.size(), out);
}

bool AssetRepresentation::DecodeUpright(DecodedImage* out) const {
  if (!Decode(out)) return false;
  // Orientation goes back to the file, so this costs a second read or probe after the decode.
  const ImageOrientation o = Orientation();
  if (o != ImageOrientation::Up) *out = TurnUpright(*out, o);
  return !out->Empty();
}

Ref<Image> AssetRepresentation::FullScreenImage() const {
  DecodedImage d;
  if (!DecodeUpright(&d)) return nullptr;
  const Settings s = Settings::Current();
  // The limits are in pixels and follow the picture's shape, not how the device is held. A 320 x
  // 480 screen at scale 2 gives 960 x 640 for a wide picture and 640 x 960 for a tall one; a
  // square counts as wide.
  const double longSide = std::max(s.screenWidth, s.screenHeight) * s.screenScale;
  const double shortSide = std::min(s.screenWidth, s.screenHeight) * s.screenScale;
  const bool wide = d.width >= d.height;
  return ToImage(FitInside(d, uint32_t(wide ? longSide : shortSide), uint32_t(wide ? shortSide : longSide)));
}

Ref<Image> AssetRepresentation::FullResolutionImage() const {
  DecodedImage d;
  return Decode(&d) ? ToImage(d) : nullptr;
}

// ---- Asset

double Asset::Duration() const {
  if (m_file.type != kAssetTypeVideo || m_file.size <= 0) return 0;
  VideoInfo info;
  // A duration that is NaN, infinite or negative is reported as 0, so callers can calculate with
  // the result.
  if (!ProbeVideo(m_file.path, &info) || !std::isfinite(info.duration) || info.duration < 0) return 0;
  return info.duration;
}

Ref<Image> Asset::Thumbnail() const {
  DecodedImage d;
  // Decodes the full picture on each call; a caller that shows it repeatedly should keep the
  // result.
  if (!AssetRepresentation(m_file).DecodeUpright(&d)) return nullptr;
  return ToImage(SquareThumbnail(d, kThumbnailSide));
}

Ref<Image> Asset::AspectRatioThumbnail() const {
  DecodedImage d;
  if (!AssetRepresentation(m_file).DecodeUpright(&d)) return nullptr;
  return ToImage(FitInside(d, kAspectThumbnailSide, kAspectThumbnailSide));
}

Ref<AssetRepresentation> Asset::DefaultRepresentation() const { return Make<AssetRepresentation>(m_file); }

// ---- AssetsGroup

bool AssetsGroup::Passes(const AssetFile& f) const {
  // The filter is loaded anew for each file, so a change made during an enumeration applies from
  // the next file on. AllAssets lets items of unknown type through as well.
  switch (m_filter.load()) {
    case AssetsFilter::AllPhotos: return f.type == kAssetTypePhoto;
    case AssetsFilter::AllVideos: return f.type == kAssetTypeVideo;
    default: return true;
  }
}

int32_t AssetsGroup::NumberOfAssets() const {
  return int32_t(std::count_if(m_files.begin(), m_files.end(), [this](const AssetFile& f) { return Passes(f); }));
}

void AssetsGroup::SetAssetsFilter(AssetsFilter f) { m_filter.store(f); }

Ref<Image> AssetsGroup::PosterImage() const {
  for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
    if (Passes(*it)) return Asset(*it).Thumbnail();
  return nullptr;
}

void AssetsGroup::EnumerateAssets(const std::function<void(const Ref<Asset>&, int32_t, bool*)>& fn) const {
  int32_t index = 0;
  bool stop = false;
  for (const AssetFile& f : m_files) {
    if (!Passes(f)) continue;
    // The index counts passing items: for a.jpg, b.mp4, c.jpg under AllPhotos, c.jpg gets 1. Each
    // asset holds its own copy of the record, so it may outlive the group.
    fn(Make<Asset>(f), index++, &stop);
    if (stop) return;
  }
}

// ---- AssetsLibrary

AssetsLibrary::AssetsLibrary() : m_root(DefaultRoot()) {}

void AssetsLibrary::SetDefaultRoot(std::string root) {
  // Libraries copy the root when constructed, so a change here does not move existing ones.
  std::lock_guard<std::mutex> g(g_lock);
  g_defaultRoot = std::move(root);
}

std::string AssetsLibrary::DefaultRoot() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_defaultRoot;
}

void AssetsLibrary::SetAccessFailure(int32_t code) {
  std::lock_guard<std::mutex> g(g_lock);
  g_accessFailure = code;
}

int32_t AssetsLibrary::AccessFailure() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_accessFailure;
}

void AssetsLibrary::EnumerateGroups(uint32_t typeMask,
                                    const std::function<void(const Ref<AssetsGroup>&, bool*)>& onGroup,
                                    const std::function<void(int32_t)>& onFailure) const {
  // Read once, so the test and the reported code agree even if another thread changes the setting.
  const int32_t denied = AccessFailure();
  struct stat st{};
  if (denied != 0 || m_root.empty() || ::stat(m_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(m_root.c_str(), R_OK | X_OK) != 0) {
    if (onFailure) onFailure(denied != 0 ? denied : kErrorAccessGloballyDenied);
    return;
  }
  static const struct {
    const char* folder;
    uint32_t type;
  } kKinds[] = {{"saved", kAssetsGroupSavedPhotos}, {"stream", kAssetsGroupPhotoStream}, {"albums", kAssetsGroupAlbum}};
  bool stop = false;
  for (const auto& kind : kKinds) {
    // Groups come in table order whatever the mask: 18 (16 + 2) gives saved albums, then other
    // albums.
    if (!(typeMask & kind.type)) continue;
    std::vector<Entry> albums;
    // The result is ignored on purpose of the loop below: a kind folder that cannot be opened just
    // adds no groups.
    ListFolder(m_root + "/" + kind.folder, true, &albums);
    for (const Entry& album : albums) {
      // The album's files are listed just before its callback, so stopping early spares the
      // remaining albums.
      onGroup(Make<AssetsGroup>(album.name, kind.type, AlbumFiles(album.path)), &stop);
      if (stop) return;
    }
  }
  onGroup(nullptr, &stop);
}

void AssetsLibrary::PostChange(int32_t inserted, int32_t deleted) {
  // Sent even when both counts are 0; the second notification needs a positive count and names no
  // sender.
  NotificationCenter::Default().Post(kChangedNotification, Ref<Object>(this));
  if (inserted > 0 || deleted > 0) {
    Value info(Value::DictType{{"inserted", Value(inserted)}, {"deleted", Value(deleted)}});
    NotificationCenter::Default().Post(kObjectsDidChangeNotification, {}, info);
  }
}

}  // namespace PL
