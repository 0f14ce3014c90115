// PhotoThumbnailStrip: the photo viewer's placeholder pages, a part of PhotoDisplayViewController. Besides the
// three full-screen images (the viewer's image slots), every page within "ThumbnailUploadWindow" pages of the
// window's centre shows the item's small thumbnail (tag = item count + index, a video's with a play
// picture). The window moves when the page on screen comes within "ThumbnailUploadStartOffset" pages of its
// edge: forward, backward, or re-centred on the page; the placeholders that fall out of it go.
//
// Threads: the thumbnails are read on the part's worker, which posts each placeholder to the main thread
// through the viewer's PostToMain (dropped once the worker was cancelled or the viewer went). The window's
// centre and direction change under the viewer's lock. The viewer cancels and joins the worker.
#pragma once

#include <cstdint>
#include <vector>

#include "ViVavid/ViVavidScreen.h"
#include "platform/ui/Image.h"

class PhotoDisplayViewController;

class PhotoThumbnailStrip {
 public:
  // viewer: the owner (the part lives inside it).
  explicit PhotoThumbnailStrip(PhotoDisplayViewController& viewer) : m_v(viewer) {}

  // The window centred on a page, to be filled around it.
  void Recentre(int32_t centre);
  // Moves the window when the page on screen calls for it, and fills it.
  void handleAsyncThumbnailStripUpdate();
  // Reads the window's thumbnails on the worker and places them; a window that moved drops the pages left.
  void uploadAssetsThumbnailAsync();
  // The placeholder of the page on screen hides (or shows again) under its full-screen image.
  void hideCurrentAssetThumbnail(bool hide);
  void unhideHiddenThumbnails();
  // Places the placeholder of index (none when it is there already).
  void InsertPlaceholder(int32_t index, const PL::Ref<PL::Image>& thumbnail, bool hidden);

  // The thumbnail window's move for the page on screen a: the new centre and direction (0 backward, 1
  // forward, 2 re-centred), or false when the window stays.
  static bool ThumbnailWindowMove(int32_t center, int32_t window, int32_t startOffset, int32_t count, int32_t page,
                                  int32_t* newCenter, int32_t* direction);
  // The indices a window upload makes placeholders for, in order, and the range kept after it.
  static std::vector<int32_t> ThumbnailUploadOrder(int32_t center, int32_t window, int32_t count, int32_t direction);

  int32_t mThumbnailWindowCenter = 0;
  int32_t mUploadThumbnailPos = 2;

 private:
  friend class PhotoDisplayViewController;  // cancels and waits for the worker

  PhotoDisplayViewController& m_v;
  ViVavidWorker mMediaThumbnailUploadThread;
};
