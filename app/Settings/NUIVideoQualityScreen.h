// NUIVideoQualityScreen: the stream-quality preference for cellular or for Wi-Fi (0 automatic, 1 high
// quality, 2 standard quality). The rows are marked from the stored preference when shown; a tap marks its
// row and stores the index in the settings record at once (the settings controller writes the archive later).
// Return sends 83. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Archive/SettingsRecords.h"
#include "Common/NUICustomButtonView.h"
#include "Settings/NUIPrefViewCell.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIVideoQualityScreen final : public PL::View, public PL::TableViewDataSource, public PL::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 50;

  // initWithProtocolObject:AndData:Cellular:BitRate: the record and the receiver of the commands are not owned.
  NUIVideoQualityScreen(NUIViewSwitching* protocolObject, NUISettingsViewData* data, bool cellular, int32_t bitRate);
  ~NUIVideoQualityScreen() override;
  std::string ClassName() const override { return "NUIVideoQualityScreen"; }

  // The cell of row 0-2, or null.
  NUIPrefViewCell* getCellForIndex(int32_t index) const;
  void setTableStateForIndex(int32_t index);
  void returnButtonClicked();

  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  void WillDisplayCell(PL::TableView& table, PL::TableViewCell& cell, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  NUISettingsViewData* mData;
  bool m_bIsCellular;
  int32_t m_nBitRate;
  PL::Value mViewDict;
  PL::Ref<PL::Image> mBGImage;
  PL::Ref<PL::ImageView> mTopBar;
  PL::Ref<PL::Label> mTitle;
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<NUIPrefViewCell> mAutoCell, mHighQualCell, mStandardQualCell;

 private:
  void createControls();
  int32_t StoredQuality() const;
};
