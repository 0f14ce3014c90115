// The album grid's table: its rows of tiles, filled from the shown album's items.
#include "ViVavid/AlbumGridTable.h"

#include <algorithm>

#include "ViVavid/AlbumContentsViewController.h"

namespace {
constexpr const char* kAlbumRowIdentifier = "Cell";
}  // namespace

// The view is checked first, so asking for a cell before the screen's view is loaded gives null
// without touching the table.
AlbumContentsTableViewCell* AlbumGridTable::VisibleCell(int32_t row) {
  if (!m_s.IsViewLoaded()) return nullptr;
  return dynamic_cast<AlbumContentsTableViewCell*>(m_s.tableView()->CellForRow({0, row}));
}

int32_t AlbumGridTable::NumberOfRows(PL::TableView&, int32_t) {
  if (!m_s.C() || !m_s.C()->mSelectedAssetGroup()) return 0;
  return AlbumGridGeometry{m_s.PerRow(), 0}.Rows(m_s.ItemCount());
}

double AlbumGridTable::HeightForRow(PL::TableView&, const PL::IndexPath&) {
  return AlbumContentsViewController::kRowHeight;
}

PL::Ref<PL::TableViewCell> AlbumGridTable::CellForRow(PL::TableView& table, const PL::IndexPath& path) {
  CopyToPlayToController* c = m_s.C();
  PL::Ref<AlbumContentsTableViewCell> cell(
      dynamic_cast<AlbumContentsTableViewCell*>(table.DequeueReusableCell(kAlbumRowIdentifier).Get()));
  // Only a table with no cell to reuse gets a new one; without a positive device width from the
  // controller, the table's own width sizes it.
  if (!cell) {
    const int32_t width =
        c && c->mCurrentDeviceWidth > 0 ? c->mCurrentDeviceWidth : static_cast<int32_t>(table.Frame().Width());
    cell = PL::Make<AlbumContentsTableViewCell>(kAlbumRowIdentifier, width);
  }
  // A reused cell still carries its former row's tiles, and the loop below may fill fewer than it
  // has, so they are all cleared first.
  for (const auto& t : cell->mPhotoArray) t->clearReusedThumbnailView();
  cell->rowNumber = static_cast<uint32_t>(path.row);
  cell->mAlbumAssetType = c ? c->mAlbumAssetType() : 0;
  cell->selectionDelegate = &m_s;
  if (!c) return cell;
  const int32_t n = m_s.PerRow();
  PL::MonitorGuard guard(c->Lock());
  const MediaAssetList items = m_s.Items();
  const int32_t count = static_cast<int32_t>(items.size());
  // With 4 tiles a row and 10 items, row 2 starts at item 8 and fills tiles 0 and 1; tiles 2 and 3
  // stay cleared. If the list has shrunk below first, the loop does not run and the row stays
  // blank.
  const int32_t first = path.row * n;
  for (int32_t i = first; i < std::min(first + n, count); ++i) {
    const size_t k = static_cast<size_t>(i - first);
    if (k >= cell->mPhotoArray.size() || !items[i]) continue;
    ThumbnailImageView& t = *cell->mPhotoArray[k];
    const MediaAssetMetaData& r = *items[i];
    t.SetImage(r.mMediaAsset ? r.mMediaAsset->Thumbnail() : PL::Ref<PL::Image>());
    t.mIsSelected = r.mIsAssetSelected;
    t.mAssetIndex = r.mMediaAssetRelativeIndex;
    t.mAlbumAssetType = c->mAlbumAssetType();
    t.mAssetState = r.mMediaAssetUIState;
    t.mAssetCopyToState = r.mMediaAssetManualCopyState;
    t.mCopyPorgressVal = r.mCopyProgressVal;
    t.mVideoPlayBackDuration()->SetText(r.mVideoPlayBackDurationDisplay);
    // Comes last, once the tile's fields hold this item's values.
    t.updateThumbnailView();
  }
  return cell;
}
