/*
 * Reduct archives: many tags of (time, value) records in one file.
 *
 * A plant's data is hundreds or thousands of tags, each a series of
 * (time, value) records, often irregular. An archive holds them all: for
 * each tag its kind, unit and description, and its records cut into chunks
 * whose times and values are coded as separate streams with the frame
 * library's chunk codecs and checksums. Every chunk carries statistics
 * (first and last time, count, minimum, maximum, sum, NaN count, first and
 * last value), so questions about a time range are answered from the
 * statistics wherever they cover whole chunks, and only the chunks at the
 * edges are decoded. Opening an archive reads its catalogue of tags and its
 * index, never the data. The layout is described in doc/formats.md.
 *
 * Times are milliseconds since 1970-01-01T00:00:00Z, signed 64-bit. A time
 * range is FROM <= t < TO. Values are handed over in their tag's own kind
 * (u16, i32, f32, f64 or a flag byte); statistics are doubles.
 *
 * Every function returns a status: CODEC_OK, one of the FrameStatus values
 * of frame.h (which keep their meanings), or one of the ArchiveStatus values
 * below. Nothing throws. Callbacks are only called on the calling thread.
 * A reader may be used from several threads at once; a writer from one.
 */
#ifndef REDUCT_ARCHIVE_H
#define REDUCT_ARCHIVE_H

#include <reduct/frame.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define REDUCT_ARCHIVE_API
#elif defined(__GNUC__)
#define REDUCT_ARCHIVE_API __attribute__((visibility("default")))
#else
#define REDUCT_ARCHIVE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses beyond the frame statuses. */
enum ArchiveStatus {
    ARCHIVE_NOT_AN_ARCHIVE = 32, /* the file does not begin like an archive */
    ARCHIVE_NO_SUCH_TAG = 33,    /* no tag of that name or number */
    ARCHIVE_TAG_EXISTS = 34,     /* a tag of that name exists with another kind */
    ARCHIVE_TIME_ORDER = 35,     /* records older than the tag's last record */
    ARCHIVE_BAD_RANGE = 36,      /* FROM after TO, or a bucket width below 1 ms */
    ARCHIVE_BAD_NAME = 37        /* an empty tag name, or one with control characters */
};

/* Value kinds of a tag: the frame kinds less time. */
enum ArchiveKind {
    ARCHIVE_KIND_U16 = FRAME_KIND_WORD16,
    ARCHIVE_KIND_I32 = FRAME_KIND_INT32,
    ARCHIVE_KIND_F32 = FRAME_KIND_FLOAT32,
    ARCHIVE_KIND_F64 = FRAME_KIND_FLOAT64,
    ARCHIVE_KIND_FLAG = FRAME_KIND_FLAG
};

/* ArchiveDamage.tag for damage that belongs to no tag. */
#define ARCHIVE_NO_TAG UINT32_MAX

/* Bytes of one value of `kind`; 0 for a number that is no ArchiveKind. */
static inline size_t ArchiveValueBytes(int32_t kind) {
    switch (kind) {
        case ARCHIVE_KIND_U16:
            return 2;
        case ARCHIVE_KIND_I32:
        case ARCHIVE_KIND_F32:
            return 4;
        case ARCHIVE_KIND_F64:
            return 8;
        case ARCHIVE_KIND_FLAG:
            return 1;
        default:
            return 0;
    }
}

/* The earliest and the latest time a range can name. */
#define ARCHIVE_TIME_MIN INT64_MIN
#define ARCHIVE_TIME_MAX INT64_MAX

/* ---- Writing ------------------------------------------------------------------------------ */

typedef struct ArchiveWriterOptions {
    int32_t codec;         /* FRAME_CODEC_AUTO (default) or a codec the frame library takes */
    int32_t threads;       /* worker threads for coding chunks; 0 or 1: the calling thread */
    uint64_t chunkRecords; /* records per chunk of a tag; 0: the library's default */
    int32_t zstdLevel;     /* as in FrameEncoderOptions; 0: the default */
    int32_t sortRecords;   /* non-zero: records of one append call that go back in time are
                              sorted (stable) instead of refused; see ArchiveAppend */
    double tolerance;      /* 0: lossless; > 0: float values may come back within this much
                              where the frame library offers an error-bounded codec */
} ArchiveWriterOptions;

typedef struct ArchiveTagSpec {
    const char* name;        /* UTF-8, not empty, no control characters */
    int32_t kind;            /* ArchiveKind */
    const char* unit;        /* may be null */
    const char* description; /* may be null */
} ArchiveTagSpec;

typedef struct ArchiveWriter ArchiveWriter;

REDUCT_ARCHIVE_API void ArchiveWriterOptionsInit(ArchiveWriterOptions* options);

