// The feedback road end to end with the real engine (H2): the form's send reaches the analytics collector
// of the loopback fake as one feedback record with every field, the free text intact whatever it holds
// ("&", "=", new lines, non-ASCII), also with usage analytics switched off (an explicit user action).
#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Settings/NUIFeedbackView.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "HTTP/HTTPResults.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

// Presses the send button of a feedback form placed on a real view manager, checks the alert that
// comes up, and reads back what the loopback fake received. Records cuts the raw records out of
// the fake's reply, Fields splits one into decoded name and value pairs, and ValuesOf gathers the
// values of one name, so a missing field and a doubled one both fail a comparison. The second test
// replaces the engine's send entry with one that fails, then clears it and sends again from the
// same form.
class FeedbackSendTest : public HeadlessViewManagerTest {
 protected:
  void SetUp() override {
    HeadlessViewManagerTest::SetUp();
    StartConfigFake();
  }
  // The records the collector received (the part after "/analytics.gif/"), oldest first.
  std::vector<std::string> Records() {
    // The reply is searched as plain text, not parsed as JSON, so the key below must match the
    // fake's spelling exactly, without spaces.
    const std::string reply = m_fake.Control(R"({"cmd":"requests","path":"/analytics"})");
    std::vector<std::string> out;
    const std::string key = "\"path\":\"/analytics.gif/";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
      const size_t start = at + key.size();
      // The record ends at the next quote: "path":"/analytics.gif/a=1&b=2" gives a=1&b=2. Without
      // a closing quote the length is huge and substr stops at the end of the reply.
      out.push_back(reply.substr(start, reply.find('"', start) - start));
    }
    return out;
  }
  static std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // An escape needs two characters after the percent sign, so a "%4" at the very end is copied
      // as it stands. Each escape gives one byte: "%C3%A9" becomes the two bytes of one UTF-8
      // letter.
      if (s[i] == '%' && i + 2 < s.size()) {
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        // Together with the loop's own step this passes all three characters of the escape.
        i += 2;
      } else {
        out.push_back(s[i] == '+' ? ' ' : s[i]);
      }
    }
    return out;
  }
  // The record's fields by name, values decoded; a name met twice keeps every value.
  static std::vector<std::pair<std::string, std::string>> Fields(const std::string& record) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < record.size()) {
      size_t end = record.find('&', start);
      if (end == std::string::npos) end = record.size();
      const std::string part = record.substr(start, end - start);
      // The split comes before the decoding, so an escaped "&" or "=" inside a value cannot cut
      // it. Only the first "=" separates; a part without one becomes a name with an empty value.
      const size_t eq = part.find('=');
      if (!part.empty())
        out.emplace_back(PercentDecoded(part.substr(0, eq)),
                         eq == std::string::npos ? std::string() : PercentDecoded(part.substr(eq + 1)));
      start = end + 1;
    }
    return out;
  }
  static std::vector<std::string> ValuesOf(const std::vector<std::pair<std::string, std::string>>& fields,
                                           const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields)
      if (n == name) out.push_back(v);
    return out;
  }
  std::vector<std::string> AlertMessages() {
    std::vector<std::string> out;
    // Only direct subviews of the root view are searched, and an alert without a message label is
    // passed over.
    for (const auto& s : VM()->mViewController->GetView()->Subviews())
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get()); a && a->mMessage()) out.push_back(a->mMessage()->Text());
    return out;
  }
};

