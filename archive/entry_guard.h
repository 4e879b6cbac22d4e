// The one way a C entry point of the archive library runs its C++ body: no
// exception reaches a C caller. Memory and threads that could not be had
// (std::thread reports the latter as std::system_error) are FRAME_NO_MEMORY;
// anything else the file layer may throw is FRAME_IO_ERROR.
#ifndef REDUCT_ARCHIVE_ENTRY_GUARD_H
#define REDUCT_ARCHIVE_ENTRY_GUARD_H

#include <reduct/frame.h>

#include <cstdint>
#include <new>
#include <system_error>

namespace reduct::archive {

template <typename Call>
std::int32_t guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return FRAME_NO_MEMORY;
    } catch (const std::system_error&) {
        return FRAME_NO_MEMORY;
    } catch (...) {
        return FRAME_IO_ERROR;
    }
}

}  // namespace reduct::archive

#endif  // REDUCT_ARCHIVE_ENTRY_GUARD_H
