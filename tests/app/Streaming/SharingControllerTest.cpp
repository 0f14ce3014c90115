// The sharing controller on its own, with a navigator double in place of the view manager (its dispatcher
// hands the sharing commands back to the controller, as the view manager's does) and a session double in
// place of the social network's session, which the application never makes: which commands its table takes
// (and that it leaves every other number alone); each command in each state it depends on (streaming
// screen, stream kind, video signal, session none, not valid or valid, a picture, an open sharing view, the
// privacy switch) and what is then asked of the navigator, the streaming screen and the session, or that
// nothing is; the real native surface handing its next frame over and the real decoder turning the bundle's
// H.264 segment into the picture; the sharing view's own buttons coming back through the dispatcher; the
// session's answers in every shape, a session that never answers, and bursts of captures and frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Streaming/NUIShareComposeView.h"
#include "Streaming/NUISharingController.h"
#include "Streaming/NUIStreamingView.h"
#include "Streaming/UITavraH264ToImage.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/UISocialSession.h"
#include "app/Common/ScreenSlots.h"
#include "app/Common/ViewSwitchingStandIn.h"
#include "app/Streaming/H264Segment.h"
#include "app/Streaming/RecordingNavigator.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/GLES.h"

namespace Streaming_Test {
namespace {

using Calls = std::vector<std::string>;

// A session with the social network, given by the test: it records what it is asked and never answers by
// itself (the test answers through requestDidLoad when a case wants an answer).
class SessionDouble final : public UISocialSession {
 public:
  bool isSessionValid() override { return valid; }
  void authorize(const std::vector<std::string>& p) override {
    std::string c = "authorize";
    for (const std::string& permission : p) c += " " + permission;
    calls.push_back(c);
  }
  void logout() override { calls.push_back("logout"); }
  void requestWithPath(const std::string& path, const std::map<std::string, std::string>& parameters,
                       PL::Image* picture, const std::string& method, NUISharingController* delegate) override {
    std::string c = method + " " + path;
    for (const auto& [k, v] : parameters) c += " " + k + "=" + v;
    if (picture) c += " +picture";
    calls.push_back(c);
    delegates.push_back(delegate);
  }
  bool valid = false;
  Calls calls;
  std::vector<NUISharingController*> delegates;
};

// The view manager's dispatcher in small: it notes every command and hands it to the sharing controller.
class Dispatcher final : public UI_Test::ViewSwitchingStandIn {
 public:
  void handleCommand(int32_t command, NUICommandData data) override {
    numbers.push_back(command);
    if (controller) controller->handleSharingCommand(command, data);
  }
  NUISharingController* controller = nullptr;
  std::vector<int32_t> numbers;
};

// The shared streaming navigator double answers a call the sharing controller never makes; this interface
// adds it so that the double can stand in for its navigator.
class SharingNavigatorForDouble : public NUISharingNavigator {
 public:
  virtual void switchtoStreamingSubView(PL::View* overlay, int32_t transition) = 0;
};

// Stands in for the view manager (RecordingNavigator): the gesture screen's slot, the privacy switch, and
// the switch's new view put on the stage as the switch's end puts it on the root view.
class SharingNavigatorDouble final : public RecordingNavigator<SharingNavigatorForDouble> {
 public:
  explicit SharingNavigatorDouble(NUIViewSwitching& commands) : RecordingNavigator(commands, "the sharing field") {
    fieldNames[&gesture] = "the gesture field";
  }
  NUIScreens& screens() override { return slots.screens; }
  NUIFeatures& features() override { return mFeatures; }
  NUIFeatures mFeatures{.usageRecording = this};
  bool isUsageCountingAllowed() const override { return counting; }
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) override {
    RecordingNavigator::switchToView(newView, fromView, transition, retain);
    if (newView) stage->AddSubview(newView);
  }
  // The sharing views on the stage.
  size_t SharingViewsShown() const {
    const auto views = stage->Subviews();
    return static_cast<size_t>(std::count_if(views.begin(), views.end(), [](const PL::Ref<PL::View>& v) {
      return dynamic_cast<NUIShareComposeView*>(v.Get()) != nullptr;
    }));
  }

