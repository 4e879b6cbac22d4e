/* Frames a series into memory and reads a range back at random through an
 * installed frame library, in C. */
#include <reduct/frame.h>
#include <stdio.h>
#include <string.h>

struct Buffer {
    unsigned char bytes[1 << 16];
    size_t used;
};

/* Output sink handed to the encoder. It appends each piece after the bytes already used, or
   returns 1 without copying when the piece exceeds the free space; comparing against the remaining
   space keeps `used + len` from overflowing. */
static int32_t append(void* context, const void* bytes, size_t len) {
    struct Buffer* b = (struct Buffer*)context;
    if (len > sizeof b->bytes - b->used) return 1;
    memcpy(b->bytes + b->used, bytes, len);
    b->used += len;
    return 0;
}

int main(void) {
    /* Both are static because the frame buffer alone is 64 KiB. Being static also starts
       `frame.used` at zero. */
    static uint16_t samples[5000];
    static struct Buffer frame;
    uint16_t back[100];
    FrameEncoderOptions o;
    FrameEncoder* e;
    FrameReader* r;
    FrameInfo info;
    int i;
    for (i = 0; i < 5000; ++i) samples[i] = (uint16_t)(1000 + i % 50);
    FrameEncoderOptionsInit(&o, FRAME_KIND_WORD16);
    o.chunkRecords = 1000;
    if (FrameEncoderCreate(&o, append, &frame, &e) != CODEC_OK) return 1;
    if (FrameEncoderWrite(e, samples, sizeof samples) != CODEC_OK) return 1;
    if (FrameEncoderFinish(e, &info) != CODEC_OK) return 1;
    FrameEncoderDestroy(e);
    if (FrameReaderOpenMemory(frame.bytes, frame.used, NULL, &r) != CODEC_OK) return 1;
    /* Reads records 2450 to 2549 without reading the preceding records. */
    if (FrameReadRecords(r, 2450, 100, back, sizeof back) != CODEC_OK) return 1;
    FrameReaderClose(r);
    if (memcmp(back, samples + 2450, sizeof back) != 0) return 1;
    printf("frame consumer: %d records in %d chunks, %d bytes\n", (int)info.records,
           (int)info.chunks, (int)frame.used);
    return 0;
}
