// The text of a trace line: a printf-style format and its arguments
// written as UTF-16 into a buffer of the caller's, never past its end.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/platform.h"

namespace reductcom {

// Knows %d (signed 32-bit decimal), %u, %x (lower-case hexadecimal), %s
// (UTF-16 text, null prints nothing) and %%; any other character after a
// % stands for itself. A text that would reach outChars characters is cut
// to outChars - 1, and the text always ends with a zero.
void FormatTraceTextV(WCHAR* out, size_t outChars, const WCHAR* format, va_list args);
void FormatTraceText(WCHAR* out, size_t outChars, const WCHAR* format, ...);

}  // namespace reductcom
