/*
 * Writes trace text into a caller's buffer through TextWriter, which appends one character at a
 * time, always keeps a slot for the terminating zero, and drops whatever does not fit.
 * FormatTraceTextV walks the format, copies plain characters, and takes one va_list argument for
 * each %d, %u, %x or %s it meets. FormatTraceText only brackets that walk with va_start and
 * va_end. end() must run after the last put so the text is terminated.
 */
#include "trace_format.h"

#include <cstdint>

namespace reductcom {

namespace {

// Appends within the buffer, one place always kept for the zero.
class TextWriter {
public:
    TextWriter(WCHAR* out, size_t outChars) : m_out(out), m_outChars(outChars) {}

    void put(WCHAR c) {
        // With outChars 4 at most three characters are stored, and every later put is dropped;
        // with outChars 0 nothing is ever stored.
        if (m_length + 1 < m_outChars) m_out[m_length++] = c;
    }

    void putNumber(std::uint32_t value, bool negative, unsigned base) {
        // Digits come out least significant first and are put back in reverse; a 32-bit value
        // needs at most 10 decimal or 8 hexadecimal digits.
        WCHAR digits[12];
        int count = 0;
        // do/while so that a value of zero still prints "0".
        do {
            unsigned digit = value % base;
            digits[count++] =
                static_cast<WCHAR>(digit < 10 ? UTF16('0') + digit : UTF16('a') + digit - 10);
            value /= base;
        } while (value != 0);
        if (negative) put(UTF16('-'));
        while (count > 0) put(digits[--count]);
    }

    void end() {
        // m_length never reaches m_outChars, so this slot is always inside the buffer; an empty
        // buffer has no slot even for the zero.
        if (m_outChars > 0) m_out[m_length] = 0;
    }

private:
    WCHAR* m_out;
    size_t m_outChars;
    size_t m_length = 0;
};

}  // namespace

void FormatTraceTextV(WCHAR* out, size_t outChars, const WCHAR* format, va_list args) {
    TextWriter text(out, outChars);
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != UTF16('%')) {
            text.put(*p);
            continue;
        }
        // A % at the very end yields conversion 0, and the loop stops there instead of stepping
        // past the format's terminator.
        WCHAR conversion = *++p;
        if (conversion == UTF16('d')) {
            int value = va_arg(args, int);
            auto magnitude = static_cast<std::uint32_t>(value);
            // Unsigned negation covers the most negative int: -2147483648 casts to 2147483648u,
            // and 0u minus that is 2147483648u again, printed after the '-'.
            if (value < 0) magnitude = 0u - magnitude;
            text.putNumber(magnitude, value < 0, 10);
        } else if (conversion == UTF16('u')) {
            text.putNumber(va_arg(args, unsigned), false, 10);
        } else if (conversion == UTF16('x')) {
            text.putNumber(va_arg(args, unsigned), false, 16);
        } else if (conversion == UTF16('s')) {
            const WCHAR* s = va_arg(args, const WCHAR*);
            for (; s != nullptr && *s != 0; ++s) text.put(*s);
        } else if (conversion == 0) {
            break;
        } else {
            // This is how "%%" prints a single '%'.
            text.put(conversion);
        }
    }
    text.end();
}

void FormatTraceText(WCHAR* out, size_t outChars, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    FormatTraceTextV(out, outChars, format, args);
    va_end(args);
}

}  // namespace reductcom
