// One square tile of the album grid: an item's thumbnail with, layered over it, its selection and copy
// state as the photo-library model keeps it: a translucent highlight while touched, dimming and a plus sign
// when selected, a dark strip with a progress bar and a delete button while the item is copied, a green
// check once copied (or copied earlier), and for videos a camera icon with the duration. The grid sets the
// fields from the item's record and calls updateThumbnailView(); the tile reports touches and the delete
// button to its delegate (the row cell). A tile without an image ignores touches. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

class ThumbnailImageView;

class ThumbnailImageViewSelectionDelegate {
 public:
  virtual ~ThumbnailImageViewSelectionDelegate() = default;
  virtual void thumbnailImageView(ThumbnailImageView* tile, bool selected, bool isTouchUp) = 0;
  virtual void cancelPressedForAssetAtIndex(int32_t index) = 0;
};

class ThumbnailImageView : public PL::ImageView {
 public:
  static constexpr double kGrowDuration = 0.2;
  static constexpr double kStartScale = 0.1;

  // The tile with its layers for the frame (all hidden).
  static PL::Ref<ThumbnailImageView> initThumbnailViewWithRect(PL::Rect frame);
  explicit ThumbnailImageView(PL::Rect frame);
  std::string ClassName() const override { return "ThumbnailImageView"; }

  // Shows the layers for mAssetState, mAlbumAssetType, mAssetCopyToState and mCopyPorgressVal.
  void updateThumbnailView();
  // For a reused row: no image, not selected, progress 0, every layer hidden.
  void clearReusedThumbnailView();
  void clearSelection() {}
  void cancelButtonClicked();

  void TouchesBegan(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;

  // Fields.
  ThumbnailImageViewSelectionDelegate* delegate = nullptr;  // not kept
  int32_t mAssetIndex = -1;
  bool mIsSelected = false;
  int32_t mAssetState = 0;
  int32_t mAssetCopyToState = 0;
  float mCopyPorgressVal = 0;
  int32_t mAlbumAssetType = 0;

  PL::ImageView* mHighlightView() const { return m_highlight.Get(); }
  PL::ImageView* mDimmedView() const { return m_dimmed.Get(); }
  PL::ImageView* mSelectedView() const { return m_selected.Get(); }
  PL::ImageView* mStateBackgroundView() const { return m_stateBackground.Get(); }
  PL::ImageView* mVideoModeIcon() const { return m_videoIcon.Get(); }
  PL::Label* mVideoPlayBackDuration() const { return m_duration.Get(); }
  PL::ImageView* mChecked() const { return m_checked.Get(); }
  PL::Button* mDeleteButton() const { return m_delete.Get(); }
  PL::ProgressView* mProgressView() const { return m_progress.Get(); }

 private:
  // Shows v and lets it grow to full size in the tile's 0.2 s animation.
  static void Grow(PL::View* v);

  PL::Ref<PL::ImageView> m_highlight;
  PL::Ref<PL::ImageView> m_dimmed;
  PL::Ref<PL::ImageView> m_selected;
  PL::Ref<PL::ImageView> m_stateBackground;
  PL::Ref<PL::ImageView> m_videoIcon;
  PL::Ref<PL::Label> m_duration;
  PL::Ref<PL::ImageView> m_checked;
  PL::Ref<PL::Button> m_delete;
  PL::Ref<PL::ProgressView> m_progress;
};
