// The album list: the root of the Vi Vavid navigation when the photo library has two or more albums. One
// row per album of the model (poster picture, name and item count); choosing a row pushes the album grid
// for it (photos). The back button sets the home state and closes Vi Vavid. While the library is read
// again a progress box covers the list; when the reading ends Vi Vavid closes, at once when the
// application is active, otherwise when it becomes active again. Main thread (the model's calls may come
// from its reading thread and hand their work to the main loop).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Common/NUIProgressView.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViVavid/ViVavidScreen.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"

class ViVavidRootViewController final : public ViVavidScreen,
                                        public PL::TableViewDataSource,
                                        public PL::TableViewDelegate,
                                        public MediaAssetsModelUpdateDelegate {
 public:
  explicit ViVavidRootViewController(std::string nibName = "ViVavidRootViewController");
  ~ViVavidRootViewController() override;

  void LoadView() override;
  void ViewDidLoad() override;
  void ViewWillAppear(bool animated) override;
  void ViewDidAppear(bool animated) override;
  void ViewWillDisappear(bool animated) override;
  bool ShouldAutorotate(PL::Orientation o) override { return PL::IsLandscape(o); }
  PL::TableView* tableView();

  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;

  void handleBackButton();
  void handleAppComingToForeground();
  void showProgressViewWithText(const std::string& text);
  void removeProgressView();

  void mediaAssetGroupsUpdated() override;
  void updateUIToStartRefreshingAssetsLibrary() override;
  void updateUIToStopRefreshingAssetsLibrary() override;

  bool mIsViewDismissalReqdOnForeground = false;
  PL::Ref<NUIProgressView> mProgressView;
  PL::Ref<PL::Button> mBackButton;

 private:
  MediaAssetsModel* Model() const;
  void OnMain(std::function<void()> fn);
  void CloseViVavid();
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
