// Inside the stand-in: the system's tick count and time of day, which only
// tests move on, so that waits of any length take no time.
#pragma once

#include <cstdint>

namespace standin {

struct Clock {
    std::uint64_t milliseconds = 1000000;

    // The time of day in 100-nanosecond units, as file times count it.
    std::uint64_t systemTime() const { return 0x01DA000000000000ull + milliseconds * 10000; }
};

}  // namespace standin