/* Starts a new archive at `path`. It is written aside and takes the name at
 * ArchiveWriterClose; an archive already there is replaced only then. */
REDUCT_ARCHIVE_API int32_t ArchiveCreate(const char* path, const ArchiveWriterOptions* options,
                                         ArchiveWriter** writer);

/* Opens an archive to add records after the last ones of each tag (and new
 * tags). What is added is committed at ArchiveWriterClose; until then, and
 * after an append cut off at any byte, the archive reads as it was. */
REDUCT_ARCHIVE_API int32_t ArchiveOpenAppend(const char* path, const ArchiveWriterOptions* options,
                                             ArchiveWriter** writer);

/* Adds a tag, or finds the tag of that name (its kind must match; a unit or
 * description given replaces the old one). *tag is its number. */
REDUCT_ARCHIVE_API int32_t ArchiveAddTag(ArchiveWriter* writer, const ArchiveTagSpec* spec,
                                         uint32_t* tag);

/* Adds `count` records to a tag: times[i] with values[i] (count values of
 * the tag's kind). Times must not go back, within the call or against the
 * tag's last record (ARCHIVE_TIME_ORDER, nothing of the call taken), unless
 * sortRecords is set. Equal times are kept, in the order given. */
REDUCT_ARCHIVE_API int32_t ArchiveAppend(ArchiveWriter* writer, uint32_t tag, const int64_t* times,
                                         const void* values, uint64_t count);

/* Codes what is pending, writes the catalogue and index, and commits. The
 * writer is freed whatever the status. */
REDUCT_ARCHIVE_API int32_t ArchiveWriterClose(ArchiveWriter* writer);

/* Drops the writer and everything not yet committed. */
REDUCT_ARCHIVE_API void ArchiveWriterAbort(ArchiveWriter* writer);

/* Bytes of an earlier append that was cut off before its commit (a killed
 * process, a full disk), which ArchiveOpenAppend found after the last commit
 * and dropped; 0 when the archive ended with its commit. */
REDUCT_ARCHIVE_API uint64_t ArchiveWriterCutBytes(const ArchiveWriter* writer);

/* ---- Reading ------------------------------------------------------------------------------ */

typedef struct ArchiveReadOptions {
    int32_t threads;      /* worker threads for decoding; 0 or 1: the calling thread */
    int32_t salvage;      /* non-zero: damaged chunks are left out and reported; zero: a read
                             that meets one stops with FRAME_DAMAGED */
    FrameDamageFn damage; /* unused by archives; keep null */
    void* damageContext;
    uint64_t memoryBudget; /* bytes of decoded records in flight at most; 0: the default */
} ArchiveReadOptions;

/* What the catalogue says of one tag. Texts belong to the reader. */
typedef struct ArchiveTagInfo {
    const char* name;
    const char* unit;        /* "" when none */
    const char* description; /* "" when none */
    int32_t kind;            /* ArchiveKind */
    uint32_t tag;            /* its number */
    uint64_t records;
    uint64_t chunks;
    int64_t firstTime;   /* of its first record; 0 when it has none */
    int64_t lastTime;    /* of its last record; 0 when it has none */
    uint64_t rawBytes;   /* 8 + value size, per record */
    uint64_t codedBytes; /* of its chunks, headers included */
} ArchiveTagInfo;

/* Statistics of the records in one time range. */
typedef struct ArchiveBucket {
    int64_t from, to;       /* the range: from <= t < to */
    uint64_t count;         /* records */
    uint64_t nanCount;      /* NaN values among them (floats) */
    int64_t firstTime;      /* of the first record (count > 0) */
    int64_t lastTime;       /* of the last record */
    double min, max, sum;   /* over the values that are not NaN */
    double first, last;     /* the first and the last value */
    uint32_t decodedChunks; /* chunks decoded to answer (0: statistics alone) */
    uint32_t reserved;
} ArchiveBucket;

/* A (tag, time range) that could not be read. */
typedef struct ArchiveDamage {
    uint32_t tag;
    int32_t status; /* FRAME_DAMAGED, FRAME_TRUNCATED or FRAME_UNSUPPORTED */
    int64_t from;   /* first time lost */
    int64_t to;     /* last time lost */
    uint64_t records;
    uint64_t offset; /* byte offset in the file where the damage was met */
} ArchiveDamage;

typedef void (*ArchiveDamageFn)(void* context, const ArchiveDamage* damage);

/* Receives records in time order, a piece at a time: `count` times and
 * `count` values of the tag's kind. Returns 0 to go on, anything else to
 * stop (the read then answers FRAME_IO_ERROR). */
typedef int32_t (*ArchiveRecordsFn)(void* context, const int64_t* times, const void* values,
                                    uint64_t count);

typedef struct ArchiveReader ArchiveReader;

