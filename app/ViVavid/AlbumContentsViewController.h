// The album grid: the photos or the videos of one album as rows of square tiles (ThumbnailImageView), with
// a navigation bar (back button, photos/videos switch, auto copy-to or Cancel button at the right) and a
// toolbar (select, copy-to, play-to). Items are picked in selection mode; copy-to, play-to and auto
// copy-to set the session type of the shared CopyToPlayToController and end as view command 123 with this
// screen; a manual copy-to session turns the chosen tiles into progress tiles until the copy ends.
//
// Modes (mTabButtonState): 0 browsing, 1 selecting, 2 manual copy-to running (3 behaves as 1).
//
// Two parts it owns hold their own state: mGridTable is the table view's data source and delegate (the rows
// of tiles, ViVavid/AlbumGridTable.h) and mToolbar the toolbar with its three items (ViVavid/AlbumToolbar.h).
//
// Grid geometry: with W the longer side of the screen, n = W / 80 tiles per row, 76 x 76 at y = 2, the
// first at x = (W - 80 n) / 2 + 2 and every next one 80 further; rows are 80 high and item i sits in row
// i / n, column i % n.
//
// Threads: main thread. The model's update calls may come from its reading thread; those hand their view
// work to the main loop without waiting. A row is filled under the controller's lock (the lock of the item
// lists). Item indices from the controller or the cells are checked against the album's count; rows not
// on screen are not updated (they are read again when drawn).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/NUIProgressView.h"
#include "ViVavid/AlbumGridTable.h"
#include "ViVavid/AlbumToolbar.h"
#include "ViVavid/ViVavidScreen.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViVavid/ThumbnailImageView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Value.h"

class AlbumContentsTableViewCell;

// The grid's layout for a screen whose longer side is width points.
struct AlbumGridGeometry {
  static constexpr double kCell = 80;
  static constexpr double kTile = 76;
  int32_t perRow = 0;
  double firstX = 0;
  static AlbumGridGeometry ForWidth(int32_t width);
  PL::Rect TileFrame(int32_t column) const;
  // Rows for count items: ceil(count / perRow), 0 without tiles per row.
  int32_t Rows(int32_t count) const;
};

class AlbumContentsTableViewCellSelectionDelegate {
 public:
  virtual ~AlbumContentsTableViewCellSelectionDelegate() = default;
  // photoIndex: the tile's place in its row.
  virtual void albumContentsTableViewCell(AlbumContentsTableViewCell* cell, int32_t photoIndex, bool selected,
                                          bool isTouchUp) = 0;
  // index: the tile's mAssetIndex.
  virtual void cancelPressedForTableViewCell(AlbumContentsTableViewCell* cell, int32_t index) = 0;
};

// One row of tiles.
class AlbumContentsTableViewCell final : public PL::TableViewCell, public ThumbnailImageViewSelectionDelegate {
 public:
  static constexpr double kEditingDuration = 0.2;

  // The row for a screen whose longer side is width points (the cell's awakeFromNib).
  AlbumContentsTableViewCell(const std::string& reuseIdentifier, int32_t width);
  ~AlbumContentsTableViewCell() override;
  std::string ClassName() const override { return "AlbumContentsTableViewCell"; }

  const std::vector<PL::Ref<ThumbnailImageView>>& cellPhotoArray() const { return mPhotoArray; }
  void clearSelection();
  // Beginning editing turns every selected tile with an image (not copied yet) into a progress tile.
  void setEditing(bool editing, bool animated);
  bool IsEditingRow() const { return m_editing; }
  // The tile at the column shows the copy progress; at 1 or more the check replaces the bar.
  void updateProgressBar(float value, int32_t photoIndex);
  bool isPhotoSelectedAtIndex(int32_t photoIndex) const;

  void thumbnailImageView(ThumbnailImageView* tile, bool selected, bool isTouchUp) override;
  void cancelPressedForAssetAtIndex(int32_t index) override;

  std::vector<PL::Ref<ThumbnailImageView>> mPhotoArray;
  uint32_t rowNumber = 0;
  int32_t mAlbumAssetType = 0;
  AlbumContentsTableViewCellSelectionDelegate* selectionDelegate = nullptr;  // not kept

 private:
  bool m_editing = false;
};

// Screen modes.
enum EAlbumTabButtonState : int32_t {
  EAlbumModeBrowsing = 0,
  EAlbumModeSelecting = 1,
  EAlbumModeCopying = 2,
  EAlbumModeSelectingToo = 3,
};

