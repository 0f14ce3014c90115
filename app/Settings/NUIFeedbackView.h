// NUIFeedbackView: the feedback form (a text and a chosen subject).
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <cstdint>
#include <utility>
#include <vector>
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIFeedbackView final : public PL::View {
 public:
  // initWithProtocolObject:feedbackText:subjectItems:AndSelectedItem:
  NUIFeedbackView(NUIViewManager* protocolObject, const std::string& text, std::vector<PL::Ref<PL::Object>> subjects,
                  int32_t selected)
      : mProtocolObject(protocolObject), mSubjects(std::move(subjects)), mSelectedSubject(selected) {
    mTextField = PL::Make<PL::TextField>(PL::Rect());
    mTextField->SetText(text);
    AddSubview(mTextField);
  }
  std::string ClassName() const override { return "NUIFeedbackView"; }

  // The outcome of a send (YES: sent).
  void setSendStatus(bool sent) { mSendStatuses.push_back(sent); }

  NUIViewManager* mProtocolObject;
  std::vector<PL::Ref<PL::Object>> mSubjects;
  int32_t mSelectedSubject;  // -1: none
  PL::Ref<PL::TextField> mTextField;
  std::vector<bool> mSendStatuses;  // every outcome told, in order
};
