/*
 * Turns query parameters into JSON and CSV answers over a fixed set of open archive readers. Each
 * request resolves its (archive, tag) pairs with select, settles the time window and pixel count,
 * asks the archive library for envelopes, raw records or stats, and writes the body by hand with
 * the append helpers. Damage reported during reads goes through noteLost into each Served's lost
 * list, which the background checker threads from startChecking also fill; lostIn reads it back
 * under the same mutex. A request that fails becomes an Answer with an error status and a
 * {"error":...} body.
 */
#include "view_api.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "failure.h"

namespace reduct::tool::view {

namespace {

// The name of an archive kind as the JSON of tags() shows it; any kind not listed here reads as
// "unknown".
const char* kindName(std::int32_t kind) {
    switch (kind) {
        case ARCHIVE_KIND_U16:
            return "u16";
        case ARCHIVE_KIND_I32:
            return "i32";
        case ARCHIVE_KIND_F32:
            return "f32";
        case ARCHIVE_KIND_F64:
            return "f64";
        case ARCHIVE_KIND_FLAG:
            return "flag";
        default:
            return "unknown";
    }
}

std::size_t valueSize(std::int32_t kind) { return ArchiveValueBytes(kind); }

// Reads element i of a packed value array as a double. memcpy copies the bytes, so the array needs
// no alignment for the element type. Flag and unknown kinds fall to the default case, which reads
// a single byte at the element's offset.
double valueAt(std::int32_t kind, const void* values, std::uint64_t i) {
    const auto* bytes = static_cast<const unsigned char*>(values) + i * valueSize(kind);
    switch (kind) {
        case ARCHIVE_KIND_U16: {
            std::uint16_t v;
            std::memcpy(&v, bytes, sizeof v);
            return v;
        }
        case ARCHIVE_KIND_I32: {
            std::int32_t v;
            std::memcpy(&v, bytes, sizeof v);
            return v;
        }
        case ARCHIVE_KIND_F32: {
            float v;
            std::memcpy(&v, bytes, sizeof v);
            return static_cast<double>(v);
        }
        case ARCHIVE_KIND_F64: {
            double v;
            std::memcpy(&v, bytes, sizeof v);
            return v;
        }
        default:
            return bytes[0];
    }
}

// Builds an error Answer whose body is {"error":"message"}, with the message escaped by
// appendString. The content type stays the JSON default.
Answer failure(int status, const std::string& message) {
    Answer a;
    a.status = status;
    a.body = "{\"error\":";
    appendString(a.body, message);
    a.body += '}';
    return a;
}

void appendInt(std::string& out, std::int64_t value) {
    // 24 bytes hold any int64 in decimal, which is at most 20 characters with its sign; to_chars
    // writes no terminator, so only [buf, r.ptr) is appended.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Records of one read, as doubles, up to a limit: past it the read is
// stopped, so a request cannot make the server hold more than it meant to.
struct Collected {
    // Decides how valueAt reads each record's bytes.
    std::int32_t kind;
    // Most records this read may keep. series passes the pixel count, and csv passes what is left
    // of the shared budget.
    std::uint64_t limit;
    std::vector<std::int64_t> times;
    std::vector<double> values;
    // Set when a batch was refused; the records kept so far are then an incomplete read.
    bool overflow = false;
};

// Read callback. A batch that would pass the limit is refused whole, so the counts never exceed
// it: with limit 1000 and 990 held, a batch of 20 keeps none of them. Returning 1 asks the read to
// stop, and 0 lets it go on.
std::int32_t collect(void* context, const std::int64_t* times, const void* values,
                     std::uint64_t count) {
    auto& c = *static_cast<Collected*>(context);
    if (c.times.size() + count > c.limit) {
        c.overflow = true;
        return 1;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        c.times.push_back(times[i]);
        c.values.push_back(valueAt(c.kind, values, i));
    }
    return 0;
}

struct DamageSink {
    std::vector<ArchiveDamage> damages;
};

// Damage callback for a request's own read. Each report is copied so the caller can note it in the
// archive's lost list once the read has returned.
void collectDamage(void* context, const ArchiveDamage* damage) {
    static_cast<DamageSink*>(context)->damages.push_back(*damage);
}

// The value of a query parameter, or an empty string when it is absent. Callers treat an empty
// value the same as an absent one.
std::string firstValue(const Query& query, const std::string& name) {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

// Writes the "lost" array: each range's bounds, its record count and the archive library's text
// for its status as "why".
void appendLost(std::string& out, const std::vector<LostRange>& lost) {
    out += "\"lost\":[";
    for (std::size_t i = 0; i < lost.size(); ++i) {
        if (i) out += ',';
        out += "{\"from\":";
        appendInt(out, lost[i].from);
        out += ",\"to\":";
        appendInt(out, lost[i].to);
        out += ",\"records\":";
        appendInt(out, static_cast<std::int64_t>(lost[i].records));
        out += ",\"why\":";
        appendString(out, ArchiveStatusText(lost[i].status));
        out += '}';
    }
    out += ']';
}

// A time for a CSV cell or a message: the ISO form when it has one.
void appendCsvTime(std::string& out, std::int64_t ms) { out += isoTime(ms); }

// A value for a CSV cell: not-a-number and infinities by name, which
// spreadsheets and pandas read back.
void appendCsvNumber(std::string& out, double value) {
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value > 0 ? "inf" : "-inf";
    else
        appendNumber(out, value);
}

// Quotes a cell only when it holds a comma, a quote, CR or LF, and doubles each inner quote: a"b
// becomes "a""b".
void appendCsvText(std::string& out, const std::string& text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos;
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::int64_t bucketStart(std::int64_t from, std::int64_t to, std::uint32_t pixels,
                         std::uint32_t i) {
    // span * i / pixels without the product, which overflows for spans
    // near the whole 64-bit range: the remainder times i stays below
    // pixels squared.
    const std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    // Worked example: span 10, pixels 4, i 3 gives 10/4*3 = 6 plus 10%4*3/4 = 1, so 7, which is
    // floor(30/4). The subtraction in unsigned arithmetic gives the right span even when to - from
    // would overflow int64.
    const std::uint64_t whole = span / pixels * i + span % pixels * i / pixels;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + whole);
}

double envelopeQuantum(const std::vector<ArchiveBucket>& buckets, std::int32_t kind) {
    // The overall low and high over buckets whose min and max are both numbers. Buckets with no
    // value carry NaN and are skipped.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& b : buckets)
        if (!std::isnan(b.min) && !std::isnan(b.max)) {
            lo = std::min(lo, b.min);
            hi = std::max(hi, b.max);
        }
    // No usable bucket, or an infinite min or max, leaves values unquantized.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;
    // Normally a hundred-thousandth of the range: for lo 0 and hi 50 that is 5e-4, and the floor
    // of log10 gives the quantum 1e-4. A flat envelope uses a millionth of its magnitude instead,
    // and the 1e-300 floor keeps log10 away from zero.
    const double magnitude = hi > lo ? (hi - lo) / 1e5 : std::max(std::fabs(hi), 1e-300) * 1e-6;
    double quantum = std::pow(10.0, std::floor(std::log10(magnitude)));
    const bool whole =
        kind == ARCHIVE_KIND_U16 || kind == ARCHIVE_KIND_I32 || kind == ARCHIVE_KIND_FLAG;
    // Integer kinds never step below 1, so their values go out without decimals. This runs before
    // the threshold below, so a flat zero envelope of an integer kind gets quantum 1 rather than
    // 0.
    if (whole && quantum < 1) quantum = 1;
    // Below this, decimal places would be longer than the shortest form.
    return quantum < 1e-12 ? 0 : quantum;
}

// Example: 12.34567 with quantum 1e-4 gives 123456.7 steps, which is floored to "12.3456" for a
// min and raised to "12.3457" for a max.
void appendQuantized(std::string& out, double value, double quantum, int round) {
    // A NaN or an infinity goes through appendNumber, which writes null.
    if (quantum <= 0 || !std::isfinite(value)) {
        appendNumber(out, value);
        return;
    }
    const double steps = value / quantum;
    const double k = round < 0   ? std::floor(steps)
                     : round > 0 ? std::ceil(steps)
                                 : std::nearbyint(steps);
    // Past about 2^53, which is 9.007e15, doubles no longer hold every integer, so k * quantum
    // would not be an exact multiple; such values go out as they are.
    if (std::fabs(k) > 9e15) {
        appendNumber(out, value);
        return;
    }
    // Decimal places are the negative power of ten of the quantum: 1e-4 gives 4, and any quantum
    // of 1 or more gives 0.
    const int decimals = std::max(0, -static_cast<int>(std::lround(std::log10(quantum))));
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, k * quantum, std::chars_format::fixed, decimals);
    // Fails when the fixed form is longer than 64 characters, as for a huge quantum; the value
    // then goes out unrounded.
    if (r.ec != std::errc()) {
        appendNumber(out, value);
        return;
    }
    // Trailing zeros of the fixed form say nothing: 50.0000 is 50.
    const char* end = r.ptr;
    // With decimals above 0 the fixed form always holds a '.', so the zero-stripping loop stops
    // there at the latest.
    if (decimals > 0) {
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
    }
    // A small negative value rounded to zero prints as -0, for example -0.00001 with quantum 1e-4.
    // It is written as 0.
    if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {
        out += '0';
        return;
    }
    out.append(buf, static_cast<std::size_t>(end - buf));
}

// ---- helpers ------------------------------------------------------------

bool parseInt64(const std::string& text, std::int64_t& value) {
    // from_chars takes an optional '-' but no '+' or spaces, and the whole text must be used. On
    // trailing junk such as "12x", false is returned but value has already been set to 12.
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

void appendNumber(std::string& out, double value) {
    // JSON has no NaN or infinity, so they become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    // Without a precision, to_chars writes the shortest form that reads back as the same double;
    // 32 bytes hold its longest form.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Only quote and backslash are escaped with a backslash. Bytes of 0x80 and above, such as
        // UTF-8 sequences, pass through unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

std::string isoTime(std::int64_t ms) {
    // Days from the civil calendar without the C library, whose gmtime is
    // neither thread-safe nor defined for every 64-bit time.
    std::int64_t days = ms / 86400000;
    // Division truncates toward zero, so a negative remainder is moved into the previous day. ms
    // -1 gives day -1 at 23:59:59.999, that is 1969-12-31T23:59:59.999Z.
    std::int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Counts days from 0000-03-01, putting each leap day at the end of its year, in 400-year eras
    // of 146097 days. For ms 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month
    // 1, year 1970.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // %04d fits only years 0 to 9999; outside them the raw millisecond count is returned instead.
    if (year < 0 || year > 9999) return std::to_string(ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(rest / 3600000),
                  static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
                  static_cast<int>(rest % 1000));
    return buf;
}

// ---- the catalogue --------------------------------------------------------

Catalogue::Catalogue(const std::vector<std::string>& paths) {
    // The same options open every archive, with salvage on.
    ArchiveReadOptions options;
    ArchiveReadOptionsInit(&options);
    options.salvage = 1;
    for (const auto& path : paths) {
        auto served = std::make_unique<Served>();
        served->path = path;
        const auto slash = path.find_last_of("/\\");
        // The file name after the last '/' or '\' is what select matches and what messages show.
        // If two paths share a file name, only the first can be reached by name.
        served->name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::error_code error;
        // Checked before opening so the message says whether the path is missing or is not a
        // regular file. The error_code overloads report problems through error instead of
        // throwing.
        if (!std::filesystem::is_regular_file(path, error))
            fail(path + (std::filesystem::exists(path, error) ? ": not a file" : ": no such file"));
        const std::int32_t status = ArchiveOpen(path.c_str(), &options, &served->reader);
        if (status != CODEC_OK) fail(path + ": " + ArchiveStatusText(status));
        // Each Served is held by unique_ptr so its address stays fixed while the vector grows;
        // checker threads and Selected keep raw Served pointers.
        archives_.push_back(std::move(served));
    }
}

Catalogue::~Catalogue() {
    // Every checker is joined before any reader is closed, since a running checker is still inside
    // ArchiveVerify on its reader. A std::thread still joinable when destroyed calls
    // std::terminate.
    for (auto& a : archives_)
        if (a->checker.joinable()) a->checker.join();
    for (auto& a : archives_) ArchiveClose(a->reader);
}

void Catalogue::noteLost(Served& archive, const ArchiveDamage& damage) {
    // Checker threads and request threads both report damage, so the list is changed only under
    // the mutex.
    const std::lock_guard<std::mutex> lock(archive.lostMutex);
    // The same (tag, from, to) can be reported by the checker and again by a request's read; only
    // its first report is kept.
    for (const auto& l : archive.lost)
        if (l.tag == damage.tag && l.from == damage.from && l.to == damage.to) return;
    archive.lost.push_back({damage.tag, damage.from, damage.to, damage.records, damage.status});
}

void Catalogue::onDamage(void* context, const ArchiveDamage* damage) {
    // The context is the pair that the checker thread keeps on its own stack for the whole
    // ArchiveVerify call.
    auto* pair = static_cast<std::pair<Catalogue*, Served*>*>(context);
    pair->first->noteLost(*pair->second, *damage);
}

// Call at most once: a second call assigns over a thread that is still joinable, which calls
// std::terminate.
void Catalogue::startChecking() {
    for (auto& a : archives_) {
        // Set before the thread starts, so checking() reports true from the moment this returns
        // until verification ends.
        a->checking = true;
        Served* served = a.get();
        a->checker = std::thread([this, served] {
            std::pair<Catalogue*, Served*> context{this, served};
            ArchiveVerify(served->reader, &Catalogue::onDamage, &context);
            served->checking = false;
        });
    }
}

bool Catalogue::checking() const {
    // True while any archive's checker is still running.
    return std::any_of(archives_.begin(), archives_.end(),
                       [](const auto& a) { return a->checking.load(); });
}

std::vector<LostRange> Catalogue::lostIn(const Served& archive, std::uint32_t tag,
                                         std::int64_t from, std::int64_t to) const {
    std::vector<LostRange> out;
    const std::lock_guard<std::mutex> lock(archive.lostMutex);
    for (const auto& l : archive.lost)
        if (l.tag == tag && l.from < to && l.to >= from) out.push_back(l);
    return out;
}

Answer Catalogue::tags() const {
    Answer a;
    std::string& o = a.body;
    // First the archives with their index, name and tag count.
    o = "{\"archives\":[";
    for (std::size_t i = 0; i < archives_.size(); ++i) {
        if (i) o += ',';
        o += "{\"index\":";
        appendInt(o, static_cast<std::int64_t>(i));
        o += ",\"name\":";
        appendString(o, archives_[i]->name);
        o += ",\"tags\":";
        appendInt(o, ArchiveTagCount(archives_[i]->reader));
        o += '}';
    }
    // Then one flat list of every tag of every archive, each marked with the number of its
    // archive.
    o += "],\"tags\":[";
    bool first = true;
    for (std::size_t i = 0; i < archives_.size(); ++i) {
        const ArchiveReader* reader = archives_[i]->reader;
        const std::uint32_t count = ArchiveTagCount(reader);
        for (std::uint32_t t = 0; t < count; ++t) {
            ArchiveTagInfo info;
            // A tag whose details cannot be read is skipped. Positions in this list are therefore
            // not tag numbers, so `first` decides where commas go.
            if (ArchiveTag(reader, t, &info) != CODEC_OK) continue;
            if (!first) o += ',';
            first = false;
            o += "{\"archive\":";
            appendInt(o, static_cast<std::int64_t>(i));
            o += ",\"name\":";
            appendString(o, info.name);
            o += ",\"unit\":";
            appendString(o, info.unit);
            o += ",\"description\":";
            appendString(o, info.description);
            o += ",\"kind\":\"";
            o += kindName(info.kind);
            o += "\",\"first\":";
            appendInt(o, info.firstTime);
            o += ",\"last\":";
            appendInt(o, info.lastTime);
            o += ",\"records\":";
            appendInt(o, static_cast<std::int64_t>(info.records));
            o += '}';
        }
    }
    o += "],\"checking\":";
    o += checking() ? "true" : "false";
    o += '}';
    return a;
}

bool Catalogue::select(const Query& query, std::vector<Selected>& out, Answer& error) {
    // Each series is `s=ARCHIVE:TAG` (ARCHIVE the number /api/tags gives),
    // or `tag=TAG` in the one archive that `archive=` names (by number or
    // file name; the first by default).
    std::vector<std::pair<std::string, std::string>> wanted;
    // A single archive= value applies to every tag= entry; without one, archive "0" is used.
    const std::string archiveName = query.count("archive") ? firstValue(query, "archive") : "0";
    if (query.count("archive") > 1) {
        error = failure(400, "name one archive (or use s=ARCHIVE:TAG)");
        return false;
    }
    // tag= entries come first, in query order, then s= entries. Duplicates are kept, so one tag
    // can be asked for twice.
    for (auto [it, end] = query.equal_range("tag"); it != end; ++it)
        wanted.emplace_back(archiveName, it->second);
    for (auto [it, end] = query.equal_range("s"); it != end; ++it) {
        const auto colon = it->second.find(':');
        if (colon == std::string::npos) {
            error = failure(400, "s=ARCHIVE:TAG, not '" + it->second + "'");
            return false;
        }
        // Split at the first colon, so a tag name may hold colons but the archive part cannot.
        wanted.emplace_back(it->second.substr(0, colon), it->second.substr(colon + 1));
    }
    if (wanted.empty()) {
        error = failure(400, "no tag named (tag=NAME or s=ARCHIVE:NAME)");
        return false;
    }
    if (wanted.size() > MAX_TAGS) {
        error = failure(400, "at most " + std::to_string(MAX_TAGS) + " tags in one request");
        return false;
    }
    for (const auto& [name, tagName] : wanted) {
        Served* served = nullptr;
        std::uint32_t archiveIndex = 0;
        std::int64_t number;
        // Text that parses as a number is only ever an index. An archive whose file name is all
        // digits, such as "7", cannot be reached by that name.
        if (parseInt64(name, number)) {
            if (number >= 0 && static_cast<std::uint64_t>(number) < archives_.size()) {
                archiveIndex = static_cast<std::uint32_t>(number);
                served = archives_[archiveIndex].get();
            }
        } else {
            for (std::size_t k = 0; k < archives_.size(); ++k)
                if (archives_[k]->name == name) {
                    archiveIndex = static_cast<std::uint32_t>(k);
                    served = archives_[k].get();
                    break;
                }
        }
        // On any error, out may already hold the pairs resolved before it.
        if (!served) {
            error = failure(404, "no archive '" + name + "' is served");
            return false;
        }
        Selected s{served, archiveIndex, 0, {}};
        if (ArchiveFindTag(served->reader, tagName.c_str(), &s.tag) != CODEC_OK ||
            ArchiveTag(served->reader, s.tag, &s.info) != CODEC_OK) {
            error = failure(404, "no tag '" + tagName + "' in " + served->name);
            return false;
        }
        out.push_back(s);
    }
    return true;
}

namespace {

// [from, to) of a request: given, or the whole span of the tags named.
bool timeWindow(const Query& query, const std::vector<std::int64_t>& firsts,
                const std::vector<std::int64_t>& lasts, std::int64_t& from, std::int64_t& to,
                std::string& error) {
    const std::string fromText = firstValue(query, "from"), toText = firstValue(query, "to");
    // The default window runs from the earliest first record to one past the latest last, so the
    // last record lies inside [from, to). Firsts {100, 50} and lasts {900, 400} give [50, 901).
    // With no records at all the window is [0, 1).
    from = firsts.empty() ? 0 : *std::min_element(firsts.begin(), firsts.end());
    to = lasts.empty() ? 1 : *std::max_element(lasts.begin(), lasts.end());
    // Left as it is at INT64_MAX, where adding one would overflow.
    if (to < std::numeric_limits<std::int64_t>::max()) ++to;
    // Given values replace the defaults; a from or to equal to the default is not moved by one.
    if (!fromText.empty() && !parseInt64(fromText, from)) {
        error = "from: not a time in milliseconds";
        return false;
    }
    if (!toText.empty() && !parseInt64(toText, to)) {
        error = "to: not a time in milliseconds";
        return false;
    }
    if (from >= to) {
        error = "from must be before to";
        return false;
    }
    return true;
}

bool pixelCount(const Query& query, std::uint32_t& pixels, std::string& error) {
    const std::string text = firstValue(query, "pixels");
    // Used when pixels= is absent or empty.
    std::int64_t n = 1000;
    if (!text.empty() && !parseInt64(text, n)) {
        error = "pixels: not a number";
        return false;
    }
    if (n < 1 || n > MAX_PIXELS) {
        error = "pixels must be 1.." + std::to_string(MAX_PIXELS);
        return false;
    }
    pixels = static_cast<std::uint32_t>(n);
    return true;
}

}  // namespace

bool Catalogue::selectView(const Query& query, View& view, Answer& error) {
    if (!select(query, view.selected, error)) return false;
    std::vector<std::int64_t> firsts, lasts;
    for (const auto& s : view.selected)
        if (s.info.records) {
            firsts.push_back(s.info.firstTime);
            lasts.push_back(s.info.lastTime);
        }
    std::string message;
    if (!timeWindow(query, firsts, lasts, view.from, view.to, message) ||
        !pixelCount(query, view.pixels, message)) {
        error = failure(400, message);
        return false;
    }
    return true;
}

Answer Catalogue::series(const Query& query) {
    // Start of the time that serverMs reports, which covers the whole answer.
    const auto started = std::chrono::steady_clock::now();
    View view;
    Answer error;
    if (!selectView(query, view, error)) return error;
    const std::vector<Selected>& selected = view.selected;
    const std::int64_t from = view.from, to = view.to;
    std::uint32_t pixels = view.pixels;
    // A view narrower than a millisecond per pixel has fewer buckets.
    const auto span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    // Example: [0, 300) asked with 1000 pixels gets 300 buckets of one millisecond each. from < to
    // keeps the span, and so pixels, at 1 or more.
    if (span < pixels) pixels = static_cast<std::uint32_t>(span);

    Answer a;
    std::string& o = a.body;
    o = "{\"from\":";
    appendInt(o, from);
    o += ",\"to\":";
    appendInt(o, to);
    o += ",\"pixels\":";
    appendInt(o, pixels);
    o += ",\"series\":[";
    // One bucket array is reused for every series; ArchiveEnvelope fills all pixels entries each
    // time.
    std::vector<ArchiveBucket> buckets(pixels);
    for (std::size_t n = 0; n < selected.size(); ++n) {
        const Selected& s = selected[n];
        std::int32_t exact = 0;
        const std::int32_t status =
            ArchiveEnvelope(s.archive->reader, s.tag, from, to, pixels, buckets.data(), &exact);
        // Any series failing fails the whole answer; the part of the body already written is
        // dropped.
        if (status != CODEC_OK)
            return failure(500,
                           s.archive->name + ": " + s.info.name + ": " + ArchiveStatusText(status));
        std::uint64_t total = 0;
        std::uint32_t decoded = 0;
        for (const auto& b : buckets) {
            total += b.count;
            decoded += b.decodedChunks;
        }
        if (n) o += ',';
        o += "{\"archive\":";
        appendInt(o, s.archiveIndex);
        o += ",\"tag\":";
        appendString(o, s.info.name);
        o += ",\"records\":";
        appendInt(o, static_cast<std::int64_t>(total));
        o += ",\"exact\":";
        o += exact ? "true" : "false";

        // Few records: the records themselves, so the page draws each one.
        bool raw = false;
        // Only an exact envelope counting no more records than buckets is worth reading record by
        // record. The limit of pixels stops a read that finds more than the envelope counted.
        if (exact && total <= pixels) {
            Collected c{s.info.kind, pixels, {}, {}};
            DamageSink sink;
            const std::int32_t readStatus =
                ArchiveRead(s.archive->reader, s.tag, from, to, collect, &c, collectDamage, &sink);
            // Damage found by this read is noted before lostIn runs below, so it shows up in this
            // same answer.
            for (const auto& d : sink.damages) noteLost(*s.archive, d);
            // If the read fails or overflows, the envelope is sent instead; the read did not touch
            // buckets, so they still hold it.
            if (readStatus == CODEC_OK && !c.overflow) {
                raw = true;
                o += ",\"mode\":\"raw\",\"t\":[";
                // Times as offsets from `from`: shorter on the wire.
                for (std::size_t i = 0; i < c.times.size(); ++i) {
                    if (i) o += ',';
                    appendInt(o, c.times[i] - from);
                }
                o += "],\"v\":[";
                for (std::size_t i = 0; i < c.values.size(); ++i) {
                    if (i) o += ',';
                    appendNumber(o, c.values[i]);
                }
                o += ']';
            }
        }
        if (!raw) {
            // Per bucket: count, then min, max, first and last (null where
            // a bucket has none), rounded to a quantum far below a
            // pixel: a value's last digits cost bytes and draw nothing.
            o += ",\"mode\":\"envelope\",\"decodedChunks\":";
            appendInt(o, decoded);
            o += ",\"count\":[";
            for (std::uint32_t i = 0; i < pixels; ++i) {
                if (i) o += ',';
                appendInt(o, static_cast<std::int64_t>(buckets[i].count));
            }
            // Each series gets its own quantum from its own buckets.
            const double quantum = envelopeQuantum(buckets, s.info.kind);
            o += "],\"quantum\":";
            appendNumber(o, quantum);
            const auto column = [&](const char* name, double ArchiveBucket::*field, int round) {
                o += ",\"";
                o += name;
                o += "\":[";
                for (std::uint32_t i = 0; i < pixels; ++i) {
                    if (i) o += ',';
                    // Not-a-number where a bucket has no value: no records
                    // (first, last), or none that a summary overlaps (min,
                    // max, which a bucket inside one long summary has
                    // without holding any summary whole).
                    appendQuantized(o, buckets[i].*field, quantum, round);
                }
                o += ']';
            };
            // Min is rounded down, max up, and first and last to the nearest, so the drawn band
            // still covers every value.
            column("min", &ArchiveBucket::min, -1);
            column("max", &ArchiveBucket::max, 1);
            column("first", &ArchiveBucket::first, 0);
            column("last", &ArchiveBucket::last, 0);
            // Bucket edges only where they are not the even split the
            // page computes itself.
            bool even = true;
            // Stops at the first bucket whose start differs from bucketStart's even split.
            for (std::uint32_t i = 0; i < pixels && even; ++i)
                even = buckets[i].from == bucketStart(from, to, pixels, i);
            if (!even) {
                o += ",\"bucketFrom\":[";
                for (std::uint32_t i = 0; i < pixels; ++i) {
                    if (i) o += ',';
                    // Offsets from `from`, like the raw times.
                    appendInt(o, buckets[i].from - from);
                }
                o += ']';
            }
        }
        o += ',';
        appendLost(o, lostIn(*s.archive, s.tag, from, to));
        o += '}';
    }
    o += "],\"checking\":";
    o += checking() ? "true" : "false";
    o += ",\"serverMs\":";
    // Milliseconds since `started` by the steady clock, as a double.
    appendNumber(
        o, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
               .count());
    o += '}';
    return a;
}

Answer Catalogue::stats(const Query& query) {
    std::vector<Selected> selected;
    Answer error;
    if (!select(query, selected, error)) return error;
    // Exactly one pair must be named; two tag= entries for the same tag also fail here.
    if (selected.size() != 1) return failure(400, "stats take one tag");
    const Selected& s = selected[0];
    std::int64_t from, to;
    std::string message;
    // Unlike selectView, this tag's first and last times set the default window even when it has
    // no records.
    if (!timeWindow(query, {s.info.firstTime}, {s.info.lastTime}, from, to, message))
        return failure(400, message);
    std::int64_t every = 0;
    const std::string everyText = firstValue(query, "every");
    const auto span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    if (everyText.empty()) {
        // Without every=, the whole window is one bucket; a span larger than INT64_MAX is clamped
        // to it.
        every = span > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(span);
    } else if (!parseInt64(everyText, every) || every < 1) {
        return failure(400, "every: a bucket width of 1 ms or more");
    }
    // Refuses any quotient of MAX_PIXELS or more. With a floor below MAX_PIXELS, even a partial
    // last bucket keeps the count within the size of buckets: a span of 10000 with every=1 is
    // refused, and 9999 passes.
    if (span / static_cast<std::uint64_t>(every) >= MAX_PIXELS)
        return failure(400, "at most " + std::to_string(MAX_PIXELS) + " buckets");
    std::vector<ArchiveBucket> buckets(MAX_PIXELS);
    std::uint64_t count = 0;
    const std::int32_t status = ArchiveStats(s.archive->reader, s.tag, from, to, every,
                                             buckets.data(), buckets.size(), &count);
    if (status != CODEC_OK)
        return failure(500,
                       s.archive->name + ": " + s.info.name + ": " + ArchiveStatusText(status));
    Answer a;
    std::string& o = a.body;
    o = "{\"tag\":";
    appendString(o, s.info.name);
    o += ",\"buckets\":[";
    // Bounded by the array as well as by count.
    for (std::uint64_t i = 0; i < count && i < buckets.size(); ++i) {
        const ArchiveBucket& b = buckets[i];
        if (i) o += ',';
        // Bucket bounds here are absolute times, not offsets from `from`.
        o += "{\"from\":";
        appendInt(o, b.from);
        o += ",\"to\":";
        appendInt(o, b.to);
        o += ",\"count\":";
        appendInt(o, static_cast<std::int64_t>(b.count));
        o += ",\"nanCount\":";
        appendInt(o, static_cast<std::int64_t>(b.nanCount));
        // A bucket with no records, or with only NaN records, gets null for every value field.
        const bool values = b.count > b.nanCount;
        const auto field = [&](const char* name, double value) {
            o += ",\"";
            o += name;
            o += "\":";
            if (values)
                appendNumber(o, value);
            else
                o += "null";
        };
        field("min", b.min);
        field("max", b.max);
        field("sum", b.sum);
        field("first", b.first);
        field("last", b.last);
        o += '}';
    }
    o += "]}";
    return a;
}

Answer Catalogue::csv(const Query& query) {
    View view;
    Answer error;
    if (!selectView(query, view, error)) return error;
    const std::vector<Selected>& selected = view.selected;
    const std::int64_t from = view.from, to = view.to;
    std::uint32_t pixels = view.pixels;

    // The records when there are few enough; otherwise the view's buckets,
    // which is what the chart drew.
    std::vector<Collected> reads;
    bool records = true;
    // One budget for all tags: each read may keep only what the earlier reads left.
    std::uint64_t budget = MAX_CSV_RECORDS;  // for all tags together
    for (const auto& s : selected) {
        Collected c{s.info.kind, budget, {}, {}};
        DamageSink sink;
        const std::int32_t status =
            ArchiveRead(s.archive->reader, s.tag, from, to, collect, &c, collectDamage, &sink);
        for (const auto& d : sink.damages) noteLost(*s.archive, d);
        // A read that collect stopped means too many records, whatever status it returns. The
        // whole file then switches to bucket rows, and the remaining tags are not read.
        if (c.overflow) {
            records = false;
            break;
        }
        if (status != CODEC_OK)
            return failure(500,
                           s.archive->name + ": " + s.info.name + ": " + ArchiveStatusText(status));
        budget -= c.times.size();
        reads.push_back(std::move(c));
    }

    Answer a;
    a.contentType = "text/csv; charset=utf-8";
    a.fileName = "reduct-view.csv";
    std::string& o = a.body;
    if (records) {
        // Rows are grouped by tag, in request order, and within a tag they follow the order of the
        // read.
        o = "time,archive,tag,value\r\n";
        for (std::size_t n = 0; n < selected.size(); ++n)
            for (std::size_t i = 0; i < reads[n].times.size(); ++i) {
                // Times are ISO; one outside years 0 to 9999 is written as milliseconds.
                appendCsvTime(o, reads[n].times[i]);
                o += ',';
                appendCsvText(o, selected[n].archive->name);
                o += ',';
                appendCsvText(o, selected[n].info.name);
                o += ',';
                appendCsvNumber(o, reads[n].values[i]);
                o += "\r\n";
            }
        return a;
    }
    o = "from,to,archive,tag,count,min,max,first,last\r\n";
    // Bucket mode uses the requested pixel count as it stands, not the reduced one that series
    // uses.
    std::vector<ArchiveBucket> buckets(pixels);
    for (const auto& s : selected) {
        std::int32_t exact = 0;
        const std::int32_t status =
            ArchiveEnvelope(s.archive->reader, s.tag, from, to, pixels, buckets.data(), &exact);
        if (status != CODEC_OK)
            return failure(500,
                           s.archive->name + ": " + s.info.name + ": " + ArchiveStatusText(status));
        for (const auto& b : buckets) {
            appendCsvTime(o, b.from);
            o += ',';
            appendCsvTime(o, b.to);
            o += ',';
            appendCsvText(o, s.archive->name);
            o += ',';
            appendCsvText(o, s.info.name);
            o += ',';
            appendInt(o, static_cast<std::int64_t>(b.count));
            // A bucket with no values other than NaN leaves its four value cells empty.
            if (b.count > b.nanCount) {
                for (const double v : {b.min, b.max, b.first, b.last}) {
                    o += ',';
                    appendCsvNumber(o, v);
                }
            } else {
                o += ",,,,";
            }
            o += "\r\n";
        }
    }
    return a;
}

}  // namespace reduct::tool::view