  UI_Test::ScreenSlots slots;
  PL::Ref<PL::View>& gesture = slots.mGestureView;
  bool counting = false;
};

enum class Session { kNone, kNotValid, kValid };
enum class Screen { kNone, kNativeNoSignal, kNativeSignal, kHttp };
enum class Segment { kNone, kPicture, kNoPicture };

class SharingControllerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    PL::AnalyticsClient::Clear();
    Fresh();
  }
  void TearDown() override {
    Release();
    PL::AnalyticsClient::Clear();
    StreamingTest::TearDown();
    EXPECT_EQ(PL::EAGLContext::LiveCount(), 0);
  }

  // The streaming screen a case asks for (none, the native surface with or without a picture, or an HTTP
  // live stream), its calls so far forgotten.
  void WithScreen(Screen screen) {
    if (m_navigator->streaming) m_navigator->streaming->IndicateStopping();
    m_navigator->streaming.Reset();
    if (screen == Screen::kNone) return;
    m_navigator->streaming = PL::Make<NUIStreamingView>(&m_commands, false);
    NUIStreamingView* v = m_navigator->streaming.Get();
    if (screen == Screen::kHttp) {
      v->mStreamingProtocol = EStreamingProtocolHttp;
    } else {
      v->setStreamingProtocol(EStreamingProtocolNative);
      v->mVideoSignalPresent = screen == Screen::kNativeSignal;
    }
    v->mCalls.clear();
  }
  PL::Ref<SessionDouble> WithSession(Session session) {
    PL::Ref<SessionDouble> s;
    if (session != Session::kNone) {
      s = PL::Make<SessionDouble>();
      s->valid = session == Session::kValid;
    }
    m_sharing->mShareSession = s;
    return s;
  }
  // The bundle's H.264 segment: none, one with a picture (made by ffmpeg), or a header without a picture.
  void WithSegment(Segment segment) {
    std::remove(Resource("Segment0.h264").c_str());
    if (segment == Segment::kPicture) {
      const std::vector<uint8_t> bytes = H264Segment();
      ASSERT_FALSE(bytes.empty()) << "ffmpeg could not make the segment";
      WriteResource("Segment0.h264", std::string(bytes.begin(), bytes.end()));
    } else if (segment == Segment::kNoPicture) {
      WriteResource("Segment0.h264", std::string("\0\0\0\1\x67", 5));
    }
  }
  // An open sharing view on the stage, as a capture with a valid session leaves it.
  void WithOpenView() {
    m_sharing->mShareComposeView = PL::Make<NUIShareComposeView>(&m_dispatcher, nullptr, "Pat");
    m_navigator->stage->AddSubview(m_sharing->mShareComposeView.Get());
  }
  screenshotDelegate* SurfaceDelegate() const {
    NUIStreamingView* v = m_navigator->streaming.Get();
    return v && v->mOpenglView ? v->mOpenglView->mScreenshotDelegate : nullptr;
  }

  // A new navigator double and controller (a case's streaming screen's calls are then read from its
  // first).
  void Fresh() {
    Release();
    m_navigator = std::make_unique<SharingNavigatorDouble>(m_dispatcher);
    m_sharing = std::make_unique<NUISharingController>(*m_navigator);
    m_dispatcher.controller = m_sharing.get();
    m_navigator->barField = &m_sharing->mShareComposeView;
    m_navigator->archive = PL::Make<NUIDataArchiver>();
  }
  // The surface goes first (it keeps the controller as its screenshot delegate), then the controller.
  void Release() {
    m_dispatcher.controller = nullptr;
    if (m_navigator && m_navigator->streaming) m_navigator->streaming->IndicateStopping();
    if (m_sharing && m_sharing->mShareComposeView) m_sharing->mShareComposeView->RemoveFromSuperview();
    m_sharing.reset();
    m_navigator.reset();
  }

  Dispatcher m_dispatcher;
  std::unique_ptr<SharingNavigatorDouble> m_navigator;
  std::unique_ptr<NUISharingController> m_sharing;
};

