/*
 * Connects the tool to the archive library. Statuses become failure messages that name the file,
 * and an open reader is kept with a copy of its tag list for lookup by name. Times and values are
 * written as text, and CSV exports are fed into a writer. importFiles keeps one map of known tags,
 * seeded from `existing`, which serves both the CSV reader's question about a tag's kind and last
 * time and the appending callback, so tags added or extended by one input are seen by the next.
 * writerOptions builds the writer's settings beforehand, and printSummary reports afterwards.
 */
#include "archive_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "csv_table.h"
#include "failure.h"
#include "progress.h"
#include "text_input.h"

namespace reduct::tool {

void archiveFailure(const std::string& path, std::int32_t status) {
    std::string why = ArchiveStatusText(status);
    // Hints are added only where another command helps: a file that is no archive, or a damaged or
    // truncated frame.
    if (status == ARCHIVE_NOT_AN_ARCHIVE) why += " (`reduct import` makes one from CSV exports)";
    if (status == FRAME_DAMAGED || status == FRAME_TRUNCATED)
        why += "; `reduct verify " + path + "` names what is lost";
    fail(path + ": " + why);
}

ArchiveFile::ArchiveFile(std::string path, const Args& args) : path_(std::move(path)) {
    ArchiveReadOptions options;
    ArchiveReadOptionsInit(&options);
    options.threads = args.threads;
    options.salvage = args.salvage ? 1 : 0;
    // errno is cleared so that a nonzero value after FRAME_IO_ERROR belongs to this open and can
    // be shown as the reason.
    errno = 0;
    const std::int32_t status = ArchiveOpen(path_.c_str(), &options, &reader_);
    if (status != CODEC_OK) {
        reader_ = nullptr;
        if (status == FRAME_IO_ERROR)
            fail(path_ + ": cannot be read" +
                 (errno ? " (" + std::string(std::strerror(errno)) + ")" : std::string()));
        // A damaged catalogue or index gets its own message; the --salvage hint appears only when
        // salvage was not asked for.
        if (status == FRAME_DAMAGED || status == FRAME_TRUNCATED)
            fail(path_ + ": its catalogue or index is damaged (" + ArchiveStatusText(status) + ")" +
                 (args.salvage ? "" : "; --salvage rebuilds the tags from the intact chunks"));
        archiveFailure(path_, status);
    }
    // With salvage a rebuilt catalogue still opens, so standard error says the tag list is
    // reconstructed.
    if (ArchiveCatalogueRebuilt(reader_))
        std::fprintf(stderr,
                     "reduct: %s: no intact catalogue; the tags are rebuilt from the intact chunks "
                     "(named by an older catalogue where one is intact, otherwise 'tag N')\n",
                     path_.c_str());
    const std::uint32_t n = ArchiveTagCount(reader_);
    tags_.resize(n);
    for (std::uint32_t t = 0; t < n; ++t) {
        const std::int32_t s = ArchiveTag(reader_, t, &tags_[t]);
        // If archiveFailure leaves by an exception, no destructor runs for a half-built object, so
        // the reader is closed here first.
        if (s != CODEC_OK) {
            ArchiveClose(reader_);
            archiveFailure(path_, s);
        }
    }
}

ArchiveFile::~ArchiveFile() {
    if (reader_) ArchiveClose(reader_);
}

const ArchiveTagInfo& ArchiveFile::find(const std::string& name) const {
    for (const ArchiveTagInfo& t : tags_)
        if (name == t.name) return t;
    std::string list;
    for (const ArchiveTagInfo& t : tags_) {
        // The list stops once it passes 400 characters and ends with the total and a pointer to
        // `reduct tags`.
        if (list.size() > 400) {
            list += ", ... (" + std::to_string(tags_.size()) + " in all; `reduct tags` lists them)";
            break;
        }
        list += (list.empty() ? "" : ", ") + std::string(t.name);
    }
    fail(path_ + ": no tag named '" + name + "' (the tags: " + (list.empty() ? "none" : list) +
         ")");
}

std::vector<const ArchiveTagInfo*> ArchiveFile::named(const Args& args) const {
    std::vector<const ArchiveTagInfo*> out;
    // Positional 0 is the archive, so names start at 1; a repeated name finds the same entry, and
    // comparing pointers keeps its first place: `a b a` gives a, b.
    for (std::size_t i = 1; i < args.positional.size(); ++i) {
        const ArchiveTagInfo* t = &find(args.positional[i]);
        bool again = false;
        for (const ArchiveTagInfo* before : out) again = again || before == t;
        if (!again) out.push_back(t);
    }
    return out;
}

std::string damageText(const ArchiveFile& file, const ArchiveDamage& d) {
    // A truncation outside any tag marks the tail of an append that never finished, named by its
    // start offset alone.
    if (d.tag == ARCHIVE_NO_TAG && d.status == FRAME_TRUNCATED)
        return "bytes from " + std::to_string(d.offset) +
               " on are an append that did not finish: the archive reads as it was before it, "
               "and the next append drops them";
    std::string text;
    // A tag number outside the tag list gets no name prefix.
    if (d.tag < file.tags().size()) text = "tag '" + std::string(file.tags()[d.tag].name) + "': ";
    // Lost records are named by time span and count; without them only the status and offset
    // appear, in the same parentheses.
    if (d.records > 0)
        text += "records from " + timeText(d.from) + " to " + timeText(d.to) + " lost (" +
                std::to_string(d.records) + " records, ";
    else
        text += "(";
    text += std::string(ArchiveStatusText(d.status)) + " at byte " + std::to_string(d.offset) + ")";
    return text;
}

std::string timeText(std::int64_t millis) {
    if (millis >= 0) return formatTimestamp(static_cast<std::uint64_t>(millis));
    // Before 1970: the same calendar, counted back in whole days.
    const std::int64_t days = (-millis + 86399999) / 86400000;
    const std::int64_t shifted = millis + days * 86400000;
    std::string text = formatTimestamp(static_cast<std::uint64_t>(shifted));
    // Only the date moves: the day count gives it.
    return formatDate(-days) + text.substr(10);
}

std::pair<std::int64_t, std::int64_t> timeBounds(const Args& args) {
    // An unset bound takes its widest value; a set one that parseTimeMillis refuses is a usage
    // error.
    const auto one = [](const std::optional<std::string>& text, const char* option,
                        std::int64_t none) {
        if (!text) return none;
        const auto t = parseTimeMillis(*text);
        if (!t)
            fail(std::string(option) + " wants a time (YYYY-MM-DDTHH:MM[:SS[.mmm]] in UTC, " +
                     "or with an offset such as +01:00, or seconds since 1970), not '" + *text +
                     "'",
                 USAGE_ERROR);
        return *t;
    };
    const std::int64_t from = one(args.from, "--from", ARCHIVE_TIME_MIN);
    const std::int64_t to = one(args.to, "--to", ARCHIVE_TIME_MAX);
    // Equal bounds pass and select nothing, as TO is excluded.
    if (from > to)
        fail("--from " + *args.from + " is after --to " + *args.to +
                 " (the range is FROM <= t < TO)",
             USAGE_ERROR);
    return {from, to};
}

std::string jsonString(std::string_view text) {
    // Names from exports may be in a legacy encoding: bytes that are no
    // UTF-8 become U+FFFD rather than an error.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every kind not listed, an unknown number included, counts 8 bytes, the width appendValue's
// default case reads.
std::size_t kindSize(std::int32_t kind) {
    switch (kind) {
        case ARCHIVE_KIND_FLAG:
            return 1;
        case ARCHIVE_KIND_U16:
            return 2;
        case ARCHIVE_KIND_I32:
        case ARCHIVE_KIND_F32:
            return 4;
        default:
            return 8;
    }
}

void appendValue(std::string& out, std::int32_t kind, const void* values, std::uint64_t i,
                 bool json) {
    // Value i starts at byte i times the kind's width; memcpy reads it whatever the buffer's
    // alignment.
    const auto* b = static_cast<const std::uint8_t*>(values);
    char text[32];
    std::to_chars_result r{};
    // The NaN and infinity check is compiled only for float and double; to_chars with no precision
    // writes the shortest text that reads back to the value, well within 32 bytes.
    const auto number = [&](auto v) {
        if constexpr (std::is_floating_point_v<decltype(v)>) {
            if (std::isnan(v) || std::isinf(v)) {
                if (json) {
                    out += "null";
                } else {
                    out += std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
                }
                return;
            }
        }
        r = std::to_chars(text, text + sizeof text, v);
        out.append(text, r.ptr);
    };
    switch (kind) {
        case ARCHIVE_KIND_FLAG:
            number(static_cast<unsigned>(b[i]));
            break;
        case ARCHIVE_KIND_U16: {
            std::uint16_t v;
            std::memcpy(&v, b + i * 2, 2);
            number(static_cast<unsigned>(v));
            break;
        }
        case ARCHIVE_KIND_I32: {
            std::int32_t v;
            std::memcpy(&v, b + i * 4, 4);
            number(v);
            break;
        }
        case ARCHIVE_KIND_F32: {
            float v;
            std::memcpy(&v, b + i * 4, 4);
            number(v);
            break;
        }
        default: {
            double v;
            std::memcpy(&v, b + i * 8, 8);
            number(v);
            break;
        }
    }
}

ArchiveWriterOptions writerOptions(const Args& args) {
    ArchiveWriterOptions o;
    // Library defaults come first; the codec changes only when -m was given, while threads, chunk
    // size, zstd level and tolerance always come from Args.
    ArchiveWriterOptionsInit(&o);
    if (args.method) o.codec = *args.method;
    o.threads = args.threads;
    o.chunkRecords = args.chunkRecords;
    o.zstdLevel = args.zstdLevel;
    o.tolerance = args.tolerance;
    return o;
}

ImportSummary importFiles(ArchiveWriter* writer, const std::string& path,
                          const std::vector<std::string>& inputs, const Args& args,
                          const std::vector<ArchiveTagInfo>& existing) {
    ImportSummary summary;
    // What the archive holds of each tag so far: its number, kind and last time.
    struct Known {
        std::uint32_t tag;
        std::int32_t kind;
        bool any;
        std::int64_t lastTime;
        std::size_t count;  // its row in summary.tags, or SIZE_MAX
    };
    std::map<std::string, Known, std::less<>> known;
    for (const ArchiveTagInfo& t : existing)
        known.emplace(t.name, Known{t.tag, t.kind, t.records > 0, t.lastTime, SIZE_MAX});
    CsvOptions options;
    // --long forces the long form; without it the option stays empty rather than false.
    options.longForm = args.longForm ? std::optional<bool>(true) : std::nullopt;
    options.timeColumn = args.timeColumn;
    options.threads = args.threads;
    for (const auto& [column, kind] : args.columnKinds)
        options.kinds.emplace_back(column, archiveKindByName(kind));
    // A known tag yields its kind and last time; false means a tag not yet seen.
    options.existing = [&](const std::string& tag, std::int32_t& kind, std::int64_t& last) {
        const auto it = known.find(tag);
        if (it == known.end()) return false;
        kind = it->second.kind;
        // A tag without records takes any time, as far back as times go.
        last = it->second.any ? it->second.lastTime : ARCHIVE_TIME_MIN;
        return true;
    };
    for (const std::string& in : inputs) {
        Progress progress("importing " + in);
        CsvTable table(in, options);
        // Column numbers of this table to entries of `known`, resolved on each column's first
        // batch.
        std::vector<Known*> byColumn;  // the table's tag numbers to the archive's
        table.read(
            [&](std::uint32_t column, const std::int64_t* times, const void* values,
                std::uint64_t count) {
                if (column >= byColumn.size()) byColumn.resize(column + 1, nullptr);
                Known*& k = byColumn[column];
                const CsvTag& t = table.tags()[column];
                if (k == nullptr) {
                    auto it = known.find(t.name);
                    // An unknown name is added to the writer, and its returned number serves every
                    // later append to that tag, in this file and the next.
                    if (it == known.end()) {
                        const ArchiveTagSpec spec{t.name.c_str(), t.kind, nullptr, nullptr};
                        std::uint32_t number = 0;
                        const std::int32_t s = ArchiveAddTag(writer, &spec, &number);
                        if (s == ARCHIVE_BAD_NAME)
                            fail(in + ": '" + t.name +
                                 "' cannot name a tag (empty, or with control characters)");
                        if (s != CODEC_OK) archiveFailure(path, s);
                        it = known.emplace(t.name, Known{number, t.kind, false, 0, SIZE_MAX}).first;
                    }
                    k = &it->second;
                    // The summary row is made on the tag's first batch in this run, so a tag read
                    // from several files has one row.
                    if (k->count == SIZE_MAX) {
                        k->count = summary.tags.size();
                        const bool added =
                            std::none_of(existing.begin(), existing.end(),
                                         [&](const ArchiveTagInfo& e) { return t.name == e.name; });
                        summary.tags.push_back(ImportCount{t.name, t.kind, 0, added});
                    }
                }
                const std::int32_t s = ArchiveAppend(writer, k->tag, times, values, count);
                if (s == ARCHIVE_TIME_ORDER)
                    fail(in + ": tag '" + t.name + "' goes back in time (" + ArchiveStatusText(s) +
                         ")");
                if (s != CODEC_OK) archiveFailure(path, s);
                // After a successful append, the batch's final time becomes the last time the
                // callback reports.
                k->any = true;
                k->lastTime = times[count - 1];
                summary.tags[k->count].records += count;
                summary.records += count;
            },
            [&](std::uint64_t bytes) { progress.done(bytes, summary.records); });
        summary.bytes += table.bytesRead();
    }
    return summary;
}

// MB are 10^6 bytes; with no measurable time the rate prints as 0 rather than dividing by zero.
void printSummary(const std::string& path, const ImportSummary& s, double seconds,
                  const char* verb) {
    std::printf("%s: %s %llu records of %zu tag(s) from %.1f MB of CSV in %.2f s (%.0f MB/s)\n",
                path.c_str(), verb, static_cast<unsigned long long>(s.records), s.tags.size(),
                static_cast<double>(s.bytes) / 1e6, seconds,
                seconds > 0 ? static_cast<double>(s.bytes) / 1e6 / seconds : 0.0);
}

}  // namespace reduct::tool
