#include "OSAL/Lock.h"

#include "OSAL/OSALResults.h"

namespace SE_OSAL {
namespace {

// The reference-counted face of the one lock type.
class CSE_OSAL_Lock final : public ISE_OSAL_Lock {
 public:
  SE::SE_Result SE_Lock() override {
    m_mutex.lock();
    return SE_OSAL_OK;
  }
  SE::SE_Result SE_ReleaseLock() override {
    m_mutex.unlock();
    return SE_OSAL_OK;
  }

 private:
  ~CSE_OSAL_Lock() override = default;
  SE_Mutex m_mutex;
};

}  // namespace

ISE_OSAL_Lock* ISE_OSAL_Lock::SE_CreateLock() {
  return SE_Make<CSE_OSAL_Lock>().Detach();
}

}  // namespace SE_OSAL
