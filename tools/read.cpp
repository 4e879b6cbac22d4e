// `reduct read`: the records of tags in a time range, as CSV aligned on
// time, as JSON, or raw.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive_files.h"
#include "commands.h"
#include "failure.h"
#include "files.h"

namespace reduct::tool {

namespace {

// Records per tag read at once when tags are aligned: memory stays about
// this many records per tag however long the range.
constexpr double WINDOW_RECORDS = 1 << 20;

// Text made a piece at a time and written out in large pieces.
struct Sink {
    Output& out;
    std::string text;
    // Set by the first write that fails; later flushes then drop their text instead of writing it,
    // and the read callbacks return 1.
    bool failed = false;
    void flush() {
        if (!failed && !out.write(text.data(), text.size())) failed = true;
        text.clear();
    }
    void maybeFlush() {
        // Text goes out once it reaches 2^20 bytes, so memory stays bounded however long the read.
        if (text.size() >= (std::size_t{1} << 20)) flush();
    }
};

std::string csvField(std::string_view s) {
    // Fields with no comma, quote, line break or semicolon are written as they are; others are
    // quoted with each quote doubled, so a"b becomes "a""b".
    if (s.find_first_of(",\"\n\r;") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        out += c;
        if (c == '"') out += '"';
    }
    return out += '"';
}

// The records of one tag in one window.
struct Piece {
    // kind and size describe one value; values holds size bytes per record, in the same order as
    // times.
    std::int32_t kind;
    std::size_t size;
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> values;
    // Callback for ArchiveRead: appends each batch of times and values to the piece and returns 0.
    static std::int32_t take(void* context, const std::int64_t* times, const void* values,
                             std::uint64_t count) {
        auto* p = static_cast<Piece*>(context);
        p->times.insert(p->times.end(), times, times + count);
        const auto* v = static_cast<const std::uint8_t*>(values);
        p->values.insert(p->values.end(), v, v + count * p->size);
        return 0;
    }
};

struct Format {
    enum { Csv, Json, Raw } shape;
    std::vector<std::string> keys;  // JSON: each tag's name as a key
    // Whether the next JSON row is the first, which takes no leading comma.
    bool firstRow = true;
};

// CSV rows give the time and then one field per cell, left empty where the cell has no piece; JSON
// rows are objects with a key only for the cells that have a value. The raw shape never reaches
// here.
void row(Sink& sink, Format& f, std::int64_t time,
         const std::vector<std::pair<const Piece*, std::size_t>>& cells) {
    std::string& t = sink.text;
    if (f.shape == Format::Csv) {
        t += timeText(time);
        for (const auto& [piece, i] : cells) {
            t += ',';
            if (piece) appendValue(t, piece->kind, piece->values.data(), i, false);
        }
        t += '\n';
        return;
    }
    if (!f.firstRow) t += ",\n";
    f.firstRow = false;
    t += "  {\"time\": \"" + timeText(time) + '"';
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const auto& [piece, i] = cells[c];
        if (!piece) continue;
        t += ", " + f.keys[c] + ": ";
        appendValue(t, piece->kind, piece->values.data(), i, true);
    }
    t += '}';
}

}  // namespace

