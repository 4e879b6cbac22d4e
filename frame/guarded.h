// The one way a C entry point of the frame library runs its C++ body: no
// exception reaches a C caller. Running out of memory (or of threads, which
// std::thread reports as std::system_error) is the only failure the bodies
// can throw for; anything else is answered the same way rather than let
// through.
#ifndef REDUCT_FRAME_GUARDED_H
#define REDUCT_FRAME_GUARDED_H

#include <reduct/frame.h>

#include <cstdint>

namespace reduct::frame {

template <typename Call>
std::int32_t guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return FRAME_NO_MEMORY;
    }
}

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_GUARDED_H