// The grid's base is the shared Vi Vavid screen (it keeps the controller and notes its appearance calls).
class AlbumContentsViewController : public ViVavidScreen,
                                    public CopyToProgressUpdateDelegate,
                                    public MediaAssetsModelUpdateDelegate,
                                    public AlbumContentsTableViewCellSelectionDelegate,
                                    public PL::AlertViewDelegate {
 public:
  static constexpr int32_t kNoRow = 0x7fffffff;
  static constexpr double kRowHeight = 80;

  explicit AlbumContentsViewController(std::string nibName = "AlbumContentsViewController");
  ~AlbumContentsViewController() override;

  // ---- Life cycle
  void LoadView() override;
  void ViewDidLoad() override;
  void ViewWillAppear(bool animated) override;
  void ViewDidAppear(bool animated) override;
  void ViewWillDisappear(bool animated) override;
  bool ShouldAutorotate(PL::Orientation o) override { return PL::IsLandscape(o); }

  PL::TableView* tableView();

  // ---- Actions
  void handleSelectionButtonClicked();
  void handleCopyToButtonClicked();
  void handlePlayToButtonClicked();
  void navBarRightButtonClicked();
  // Follows the segmented control's selected segment.
  void segmentAction();
  void handleBackButton();
  void handleAutoCopyEvent();
  void ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) override;
  void handleAppComingToForeground();

  // ---- From the view manager and the controller
  void handleHazelPresentState();
  void copyToProgressedToVal(float value, int32_t index) override;
  void updateAssetAtIndex(int32_t index) override;
  void handleCopyToOperationCompletedForSessionType(int32_t sessionType) override;
  void handleCopyToSessionCreationEvent(int32_t status, int32_t sessionType, bool playlistChanged) override;
  void updateAutoCopyState(int32_t state) override;
  void handleManualCopyToErrorEvent() override;
  PL::AssetsGroup* shownAssetGroup() const override;
  void handleManualCopyToSessionStartEvent();
  void handleAutoCopyToSessionStartEvent();

  // ---- From the model (any thread)
  void mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup* group) override;
  void mediaAssetUpdatedAtIndex(int32_t index, PL::AssetsGroup* group) override;
  void updateUIToStartRefreshingAssetsLibrary() override;
  void updateUIToStopRefreshingAssetsLibrary() override;

  // ---- From the cells
  void albumContentsTableViewCell(AlbumContentsTableViewCell* cell, int32_t photoIndex, bool selected,
                                  bool isTouchUp) override;
  void cancelPressedForTableViewCell(AlbumContentsTableViewCell* cell, int32_t index) override;

  // ---- Helpers (public for the view manager and tests)
  void updateAssetsCounter();
  void reloadCurrentViewCompletely();
  void showProgressViewWithText(const std::string& text);
  void removeProgressView();
  // The shown items (none without controller or album).
  MediaAssetList Items();
  // The title the navigation bar shows now.
  const std::string& NavigationTitle() const { return Title(); }

  // ---- Fields
  PL::Ref<PL::SegmentedControl> mSegmentedControl;
  PL::Ref<PL::Button> mRightAutoButton;
  PL::Ref<PL::Button> mCancelButton;
  PL::Ref<PL::Button> mBackButton;
  PL::Ref<PL::Label> mAssetCounterLabel;
  PL::Ref<PL::ImageView> mNoVideoPlayToDialog;
  PL::Ref<NUIProgressView> mProgressView;
  PL::Ref<PL::AlertView> mAdhocAlertView, mAutoCopyStartAlert, mAutoCopyStopAlert;
  int32_t mTabButtonState = EAlbumModeBrowsing;
  int32_t mSelectionCounter = 0;
  int32_t lastSelectedRow = kNoRow;
  bool mAllowScrollOnCopyToProgress = false;
  bool mIsViewDismissalReqdOnForeground = false;
  PL::Value mViewDict;

  // ---- Parts
  AlbumGridTable mGridTable{*this};
  AlbumToolbar mToolbar{*this};

 private:
  friend class AlbumGridTable;
  friend class AlbumToolbar;
  // Refreshes the album's copied marks while the screen is shown.
  ViVavidWorker mMediaAssetsUpdateThread;
  CopyToPlayToController* C() const { return mC2P2Controller(); }
  MediaAssetsModel* Model() const;
  int32_t PerRow() const;
  int32_t ItemCount();
  double Number(const char* key, double fallback = 0) const;
  void createNavBarCustomLeftButton();
  void updateNavigationRightButtonToCancel();
  void SetRightButton(const PL::Ref<PL::Button>& b);
  void BuildSegmentedControl();
  void UpdateRightButton();
  void RefreshAutoButtonPicture();
  void SetSelectionTitle();
  // Back to browsing after a cancel or the end of a copy: title, segment, selection cleared, items reset.
  void ReturnToBrowsing();
  void RemoveNoVideoDialog();
  void LogEvent(const std::string& event);
  void ShowOneButtonAlert(const std::string& title, const std::string& message);
  void ScrollToLastRowIfNewestAtBottom();
  // Runs fn on the main loop while this screen lives (now when already there).
  void OnMain(std::function<void()> fn);
  void DismissViVavid();

  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