// ---- The command table

TEST_F(SharingControllerTest, TakesItsSixCommandsAndLeavesEveryOtherNumberAlone) {
  WithScreen(Screen::kNativeSignal);
  auto session = WithSession(Session::kValid);
  m_sharing->shareThumbImage = PL::Image::Create(PL::Size(2, 2));
  for (int32_t command = -1; command <= kUILastCommand + 2; ++command) {
    SCOPED_TRACE(command);
    const bool mine = command >= EShareComposeViewRefreshCmd && command <= ELogEventCmd;
    EXPECT_EQ(NUISharingController::IsSharingCommand(command), mine);
    // The group is split between this controller and the Vi Vavid controller, each command to one of them.
    if (UICommandGroupOf(command) == EUICommandGroup::ViVavidSharing) {
      EXPECT_NE(mine, NUIViVavidController::IsViVavidCommand(command));
    } else {
      EXPECT_FALSE(mine);
    }
    if (mine) continue;
    std::string text = "hello";
    EXPECT_FALSE(m_sharing->handleSharingCommand(command, &text));
    EXPECT_FALSE(m_sharing->handleSharingCommand(command, nullptr));
  }
  EXPECT_TRUE(m_navigator->Calls().empty());
  EXPECT_TRUE(session->calls.empty());
  EXPECT_EQ(SurfaceDelegate(), nullptr);
  EXPECT_TRUE(m_sharing->shareThumbImage);
  EXPECT_FALSE(m_sharing->mRefreshShareCommand);
  EXPECT_EQ(m_sharing->currentAPICall, 0);
  EXPECT_TRUE(PL::AnalyticsClient::Calls().empty());
}

