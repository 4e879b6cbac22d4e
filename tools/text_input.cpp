/*
 * Turns text files of values into packed sample bytes, and formats times back into text.
 * TextColumn takes one line at a time: on the first line that is neither blank nor a comment it
 * picks the delimiter, finds the wanted column by name or number, and skips that line if it is a
 * header. Each later line is split, and the chosen field is converted by kind and appended to out
 * in host byte order. parseText feeds a whole buffer through a TextColumn line by line and ends
 * with finish, which fails when no value was found.
 */
#include "text_input.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace reduct::tool {
namespace {

// Strips blanks and quote marks from both ends, and carriage returns from the end only, so "a b"
// gives a b.
std::string_view trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '"' || s.front() == '\''))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"' ||
                          s.back() == '\'' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The delimiter of a file whose first line has a single field.
constexpr char NO_DELIMITER = '\n';

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "2026-12-11", which a clock time may follow after a blank.
bool isDate(std::string_view f) {
    // Only the shape is checked: ten characters, dashes at 4 and 7, and a leading digit.
    return f.size() == 10 && f[4] == '-' && f[7] == '-' && f[0] >= '0' && f[0] <= '9';
}

std::vector<std::string_view> split(std::string_view line, char delimiter) {
    std::vector<std::string_view> fields;
    // A file with a single field per line: the whole trimmed line is that field.
    if (delimiter == NO_DELIMITER) {
        fields.push_back(trim(line));
        return fields;
    }
    // Blank-separated: a run of spaces and tabs counts as one separator, leading blanks give no
    // empty field, and these fields are not trimmed of quotes.
    if (delimiter == ' ') {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isBlank(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !isBlank(line[i])) ++i;
            // "2026-12-11 08:30:00" is one field: a date and its time.
            if (isDate(line.substr(start, i - start))) {
                std::size_t next = i;
                while (next < line.size() && isBlank(line[next])) ++next;
                // A following field whose third character is ':', as in 08:30:00, is joined to the
                // date, blanks included.
                if (next + 2 < line.size() && line[next + 2] == ':') {
                    i = next;
                    while (i < line.size() && !isBlank(line[i])) ++i;
                }
            }
            // Trailing blanks leave start at the end of the line, which adds no field.
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        return fields;
    }
    // With any other delimiter each one ends a field, so a,,b gives a, an empty field and b; every
    // field is trimmed.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == delimiter) {
            fields.push_back(trim(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    return fields;
}

template <typename T>
bool parseNumber(std::string_view s, T& v) {
    // A leading + is accepted, which from_chars would refuse; the whole text must be used, so 12x,
    // or 1e3 read as a whole number, fails.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

template <typename T>
void append(std::vector<std::uint8_t>& out, T v) {
    // Copies the value's bytes in host byte order.
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day ends the year. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly n decimal digits at pos, failing when the text is too short or any of them is not
// a digit.
bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// "1,5" read with decimal '.' would have been a number with decimal ','.
bool decimalCommaNumber(std::string_view f) {
    double v;
    // Only a field that holds a comma and parses with ',' as its decimal counts, so the message
    // can suggest --decimal ,.
    return f.find(',') != std::string_view::npos && parseDecimal(f, ',', v);
}

// Converts one field; on failure returns a reason.
const char* convert(std::string_view f, SampleKind kind, char decimal,
                    std::vector<std::uint8_t>& out, TextStats& stats) {
    switch (kind) {
        case SampleKind::Word16: {
            long long v;
            if (!parseNumber(f, v)) return "is not a whole number";
            // Both signed and unsigned 16-bit values are taken: -1 and 65535 are both stored as
            // 0xFFFF.
            if (v < -32768 || v > 65535) return "is outside -32768..65535";
            append<std::uint16_t>(out, static_cast<std::uint16_t>(v));
            return nullptr;
        }
        case SampleKind::Int32: {
            long long v;
            if (!parseNumber(f, v)) return "is not a whole number";
            // As for Word16: -1 and 4294967295 are both stored with all 32 bits set.
            if (v < -2147483648LL || v > 4294967295LL) return "is outside the 32-bit range";
            append<std::uint32_t>(out, static_cast<std::uint32_t>(v));
            return nullptr;
        }
        case SampleKind::Float32: {
            float v;
            if (!parseDecimal(f, decimal, v))
                return decimal == '.' && decimalCommaNumber(f)
                           ? "is not a number (--decimal , reads decimal commas)"
                           : "is not a number";
            append<float>(out, v);
            return nullptr;
        }
        case SampleKind::Float64: {
            double v;
            if (!parseDecimal(f, decimal, v))
                return decimal == '.' && decimalCommaNumber(f)
                           ? "is not a number (--decimal , reads decimal commas)"
                           : "is not a number";
            append<double>(out, v);
            return nullptr;
        }
        case SampleKind::Flag: {
            std::uint8_t v;
            if (!parseFlagWord(f, v)) {
                long long n;
                // A number outside 0..255 gets a more exact reason than a word that is no flag.
                if (parseNumber(f, n)) return "is outside 0..255";
                return "is not a flag (0..255, on/off, true/false or yes/no)";
            }
            out.push_back(v);
            return nullptr;
        }
        case SampleKind::Time: {
            std::uint32_t s;
            std::uint16_t ms;
            if (!parseTimestamp(f, s, ms, decimal))
                return "is not a timestamp (seconds since 1970, or a date and time such as "
                       "2026-12-11T08:30:00.250Z or 2026-12-11T09:30+01:00)";
            // Counts timestamps given as plain seconds rather than dates, and keeps the first of
            // them.
            if (!isDateTime(f) && stats.plainTimes++ == 0) stats.firstPlainTime = f;
            append<std::uint32_t>(out, s);
            append<std::uint16_t>(out, ms);
            return nullptr;
        }
    }
    // Reached only for a kind value outside the cases above.
    return "cannot be converted";
}

// Whether a first-line field is meant as a value (and so must convert)
// rather than as a column title.
bool looksLikeValue(std::string_view f) {
    if (f.empty()) return false;
    const char c = f.front();
    // A field that starts with a digit, sign or point counts as a value, so a first-line cell such
    // as -x must convert; flag words and the nan and inf spellings count too.
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
    std::uint8_t flag;
    if (parseFlagWord(f, flag)) return true;
    for (std::string_view word : {"nan", "NaN", "inf", "Inf", "infinity"})
        if (f == word) return true;
    return false;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char ch) {
            return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool leapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(unsigned y, unsigned m) {
    static constexpr unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12; February has 29 days in leap years.
    return m == 2 && leapYear(y) ? 29 : DAYS[m - 1];
}

// "Z", "+01:00", "-0530", "+01": the offset of local time from UTC in
// seconds; empty means UTC.
bool parseOffset(std::string_view s, std::int64_t& offset) {
    offset = 0;
    if (s.empty() || s == "Z" || s == "z") return true;
    // Any other offset starts with a sign, followed by hh, hhmm or hh:mm.
    if (s.front() != '+' && s.front() != '-') return false;
    const std::int64_t sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    unsigned h = 0, m = 0;
    if (s.size() == 2) {
        if (!digits(s, 0, 2, h)) return false;
    } else if (s.size() == 4) {
        if (!digits(s, 0, 2, h) || !digits(s, 2, 2, m)) return false;
    } else if (s.size() == 5 && s[2] == ':') {
        if (!digits(s, 0, 2, h) || !digits(s, 3, 2, m)) return false;
    } else {
        return false;
    }
    if (h > 23 || m > 59) return false;
    // +05:30 gives 19800; parseTimestamp subtracts the offset to turn local time into UTC.
    offset = sign * (h * 3600 + m * 60);
    return true;
}

}  // namespace

// Words match regardless of case; numbers must be whole and within 0..255.
bool parseFlagWord(std::string_view f, std::uint8_t& flag) {
    for (std::string_view word : {"on", "true", "yes"})
        if (equalNoCase(f, word)) {
            flag = 1;
            return true;
        }
    for (std::string_view word : {"off", "false", "no"})
        if (equalNoCase(f, word)) {
            flag = 0;
            return true;
        }
    long long v;
    if (!parseNumber(f, v) || v < 0 || v > 255) return false;
    flag = static_cast<std::uint8_t>(v);
    return true;
}

template <typename T>
static bool parseDecimalAs(std::string_view f, char decimal, T& value) {
    // With decimal '.', the field is parsed as it stands.
    if (decimal == '.') return parseNumber(f, value);
    // A copy with '.' for the decimal comma; a '.' of its own is no number.
    char text[64];
    // Fields of 64 characters or more are refused, and so is any '.' when the decimal is a comma,
    // so 1.000,5 is not read.
    if (f.size() >= sizeof text || f.find('.') != std::string_view::npos) return false;
    // With decimal ',', 1,5 becomes 1.5 before parsing.
    for (std::size_t i = 0; i < f.size(); ++i) text[i] = f[i] == decimal ? '.' : f[i];
    return parseNumber(std::string_view(text, f.size()), value);
}

bool parseDecimal(std::string_view f, char decimal, double& value) {
    return parseDecimalAs(f, decimal, value);
}

bool parseDecimal(std::string_view f, char decimal, float& value) {
    return parseDecimalAs(f, decimal, value);
}

// Any field of ten or more characters with dashes at 4 and 7 is taken as a date, even if its
// digits fail later.
bool isDateTime(std::string_view f) { return f.size() >= 10 && f[4] == '-' && f[7] == '-'; }

bool parseTimestamp(std::string_view f, std::uint32_t& seconds, std::uint16_t& millis,
                    char decimal) {
    if (isDateTime(f)) {
        unsigned y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
        // Year, month and day must be digits in fixed places, and the day must exist in its month,
        // so February 29 fails in a year that is not a leap year.
        if (!digits(f, 0, 4, y) || !digits(f, 5, 2, mo) || !digits(f, 8, 2, d)) return false;
        if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return false;
        std::string_view rest = f.substr(10);
        // A time after 'T' or a blank is hh:mm, optionally followed by :ss and then a fraction
        // after '.' or ','.
        if (!rest.empty() && (rest.front() == 'T' || rest.front() == ' ')) {
            if (rest.size() < 6 || !digits(rest, 1, 2, h) || rest[3] != ':' ||
                !digits(rest, 4, 2, mi))
                return false;
            rest.remove_prefix(6);
            if (!rest.empty() && rest.front() == ':') {
                if (!digits(rest, 1, 2, se)) return false;
                rest.remove_prefix(3);
                if (!rest.empty() && (rest.front() == '.' || rest.front() == ',')) {
                    std::size_t n = 1;
                    unsigned scale = 100;
                    // Fraction digits weigh 100, 10 and 1 ms, and any later digit weighs 0, so
                    // .2509 gives 250 ms, truncated rather than rounded.
                    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
                        ms += static_cast<unsigned>(rest[n] - '0') * scale;
                        scale /= 10;
                        ++n;
                    }
                    if (n == 1) return false;
                    rest.remove_prefix(n);
                }
            }
            // A second of 60 is allowed and simply adds 60 seconds, landing on the next minute.
            if (h > 23 || mi > 59 || se > 60) return false;
        }
        std::int64_t offset;
        // Whatever follows the date and time must be an offset or nothing.
        if (!parseOffset(rest, offset)) return false;
        const std::int64_t t = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - offset;
        // The result must fit in 32 unsigned bits of seconds since 1970.
        if (t < 0 || t > 0xFFFFFFFFLL) return false;
        seconds = static_cast<std::uint32_t>(t);
        millis = static_cast<std::uint16_t>(ms);
        return true;
    }
    double v;
    // Plain seconds must be at least 0 and below 2^32; !(v >= 0) also refuses NaN.
    if (!parseDecimal(f, decimal, v) || !(v >= 0) || v >= 4294967296.0) return false;
    const double whole = std::floor(v);
    // The fraction is rounded to milliseconds: 12.9996 rounds to 1000 ms, which carries into 13 s
    // and 0 ms.
    auto ms = static_cast<unsigned>(std::llround((v - whole) * 1000.0));
    auto s = static_cast<std::uint64_t>(whole);
    if (ms >= 1000) {
        ms -= 1000;
        ++s;
    }
    // That carry can push the seconds past 32 bits, which fails.
    if (s > 0xFFFFFFFFu) return false;
    seconds = static_cast<std::uint32_t>(s);
    millis = static_cast<std::uint16_t>(ms);
    return true;
}

TextColumn::TextColumn(std::string path, SampleKind kind, const std::string& column,
                       TextFormat format)
    : path_(std::move(path)), kind_(kind), format_(format) {
    // A column that parses as a number is counted from 1, any other text is a header name, and an
    // empty column means the first one.
    std::size_t number = 1;
    if (!column.empty() && !parseNumber(std::string_view(column), number))
        name_ = column;
    else if (number == 0)
        columnError_ = path_ + ": column numbers start at 1";
    else
        index_ = number - 1;
}

bool TextColumn::line(std::string_view line, std::vector<std::uint8_t>& out, std::string& error) {
    // A bad column number fails every line and finish with the same message.
    if (!columnError_.empty()) {
        error = columnError_;
        return false;
    }
    ++lineNumber_;
    // Spreadsheets put a byte-order mark ahead of the header.
    if (lineNumber_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines and lines starting with # are skipped and never count as the header.
    if (trim(line).empty()) return true;
    if (trim(line).front() == '#') {
        ++stats_.commentLines;
        return true;
    }
    // The delimiter is chosen once, on the first line processed: the given one, else the first of
    // comma, semicolon, tab and blank that appears, in that order; commas are not tried when the
    // decimal is ','.
    if (delimiter_ == 0) {
        // With decimal commas, a comma is no separator.
        const bool commas = format_.decimal != ',';
        delimiter_ = format_.delimiter != 0                               ? format_.delimiter
                     : commas && line.find(',') != std::string_view::npos ? ','
                     : line.find(';') != std::string_view::npos           ? ';'
                     : line.find('\t') != std::string_view::npos          ? '\t'
                     : trim(line).find(' ') != std::string_view::npos     ? ' '
                                                                          : NO_DELIMITER;
    }
    const auto fields = split(line, delimiter_);
    const auto where = [&] { return path_ + ":" + std::to_string(lineNumber_) + ": "; };
    if (firstLine_) {
        firstLine_ = false;
        if (!name_.empty()) {
            bool found = false;
            std::string names;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // The first field with exactly that name wins, and every name is gathered for the
                // error message.
                if (fields[i] == name_ && !found) {
                    index_ = i;
                    found = true;
                }
                names += (i == 0 ? "'" : ", '") + std::string(fields[i]) + "'";
            }
            if (!found)
                error = where() + "no column named '" + name_ +
                        "' in the header; its columns: " + names;
            // With a column name, the first line is always taken as the header and consumed; it
            // returns false when the name is missing.
            return found;  // the header itself
        }
        // Without a name, the first line is a header only when its chosen field exists and does
        // not look like a value; otherwise it is converted like any other line.
        if (index_ < fields.size() && !looksLikeValue(fields[index_])) return true;  // a header
    }
    if (index_ >= fields.size()) {
        error = where() + "has " + std::to_string(fields.size()) + " column(s); column " +
                std::to_string(index_ + 1) + " wanted";
        return false;
    }
    if (const char* why = convert(fields[index_], kind_, format_.decimal, out, stats_)) {
        error = where() + "column " + std::to_string(index_ + 1) + ": '" +
                std::string(fields[index_]) + "' " + why;
        return false;
    }
    ++stats_.values;
    return true;
}

bool TextColumn::finish(std::string& error) const {
    if (!columnError_.empty()) {
        error = columnError_;
        return false;
    }
    // No values at all is an error even when every line was valid, for example a file holding only
    // a header.
    if (stats_.values == 0) error = path_ + ": no samples found";
    return stats_.values != 0;
}

bool parseText(const std::string& path, std::string_view text, SampleKind kind,
               const std::string& column, std::vector<std::uint8_t>& out, std::string& error,
               TextFormat format, TextStats* stats) {
    // out is cleared first so it holds only this text's samples.
    out.clear();
    TextColumn parser(path, kind, column, format);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines are split at \n, and TextColumn::line drops a trailing \r; the first failing line
        // stops parsing, leaving out partly filled and stats unwritten.
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        if (!parser.line(text.substr(pos, end - pos), out, error)) return false;
        pos = end + 1;
    }
    if (stats != nullptr) *stats = parser.stats();
    return parser.finish(error);
}

std::string formatDate(std::int64_t days) {
    // The civil date of a day number (the inverse of daysFromCivil).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months are counted from March, so mp 10 and 11 are January and February and belong to the
    // following year, hence the +1.
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

std::string formatTimestamp(std::uint64_t millis) {
    const std::uint64_t seconds = millis / 1000;
    // millis counts from 1970 in UTC and is split into a day number and the seconds within that
    // day.
    const auto days = static_cast<std::int64_t>(seconds / 86400);
    const std::uint64_t inDay = seconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "T%02u:%02u:%02u.%03uZ", static_cast<unsigned>(inDay / 3600),
                  static_cast<unsigned>(inDay / 60 % 60), static_cast<unsigned>(inDay % 60),
                  static_cast<unsigned>(millis % 1000));
    return formatDate(days) + text;
}

std::string formatDuration(std::uint64_t millis) {
    const std::uint64_t seconds = millis / 1000;
    char text[64];
    // Hours wrap at 24, and whole days go in front: 90061001 ms gives 1 d 01:01:01.001.
    const int n = std::snprintf(
        text, sizeof text, "%02u:%02u:%02u.%03u", static_cast<unsigned>(seconds / 3600 % 24),
        static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
        static_cast<unsigned>(millis % 1000));
    // A negative result from snprintf gives an empty clock.
    const std::string clock(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (seconds < 86400) return clock;
    return std::to_string(seconds / 86400) + " d " + clock;
}

}  // namespace reduct::tool
