// Interlocked counters, critical sections and the thread's last error.
#include <mutex>

#include "stand_in.h"

namespace {

// Each thread has its own last error, which starts at 0.
thread_local DWORD lastError = 0;

std::recursive_mutex& mutexOf(CRITICAL_SECTION* section) {
    return *static_cast<std::recursive_mutex*>(section->lock);
}

}  // namespace

// Both counters return the value after the change.
LONG InterlockedIncrement(LONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

// Each section owns a recursive mutex, so one thread may enter it again but must leave as many
// times. Initialization must come before any other use.
void InitializeCriticalSection(CRITICAL_SECTION* section) {
    section->lock = new std::recursive_mutex;
}
void EnterCriticalSection(CRITICAL_SECTION* section) { mutexOf(section).lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { mutexOf(section).unlock(); }
// Frees the mutex and nulls the pointer; the section has to be initialized again before it is
// reused.
void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete &mutexOf(section);
    section->lock = nullptr;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }
