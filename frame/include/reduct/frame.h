/*
 * Reduct frames: a whole series in checked, indexed chunks.
 *
 * A frame holds one series of samples of one kind, cut into chunks of a fixed
 * number of records. Each chunk is coded on its own (with one of the Reduct
 * methods, a numeric codec, stored as it is, or with zstd), carries its lengths and a
 * checksum of its decoded records, and is listed in an index at the end of
 * the frame. So a frame can be any length (all lengths and offsets are
 * 64-bit), can be written and read as a stream, read at any record or time
 * range by touching only the chunks that hold it, coded and decoded on
 * several threads, and a damaged frame still gives back every intact chunk.
 * The layout is described in doc/formats.md.
 *
 * This library sits on top of Reduct's Encode and Decode and leaves them as
 * they are. Every function returns a status (CODEC_OK or one of the statuses
 * below); nothing throws. Callbacks are only ever called on the thread that
 * called the function that takes them; worker threads only code and decode.
 */
#ifndef REDUCT_FRAME_H
#define REDUCT_FRAME_H

#include <reduct/codec.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
/* Windows exports come from the module definition file with fixed ordinals. */
#define REDUCT_FRAME_API
#elif defined(__GNUC__)
#define REDUCT_FRAME_API __attribute__((visibility("default")))
#else
#define REDUCT_FRAME_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sample kinds, numbered as reduct::SampleKind. */
enum FrameKind {
    FRAME_KIND_TIME = 0,    /* 6 bytes: u32 seconds, u16 milliseconds */
    FRAME_KIND_WORD16 = 1,  /* 16-bit words */
    FRAME_KIND_INT32 = 2,   /* 32-bit integers */
    FRAME_KIND_FLOAT32 = 3, /* IEEE single */
    FRAME_KIND_FLOAT64 = 4, /* IEEE double */
    FRAME_KIND_FLAG = 5     /* one byte */
};

/* Chunk codecs: the methods 0..13 by their numbers, and more. */
enum FrameCodec {
    FRAME_CODEC_TRY_ALL = -2,   /* encoder option: code each chunk with every lossless codec
                                   and keep the smallest (slow; for surveys) */
    FRAME_CODEC_AUTO = -1,      /* encoder option: a lossless codec chosen chunk by chunk
                                   from a cheap estimate (with a tolerance: that codec) */
    FRAME_CODEC_STORED = 14,    /* the records as they are */
    FRAME_CODEC_ZSTD = 15,      /* one zstd frame of the records */
    FRAME_CODEC_DECIMAL = 16,   /* f32, f64: decimals as integers, the rest patched or split */
    FRAME_CODEC_INTEGER = 17,   /* u16, i32, flags: differences packed in blocks */
    FRAME_CODEC_TIME = 18,      /* times as milliseconds, differences packed in blocks */
    FRAME_CODEC_TOLERANCE = 19, /* f32, f64, lossy: every value within the tolerance */
    FRAME_CODECS = 20           /* codec numbers run from 0 to FRAME_CODECS - 1 */
};

/* Statuses beyond the CodecStatus values, which keep their meanings
 * (CODEC_NULL_POINTER, CODEC_BAD_METHOD for a codec that does not take the
 * kind, CODEC_BAD_LENGTH for a series that is not whole records,
 * CODEC_OUTPUT_OVERFLOW, CODEC_TIME_ORDER for a time search over
 * timestamps that go back). */
enum FrameStatus {
    FRAME_NOT_A_FRAME = 16,  /* the bytes do not begin like a frame */
    FRAME_UNSUPPORTED = 17,  /* a later frame version, or a codec this build lacks (zstd) */
    FRAME_DAMAGED = 18,      /* a checksum or a structure check failed */
    FRAME_TRUNCATED = 19,    /* the frame ends early */
    FRAME_IO_ERROR = 20,     /* a read or write callback reported failure */
    FRAME_NO_MEMORY = 21,    /* memory or threads could not be had */
    FRAME_OUT_OF_RANGE = 22, /* records beyond the end of the frame */
    FRAME_BAD_OPTION = 23,   /* an option out of range (kind, chunk size, threads, level) */
    FRAME_BAD_STATE = 24     /* an encoder used after it finished or failed */
};

/* Frame flags (FrameInfo.flags). */
#define FRAME_FLAG_LOSSY 1u /* a lossy method was named: checksums are of the decoded records */
#define FRAME_FLAG_TIME_SORTED 2u /* time frames: no timestamp is earlier than the one before */

/* Records per chunk when none is asked for: about 1 MiB of records. */
#define FRAME_DEFAULT_CHUNK_BYTES (1u << 20)
/* The largest chunk: 256 MiB of records. */
#define FRAME_MAX_CHUNK_BYTES (256u << 20)
/* The most worker threads an encoder or decoder takes. */
#define FRAME_MAX_THREADS 256
/* Bytes of chunks a decoder holds in flight when no budget is given. */
#define FRAME_DEFAULT_MEMORY_BUDGET (256u << 20)
/* zstd level when none is asked for. */
#define FRAME_DEFAULT_ZSTD_LEVEL 5
/* The highest zstd level an encoder takes. */
#define FRAME_MAX_ZSTD_LEVEL 22

/* Writes len bytes; returns 0 when they were taken, anything else to stop. */
typedef int32_t (*FrameWriteFn)(void* context, const void* bytes, size_t len);
/* Reads exactly len bytes at offset; returns 0 when all were read. */
typedef int32_t (*FrameReadAtFn)(void* context, uint64_t offset, void* dst, size_t len);
/* Reads up to cap bytes into dst and sets *got; *got == 0 means the input has
 * ended. Returns 0, or anything else to report a failed read. */
typedef int32_t (*FrameReadFn)(void* context, void* dst, size_t cap, size_t* got);

/* What a frame holds. */
typedef struct FrameInfo {
    int32_t kind;          /* FrameKind */
    uint32_t flags;        /* FRAME_FLAG_* */
    uint64_t records;      /* records in the frame */
    uint64_t chunks;       /* chunks in the frame */
    uint64_t chunkRecords; /* records in every chunk but the last */
    uint64_t frameBytes;   /* bytes of the whole frame */
    uint64_t firstTime;    /* time frames: the first record as seconds * 1000 + milliseconds */
    uint64_t codecChunks[FRAME_CODECS]; /* chunks coded with each codec */
    double tolerance; /* the tolerance of the first chunk coded with FRAME_CODEC_TOLERANCE;
                         0 when there is none (or a stream reader has not met one) */
} FrameInfo;

/* One chunk, as the index and its header describe it. */
typedef struct FrameChunkInfo {
    uint64_t offset;      /* of its header from the start of the frame */
    uint64_t bytes;       /* header and coded records */
    uint64_t firstRecord; /* number of its first record */
    uint64_t records;     /* records it holds */
    uint64_t firstTime;   /* time frames: its first record's time (seconds * 1000 + ms) */
    int32_t codec;        /* FrameCodec or method number */
    int32_t reserved;
} FrameChunkInfo;

/* A part of a frame that could not be read. */
typedef struct FrameDamage {
    uint64_t chunk;       /* chunk number, or UINT64_MAX when not known (a damaged
                             chunk header in a stream, the frame header, the index) */
    uint64_t firstRecord; /* first record lost */
    uint64_t records;     /* records lost; 0 when none (header, index); UINT64_MAX when
                             the count is not known (a frame cut short without its index) */
    uint64_t offset;      /* byte offset in the frame where the damage was met */
    int32_t status;       /* FRAME_DAMAGED, FRAME_TRUNCATED or FRAME_UNSUPPORTED */
    int32_t reserved;
} FrameDamage;

typedef void (*FrameDamageFn)(void* context, const FrameDamage* damage);

/* ---- Encoding -------------------------------------------------------------------------- */

typedef struct FrameEncoderOptions {
    int32_t kind;          /* FrameKind */
    int32_t codec;         /* FRAME_CODEC_AUTO, FRAME_CODEC_TRY_ALL, or a codec that takes
                              the kind (FRAME_CODEC_TOLERANCE needs a tolerance) */
    uint64_t chunkRecords; /* records per chunk; 0: FRAME_DEFAULT_CHUNK_BYTES of records */
    int32_t threads;       /* worker threads; 0 or 1: all coding on the calling thread */
    int32_t zstdLevel;     /* 1..FRAME_MAX_ZSTD_LEVEL; 0: FRAME_DEFAULT_ZSTD_LEVEL */
    int32_t exactLossy;    /* FRAME_CODEC_AUTO: also try the lossy methods that take the kind
                              and keep one only where it gives the chunk back bit for bit */
    int32_t rangeGiven;    /* method 6: non-zero when rangeLow..rangeHigh is the range for
                              every chunk; zero: each chunk takes the whole numbers around
                              its own smallest and largest finite values */
    int32_t rangeLow;
    int32_t rangeHigh;
    double tolerance; /* f32, f64: above 0, every decoded value lies within this distance of
                         its source (lossy; FRAME_CODEC_AUTO then takes
                         FRAME_CODEC_TOLERANCE); 0: keep every bit */
} FrameEncoderOptions;

typedef struct FrameEncoder FrameEncoder;

/* Per-codec totals of an automatic choice, for tables that compare codecs. */
typedef struct FrameSurvey {
    uint64_t rawBytes;                     /* record bytes coded */
    uint64_t codedBytes;                   /* chunk payload bytes of the frame (the choice) */
    uint64_t candidateBytes[FRAME_CODECS]; /* each candidate over every chunk, a chunk it
                                              refused or grew counted at its raw size */
    uint64_t refusedChunks[FRAME_CODECS];  /* chunks the candidate refused */
    uint32_t candidates;                   /* bit c set: codec c was tried */
    uint32_t reserved;
} FrameSurvey;

/* Fills *options with the defaults for `kind`: automatic choice, default chunk
 * size and zstd level, one thread. */
REDUCT_FRAME_API void FrameEncoderOptionsInit(FrameEncoderOptions* options, int32_t kind);

/* Creates an encoder and writes the frame header through `write`. */
REDUCT_FRAME_API int32_t FrameEncoderCreate(const FrameEncoderOptions* options, FrameWriteFn write,
                                            void* writeContext, FrameEncoder** encoder);

/* Takes the next len bytes of the series; pieces may split records anywhere.
 * Full chunks are coded (on the workers) and written in order; at most two
 * chunks per thread wait in memory. */
REDUCT_FRAME_API int32_t FrameEncoderWrite(FrameEncoder* encoder, const void* bytes, uint64_t len);

/* Codes the last chunk, writes the index and fills *info (may be null). A
 * series that ends inside a record is refused with CODEC_BAD_LENGTH. */
REDUCT_FRAME_API int32_t FrameEncoderFinish(FrameEncoder* encoder, FrameInfo* info);

/* The per-codec totals so far (with FRAME_CODEC_TRY_ALL every candidate is
 * tried on every chunk; with FRAME_CODEC_AUTO the numeric codec and zstd where
 * it was tried; with a named codec only that one). */
REDUCT_FRAME_API int32_t FrameEncoderSurvey(const FrameEncoder* encoder, FrameSurvey* survey);

REDUCT_FRAME_API void FrameEncoderDestroy(FrameEncoder* encoder);

/* The full trial (FRAME_CODEC_TRY_ALL) on one buffer of at most
 * FRAME_MAX_CHUNK_BYTES: tries every lossless codec that takes `kind` and
 * answers in *chosen the smallest, or FRAME_CODEC_STORED when none is smaller
 * than the records. Each tried codec is a row of candidates[0..capacity)
 * (codec, status, coded bytes); *count says how many rows there are. */
typedef struct FrameCandidate {
    int32_t codec;       /* method number or FRAME_CODEC_ZSTD */
    int32_t status;      /* CODEC_OK, or why the codec refused the records */
    uint64_t codedBytes; /* with CODEC_OK */
} FrameCandidate;

REDUCT_FRAME_API int32_t FrameChooseCodec(int32_t kind, const void* records, uint64_t len,
                                          int32_t zstdLevel, FrameCandidate* candidates,
                                          int32_t capacity, int32_t* count, int32_t* chosen);

/* The codecs the automatic choice tries on a chunk of `kind`, in the order it
 * tries them (with exactLossy non-zero, also the lossy methods it keeps only
 * where they give a chunk back bit for bit): writes the first `capacity` to
 * codecs (may be null) and returns how many there are; 0 for a kind that is
 * not one. */
REDUCT_FRAME_API int32_t FrameCandidates(int32_t kind, int32_t exactLossy, int32_t* codecs,
                                         int32_t capacity);

/* ---- Reading at random ------------------------------------------------------------------ */

/* Bytes FrameProbe needs to check a whole frame header. */
#define FRAME_PROBE_BYTES 24

/* Whether bytes[0..len), the start of a file or stream, begin a frame:
 * FRAME_NOT_A_FRAME when they do not (no bytes, or another magic);
 * FRAME_TRUNCATED when they begin like one but end before FRAME_PROBE_BYTES
 * (also inside the magic);
 * otherwise the header's own answer: CODEC_OK, FRAME_UNSUPPORTED (a later
 * version) or FRAME_DAMAGED. Reads nothing past bytes + len. */
REDUCT_FRAME_API int32_t FrameProbe(const void* bytes, size_t len);

typedef struct FrameDecodeOptions {
    int32_t threads;      /* worker threads; 0 or 1: all decoding on the calling thread */
    int32_t salvage;      /* non-zero: skip damaged chunks and go on; zero: stop at the first */
    FrameDamageFn damage; /* told of every damaged part met (may be null) */
    void* damageContext;
    uint64_t memoryBudget; /* bytes of chunks (coded and decoded) in flight at once; 0:
                              FRAME_DEFAULT_MEMORY_BUDGET. Workers wait for memory rather than
                              take more; one chunk is always let through on its own. */
} FrameDecodeOptions;

typedef struct FrameReader FrameReader;

/* Opens a frame of frameBytes bytes read through `readAt`: reads and checks
 * its header and index (nothing else). `options` may be null. */
REDUCT_FRAME_API int32_t FrameReaderOpen(FrameReadAtFn readAt, void* readContext,
                                         uint64_t frameBytes, const FrameDecodeOptions* options,
                                         FrameReader** reader);
/* The same over a frame in memory, which must outlive the reader. */
REDUCT_FRAME_API int32_t FrameReaderOpenMemory(const void* frame, uint64_t frameBytes,
                                               const FrameDecodeOptions* options,
                                               FrameReader** reader);
/* The same over a file, opened for reading by path and closed with the reader. */
REDUCT_FRAME_API int32_t FrameReaderOpenFile(const char* path, const FrameDecodeOptions* options,
                                             FrameReader** reader);

REDUCT_FRAME_API int32_t FrameReaderInfo(const FrameReader* reader, FrameInfo* info);
REDUCT_FRAME_API int32_t FrameReaderChunk(const FrameReader* reader, uint64_t chunk,
                                          FrameChunkInfo* info);

/* Decodes records [first, first + count) and writes them in order through
 * `write`, reading only the chunks that hold them. With the salvage option a
 * damaged chunk's records are left out (and reported); without, the call
 * stops there with FRAME_DAMAGED. */
REDUCT_FRAME_API int32_t FrameDecodeRange(FrameReader* reader, uint64_t first, uint64_t count,
                                          FrameWriteFn write, void* writeContext);

/* Decodes records [first, first + count) into dst[0..dstCap); a damaged chunk
 * stops the call whatever the salvage option says. */
REDUCT_FRAME_API int32_t FrameReadRecords(FrameReader* reader, uint64_t first, uint64_t count,
                                          void* dst, uint64_t dstCap);

/* Time frames: the records whose time t (seconds * 1000 + milliseconds) is
 * in [fromTime, toTime), as *first and *count. Needs timestamps that never
 * go back (CODEC_TIME_ORDER otherwise; CODEC_BAD_METHOD for frames of other
 * kinds); decodes at most the two chunks where the range begins and ends. */
REDUCT_FRAME_API int32_t FrameFindTimes(FrameReader* reader, uint64_t fromTime, uint64_t toTime,
                                        uint64_t* first, uint64_t* count);

/* Bytes read through the reader's source since it was opened. */
REDUCT_FRAME_API uint64_t FrameReaderBytesRead(const FrameReader* reader);

REDUCT_FRAME_API void FrameReaderClose(FrameReader* reader);

/* ---- Reading as a stream ---------------------------------------------------------------- */

/* Decodes a whole frame read front to back through `read` (a pipe will do:
 * chunks carry all they need, and the index is checked against them when it
 * is reached) and writes the records through `write` (null: check only).
 * With the salvage option every intact chunk is written and every lost
 * record range reported; the status is then that of the first damage met,
 * or CODEC_OK. *info (may be null) describes what was read. */
REDUCT_FRAME_API int32_t FrameDecodeStream(FrameReadFn read, void* readContext, FrameWriteFn write,
                                           void* writeContext, const FrameDecodeOptions* options,
                                           FrameInfo* info);

/* ---- Names ------------------------------------------------------------------------------ */

/* "stored", "zstd", "decimal", "integer", "time", "tolerance", "auto", "try-all",
 * or the method's CM_ name; null for other numbers. */
REDUCT_FRAME_API const char* FrameCodecName(int32_t codec);
/* The codec a name stands for, as command lines and bindings take it: "auto",
 * "stored", "zstd", a method number 0..13, or a method's CM_ name in any
 * letter case, with or without "CM_". CODEC_OK and *codec set, or
 * CODEC_BAD_METHOD for any other name. */
REDUCT_FRAME_API int32_t FrameCodecByName(const char* name, int32_t* codec);
/* 1 when this build decodes and encodes `codec` (zstd may be missing). */
REDUCT_FRAME_API int32_t FrameCodecAvailable(int32_t codec);
/* A short text for any status of any Reduct library (codec, frame, archive),
 * from one table of codes; "unknown status" for other numbers. */
REDUCT_FRAME_API const char* FrameStatusText(int32_t status);
/* The constant's name of a status ("FRAME_DAMAGED"); null for other numbers. */
REDUCT_FRAME_API const char* FrameStatusName(int32_t status);
/* Every status code the libraries answer, in rising order: writes the first
 * `capacity` of them to codes (may be null) and returns how many there are. */
REDUCT_FRAME_API int32_t FrameStatusCodes(int32_t* codes, int32_t capacity);
/* The sentence for a damaged part ("records 2000..2999 lost: chunk 2
 * damaged") into dst[0..cap), ended by a zero and cut to fit. Returns the
 * sentence's full length without the zero, so a caller can size its buffer. */
REDUCT_FRAME_API size_t FrameDamageText(const FrameDamage* damage, char* dst, size_t cap);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* REDUCT_FRAME_H */
