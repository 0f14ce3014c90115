// NUILaunchPreferenceScreen: what happens after login: watch the last device (0), open the guide (1, only
// offered when the guide is shown on the home screen) or stay on the home screen (2). Without the guide
// row, a stored guide preference shows as "watch". A tap marks its row and stores the preference in the
// settings record; return sends 82 (the settings controller writes the archive). Main thread only.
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

class NUILaunchPreferenceScreen final : public PL::View, public PL::TableViewDataSource, public PL::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 50;

  // initWithProtocolObject:AndData:ShowGuide: the record and the receiver of the commands are not owned.
  NUILaunchPreferenceScreen(NUIViewSwitching* protocolObject, NUISettingsViewData* data, bool showGuide);
  ~NUILaunchPreferenceScreen() override;
  std::string ClassName() const override { return "NUILaunchPreferenceScreen"; }

  void returnButtonClicked();
  // The row's cell, or null for an unknown row.
  NUIPrefViewCell* getCellForIndex(int32_t index) const;
  void setTableStateForIndex(int32_t index);
  // The row that shows the stored preference.
  int32_t MarkedRow() const;

  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  void WillDisplayCell(PL::TableView& table, PL::TableViewCell& cell, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  NUISettingsViewData* mData;
  bool mShowGuide;
  PL::Value mViewDict;
  PL::Ref<PL::Image> mBGImage;
  PL::Ref<PL::ImageView> mTopBar;
  PL::Ref<PL::Label> mTitle;
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<NUIPrefViewCell> mWatchTVCell, mWatchGuideCell, mDoNotAutoConnectCell;
};
