#include "OSAL/Lock.h"

#include <pthread.h>

#include <new>

#include "OSAL/OSALResults.h"

namespace SE_OSAL {
namespace {

class CSE_OSAL_Lock final : public ISE_OSAL_Lock {
 public:
  bool Init() {
    m_ok = pthread_mutex_init(&m_mutex, nullptr) == 0;
    return m_ok;
  }
  SE::SE_Result SE_Lock() override { return pthread_mutex_lock(&m_mutex) == 0 ? SE_OSAL_OK : SE_OSAL_FAIL; }
  SE::SE_Result SE_ReleaseLock() override {
    pthread_mutex_unlock(&m_mutex);
    return SE_OSAL_OK;
  }

 private:
  ~CSE_OSAL_Lock() override {
    if (m_ok) pthread_mutex_destroy(&m_mutex);
  }
  pthread_mutex_t m_mutex;
  bool m_ok = false;
};

}  // namespace

ISE_OSAL_Lock* ISE_OSAL_Lock::SE_CreateLock() {
  return SE_InitNewObject(new (std::nothrow) CSE_OSAL_Lock(),
                          [&](CSE_OSAL_Lock* made) { return made->Init(); });
}

}  // namespace SE_OSAL
