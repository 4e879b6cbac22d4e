// The tick count and the time of day.
#include "stand_in_clock.h"

#include "stand_in.h"
#include "stand_in_state.h"

DWORD GetTickCount() { return static_cast<DWORD>(standin::locked<standin::Clock>()->milliseconds); }

void GetSystemTimeAsFileTime(FILETIME* now) {
    std::uint64_t time = standin::locked<standin::Clock>()->systemTime();
    now->dwLowDateTime = static_cast<DWORD>(time);
    now->dwHighDateTime = static_cast<DWORD>(time >> 32);
}
