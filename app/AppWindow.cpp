#include "AppWindow.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Archive/NUIDataArchiver.h"
#include "Account/NUITACLoginView.h"
#include "Archive/SettingsRecords.h"
#include "Streaming/NUIOpenglView.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Application.h"

namespace {

// Text of an environment variable, or empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Send(NUIViewManager& vm, int32_t command, void* data = nullptr) { vm.handleCommand(command, data); }

}  // namespace

// The user's road. A step's `leave` sends what a user's touches on that screen would send.
const std::vector<DemoStep>& DemoSteps() {
  static const std::vector<DemoStep> steps = {
      {.screen = "terms", .reached = {EMainStateNone}, .optional = true,
       .leave = [](NUIViewManager& vm) { Send(vm, EEulaViewAcceptCmd); }},
      {.screen = "login", .reached = {EMainStateLoginScreen}, .timeoutSeconds = 120,
       .leave =
           [](NUIViewManager& vm) {
             // The fake account's name and password (scripts/run hands them over in the environment), typed
             // into the login form, whose button stores them and logs in.
             auto* form = dynamic_cast<NUITACLoginView*>(vm.mTACLoginView.Get());
             if (!form) return;
             form->mUserNameTextField->SetText(Env("TAVRA_DEMO_USER"));
             form->mPasswwordTextField->SetText(Env("TAVRA_DEMO_PASSWORD"));
             form->loginButtonClicked();
           }},
      // After the login the application may open on the home screen: the directory is one tap away.
      {.screen = "home", .reached = {EMainStateHome}, .timeoutSeconds = 120, .optional = true,
       .leave = [](NUIViewManager& vm) { Send(vm, ENonStreamingViewDirectoryCmd); }},
      {.screen = "directory", .reached = {EMainStateDirectory}, .timeoutSeconds = 120,
       .leave =
           [](NUIViewManager& vm) {
             int32_t row = 0;  // the account's one device: the simulator
             Send(vm, EDirectoryViewWatchCmd, &row);
           }},
      // The device's password, when the application asks for it (scripts/run hands it over).
      {.screen = "device-password", .reached = {EMainStateDevicePassword}, .timeoutSeconds = 120, .optional = true,
       .leave =
           [](NUIViewManager& vm) {
             std::string password = Env("TAVRA_PASSWORD");
             Send(vm, EAskPasswordViewAdminCmd, &password);
           }},
      // Ten seconds of watching, the streaming bar shown once half-way.
      {.screen = "streaming", .reached = {EMainStateStreaming}, .timeoutSeconds = 30, .dwellSeconds = 5, .needsPicture = true,
       .leave = [](NUIViewManager& vm) { Send(vm, EStreamingViewTapCmd); }},
      {.screen = "streaming-bar", .reached = {EMainStateStreaming}, .timeoutSeconds = 30, .dwellSeconds = 5,
       .leave =
           [](NUIViewManager& vm) {
             std::string channel = "4";
             Send(vm, ERemoteBarKeypadTabEnterCmd, &channel);
           }},
      {.screen = "channel-changed", .reached = {EMainStateStreaming}, .timeoutSeconds = 60, .dwellSeconds = 2, .needsPicture = true,
       .leave = [](NUIViewManager& vm) { Send(vm, EOptionsBarDisconnectCmd); }},
      {.screen = "stopped", .reached = {EMainStateHome, EMainStateDirectory},
       .leave = [](NUIViewManager& vm) { Send(vm, ENonStreamingViewSettingsCmd); }},
      {.screen = "settings", .reached = {EMainStateSettings}, .leave = [](NUIViewManager& vm) { Send(vm, ESettingsViewLogoutCmd); }},
      {.screen = "logged-out", .reached = {EMainStateLoginScreen}, .leave = {}},
  };
  return steps;
}

