// CUIC2P2FileReader: the reader through which the local HTTP server serves Vi Vavid's media object. It is
// bound to the copy-to/play-to controller, whose items it serves, and runs on the server's connection
// threads (several at once); every look-up, picture made, cache change and library read is done holding the
// controller's lock.
//
// Media path: "<file id>/<place>/<asset type>/<album index>/<file name>" as the media model makes it, with a
// sixth part "thumbnail" (any case) for the item's thumbnail. The three numbers are strict unsigned
// decimals; the file name is never used. The item must be at that place of the album's photo or video list
// with that file id, and must be on the playlist of the current session (the controller's
// mSelectedAssetPlaylist, emptied when the session closes): nothing else of the library is ever served.
//
// Byte sources: the item's own bytes; its thumbnail as a JPEG at quality 1.0 (made anew for each call); or a
// re-encoding of its full-screen picture as a JPEG (0.7 for a photo, 0.05 for a video), kept in the
// controller's mAssetBufferDic by file id, at most four entries. Photos are sent as their re-encoding during
// play-to (the controller's mCurrentMediaSessionType 1); a video's thumbnail is its re-encoding. Every picture
// is turned upright by the orientation the library reports (a photo's EXIF orientation, a video's display
// matrix) before it is encoded, since the device is told orientation 1 for every photo.
//
// Reads never go past the source's end: an offset at or past it, or a source that yields no byte (a file
// that went away, a re-encoding dropped from the cache after the length was given), fails, so the server
// ends the transfer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "C2P2/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"
#include "platform/ui/Object.h"

// Kinds of re-encoding: 0 full-screen picture (0.7 photo, 0.05 video), 1 full-screen picture at 1.0,
// 2 full-resolution picture fitted into 1920 x 1080 at 1.0.
enum EAssetDownsizeType : int32_t {
  EAssetDownsizeFullScreen = 0,
  EAssetDownsizeFullScreenBest = 1,
  EAssetDownsizeFullResolution = 2,
};

class CUIC2P2FileReader final : public SE_C2P2::ISE_C2P2FileReader {
 public:
  // For the make function (Make below is the way in; the destructor is not public).
  explicit CUIC2P2FileReader(CopyToPlayToController* controller) : m_controller(controller) {}
  // A new reader with one reference.
  static SE_Ref<SE_C2P2::ISE_C2P2FileReader> Make(CopyToPlayToController* controller);

  // 0x190000 with length set to the bytes copied; 0x80190001 for an unknown path; 0x80190000 (length 0)
  // when nothing could be read.
  SE::SE_Result SE_ReadFileData(const CSE_UAL_Desc8& name, uint64_t offset, uint64_t& length, uint8_t* buffer) override;
  // The item's date (properties 2 and 3) for an item served as its own bytes; nothing is handed out on a
  // failure (unknown path, thumbnail, re-encoding).
  SE::SE_Result SE_ReadFileInfo(const CSE_UAL_Desc8& name, ISE_KeyValueSet*& info) override;
  // 0 for an unknown path.
  uint64_t SE_GetFileLength(const CSE_UAL_Desc8& name) override;

  // The item the path names (see above), or null; thumbnail tells whether the thumbnail was asked for.
  PL::Ref<MediaAssetMetaData> mediaAssetForURL(std::string_view path, bool* thumbnail);
  // The length of the item's re-encoding of the kind, made now or taken from the cache; 0 when none could
  // be made.
  uint64_t generateDownsizeAsset(MediaAssetMetaData* item, int32_t kind);

  CopyToPlayToController* mC2P2Controller() const { return m_controller.Get(); }

  // An item's date as the information answer gives it: "EEE, dd MMM yyyy HH:mm:ss" and the zone's short name,
  // in the local time zone (TZ, else the system's), English day and month names.
  static std::string FormatAssetDate(double secondsSince1970);
  // The rule by which a full cache makes room for key: the key to drop.
  static int32_t KeyToEvict(const std::vector<int32_t>& sortedKeys, int32_t key);

 private:
  ~CUIC2P2FileReader() override = default;
  // The thumbnail JPEG; empty when the item has no picture. Under the controller's lock.
  std::vector<uint8_t> ThumbnailJpeg(MediaAssetMetaData* item);
  // Copies from the cached re-encoding of the item (under the lock).
  SE::SE_Result ReadCached(MediaAssetMetaData* item, uint64_t offset, uint64_t& length, uint8_t* buffer);
  bool IsCached(MediaAssetMetaData* item);
  // Whether a whole-item request of the item is served as its re-encoding (sets mIsDownsizeAvailable).
  uint64_t DownsizeForWholeItem(MediaAssetMetaData* item);

  PL::Ref<CopyToPlayToController> m_controller;
};
