// What the tests, the fuzzer and the benchmark share around the decoder: a decoder that hands
// its pictures to one callback, and the write request for such a picture.
#pragma once
#include <string.h>

#include "Vimbrel.h"

// A decoder with no sequence header given, calling callback(user, ...) for each picture; null
// when it could not be made.
inline VimbrelDecoder *CreateDecoderFor(void *user, VimbrelPictureCallback callback)
{
    VimbrelCreate rec;
    memset(&rec, 0, sizeof rec);
    rec.user = user;
    rec.callback = callback;
    return VimbrelCreateDecoder(&rec);
}

// The write request for a picture the decoder's callback was handed: the whole picture as packed
// 4:2:2 (format 2, order Y0 U Y1 V).
inline VimbrelWrite PackedWrite(const VimbrelPicture *p, const VimbrelPlanes *q, uint8_t *dest,
                                int32_t destStride)
{
    VimbrelWrite w;
    memset(&w, 0, sizeof w);
    w.format = 2;
    w.dest = dest;
    w.destStride = destStride;
    w.luma = p->luma;
    w.cb = p->cb;
    w.cr = p->cr;
    w.lumaStride = q->lumaStride;
    w.chromaStride = q->chromaStride;
    w.chromaHeight = q->chromaHeight;
    w.width = p->width;
    w.height = p->height;
    return w;
}
