// Names of codecs and statuses, for messages and tables.
#include <reduct/frame.h>

#include <reduct/methods.hpp>

#include "chunk_codec.h"

extern "C" {

// Gives a static string for the frame-level codecs, else the method table's name, else null, so
// callers that print the result must handle null.
const char* FrameCodecName(int32_t codec) {
    // The frame-level codes are tested before the method table, so if a method shared one of these
    // codes, this name would win.
    if (codec == FRAME_CODEC_STORED) return "stored";
    if (codec == FRAME_CODEC_ZSTD) return "zstd";
    if (codec == FRAME_CODEC_AUTO) return "auto";
    if (codec == FRAME_CODEC_TRY_ALL) return "try-all";
    if (codec == FRAME_CODEC_DECIMAL) return "decimal";
    if (codec == FRAME_CODEC_INTEGER) return "integer";
    if (codec == FRAME_CODEC_TIME) return "time";
    if (codec == FRAME_CODEC_TOLERANCE) return "tolerance";
    // A null entry from methodInfo passes straight through as a null name.
    const reduct::MethodInfo* m = reduct::methodInfo(codec);
    // The table's names are literals, so their views end in a zero.
    return m != nullptr ? m->name.data() : nullptr;
}

// The bool becomes 1 or 0, so C callers get a plain integer.
int32_t FrameCodecAvailable(int32_t codec) { return reduct::frame::codecAvailable(codec) ? 1 : 0; }

// Always returns a static string and never null; any code not listed falls to "unknown status".
const char* FrameStatusText(int32_t status) {
    // Codec and frame statuses share this switch, so their constants must stay distinct or the
    // duplicate case will not compile.
    switch (status) {
        case CODEC_OK:
            return "ok";
        case CODEC_NULL_POINTER:
            return "null pointer";
        case CODEC_OUTPUT_OVERFLOW:
            return "output does not fit";
        case CODEC_BAD_METHOD:
            return "codec does not take this sample kind";
        case CODEC_BAD_LENGTH:
            return "not a whole number of records";
        case CODEC_TIME_ORDER:
            return "timestamps go back";
        case CODEC_BAD_STREAM:
            return "damaged coded stream";
        case CODEC_BAD_VALUE:
            return "value the codec cannot code";
        case FRAME_NOT_A_FRAME:
            return "not a frame";
        case FRAME_UNSUPPORTED:
            return "frame version or codec not supported by this build";
        case FRAME_DAMAGED:
            return "damaged";
        case FRAME_TRUNCATED:
            return "truncated";
        case FRAME_IO_ERROR:
            return "read or write failed";
        case FRAME_NO_MEMORY:
            return "out of memory or threads";
        case FRAME_OUT_OF_RANGE:
            return "records beyond the end of the frame";
        case FRAME_BAD_OPTION:
            return "option out of range";
        case FRAME_BAD_STATE:
            return "encoder already finished or failed";
        default:
            return "unknown status";
    }
}

}  // extern "C"