TEST_F(FeedbackSendTest, TheRecordArrivesWithEveryFieldAndTheTextIntact) {
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  // Sent unescaped, this text would be cut at its first "&" and would add a second table_name
  // value, which the one-element comparisons below would catch.
  const std::string text = "picture & sound=off\nsecond line \xc3\xa9t\xc3\xa9&table_name=x";
  struct Row {
    const char* name;
    bool analyticsAllowed;
  } rows[] = {{"usage analytics allowed", true}, {"usage analytics switched off", false}};
  // Feedback records matched in earlier rows; the fake still lists them, so they must be skipped.
  size_t seen = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = r.analyticsAllowed;
    // The subjects are filled before the form is made, because the form receives the list in its
    // constructor.
    vm->mAccount->populateFeedbackSubjects();
    vm->setMainState(EMainStateFeedback, 0, 0);
    auto form = PL::Make<NUIFeedbackView>(vm, text, vm->mSession.mFeedbackSubjects, 4);
    vm->mAccount->mFeedbackView = form;
    vm->mViewController->GetView()->AddSubview(form);
    form->mSendButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(AlertMessages(), std::vector<std::string>{UILocalizedString("FeedbackViewSuccessMsg")});
    EXPECT_TRUE(form->IsUserInteractionEnabled());

    std::string record;
    // The record may arrive after the alert, hence the polling. Counting restarts on each try: in
    // the second row seen is 1, so the first match is passed over and the second is taken.
    ASSERT_TRUE(Poll([&] {
      size_t n = 0;
      for (const std::string& rec : Records())
        if (rec.find("table_name=mobile_feedback") != std::string::npos && ++n > seen) record = rec;
      return !record.empty();
    }));
    ++seen;
    const auto fields = Fields(record);
    EXPECT_EQ(ValuesOf(fields, "feed_back_text"), std::vector<std::string>{text}) << record;
    EXPECT_EQ(ValuesOf(fields, "table_name"), std::vector<std::string>{"mobile_feedback"}) << record;
    EXPECT_EQ(ValuesOf(fields, "client_id"), std::vector<std::string>{"tpm-iphone"});
    EXPECT_EQ(ValuesOf(fields, "client_version"),
              std::vector<std::string>{PL::Bundle::Main().InfoString("CFBundleVersion")});
    // No device was ever streamed: an empty finder id, which the logger leaves out of the record.
    const std::vector<std::string> finder = ValuesOf(fields, "cached_finder_id");
    EXPECT_TRUE(finder.empty() || finder == std::vector<std::string>{""}) << record;
    EXPECT_EQ(ValuesOf(fields, "feed_back_subject"),
              std::vector<std::string>{UILocalizedString("FeedbackViewSubjectRemote")});
    EXPECT_EQ(ValuesOf(fields, "feed_back_subject_map"),
              std::vector<std::string>{UILocalizedString("FeedbackViewSubjectMappingRemote")});

    // The success alert's button leaves the form for the settings.
    for (const auto& s : std::vector<PL::Ref<PL::View>>(vm->mViewController->GetView()->Subviews()))
      if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get())) a->mButton1()->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(vm->mStage->mMainState, EMainStateSettings);
    // Lets the loop and the clock run on for four seconds, so what the screen change left pending
    // can finish before the next row builds its form.
    for (int i = 0; i < 4; ++i) {
      Turn();
      Advance(std::chrono::seconds(1));
    }
  }
}

TEST_F(FeedbackSendTest, AFailedSendKeepsTheFormAndItsText) {
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  // The engine refuses the send.
  vm->mLifeCycle->mEngineEntry.sendAnalytics = [](SE::ISE_RuvuvIvizud*, int32_t, uint8_t) {
    // The failure is returned at once, without calling the engine, so the alert can be checked
    // straight after the press.
    return SE_HTTP::SE_HTTP_FAIL;
  };
  vm->mAccount->populateFeedbackSubjects();
  vm->setMainState(EMainStateFeedback, 0, 0);
  auto form = PL::Make<NUIFeedbackView>(vm, "stalls at start", vm->mSession.mFeedbackSubjects, 2);
  vm->mAccount->mFeedbackView = form;
  vm->mViewController->GetView()->AddSubview(form);
  form->mSendButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{UILocalizedString("FeedbackViewFailureMsg")});
  EXPECT_TRUE(form->IsUserInteractionEnabled());
  // Its button only closes the alert: the form stays with its text and subject, and can send again.
  for (const auto& s : std::vector<PL::Ref<PL::View>>(vm->mViewController->GetView()->Subviews()))
    if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get())) a->mButton1()->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(vm->mStage->mMainState, EMainStateFeedback);
  EXPECT_EQ(vm->mAccount->mFeedbackView.Get(), form.Get());
  EXPECT_EQ(form->mTextField->Text(), "stalls at start");
  // The form was made with subject 2, so a fall back to the first subject would show here.
  EXPECT_EQ(form->mSelectedSubject, 2);
  // With the replacement cleared, the same form sends successfully. The single expected message
  // also shows that the failure alert has gone.
  vm->mLifeCycle->mEngineEntry.sendAnalytics = nullptr;
  form->mSendButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{UILocalizedString("FeedbackViewSuccessMsg")});
}

}  // namespace
}  // namespace NUI_Test
