// NUIFeedbackSubjects: one subject of the feedback form, with the text shown and the category text sent
// with it (both looked up in the string table).
#pragma once

#include <string>

#include "platform/ui/Object.h"

class NUIFeedbackSubjects final : public PL::Object {
 public:
  std::string mSubject;
  std::string mMapping;
};