// Commands 127-131 in each state they depend on, and what each then asks of the navigator (with the
// streaming screen's own calls where they fall), of the surface and of the session, or that nothing is done.
TEST_F(SharingControllerTest, EachCommandInEachStateItDependsOn) {
  const std::string fade = "remove the sharing field transition 14";
  const Calls close = {"sub-state 1", "screen setMAllTouchDisabled:NO", "bare video next", fade};
  const Calls closeWithoutScreen = {"sub-state 1", "bare video next", fade};
  const Calls open = {"sub-state 12", "switch to NUIShareComposeView from the gesture field transition 4"};
  const std::string name = "GET me fields=name";
  const std::string authorize = "authorize user_about_me publish_stream user_photos";
  struct Row {
    const char* name;
    int32_t command;
    Screen screen;
    Session session;
    bool picture;                     // a picture captured before
    std::optional<std::string> text;  // the command's data
    Segment segment;
    Calls calls;         // of the navigator
    Calls sessionCalls;  // of the session
    int32_t apiCall;     // the request last sent
    bool pictureAfter;   // a picture kept (captured before, or decoded now)
    bool viewAfter;      // a sharing view open
    bool refreshAfter;   // the next frame only refreshes the open view
    bool delegateAfter;  // the surface hands its next frame to the controller
  };
  const Row rows[] = {
      // 127: the next frame refreshes the open view; the surface is asked for it when there is one.
      {"refresh", EShareComposeViewRefreshCmd, Screen::kNativeSignal, Session::kValid, true, {}, Segment::kNone, {},
       {}, 0, true, true, true, true},
      {"refresh without a signal still asks", EShareComposeViewRefreshCmd, Screen::kNativeNoSignal, Session::kNone,
       false, {}, Segment::kNone, {}, {}, 0, false, true, true, true},
      {"refresh without a streaming screen", EShareComposeViewRefreshCmd, Screen::kNone, Session::kValid, true, {},
       Segment::kNone, {}, {}, 0, true, true, true, false},
      // 128: the view closes and the picture goes; the session is not asked.
      {"cancel", EShareComposeViewCancelCmd, Screen::kNativeSignal, Session::kValid, true, "x", Segment::kNone,
       close, {}, 0, false, false, false, false},
      {"cancel without a streaming screen", EShareComposeViewCancelCmd, Screen::kNone, Session::kNone, true, {},
       Segment::kNone, closeWithoutScreen, {}, 0, false, false, false, false},
      // 129: the photo with the message to a session, then the same close.
      {"share", EShareComposeViewShareCmd, Screen::kNativeSignal, Session::kValid, true, "look & see",
       Segment::kNone, close, {"POST me/photos message=look & see +picture"}, 21, false, false, false, false},
      {"share without a message", EShareComposeViewShareCmd, Screen::kHttp, Session::kValid, true, {},
       Segment::kNone, close, {"POST me/photos message= +picture"}, 21, false, false, false, false},
      {"share without a picture", EShareComposeViewShareCmd, Screen::kNone, Session::kValid, false, "hi",
       Segment::kNone, closeWithoutScreen, {"POST me/photos message=hi"}, 21, false, false, false, false},
      {"share with a session not valid", EShareComposeViewShareCmd, Screen::kNativeSignal, Session::kNotValid, true,
       "hi", Segment::kNone, close, {"POST me/photos message=hi +picture"}, 21, false, false, false, false},
      {"share without a session", EShareComposeViewShareCmd, Screen::kNativeSignal, Session::kNone, true, "hi",
       Segment::kNone, close, {}, 0, false, false, false, false},
      // 130: the session logs out; the picture stays.
      {"log out", EShareComposeViewLogoutCmd, Screen::kNativeSignal, Session::kValid, true, {}, Segment::kNone,
       close, {"logout"}, 0, true, false, false, false},
      {"log out without a session", EShareComposeViewLogoutCmd, Screen::kNone, Session::kNone, true, {},
       Segment::kNone, closeWithoutScreen, {}, 0, true, false, false, false},
      // 131: nothing without a streaming screen or a picture in the native stream; with a picture the surface
      // is asked for its next frame; an HTTP live stream's picture comes from the bundle's segment at once.
      {"capture without a streaming screen", ECaptureAndShareCmd, Screen::kNone, Session::kValid, false, {},
       Segment::kPicture, {}, {}, 0, false, false, false, false},
      {"capture without a signal", ECaptureAndShareCmd, Screen::kNativeNoSignal, Session::kValid, false, {},
       Segment::kPicture, {}, {}, 0, false, false, false, false},
      {"capture of the native stream", ECaptureAndShareCmd, Screen::kNativeSignal, Session::kValid, false, {},
       Segment::kPicture, {}, {}, 0, false, false, false, true},
      {"capture of the HTTP live stream without a session", ECaptureAndShareCmd, Screen::kHttp, Session::kNone,
       false, {}, Segment::kPicture, {}, {}, 0, true, false, false, false},
      {"capture of the HTTP live stream, session not valid", ECaptureAndShareCmd, Screen::kHttp, Session::kNotValid,
       false, {}, Segment::kPicture, {}, {authorize}, 0, true, false, false, false},
      {"capture of the HTTP live stream, valid session", ECaptureAndShareCmd, Screen::kHttp, Session::kValid, false,
       {}, Segment::kPicture, open, {name}, 14, true, true, false, false},
      {"capture of a segment without a picture", ECaptureAndShareCmd, Screen::kHttp, Session::kNone, true, {},
       Segment::kNoPicture, {}, {}, 0, false, false, false, false},
      {"capture without a segment in the bundle", ECaptureAndShareCmd, Screen::kHttp, Session::kNone, true, {},
       Segment::kNone, {}, {}, 0, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    m_sharing->shareThumbImage = row.picture ? PL::Image::Create(PL::Size(2, 2)) : PL::Ref<PL::Image>();
    if (row.command != ECaptureAndShareCmd) WithOpenView();
    WithScreen(row.screen);
    WithSegment(row.segment);
    auto session = WithSession(row.session);
    m_navigator->Forget();
    m_dispatcher.numbers.clear();

    std::string text = row.text.value_or("");
    m_dispatcher.handleCommand(row.command, row.text ? &text : nullptr);

    EXPECT_EQ(m_navigator->Calls(), row.calls);
    EXPECT_EQ(session ? session->calls : Calls{}, row.sessionCalls);
    if (session) {
      for (NUISharingController* delegate : session->delegates) EXPECT_EQ(delegate, m_sharing.get());
    }
    EXPECT_EQ(m_sharing->currentAPICall, row.apiCall);
    EXPECT_EQ(static_cast<bool>(m_sharing->shareThumbImage), row.pictureAfter);
    if (row.command == ECaptureAndShareCmd && row.pictureAfter) {
      EXPECT_EQ(m_sharing->shareThumbImage->GetSize(), PL::Size(320, 240));
    }
    EXPECT_FALSE(m_sharing->h264ToImage);  // the decoder reports at once and goes
    EXPECT_EQ(static_cast<bool>(m_sharing->mShareComposeView), row.viewAfter);
    EXPECT_EQ(m_navigator->SharingViewsShown(), row.viewAfter ? 1u : 0u);
    EXPECT_EQ(m_sharing->mRefreshShareCommand, row.refreshAfter);
    EXPECT_EQ(SurfaceDelegate(), row.delegateAfter ? static_cast<screenshotDelegate*>(m_sharing.get()) : nullptr);
    EXPECT_TRUE(PL::AnalyticsClient::Calls().empty());
    if (auto* view = dynamic_cast<NUIShareComposeView*>(m_sharing->mShareComposeView.Get());
        view && row.command == ECaptureAndShareCmd) {
      EXPECT_EQ(view->mThumbnailView()->GetImage(), m_sharing->shareThumbImage.Get());
      EXPECT_EQ(view->mProtocolObject, static_cast<NUIViewSwitching*>(&m_dispatcher));
    }
  }
}

// Command 132: a usage event with the guide data's finder id, only with an event and while usage counting is
// allowed; nothing else is asked.
TEST_F(SharingControllerTest, LogEventOnlyWhileCountingIsAllowed) {
  const std::string fid = "00112233445566778899aabbccddeeff";
  struct Row {
    const char* name;
    bool counting;
    bool event;
    bool archive;
    std::optional<std::string> loggedFid;  // none: nothing logged
  };
  const Row rows[] = {
      {"allowed", true, true, true, fid},
      {"not allowed", false, true, true, std::nullopt},
      {"no event", true, false, true, std::nullopt},
      {"no archive: no finder id", true, true, false, ""},
      {"nothing at all", false, false, false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PL::AnalyticsClient::Clear();
    m_navigator->counting = row.counting;
    m_navigator->archive = row.archive ? PL::Make<NUIDataArchiver>() : PL::Ref<NUIDataArchiver>();
    if (row.archive) m_navigator->archive->mEPGData->mFinderId = fid;
    std::string event = "Tapped: Something";
    m_dispatcher.handleCommand(ELogEventCmd, row.event ? &event : nullptr);
    const auto calls = PL::AnalyticsClient::Calls();
    ASSERT_EQ(calls.size(), row.loggedFid ? 1u : 0u);
    if (row.loggedFid) {
      EXPECT_EQ(calls[0].name, event);
      EXPECT_EQ(calls[0].parameters.at("FID"), *row.loggedFid);
    }
    EXPECT_TRUE(m_navigator->Calls().empty());
  }
}

// The whole road with the real surface: the capture asks the native surface for its next frame, the frame
// opens the sharing view, the session's late answer names the user, the view's own buttons come back
// through the dispatcher (refresh, then share), and a second capture finds the name known.
TEST_F(SharingControllerTest, TheSurfacesFrameOpensTheViewAndItsButtonsComeBack) {
  // The streaming screen in the window with the native surface, as the video surface's own tests make it.
  PL::View* root = ShowRootWindow();
  m_navigator->streaming = PL::Make<NUIStreamingView>(&m_commands, false);
  NUIStreamingView* v = m_navigator->streaming.Get();
  root->AddSubview(v);
  v->setStreamingProtocol(EStreamingProtocolNative);
  v->mVideoSignalPresent = true;
  v->initOpengl(PL::kEAGLColorFormatRGBA8);
  root->AddSubview(m_navigator->stage.Get());
  auto session = WithSession(Session::kValid);
  std::vector<uint8_t> plane(64 * 48 * 4, 0x80);
  v->DrawOpenGLFrame(64, 0, 48, plane.data(), nullptr);  // the first frame of a size only lays out
  m_dispatcher.handleCommand(ECaptureAndShareCmd, nullptr);
  EXPECT_FALSE(m_sharing->shareThumbImage);
  v->DrawOpenGLFrame(64, 0, 48, plane.data(), nullptr);
  ASSERT_TRUE(m_sharing->shareThumbImage);
  PL::Ref<PL::Image> first = m_sharing->shareThumbImage;
  EXPECT_EQ(first->GetSize(), (PL::Size{480, 270}));
  auto* view = dynamic_cast<NUIShareComposeView*>(m_sharing->mShareComposeView.Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->mThumbnailView()->GetImage(), first.Get());
  EXPECT_FALSE(view->mLabelUserName);  // the name is not known yet
  EXPECT_EQ(session->calls, Calls{"GET me fields=name"});
  // The surface hands over one frame only.
  v->DrawOpenGLFrame(64, 0, 48, plane.data(), nullptr);
  EXPECT_EQ(m_sharing->shareThumbImage.Get(), first.Get());

  // The session's answer comes late (an array of one record).
  PL::Value user;
  user.Set("name", PL::Value("Pat"));
  PL::Value answer;
  answer.Append(user);
  m_sharing->requestDidLoad(answer);
  EXPECT_EQ(m_sharing->mShareUserName, "Pat");

  // Refresh from the view's button: the next frame only replaces the thumbnail of the same view.
  view->mRefreshButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_TRUE(m_sharing->mRefreshShareCommand);
  v->DrawOpenGLFrame(64, 0, 48, plane.data(), nullptr);
  EXPECT_FALSE(m_sharing->mRefreshShareCommand);
  EXPECT_EQ(m_sharing->mShareComposeView.Get(), view);
  EXPECT_NE(m_sharing->shareThumbImage.Get(), first.Get());
  EXPECT_EQ(view->mThumbnailView()->GetImage(), m_sharing->shareThumbImage.Get());

  // Share from the view's button: the photo with the message, then the view fades out.
  session->calls.clear();
  m_navigator->Forget();
  view->mShareMessage->SetText("look");
  view->mShareButton->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(session->calls, Calls{"POST me/photos message=look +picture"});
  EXPECT_EQ(m_navigator->Calls(), (Calls{"sub-state 1", "screen setMAllTouchDisabled:NO", "bare video next",
                                        "remove the sharing field transition 14"}));
  EXPECT_FALSE(m_sharing->mShareComposeView);
  EXPECT_FALSE(m_sharing->shareThumbImage);
  EXPECT_EQ(m_dispatcher.numbers, (std::vector<int32_t>{ECaptureAndShareCmd, EShareComposeViewRefreshCmd,
                                                        EShareComposeViewShareCmd}));

  // A second capture: the name is known, so the session is not asked again and the view shows it.
  session->calls.clear();
  m_dispatcher.handleCommand(ECaptureAndShareCmd, nullptr);
  v->DrawOpenGLFrame(64, 0, 48, plane.data(), nullptr);
  view = dynamic_cast<NUIShareComposeView*>(m_sharing->mShareComposeView.Get());
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->mLabelUserName);
  EXPECT_TRUE(session->calls.empty());
  m_navigator->stage->RemoveFromSuperview();
}

// The session's answers in every shape: only the answer to the name's request names the user.
TEST_F(SharingControllerTest, SessionAnswersInEveryShape) {
  PL::Value record;
  record.Set("name", PL::Value("Pat"));
  PL::Value array;
  array.Append(record);
  PL::Value other;
  other.Set("id", PL::Value("7"));
  PL::Value arrayOfOther;
  arrayOfOther.Append(other);
  struct Row {
    const char* name;
    int32_t apiCall;
    PL::Value answer;
    std::string userName;
  };
  const Row rows[] = {
      {"a record", 14, record, "Pat"},
      {"an array of one record", 14, array, "Pat"},
      {"an empty array", 14, PL::Value(PL::Value::ArrayType{}), "Kim"},
      {"a record without a name", 14, other, "Kim"},
      {"an array of a record without a name", 14, arrayOfOther, "Kim"},
      {"a text", 14, PL::Value("Pat"), "Kim"},
      {"nothing", 14, PL::Value(), "Kim"},
      {"the photo upload's answer", 21, record, "Kim"},
      {"before any request", 0, record, "Kim"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_sharing->mShareUserName = "Kim";
    m_sharing->currentAPICall = row.apiCall;
    m_sharing->requestDidLoad(row.answer);
    EXPECT_EQ(m_sharing->mShareUserName, row.userName);
    EXPECT_EQ(m_sharing->currentAPICall, row.apiCall);
  }
  EXPECT_TRUE(m_navigator->Calls().empty());
}

// Peers at their worst: a burst of captures of the HTTP live stream while the session never answers. Each
// picture replaces the open view with a new one (never two on the stage), the name is asked again each time
// it is still unknown, and no decoder is left behind; a burst of frames after a refresh refreshes once and
// then opens the view anew.
TEST_F(SharingControllerTest, BurstsOfCapturesAndFramesWithASessionThatNeverAnswers) {
  WithScreen(Screen::kHttp);
  WithSegment(Segment::kPicture);
  auto session = WithSession(Session::kValid);
  constexpr int kBurst = 6;
  std::vector<PL::Ref<PL::View>> views;
  for (int i = 0; i < kBurst; ++i) {
    m_dispatcher.handleCommand(ECaptureAndShareCmd, nullptr);
    ASSERT_TRUE(m_sharing->mShareComposeView);
    views.push_back(m_sharing->mShareComposeView);
    EXPECT_EQ(m_navigator->SharingViewsShown(), 1u);
    EXPECT_FALSE(m_sharing->h264ToImage);
  }
  EXPECT_EQ(session->calls, Calls(kBurst, "GET me fields=name"));
  std::set<PL::View*> distinct;
  for (const PL::Ref<PL::View>& view : views) distinct.insert(view.Get());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kBurst));
  for (size_t i = 0; i + 1 < views.size(); ++i) EXPECT_FALSE(views[i]->Superview());
  EXPECT_TRUE(m_sharing->mShareUserName.empty());

  // A refresh, then frames in a burst: the first refreshes the open view, the rest open it anew.
  m_dispatcher.handleCommand(EShareComposeViewRefreshCmd, nullptr);
  PL::Ref<PL::View> open = m_sharing->mShareComposeView;
  session->calls.clear();
  for (int i = 0; i < kBurst; ++i) m_sharing->screenshotTaken(PL::Image::Create(PL::Size(2, 2)));
  EXPECT_NE(m_sharing->mShareComposeView.Get(), open.Get());
  EXPECT_FALSE(open->Superview());
  EXPECT_EQ(m_navigator->SharingViewsShown(), 1u);
  EXPECT_EQ(session->calls, Calls(kBurst - 1, "GET me fields=name"));
  EXPECT_FALSE(m_sharing->mRefreshShareCommand);

  // The view manager's termination drops the picture and the decoder.
  m_sharing->h264ToImage = PL::Make<UITavraH264ToImage>(m_sharing.get());
  m_sharing->releaseCapture();
  EXPECT_FALSE(m_sharing->shareThumbImage);
  EXPECT_FALSE(m_sharing->h264ToImage);
}

}  // namespace
}  // namespace Streaming_Test
