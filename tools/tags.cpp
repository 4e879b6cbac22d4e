// `reduct tags`: what an archive holds, one line a tag, from its catalogue.
#include <algorithm>
#include <cstdio>
#include <string>

#include "archive_files.h"
#include "commands.h"
#include "csv_table.h"
#include "failure.h"
#include "frame_files.h"

namespace reduct::tool {

int tagsCommand(const Args& args) {
    const std::string path = oneInput(args, "tags");
    const ArchiveFile file(path, args);
    // A tag without records shows '-' for its first and last times.
    const auto when = [](const ArchiveTagInfo& t, std::int64_t time) {
        return t.records > 0 ? timeText(time) : std::string("-");
    };
    // JSON gives one object per tag; first and last are null for a tag without records, and ratio
    // uses the same raw and coded bytes as the table.
    if (args.json) {
        std::printf("[");
        bool first = true;
        for (const ArchiveTagInfo& t : file.tags()) {
            std::printf(
                "%s\n  {\"name\": %s, \"kind\": \"%s\", \"unit\": %s, \"description\": %s, "
                "\"records\": %llu, \"chunks\": %llu, \"first\": %s, \"last\": %s, "
                "\"rawBytes\": %llu, \"codedBytes\": %llu, \"ratio\": %.3f}",
                first ? "" : ",", jsonString(t.name).c_str(), archiveKindName(t.kind),
                jsonString(t.unit).c_str(), jsonString(t.description).c_str(),
                static_cast<unsigned long long>(t.records),
                static_cast<unsigned long long>(t.chunks),
                t.records ? jsonString(timeText(t.firstTime)).c_str() : "null",
                t.records ? jsonString(timeText(t.lastTime)).c_str() : "null",
                static_cast<unsigned long long>(t.rawBytes),
                static_cast<unsigned long long>(t.codedBytes), ratio(t.rawBytes, t.codedBytes));
            first = false;
        }
        std::printf("%s]\n", first ? "" : "\n");
        return 0;
    }
    // The name column is at least as wide as its title 'tag'.
    int width = 3;
    for (const ArchiveTagInfo& t : file.tags())
        width = std::max(width, static_cast<int>(std::string_view(t.name).size()));
    std::printf("%-*s  %-4s  %12s  %-24s  %-24s  %12s  %7s  unit\n", width, "tag", "kind",
                "records", "first", "last", "bytes", "ratio");
    std::uint64_t records = 0, bytes = 0, raw = 0;
    for (const ArchiveTagInfo& t : file.tags()) {
        std::string text = t.name;
        // The name is padded by hand to the column width, and the remaining columns are formatted
        // after it.
        text.resize(std::max(text.size(), static_cast<std::size_t>(width)), ' ');
        char rest[256];
        std::snprintf(rest, sizeof rest, "  %-4s  %12llu  %-24s  %-24s  %12llu  %7.2f  ",
                      archiveKindName(t.kind), static_cast<unsigned long long>(t.records),
                      when(t, t.firstTime).c_str(), when(t, t.lastTime).c_str(),
                      static_cast<unsigned long long>(t.codedBytes),
                      ratio(t.rawBytes, t.codedBytes));
        (text += rest) += t.unit;
        // Trailing blanks are cut so that a tag with an empty unit ends its line at the ratio.
        text.erase(text.find_last_not_of(' ') + 1);
        std::printf("%s\n", text.c_str());
        records += t.records;
        bytes += t.codedBytes;
        raw += t.rawBytes;
    }
    // The total ratio is of all raw bytes to all coded bytes, not an average of the tags' ratios.
    std::printf("%zu tag(s), %llu records, %llu bytes of chunks (ratio %.2f)\n", file.tags().size(),
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(bytes),
                ratio(raw, bytes));
    return 0;
}

}  // namespace reduct::tool
