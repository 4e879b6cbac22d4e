// The JSON and CSV answers of `reduct view`, apart from the HTTP server so
// they can be tested without a socket. Only the archives named when the
// catalogue is made are served; a request names an archive by its number
// or its file name and a tag by its name, looked up in the archive's
// catalogue, so nothing in a request ever becomes a path.
#ifndef REDUCT_TOOLS_VIEW_API_H
#define REDUCT_TOOLS_VIEW_API_H

#include <reduct/archive.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reduct::tool::view {

// Bounds of one request: a view wider than a large screen or more tags
// than one chart can show are refused rather than answered slowly.
inline constexpr std::uint32_t MAX_PIXELS = 10000;
inline constexpr std::size_t MAX_TAGS = 32;
// Up to this many records (of all its tags) a CSV holds the records
// themselves; past it, one row per bucket of the view.
inline constexpr std::uint64_t MAX_CSV_RECORDS = 500000;

// Query parameters of a request, each name with its values in order.
using Query = std::multimap<std::string, std::string>;

struct Answer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string fileName;  // for a download: the name the browser offers
};

// A lost (tag, time range) of a served archive.
struct LostRange {
    std::uint32_t tag;
    std::int64_t from, to;
    std::uint64_t records;
    std::int32_t status;
};

class Catalogue {
public:
    // Opens every archive (salvaging: damaged chunks are left out and
    // shown as lost); fails with a message naming the file.
    explicit Catalogue(const std::vector<std::string>& paths);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // Reads every chunk of every archive in the background, so lost ranges
    // are known to the views drawn after it ends.
    void startChecking();
    bool checking() const;

    Answer tags() const;
    Answer series(const Query& query);
    Answer stats(const Query& query);
    Answer csv(const Query& query);

private:
    struct Served {
        std::string path, name;
        ArchiveReader* reader = nullptr;
        mutable std::mutex lostMutex;
        std::vector<LostRange> lost;
        std::atomic<bool> checking{false};
        std::thread checker;
    };
    std::vector<std::unique_ptr<Served>> archives_;

    void noteLost(Served& archive, const ArchiveDamage& damage);
    std::vector<LostRange> lostIn(const Served& archive, std::uint32_t tag, std::int64_t from,
                                  std::int64_t to) const;
    static void onDamage(void* context, const ArchiveDamage* damage);

    struct Selected {
        Served* archive;
        std::uint32_t archiveIndex;
        std::uint32_t tag;
        ArchiveTagInfo info;
    };
    // The (archive, tag) pairs a request names; an answer when it is wrong.
    bool select(const Query& query, std::vector<Selected>& out, Answer& error);
    // The same, with the time window and the pixel count the request asks for.
    struct View {
        std::vector<Selected> selected;
        std::int64_t from = 0, to = 0;
        std::uint32_t pixels = 0;
    };
    bool selectView(const Query& query, View& view, Answer& error);
};

// Helpers shared with the tests.
std::string isoTime(std::int64_t ms);
void appendNumber(std::string& out, double value);
void appendString(std::string& out, const std::string& text);
// Where bucket i of `pixels` even buckets over [from, to) starts.
std::int64_t bucketStart(std::int64_t from, std::int64_t to, std::uint32_t pixels, std::uint32_t i);
// The step an envelope's values are rounded to for the wire: a power of ten
// near a hundred-thousandth of the values' span (0: sent as they are).
double envelopeQuantum(const std::vector<ArchiveBucket>& buckets, std::int32_t kind);
// `value` rounded to a multiple of `quantum`: down (round < 0), up (> 0) or
// to the nearest, so a minimum and a maximum rounded outwards still hold
// every value between them.
void appendQuantized(std::string& out, double value, double quantum, int round);
// A whole signed decimal number, nothing else around it.
bool parseInt64(const std::string& text, std::int64_t& value);

}  // namespace reduct::tool::view

#endif  // REDUCT_TOOLS_VIEW_API_H
