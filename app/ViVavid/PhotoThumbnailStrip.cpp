// The photo viewer's thumbnail strip: the small placeholder pages around the page on screen, made on the
// thumbnail worker and placed on the main thread, and the window of them that follows the paging.
#include "ViVavid/PhotoThumbnailStrip.h"

#include <algorithm>
#include <mutex>

#include "ViVavid/PhotoDisplayViewController.h"
#include "platform/ui/Image.h"

// Only records the window; nothing is read until uploadAssetsThumbnailAsync runs. Direction 2
// makes that run fill both sides of the centre.
void PhotoThumbnailStrip::Recentre(int32_t centre) {
  mThumbnailWindowCenter = centre;
  mUploadThumbnailPos = 2;
}

void PhotoThumbnailStrip::hideCurrentAssetThumbnail(bool hide) {
  if (!m_v.mScrollView) return;
  const int32_t tag = m_v.Count() + m_v.mSelectedImgIndex;
  // The three image slots are skipped by identity, so a slot that carries the same tag is not
  // hidden along with its placeholder.
  for (const PL::Ref<PL::View>& v : m_v.mScrollView->Subviews())
    if (v->Tag() == tag && v.Get() != m_v.mImageView1.Get() && v.Get() != m_v.mImageView2.Get() &&
        v.Get() != m_v.mImageView3.Get())
      v->SetHidden(hide);
}

void PhotoThumbnailStrip::unhideHiddenThumbnails() {
  if (!m_v.mScrollView) return;
  const int32_t tag = m_v.Count() + m_v.PageOnScreen();
  for (const PL::Ref<PL::View>& v : m_v.mScrollView->Subviews())
    if (v->Tag() == tag) v->SetHidden(false);
}

// c is the centre after the move. With n = 100 and w = 10, centre 21 and direction 1 give 21 to
// 31, centre 39 and direction 0 give 39 down to 29. Both start at the end nearest the old window,
// so the pages the user reaches first are read first.
std::vector<int32_t> PhotoThumbnailStrip::ThumbnailUploadOrder(int32_t c, int32_t w, int32_t n, int32_t dir) {
  std::vector<int32_t> out;
  if (n <= 0) return out;
  if (dir == 2) {
    const int32_t lo = std::max(c - w, 0), hi = std::min(c + w, n - 1);
    if (lo < hi)
      for (int32_t i = lo; i <= hi; ++i) out.push_back(i);
  } else if (dir == 1) {
    const int32_t hi = std::min(c + w, n - 1);
    if (c < hi)
      for (int32_t i = c; i <= hi; ++i) out.push_back(i);
  } else if (dir == 0) {
    const int32_t lo = std::max(c - w, 0);
    if (lo < c)
      for (int32_t i = c; i >= lo; --i) out.push_back(i);
  }
  return out;
}

// Example with w = 10, s = 3, n = 100: for centre 10 the upper edge is 20, so page 17 moves the
// centre to 21, forward. For centre 50 the lower edge is 40, so page 43 moves it to 39, backward.
// A page on or past the edge, such as 30 in the second case, becomes the centre itself with
// direction 2. When the result is false the outputs stay untouched.
bool PhotoThumbnailStrip::ThumbnailWindowMove(int32_t c, int32_t w, int32_t s, int32_t n, int32_t a,
                                                     int32_t* newCenter, int32_t* direction) {
  // lower is deliberately not clamped: a value below 1 means no page lies before the window, which
  // rules out a backward move.
  const int32_t lower = c - w, upper = std::min(c + w, n - 1);
  if (lower >= 1 && a <= lower + s) {
    if (lower < a) {
      *newCenter = lower - 1;
      *direction = 0;
    } else {
      *newCenter = a;
      *direction = 2;
    }
    return true;
  }
  if (upper < n - 1 && a >= upper - s) {
    if (a < upper) {
      *newCenter = upper + 1;
      *direction = 1;
    } else {
      *newCenter = a;
      *direction = 2;
    }
    return true;
  }
  return false;
}

void PhotoThumbnailStrip::handleAsyncThumbnailStripUpdate() {
  bool moved = false;
  {
    // The lock covers reading the old centre and storing the new one with its direction, so the
    // pair changes together. The upload starts after the lock is released.
    std::lock_guard<std::recursive_mutex> hold(m_v.m_lock);
    int32_t centre = 0, direction = 0;
    moved = ThumbnailWindowMove(mThumbnailWindowCenter, static_cast<int32_t>(m_v.Entry("ThumbnailUploadWindow", 10)),
                                static_cast<int32_t>(m_v.Entry("ThumbnailUploadStartOffset", 3)), m_v.Count(),
                                m_v.PageOnScreen(), &centre, &direction);
    if (moved) {
      mThumbnailWindowCenter = centre;
      mUploadThumbnailPos = direction;
    }
  }
  if (moved) uploadAssetsThumbnailAsync();
}

