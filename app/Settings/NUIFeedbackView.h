// NUIFeedbackView: the feedback form: a subject row (tapping it opens the subject list after 0.3 s with
// command 27) and a text area. Send refuses a form without a subject ("FeedbackViewSubjectNoSubject") or
// with only blanks and new lines ("FeedbackViewNoTextMsg"); otherwise it switches its touches off and sends
// 29 with the text. The view manager answers with setSendStatus: touches back on and a success alert (its
// button leaves the form with 28) or a failure alert (the form stays with its text). Cancel sends 28.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Common/NUICustomButtonView.h"
#include "Common/NUILabelControlCell.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIFeedbackView final : public PL::View,
                              public PL::TableViewDataSource,
                              public PL::TableViewDelegate,
                              public PL::TextFieldDelegate,
                              public NUICustomAlertViewProtocol {
 public:
  static constexpr double kSubjectRowHeight = 35;
  static constexpr double kSubjectDelaySeconds = 0.3;

  // initWithProtocolObject:feedbackText:subjectItems:AndSelectedItem:
  NUIFeedbackView(NUIViewSwitching* protocolObject, const std::string& text, std::vector<PL::Ref<PL::Object>> subjects,
                  int32_t selected);
  ~NUIFeedbackView() override;
  std::string ClassName() const override { return "NUIFeedbackView"; }

  void cancelBtnClicked();
  void sendBtnClicked();
  // The outcome of a send (YES: sent), told by the view manager.
  void setSendStatus(bool sent);
  void customAlertViewClickedButtonAtIndex(int32_t index) override;
  void timerCallBack();
  // Moves the form 35 points up and makes it 35 points taller (or back); nothing calls it.
  void setTextFieldMovedUp(bool up);

  int32_t NumberOfRows(PL::TableView& table, int32_t section) override;
  PL::Ref<PL::TableViewCell> CellForRow(PL::TableView& table, const PL::IndexPath& path) override;
  double HeightForRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DidSelectRow(PL::TableView& table, const PL::IndexPath& path) override;
  void DidEndEditing(PL::TextField& field) override;

  NUIViewSwitching* mProtocolObject;
  std::vector<PL::Ref<PL::Object>> mSubjects;
  int32_t mSelectedSubject;  // -1: none
  PL::Value mViewDict;
  PL::Ref<PL::TextField> mTextField;
  PL::Ref<PL::Label> mSubjectLabel;
  PL::Ref<NUIHighlightedLabelControlCell> mSubjectCell;
  PL::Ref<PL::TableView> mTableView;
  PL::Ref<NUICustomButtonView> mCancelButton, mSendButton;
  PL::Ref<PL::Timer> mTimer;

 private:
  void createView();
};
