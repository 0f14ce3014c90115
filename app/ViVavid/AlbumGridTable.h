// AlbumGridTable: the album grid's table, a part of AlbumContentsViewController: the data source and
// delegate of its table view. A row is a reusable AlbumContentsTableViewCell of the tiles of a screen's
// width, filled under the controller's lock (the lock of the item lists) from the shown album's items:
// picture, selection, relative index, copy state and progress, video duration. The cells' touches go to the
// screen (their selection delegate). Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/TableView.h"

class AlbumContentsViewController;
class AlbumContentsTableViewCell;

class AlbumGridTable : public PL::TableViewDataSource, public PL::TableViewDelegate {
 public:
  // screen: the owner (the part lives inside it).
  explicit AlbumGridTable(AlbumContentsViewController& screen) : m_s(screen) {}

  // Rows of PerRow tiles for the album's items (none without an album).
  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  // The grid's rows are not deleted or moved: while the table edits (a copy running) the tiles show their
  // progress themselves, and the rows show no delete control.
  PL::TableViewCellEditingStyle EditingStyleForRow(PL::TableView&, const PL::IndexPath&) override {
    return PL::TableViewCellEditingStyle::None;
  }
  // The visible cell of the row, or null.
  AlbumContentsTableViewCell* VisibleCell(int32_t row);

 private:
  AlbumContentsViewController& m_s;
};
