/*
 * Writes Reports either as an aligned text table per sample or as one JSON document for all
 * samples. Both only format the Row fields that measure fills in; the table also divides speeds by
 * the report's zlib level-1 figures.
 */
#include "report.h"

#include <zlib.h>

#include <cmath>
#include <string>

namespace reduct::bench {

void printTable(std::FILE* out, const Report& rep) {
    std::fprintf(out, "\n%s (%s): %zu bytes\n", rep.name.c_str(), rep.shape.c_str(), rep.bytes);
    std::fprintf(out, "  %-24s %9s %10s %10s %9s %9s %9s  %s\n", "method", "ratio", "enc MB/s",
                 "dec MB/s", "enc/z1c", "dec/z1c", "dec/infl", "round trip");
    for (const Row& r : rep.rows) {
        // Yardstick rows show only ratio and speeds.
        if (r.method < 0) {
            std::fprintf(out, "  %-24s %9.2f %10.0f %10.0f\n", r.codec.c_str(), r.ratio, r.encMBs,
                         r.decMBs);
        } else if (r.codedBytes == 0) {
            std::fprintf(out, "  %-24s %9s  %s\n", r.codec.c_str(), "-", r.check.c_str());
        } else {
            char check[64];
            if (r.check == "lossy")
                std::snprintf(check, sizeof check, "lossy, max error %g", r.maxError);
            else if (r.exact && !r.lossless)
                std::snprintf(check, sizeof check, "exact (lossy method)");
            else
                std::snprintf(check, sizeof check, "%s", r.check.c_str());
            // Missing zlib level-1 speeds fall back to 1, so the relative columns then show plain
            // MB/s instead of dividing by zero.
            const double z1e = rep.zlib1EncMBs > 0 ? rep.zlib1EncMBs : 1;
            const double z1d = rep.zlib1DecMBs > 0 ? rep.zlib1DecMBs : 1;
            // enc/z1c and dec/z1c divide by zlib level-1 compression speed, and dec/infl divides
            // by its decompression speed. For example, a 600 MB/s decode against a 60 MB/s zlib
            // compress prints 10.0x.
            std::fprintf(out, "  %-24s %9.2f %10.0f %10.0f %8.1fx %8.1fx %8.1fx  %s\n",
                         r.codec.c_str(), r.ratio, r.encMBs, r.decMBs, r.encMBs / z1e,
                         r.decMBs / z1e, r.decMBs / z1d, check);
        }
    }
}

void printJson(std::FILE* out, const std::vector<Report>& reports) {
    std::fprintf(out, "{\"zlib\":\"%s\",\"samples\":[", zlibVersion());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& rep = reports[i];
        std::string name;
        // Backslash-escapes quotes and backslashes and drops bytes below 0x20 from the name.
        for (char c : rep.name) {
            if (c == '"' || c == '\\') name += '\\';
            if (static_cast<unsigned char>(c) >= 0x20) name += c;
        }
        // A comma precedes every element after the first.
        std::fprintf(out, "%s{\"name\":\"%s\",\"kind\":\"%s\",\"bytes\":%zu,\"results\":[",
                     i ? "," : "", name.c_str(), rep.shape.c_str(), rep.bytes);
        for (std::size_t j = 0; j < rep.rows.size(); ++j) {
            const Row& r = rep.rows[j];
            std::fprintf(
                out,
                "%s{\"codec\":\"%s\",\"method\":%d,\"coded_bytes\":%zu,\"ratio\":%.4f,"
                "\"encode_mb_s\":%.1f,\"decode_mb_s\":%.1f,\"check\":\"%s\",\"max_error\":%.9g}",
                j ? "," : "", r.codec.c_str(), r.method, r.codedBytes, r.ratio, r.encMBs, r.decMBs,
                r.check.c_str(), std::isfinite(r.maxError) ? r.maxError : -1.0);
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "]}\n");
}

}  // namespace reduct::bench