REDUCT_ARCHIVE_API void ArchiveReadOptionsInit(ArchiveReadOptions* options);

/* Opens an archive: reads and checks its catalogue and index, nothing else.
 * `options` may be null. */
REDUCT_ARCHIVE_API int32_t ArchiveOpen(const char* path, const ArchiveReadOptions* options,
                                       ArchiveReader** reader);

REDUCT_ARCHIVE_API uint32_t ArchiveTagCount(const ArchiveReader* reader);
REDUCT_ARCHIVE_API int32_t ArchiveTag(const ArchiveReader* reader, uint32_t tag,
                                      ArchiveTagInfo* info);
REDUCT_ARCHIVE_API int32_t ArchiveFindTag(const ArchiveReader* reader, const char* name,
                                          uint32_t* tag);

/* The records of `tag` with from <= t < to, in time order, through `records`.
 * Reads only the chunks that hold them. With salvage, damaged chunks are
 * left out and told to `damage` (may be null). */
REDUCT_ARCHIVE_API int32_t ArchiveRead(ArchiveReader* reader, uint32_t tag, int64_t from,
                                       int64_t to, ArchiveRecordsFn records, void* recordsContext,
                                       ArchiveDamageFn damage, void* damageContext);

/* Statistics of `tag` in buckets of `every` ms from `from` on (the last one
 * ends at `to`): buckets[0..capacity); *count says how many there are (when
 * more than capacity, only the first capacity are filled and the status is
 * CODEC_OUTPUT_OVERFLOW; buckets may be null with capacity 0 to ask the
 * count). Exact: whole chunks inside a bucket are answered from their
 * statistics, only chunks across bucket edges are decoded. Chunks end where
 * a UTC day ends, so buckets of whole days from midnight decode nothing.
 * FROM = ARCHIVE_TIME_MIN stands for the tag's first time rounded down to a
 * multiple of `every` (since 1970), TO = ARCHIVE_TIME_MAX for just after its
 * last; a tag without records then has no buckets. In a bucket without
 * records min, max, first and last are NaN and sum is 0; min and max are NaN
 * when every value is NaN. */
REDUCT_ARCHIVE_API int32_t ArchiveStats(ArchiveReader* reader, uint32_t tag, int64_t from,
                                        int64_t to, int64_t every, ArchiveBucket* buckets,
                                        uint64_t capacity, uint64_t* count);

/* For drawing: `pixels` buckets evenly over [from, to) (bucket i starts at
 * from + (to - from) * i / pixels; open ends as in ArchiveStats) with the minimum and
 * maximum of each, answered from statistics alone wherever a bucket is
 * narrower than the summaries it overlaps (then min and max are those of the
 * overlapping summaries: never narrower than the truth, so no spike is
 * lost; count, sum, first and last are then of the summaries it holds
 * whole). Where [from, to) holds few records, they are decoded and every
 * bucket is exact. *exact says which was done. */
REDUCT_ARCHIVE_API int32_t ArchiveEnvelope(ArchiveReader* reader, uint32_t tag, int64_t from,
                                           int64_t to, uint32_t pixels, ArchiveBucket* buckets,
                                           int32_t* exact);

/* Reads every chunk of every tag and checks every checksum; tells each lost
 * (tag, time range) to `damage`. CODEC_OK when all is intact, otherwise the
 * status of the first damage. */
REDUCT_ARCHIVE_API int32_t ArchiveVerify(ArchiveReader* reader, ArchiveDamageFn damage,
                                         void* damageContext);

/* Bytes read from the file since it was opened. */
REDUCT_ARCHIVE_API uint64_t ArchiveBytesRead(const ArchiveReader* reader);

/* Bytes after the last commit: an append cut off before it committed. The
 * archive reads as it was before that append; the next ArchiveOpenAppend
 * drops them, and ArchiveVerify reports them (tag ARCHIVE_NO_TAG, status
 * FRAME_TRUNCATED, offset where they begin). */
REDUCT_ARCHIVE_API uint64_t ArchiveUncommittedBytes(const ArchiveReader* reader);

/* With the salvage option, non-zero when no intact catalogue named what the
 * file holds (a damaged catalogue, header or tail) and the tags were rebuilt
 * by scanning the file for intact chunks: their names, units and
 * descriptions come from the newest intact older catalogue where there is
 * one, otherwise tags are named "tag N"; chunks of an append cut off before
 * its commit are read too. */
REDUCT_ARCHIVE_API int32_t ArchiveCatalogueRebuilt(const ArchiveReader* reader);

REDUCT_ARCHIVE_API void ArchiveClose(ArchiveReader* reader);

/* A short text for any status (frame and archive statuses). */
REDUCT_ARCHIVE_API const char* ArchiveStatusText(int32_t status);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* REDUCT_ARCHIVE_H */