std::unique_ptr<AppWindow> AppWindow::Open(NUIAppDelegate& delegate, int width, int height, bool demo, const std::string& demoDir,
                                           std::string* error) {
  std::unique_ptr<AppWindow> w(new AppWindow(delegate));
  PL::Sdl::PresenterOptions o;
  o.width = width;
  o.height = height;
  o.title = "Tavra";
  o.software = demo;  // the same pictures on every machine
  w->m_presenter = PL::Sdl::Presenter::Create(o, error);
  if (!w->m_presenter) return nullptr;
  std::string soundError;
  w->m_sound = PL::Sdl::Sound::Open(&soundError);
  if (!w->m_sound) std::fprintf(stderr, "tavra-app: %s; playing without sound\n", soundError.c_str());
  w->m_presenter->SetVideoLayerResolver([](PL::View& v) -> PL::EAGLLayer* {
    auto* gl = dynamic_cast<NUIOpenglView*>(&v);
    return gl ? gl->mEAGLLayer.Get() : nullptr;
  });
  w->m_demo = demo;
  w->m_demoDir = demoDir;
  if (const std::string quit = Env("TAVRA_DEMO_QUIT_CONNECTING"); demo && !quit.empty()) {
    char* end = nullptr;
    const double seconds = std::strtod(quit.c_str(), &end);
    if (end && *end == '\0' && seconds >= 0 && seconds < 3600) w->m_quitConnecting = seconds;
  }
  if (demo && ::mkdir(demoDir.c_str(), 0755) != 0 && errno != EEXIST) {
    if (error) *error = "cannot make the screenshot folder " + demoDir;
    return nullptr;
  }
  w->m_stepStart = std::chrono::steady_clock::now();
  AppWindow* self = w.get();
  w->m_timer = PL::Timer::Scheduled(1.0 / 60, true, [self](PL::Timer&) { self->Tick(); });
  if (demo) std::printf("demo: screenshots go to %s\n", demoDir.c_str());
  return w;
}

AppWindow::~AppWindow() {
  if (m_timer) m_timer->Invalidate();
  m_sound.reset();
  m_presenter.reset();
}

double AppWindow::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

NUIViewManager* AppWindow::Manager() const { return m_delegate.mViewManager.Get(); }

int32_t AppWindow::MainState() const {
  const NUIViewManager* vm = Manager();
  return vm && vm->mStage ? vm->mStage->mMainState : -1;
}

void AppWindow::Tick() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    const PL::Sdl::InputAction a = m_mapper.Map(e, PL::Sdl::ContextOf(*m_presenter));
    if (a.kind == PL::Sdl::InputAction::Kind::AudioDeviceLost) {
      if (m_sound) m_sound->DeviceLost();
      continue;
    }
    PL::Sdl::InputHandlers h;
    h.command = [this](PL::Sdl::KeyCommand c, int32_t d) { OnKey(c, d); };
    h.quit = [] { PL::Application::Shared().SimulateTerminate(); };
    PL::Sdl::Deliver(a, m_delegate.window.Get(), m_presenter->TopAlert(), h);
  }
  m_presenter->Draw(m_delegate.window.Get());
  if (m_demo && !m_done) DemoTick();
}

void AppWindow::OnKey(PL::Sdl::KeyCommand c, int32_t digit) {
  NUIViewManager* vm = Manager();
  if (!vm || MainState() != EMainStateStreaming) return;
  int32_t once = 1;
  switch (c) {
    case PL::Sdl::KeyCommand::Up: Send(*vm, EOSDViewCursorUpCmd, &once); break;
    case PL::Sdl::KeyCommand::Down: Send(*vm, EOSDViewCursorDownCmd, &once); break;
    case PL::Sdl::KeyCommand::Left: Send(*vm, EOSDViewCursorLeftCmd, &once); break;
    case PL::Sdl::KeyCommand::Right: Send(*vm, EOSDViewCursorRightCmd, &once); break;
    case PL::Sdl::KeyCommand::Select:
      if (!m_digits.empty()) {
        std::string number;
        number.swap(m_digits);
        Send(*vm, ERemoteBarKeypadTabEnterCmd, &number);
      } else {
        Send(*vm, EOSDViewSelectCmd);
      }
      break;
    case PL::Sdl::KeyCommand::Back: m_digits.clear(); break;
    case PL::Sdl::KeyCommand::Digit:
      if (digit >= 0 && digit <= 9 && m_digits.size() < 4) m_digits.push_back(static_cast<char>('0' + digit));
      break;
    default: break;
  }
}