void PhotoThumbnailStrip::InsertPlaceholder(int32_t index, const PL::Ref<PL::Image>& thumbnail, bool hidden) {
  const int32_t n = m_v.Count();
  // The call arrives from the worker some time after it was posted, so the index is checked
  // against the present item count.
  if (index < 0 || index >= n || !m_v.mScrollView) return;
  const int32_t tag = n + index;
  // A full-screen page view with this tag does not count as the placeholder.
  for (const PL::Ref<PL::View>& v : m_v.mScrollView->Subviews())
    if (v->Tag() == tag && !dynamic_cast<PhotoPageImageView*>(v.Get())) return;  // already there
  auto v = PL::Make<PL::ImageView>(m_v.PageFrame(index));
  v->SetImage(thumbnail);
  v->SetTag(tag);
  v->SetUserInteractionEnabled(true);
  v->SetClipsToBounds(true);
  v->SetContentMode(PL::ContentMode::ScaleAspectFit);
  v->SetHidden(hidden);
  // Type 1 gets the play picture, centred on the page: on a 320 wide page a size of 80 puts it at
  // x = 120.
  if (m_v.ItemAt(index)->mMediaAssetType == 1) {
    const double s = m_v.Entry("BigPlayButtonSize", 80);
    const PL::Size size = v->Frame().size;
    auto play = PL::Make<PL::ImageView>(PL::Rect((size.width - s) / 2, (size.height - s) / 2, s, s));
    play->SetImage(PL::Image::Named("Large_Play.png"));
    v->AddSubview(play);
  }
  // The placeholder has to lie under the full-screen image. Without that image in the scroll view
  // there is no sibling to insert below, so it goes to the very back.
  if (m_v.mImageView2 && m_v.mImageView2->Superview() == m_v.mScrollView.Get())
    m_v.mScrollView->InsertSubviewBelow(v.Get(), m_v.mImageView2.Get());
  else
    m_v.mScrollView->InsertSubviewAt(v.Get(), 0);
}

// Window, centre, direction, page and item list are copied before the worker starts, so one run
// works on one consistent set even if the viewer pages on meanwhile.
void PhotoThumbnailStrip::uploadAssetsThumbnailAsync() {
  const int32_t window = static_cast<int32_t>(m_v.Entry("ThumbnailUploadWindow", 10));
  const int32_t centre = mThumbnailWindowCenter, direction = mUploadThumbnailPos, page = m_v.PageOnScreen();
  MediaAssetList items = m_v.mAssetsArray;
  mMediaThumbnailUploadThread.Start([this, items, window, centre, direction,
                                     page](const ViVavidWorker::Token& cancelled) {
    const int32_t n = static_cast<int32_t>(items.size());
    for (int32_t i : ThumbnailUploadOrder(centre, window, n, direction)) {
      if (cancelled->load()) return;
      MediaAssetMetaData* item = items[static_cast<size_t>(i)].Get();
      // An item without an asset still gets a placeholder, with a null picture.
      PL::Ref<PL::Image> thumb =
          item && item->mMediaAsset ? item->mMediaAsset->AspectRatioThumbnail() : PL::Ref<PL::Image>();
      // Only a re-centred window is filled around the page on screen, whose placeholder must start
      // hidden. A forward or backward move fills pages beyond the old edge.
      const bool hidden = direction == 2 && i == page;
      m_v.PostToMain(cancelled, [i, thumb, hidden](PhotoDisplayViewController& v) {
        v.mThumbnailStrip.InsertPlaceholder(i, thumb, hidden);
      });
    }
    // After a one-sided move the far end is trimmed: centre 21 with window 10 keeps pages 11 to
    // 31, which for 100 items are tags 111 to 131.
    if (direction == 0 || direction == 1) {
      const int32_t lo = std::max(centre - window, 0), hi = std::min(centre + window, n - 1);
      m_v.PostToMain(cancelled, [lo, hi, n](PhotoDisplayViewController& v) {
        // The tags were worked out from n; with another item count they would point at other
        // pages, so the trimming is dropped.
        if (v.Count() != n || !v.mScrollView) return;
        // Collected first and removed afterwards, because removal changes the subview list being
        // walked.
        std::vector<PL::Ref<PL::View>> gone;
        for (const PL::Ref<PL::View>& s : v.mScrollView->Subviews()) {
          const int32_t tag = s->Tag();
          if (tag >= n && tag < 2 * n && (tag - n < lo || tag - n > hi) && !dynamic_cast<PhotoPageImageView*>(s.Get()))
            gone.push_back(s);
        }
        for (const PL::Ref<PL::View>& s : gone) s->RemoveFromSuperview();
      });
    }
  });
}