int readCommand(const Args& args) {
    if (args.positional.size() < 2) fail("read takes an archive and one or more tags", USAGE_ERROR);
    Format format{Format::Csv, {}};
    // --format wins; without it --raw picks raw, and otherwise the output is CSV.
    const std::string shape = args.format.empty() ? (args.raw ? "raw" : "csv") : args.format;
    if (shape == "json")
        format.shape = Format::Json;
    else if (shape == "raw")
        format.shape = Format::Raw;
    else if (shape != "csv")
        fail("--format wants csv, json or raw, not '" + shape + "'", USAGE_ERROR);
    const auto [from, to] = timeBounds(args);
    const ArchiveFile file(args.positional[0], args);
    const std::vector<const ArchiveTagInfo*> tags = file.named(args);
    if (format.shape == Format::Raw && tags.size() != 1)
        fail("--format raw reads one tag (8-byte times, then values, record by record)",
             USAGE_ERROR);

    // Damage reports from ArchiveRead are kept as text and printed only after the output is
    // written, so they never mix into it; any of them makes the command return FAILED.
    struct Lost {
        const ArchiveFile* file;
        std::vector<std::string> lines;
        static void note(void* context, const ArchiveDamage* d) {
            auto* l = static_cast<Lost*>(context);
            l->lines.push_back(damageText(*l->file, *d));
        }
    } lost{&file, {}};

    Output out(args.output.empty() ? "-" : args.output, args.force);
    Sink sink{out, {}, false};
    if (format.shape == Format::Csv) {
        sink.text = "time";
        for (const ArchiveTagInfo* t : tags) {
            sink.text += ',';
            sink.text += csvField(t->name);
        }
        sink.text += '\n';
    } else if (format.shape == Format::Json) {
        sink.text = "[\n";
        for (const ArchiveTagInfo* t : tags) format.keys.push_back(jsonString(t->name));
    }

    // A frame I/O error while the sink has failed is passed to out.check() first; any other status
    // that is not CODEC_OK fails naming the archive.
    const auto check = [&](std::int32_t status) {
        if (status == FRAME_IO_ERROR && sink.failed) out.check();
        if (status != CODEC_OK) archiveFailure(file.path(), status);
    };
    if (tags.size() == 1) {
        // One tag streams through as it is decoded.
        struct One {
            Sink* sink;
            Format* format;
            std::int32_t kind;
            std::size_t size;
        } one{&sink, &format, tags[0]->kind, kindSize(tags[0]->kind)};
        const auto take = [](void* context, const std::int64_t* times, const void* values,
                             std::uint64_t count) -> std::int32_t {
            auto* o = static_cast<One*>(context);
            // Raw records are the 8 bytes of the time followed by the value's size bytes, with no
            // separator between records.
            if (o->format->shape == Format::Raw) {
                const auto* v = static_cast<const std::uint8_t*>(values);
                for (std::uint64_t i = 0; i < count; ++i) {
                    char record[16];
                    std::memcpy(record, &times[i], 8);  // little-endian hosts only
                    std::memcpy(record + 8, v + i * o->size, o->size);
                    o->sink->text.append(record, 8 + o->size);
                    o->sink->maybeFlush();
                }
                // Returns 1 to ArchiveRead once a write has failed.
                return o->sink->failed ? 1 : 0;
            }
            // The batch's values are copied into a Piece so row formats them exactly as in the
            // several-tag path.
            Piece piece{o->kind, o->size, {}, {}};
            piece.values.assign(static_cast<const std::uint8_t*>(values),
                                static_cast<const std::uint8_t*>(values) + count * o->size);
            std::vector<std::pair<const Piece*, std::size_t>> cells(1);
            for (std::uint64_t i = 0; i < count; ++i) {
                cells[0] = {&piece, i};
                row(*o->sink, *o->format, times[i], cells);
                o->sink->maybeFlush();
            }
            return o->sink->failed ? 1 : 0;
        };
        check(ArchiveRead(file.get(), tags[0]->tag, from, to, take, &one, &Lost::note, &lost));
    } else {
        // Several tags: windows of time, each read tag by tag and merged.
        std::int64_t lo = ARCHIVE_TIME_MAX, hi = ARCHIVE_TIME_MIN;
        double rate = 0;  // records per millisecond of the densest tag
        for (const ArchiveTagInfo* t : tags) {
            // Tags without records add neither bounds nor rate.
            if (t->records == 0) continue;
            lo = std::min(lo, t->firstTime);
            hi = std::max(hi, t->lastTime);
            // The +1 keeps a tag whose records all share one time from dividing by zero: 1000
            // records over a span of 999 give a rate of 1.
            rate = std::max(rate, static_cast<double>(t->records) /
                                      (static_cast<double>(t->lastTime - t->firstTime) + 1));
        }
        lo = std::max(lo, from);
        // Makes hi exclusive, one past the last time, unless that would overflow.
        hi = hi < ARCHIVE_TIME_MAX ? hi + 1 : hi;
        hi = std::min(hi, to);
        // The window that the densest tag fills with about 2^20 records: at a rate of 1 that is
        // 1048576 time units. The 1e-12 floor keeps a rate of 0 from dividing by zero, and the
        // width is never below 1.
        const double width = std::max(1.0, WINDOW_RECORDS / std::max(rate, 1e-12));
        const std::int64_t step =
            width >= 9e18 ? ARCHIVE_TIME_MAX : static_cast<std::int64_t>(width);
        std::vector<Piece> pieces;
        for (const ArchiveTagInfo* t : tags)
            pieces.push_back(Piece{t->kind, kindSize(t->kind), {}, {}});
        std::vector<std::pair<const Piece*, std::size_t>> cells(tags.size());
        for (std::int64_t w = lo; w < hi && !sink.failed;) {
            // Compares the span left with step instead of adding first, so w + step cannot
            // overflow near hi.
            const std::int64_t end = hi - w > step ? w + step : hi;
            for (std::size_t i = 0; i < tags.size(); ++i) {
                pieces[i].times.clear();
                pieces[i].values.clear();
                check(ArchiveRead(file.get(), tags[i]->tag, w, end, &Piece::take, &pieces[i],
                                  &Lost::note, &lost));
            }
            // Merges the tags: each pass takes the smallest pending time across all of them,
            // writes one row with every tag that has a record at that time, and moves those tags
            // on by one.
            std::vector<std::size_t> next(tags.size(), 0);
            for (;;) {
                std::int64_t t = ARCHIVE_TIME_MAX;
                bool any = false;
                for (std::size_t i = 0; i < tags.size(); ++i)
                    if (next[i] < pieces[i].times.size()) {
                        t = std::min(t, pieces[i].times[next[i]]);
                        any = true;
                    }
                if (!any) break;
                for (std::size_t i = 0; i < tags.size(); ++i) {
                    if (next[i] < pieces[i].times.size() && pieces[i].times[next[i]] == t)
                        cells[i] = {&pieces[i], next[i]++};
                    else
                        cells[i] = {nullptr, 0};
                }
                row(sink, format, t, cells);
                sink.maybeFlush();
            }
            w = end;
        }
    }
    if (format.shape == Format::Json) {
        // With no rows the array closes on the next line as "]"; otherwise the last row still
        // lacks its newline, so one is added first.
        sink.text += format.firstRow ? "]\n" : "\n]\n";
    }
    sink.flush();
    // Damage is printed after the output is checked; commit still runs, yet the exit code is
    // FAILED when anything was lost.
    out.check();
    for (const std::string& l : lost.lines)
        std::fprintf(stderr, "reduct: %s: %s\n", file.path().c_str(), l.c_str());
    out.commit();
    return lost.lines.empty() ? 0 : FAILED;
}

}  // namespace reduct::tool
