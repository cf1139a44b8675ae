/* Public interface of the MPEG video decoder core (Vimbrel.dll).
 *
 * Decodes MPEG-1 and MPEG-2 main profile video (I, P and B pictures, frame and field
 * pictures, 4:2:0) fed as elementary-stream bytes in pieces of any size, and hands every
 * finished picture, in display order, to the caller's callback. Inside the callback the caller
 * has the picture written as packed 4:2:2 (YUY2 or UYVY) into its own buffer.
 *
 * Calling convention: every export and the callback are __stdcall; exports by ordinal.
 * The records below are laid out for 32-bit Windows (pointers are 32-bit words there).
 */
#ifndef VIMBREL_H
#define VIMBREL_H

#include <stdint.h>

#if defined(_WIN32)
#define VIMBRELAPI __stdcall
#else
#define VIMBRELAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VimbrelDecoder VimbrelDecoder;

/* Handed to the callback for each picture; valid during the callback only. */
typedef struct VimbrelPicture {
    void *user;           /* byte 0: the creation record's user word */
    uint32_t type;        /* byte 4: 1 I, 2 P, 3 B */
    uint32_t progressive; /* byte 8: 1 progressive frame, 0 two interlaced fields */
    uint32_t topFirst;    /* byte 12: 1 when the top field is displayed first */
    int32_t width;        /* byte 16 */
    int32_t height;       /* byte 20 */
    const uint8_t *luma;  /* byte 24: Y plane */
    uint32_t reserved28;
    const uint8_t *cb; /* byte 32: Cb plane (half width, half height) */
    uint32_t reserved36;
    const uint8_t *cr; /* byte 40: Cr plane */
    uint32_t reserved44[3];
    int64_t pts; /* byte 56: presentation time, 90 kHz */
} VimbrelPicture;

typedef struct VimbrelPlanes {
    int32_t lumaStride;   /* byte 0 */
    int32_t chromaStride; /* byte 4 */
    int32_t chromaHeight; /* byte 8 */
} VimbrelPlanes;

/* Returns 0 when the picture was taken, -1 to stop decoding (the decode call then fails). */
typedef int32_t(VIMBRELAPI *VimbrelPictureCallback)(void *user, const VimbrelPicture *picture,
                                                    const VimbrelPlanes *planes);

/* Creation record: six 32-bit words. */
typedef struct VimbrelCreate {
    void *user;
    uint32_t zero1;
    VimbrelPictureCallback callback;
    const uint8_t *sequenceHeader; /* optional: sequence header bytes from the start code on */
    uint32_t sequenceHeaderBytes;
    uint32_t zero5;
} VimbrelCreate;

/* Write request: twelve 32-bit words. */
typedef struct VimbrelWrite {
    uint32_t format; /* 2: packed 4:2:2 */
    uint8_t *dest;
    int32_t destStride; /* bytes per output line */
    uint32_t order;     /* 0 or "YUY2": Y0 U Y1 V; "UYVY" (FOURCC, little-endian): U Y0 V Y1 */
    const uint8_t *cr;  /* the picture's planes and strides as the callback gave them */
    int32_t lumaStride;
    const uint8_t *luma;
    int32_t chromaStride;
    int32_t chromaHeight;
    const uint8_t *cb;
    int32_t width; /* at most the picture's */
    int32_t height;
} VimbrelWrite;

#define VIMBREL_FOURCC(a, b, c, d)                                                                 \
    ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))
#define VIMBREL_NO_PTS ((int64_t)0x7FFFFFFFFFFFFFFFLL)

/* @2: a decoder, or 0 (bad record, unreadable sequence header, no memory). */
VimbrelDecoder *VIMBRELAPI VimbrelCreateDecoder(const VimbrelCreate *record);
/* @3 */
void VIMBRELAPI VimbrelDestroy(VimbrelDecoder *dec);
/* @4: second half of a flush: forgets buffered bytes and reference pictures. 1 on success. */
int32_t VIMBRELAPI VimbrelFlushEnd(VimbrelDecoder *dec);
/* @5: decodes bytes; pts (90 kHz) belongs to the first picture starting in them, or
 * VIMBREL_NO_PTS. 1 on success; 0 when the callback refused a picture; -1 when the bytes
 * held an error (a damaged picture is still shown as far as it was decoded). */
int32_t VIMBRELAPI VimbrelDecode(VimbrelDecoder *dec, const uint8_t *data, uint32_t bytes,
                                 int64_t pts);
/* @7: first half of a flush: decodes what is buffered and hands over the held picture.
 * 1 on success, 0 when the callback refused, -1 on an error. */
int32_t VIMBRELAPI VimbrelFlushBegin(VimbrelDecoder *dec);
/* @10: inside the callback, writes the current picture as packed 4:2:2. 1 on success, 0 when
 * no picture is current or the request does not fit it. */
int32_t VIMBRELAPI VimbrelWritePicture(VimbrelDecoder *dec, const VimbrelWrite *request);

#ifdef __cplusplus
}
#endif

#endif
