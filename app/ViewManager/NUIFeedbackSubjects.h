// NUIFeedbackSubjects: one subject the feedback form offers: the text shown and the category sent with the
// feedback record. Either may be absent. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Object.h"

class NUIFeedbackSubjects final : public PL::Object {
 public:
  std::optional<std::string> mSubject;
  std::optional<std::string> mMapping;
};
