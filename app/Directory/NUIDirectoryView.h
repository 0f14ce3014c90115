// NUIDirectoryView: the list of devices, one NUITavraboxCell per NUITavraBoxItem row.
//
// Mode 1 is the account's device directory (title bar, return and refresh buttons): a chosen row is
// watched (view command 6), opened in the guide (7, through a two-button sheet when it is the guide
// record's device and its country and input offer the guide) or selected (8, another device). Modes 0, 2
// and 3 (media-capable devices on the local network, in both, in the account) are the body of the Vi
// Vavid device chooser, which gets the chosen row through handleDirectoryCommand. A chosen row shows
// selected for 0.3 s, with touches off, before its command goes. Placeholder rows (no picture) cannot be
// chosen. A refresh shows a progress message and keeps touches off until refreshTable: brings the new
// rows. The view never calls the engine. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "Common/NUICustomActionSheet.h"
#include "Common/NUIProgressView.h"
#include "ViewManager/NUICommandData.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;
class NUITavraBoxItem;

// The Vi Vavid chooser's side of the directory view (modes 0, 2, 3).
class NUIDirectoryChooserProtocol {
 public:
  virtual ~NUIDirectoryChooserProtocol() = default;
  // Command 1 with the chosen row index (an int32_t).
  virtual void handleDirectoryCommand(int32_t command, NUICommandData data) = 0;
};

// One device row: background picture, device picture, name and launch text.
class NUITavraboxCell final : public PL::TableViewCell {
 public:
  static constexpr const char* kTavraboxCellIdentifier = "iPhone_Tavrabox_Cell";
  static constexpr const char* kFontNameTavraCell = "Helvetica-Bold";

  explicit NUITavraboxCell(const std::string& reuseIdentifier);
  std::string ClassName() const override { return "NUITavraboxCell"; }

  void setData(const NUITavraBoxItem* row);
  void SetSelected(bool selected, bool animated) override;
  void LayoutSubviews() override;
  PL::Label* mLaunchText() const { return m_launchText.Get(); }

  PL::Ref<PL::ImageView> mBgView;
  PL::Ref<PL::ImageView> mBoxView;
  PL::Ref<PL::Label> mBoxNameLabel;
  bool mDontHightLight = false;

 private:
  PL::Ref<PL::Label> m_launchText;
};

class NUIDirectoryView final : public PL::View,
                               public PL::TableViewDataSource,
                               public PL::TableViewDelegate,
                               public PL::ActionSheetDelegate {
 public:
  using Rows = std::vector<PL::Ref<PL::Object>>;
  static constexpr double kRowHeight = 60;
  static constexpr double kChoiceDelaySeconds = 0.3;

  // initWithBoxArray:ProtocolObject:AndEPGData:andMode: for the view manager (mode 1; in the other modes
  // it gets nothing). The rows are copied, the guide record retained, the protocol object not.
  NUIDirectoryView(Rows boxArray, NUIViewSwitching* protocolObject, PL::Ref<NUIEPGData> epgData, int32_t mode);
  // The same for the Vi Vavid chooser (modes 0, 2, 3).
  NUIDirectoryView(Rows boxArray, NUIDirectoryChooserProtocol* chooser, PL::Ref<NUIEPGData> epgData, int32_t mode);
  ~NUIDirectoryView() override;
  std::string ClassName() const override { return "NUIDirectoryView"; }

  // Takes the new rows (ends a refresh: progress message away, touches on) and reloads the table.
  void refreshTable(const Rows& rows);
  // Clears the selection of the row last chosen.
  void refresh();
  int32_t getMMode() const { return mMode; }
  void setMMode(int32_t mode) { mMode = mode; }

  // Actions.
  void returnButtonClicked();
  void refreshBtnClicked();
  void editButtonClicked();
  void timerCallBack();
  void actionSheetDidDismissWithButtonIndex(int32_t index);

  // Table.
  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;
  // Action sheet answers.
  void ClickedButtonAtIndex(PL::ActionSheet& sheet, int32_t index) override;
  // A touch while a sheet shows closes it (as index 2).
  void TouchesBegan(const PL::Touch& t) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject = nullptr;
  NUIDirectoryChooserProtocol* mChooser = nullptr;
  Rows mTavraBoxItemsArray;
  PL::Ref<NUIEPGData> mEPGData;
  int32_t mMode;
  int32_t mPressIndex = -1;
  PL::Value mViewDict;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<PL::Image> mTitleBarImage;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<PL::Button> mReturnButton;
  PL::Ref<PL::Button> mRefreshBtn;
  PL::Ref<NUIProgressView> mProgressView;
  PL::Ref<NUICustomActionSheet> mActionSheet;
  int32_t mActionSheetType = 0;  // 0 launch choice, 1 edit choice
  PL::Ref<PL::Timer> mChoiceTimer;

 private:
  void Build();
  void Send(int32_t command, NUICommandData data);
  NUITavraBoxItem* RowAt(int32_t index) const;
  void CloseSheet();
};