void AppWindow::DemoTick() {
  const std::vector<DemoStep>& steps = DemoSteps();
  const auto now = std::chrono::steady_clock::now();
  if (m_quitConnecting >= 0 && m_watching) {
    const bool connecting = MainState() == EMainStateConnecting;
    if (connecting && !m_connecting) m_connectingSince = now;
    m_connecting = connecting;
    if (connecting && std::chrono::duration<double>(now - m_connectingSince).count() >= m_quitConnecting) {
      std::printf("%8.3f s  demo: quit while connecting\n", Seconds());
      m_done = true;
      PL::Application::Shared().SimulateTerminate();
      return;
    }
  }
  if (m_step >= steps.size()) {
    m_done = true;
    // Asked to quit during the connection, the road should not have got this far.
    if (m_quitConnecting >= 0) m_status = 1;
    std::printf("demo: every screen reached\n");
    PL::Application::Shared().SimulateTerminate();
    return;
  }
  const DemoStep& step = steps[m_step];
  const int32_t state = MainState();
  bool in = false;
  for (int32_t s : step.reached) in |= s == state;
  if (in && step.needsPicture && m_presenter->VideoUploads() <= m_uploadsAtLeave) in = false;
  if (!m_reached) {
    if (!in && step.optional && m_step + 1 < steps.size()) {
      bool next = false;
      for (int32_t s : steps[m_step + 1].reached) next |= s == state;
      if (next) {
        std::printf("%8.3f s  screen %s skipped (main-state %d)\n", Seconds(), step.screen, state);
        ++m_step;
        m_stepStart = now;
        return;
      }
    }
    if (!in) {
      if (step.optional && std::chrono::duration<double>(now - m_stepStart).count() > step.timeoutSeconds) {
        ++m_step;  // not shown on this road; the next step's time starts now
        m_stepStart = now;
        return;
      }
      if (std::chrono::duration<double>(now - m_stepStart).count() > step.timeoutSeconds) {
        std::printf("demo: screen %s not reached within %.0f s (main state %d)\n", step.screen, step.timeoutSeconds, state);
        // What the screen showed instead, for the one who reads the failure.
        char name[80];
        std::snprintf(name, sizeof name, "/%02zu-%s-not-reached.png", m_step + 1, step.screen);
        std::string error;
        if (!m_presenter->Screenshot(m_demoDir + name, &error)) std::printf("demo: %s\n", error.c_str());
        m_status = 1;
        m_done = true;
        PL::Application::Shared().SimulateTerminate();
      }
      return;
    }
    m_reached = true;
    m_reachedAt = now;
    std::printf("%8.3f s  screen %s (main-state %d)\n", Seconds(), step.screen, state);
    if (step.needsPicture && m_watching && std::string(step.screen) == "streaming") {
      std::printf("%8.3f s  first picture %.0f ms after the device's row was chosen\n", Seconds(),
                  std::chrono::duration<double, std::milli>(now - m_watchChosen).count());
    }
    return;
  }
  // Settled (transitions of the stand-in last well under a second) and watched: the screenshot, then leave.
  if (std::chrono::duration<double>(now - m_reachedAt).count() < step.dwellSeconds) return;
  char name[64];
  std::snprintf(name, sizeof name, "/%02zu-%s.png", m_step + 1, step.screen);
  std::string error;
  if (!m_presenter->Screenshot(m_demoDir + name, &error)) std::printf("demo: %s\n", error.c_str());
  if (NUIViewManager* vm = Manager(); vm && step.leave) {
    if (std::string(step.screen) == "directory") {
      m_watching = true;
      m_watchChosen = now;
    }
    m_uploadsAtLeave = m_presenter->VideoUploads();
    step.leave(*vm);
  }
  ++m_step;
  m_reached = false;
  m_stepStart = now;
}
