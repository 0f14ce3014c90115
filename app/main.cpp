// tavra-player: the application's entry. Until the application's screens exist it starts the engine
// runtime, says which engine layers are built, stops the runtime again and exits.
#include <cstdio>

#include "OSAL/Log.h"
#include "OSAL/Sys.h"
#include "OSAL/Timer.h"
#include "OSAL/WaitableObj.h"
#include "SM/Base.h"

namespace {

// Proves the runtime's timer thread works: one timer expiry signals an event.
class StartupProbe final : public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  explicit StartupProbe(SE_OSAL::ISE_OSAL_WaitableObj* done) : m_done(done) {}
  void SE_OnTimerTask(SE_OSAL::SE_TimerId) override { m_done->SE_Signal(); }

 private:
  SE_OSAL::ISE_OSAL_WaitableObj* m_done;
};

}  // namespace

int main() {
  SE_OSAL::ISE_Log::SE_Initialize();
  SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();

  auto done = SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj>::Adopt(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  auto timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  if (!done || !timer) {
    std::fprintf(stderr, "tavra-player: the engine runtime did not start\n");
    return 1;
  }
  StartupProbe probe(done.Get());
  SE_OSAL::SE_TimerId id = timer->SE_ScheduleRepeatTimer(&probe, 0, 10);
  bool ok = id > 0 && done->SE_Wait(5000) == 0;
  timer->SE_CancelAllTimers();
  timer.Reset();
  if (!ok) {
    std::fprintf(stderr, "tavra-player: the engine runtime's timer thread did not run\n");
    return 1;
  }

  std::printf("tavra-player: engine runtime started and stopped.\n");
  std::printf("Built engine layers: se_runtime (engine runtime), se_net (sockets, HTTP, local server,\n"
              "  configuration), se_logger (analytics loggers), se_engine (engine entry, engine thread, mailbox),\n"
              "  se_device (device library, device connections, control messages; no device session yet).\n");
  std::printf("Not built yet: device session, media pipeline, player, account/guide/remote/copy services,\n"
              "  application screens.\n");
  return 0;
}
