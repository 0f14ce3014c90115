// NUIFeedbackSubjectsScreen: the list of feedback subjects.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <cstdint>
#include <utility>
#include <vector>
#include "platform/ui/View.h"

class NUIViewManager;

class NUIFeedbackSubjectsScreen final : public PL::View {
 public:
  // initWithProtocolObject:subjectItems:AndSelectedItem:onBack:
  NUIFeedbackSubjectsScreen(NUIViewManager* protocolObject, std::vector<PL::Ref<PL::Object>> subjects, int32_t selected,
                            bool onBack)
      : mProtocolObject(protocolObject), mSubjects(std::move(subjects)), mSelectedSubject(selected), mOnBack(onBack) {}
  std::string ClassName() const override { return "NUIFeedbackSubjectsScreen"; }

  NUIViewManager* mProtocolObject;
  std::vector<PL::Ref<PL::Object>> mSubjects;
  int32_t mSelectedSubject;  // -1: none
  bool mOnBack;
};
