// NUIFeedbackSubjectsScreen: the list of feedback subjects, one row each (the chosen one blue with a
// checkmark). Choosing a row marks it, switches touches off for 0.3 s and then sends 31 (open the form with
// this subject). Return sends 30 (back to the settings) when the list was opened from the settings row,
// else 31 (back to the form). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;
class NUIFeedbackSubjects;

class NUIFeedbackSubjectsScreen final : public PL::View, public PL::TableViewDataSource, public PL::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 50;
  static constexpr double kChoiceDelaySeconds = 0.3;

  // initWithProtocolObject:subjectItems:AndSelectedItem:onBack:
  NUIFeedbackSubjectsScreen(NUIViewSwitching* protocolObject, std::vector<PL::Ref<PL::Object>> subjects,
                            int32_t selected, bool onBack);
  ~NUIFeedbackSubjectsScreen() override;
  std::string ClassName() const override { return "NUIFeedbackSubjectsScreen"; }

  void returnButtonClicked();
  void timerCallBack();

  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  std::vector<PL::Ref<PL::Object>> mSubjects;
  int32_t mSelectedSubject;  // -1: none
  bool mGoToSettingsOnBack;
  PL::Value mViewDict;
  PL::Ref<PL::Image> mBGImage;
  PL::Ref<PL::ImageView> mTopBar;
  PL::Ref<PL::Label> mTitle;
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<PL::Timer> mTimer;

 private:
  // The subject of the row when it is inside the list and has a text, else null.
  const NUIFeedbackSubjects* SubjectAt(int32_t index) const;
  void MarkRow(PL::TableViewCell& cell, int32_t row) const;
};
