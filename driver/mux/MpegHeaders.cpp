/*
 * Decodes MPEG audio, system and video sequence headers into the caller's structures. Each parser
 * sets its own MpegBitReader over the caller's bytes, finds the sync word or start code, then
 * reads the fields strictly in stream order, since one Read starts where the last ended. BitsLeft
 * is compared with the size of a group of fields up front, so that the reads it covers need not
 * test their results. Bad marker bits and reserved codes end a parse with BadHeader.
 */
#include "MpegHeaders.h"
#include "MpegConstants.h"
#include "MuxErrors.h"

MpegBitReader::MpegBitReader(const uint8_t *data, uint32_t size)
    : start_(data), end_(data + size), cur_(data), acc_(0), valid_(0)
{}

uint32_t MpegBitReader::Read(uint32_t n, uint32_t *value)
{
    if (valid_ < n && uint64_t(end_ - cur_) * 8 + valid_ < n) return 0;
    // The test above makes a failed read consume nothing and lets this loop take bytes unchecked.
    // Read(12) on FF FD loads 16 bits, yields 0xFFF and leaves 0xD in acc_ with valid_ 4.
    while (valid_ < n) {
        acc_ = (acc_ << 8) | *cur_++;
        valid_ += 8;
    }
    valid_ -= n;
    *value = uint32_t((acc_ >> valid_) & (n == 32 ? 0xFFFFFFFFull : ((1ull << n) - 1)));
    acc_ &= valid_ ? ((1ull << valid_) - 1) : 0;
    return n;
}

uint32_t MpegBitReader::FindStartCode(uint32_t value, uint32_t width)
{
    // Drops the rest of a partly read byte, so that the search starts on a byte boundary: 5
    // buffered bits become 0.
    valid_ -= valid_ % 8;
    acc_ &= valid_ ? ((1ull << valid_) - 1) : 0;
    uint32_t v;
    if (!Read(width, &v)) return 0;
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    // One byte enters v per round. Below a width of 32 older bytes remain above the code, hence
    // the mask; at 32 the shift pushes the oldest byte out.
    while ((v & mask) != (value & mask)) {
        uint32_t b;
        if (!Read(8, &b)) {
            // Keep the last bytes so that a later search may still see them.
            valid_ = width <= 8 ? 8 : width - 8;
            acc_ = v & ((1ull << valid_) - 1);
            return 0;
        }
        v = (v << 8) | b;
    }
    return width;
}

uint32_t MpegAudioBitRateKbps(uint32_t id, uint32_t layer, uint32_t index)
{
    if (id > 1 || layer < 1 || layer > 3 || index > 14) return 0;
    return uint32_t(mpeg::kAudioBitRateKbps[id][layer - 1][index]);
}

uint32_t ParseAudioHeader(const void *data, uint32_t size, uint32_t pair[2], AudioHeaderInfo *info)
{
    MpegBitReader r(static_cast<const uint8_t *>(data), size);
    uint32_t v, b;
    if (!r.Read(12, &v)) return MuxError::BadHeader;
    // The sync word is searched in 4-bit steps.
    while ((v & 0xFFF) != 0xFFF) {
        if (!r.Read(4, &b)) return MuxError::BadHeader;
        v = (v << 4) | b;
    }
    // The twelve fields below take exactly 20 bits, so this one test covers all their reads.
    if (r.BitsLeft() < 20) return MuxError::BadHeader;
    pair[0] = 1;
    info->always255 = 255;
    uint32_t id, layerCode, protection, rateIndex, srIndex, padding, priv;
    r.Read(1, &id);
    r.Read(2, &layerCode);
    r.Read(1, &protection);
    r.Read(4, &rateIndex);
    r.Read(2, &srIndex);
    r.Read(1, &padding);
    r.Read(1, &priv);
    r.Read(2, &info->mode);
    r.Read(2, &info->modeExtension);
    r.Read(1, &info->copyright);
    r.Read(1, &info->original);
    r.Read(2, &info->emphasis);
    // Reserved codes are refused before the tables are indexed: layer code 0 would give layer 4.
    // By now mode to emphasis are written, but crc, layer, bitRate and pair[1] are not.
    if (layerCode == 0 || rateIndex == 15 || srIndex == 3 || info->emphasis == 2)
        return MuxError::BadHeader;
    info->crc = protection == 0 ? 1 : 0;
    // Layer codes count backwards: a nibble B after the sync word is id 1, layer code 1 and
    // protection 1, giving layer 3 without CRC.
    info->layer = 4 - layerCode;
    info->bitRate = 1000 * MpegAudioBitRateKbps(id, info->layer, rateIndex);
    pair[1] = uint32_t(mpeg::kAudioSampleRateHz[id][srIndex]);
    return MuxError::Ok;
}

uint32_t ParseSystemHeader(const void *data, uint32_t size, uint32_t *rateBound, uint32_t *flags,
                           uint16_t *audioBound, uint16_t *videoBound, uint16_t *streamCount)
{
    MpegBitReader r(static_cast<const uint8_t *>(data), size);
    uint32_t length, v;
    if (!r.FindStartCode(0x00000100u | mpeg::kSystemHeaderStartCode, 32) || !r.Read(16, &length) ||
        r.BitsLeft() < uint64_t(length) * 8)
        return MuxError::BadHeader;
    r.Read(1, &v);
    if (v != 1) return MuxError::BadHeader;
    r.Read(22, rateBound);
    r.Read(1, &v);
    if (v != 1) return MuxError::BadHeader;
    r.Read(6, &v);
    *audioBound = uint16_t(v);
    *flags = 0;
    r.Read(1, &v);
    *flags |= v << 1;  // fixed
    r.Read(1, &v);
    *flags |= v;  // CSPS
    r.Read(1, &v);
    *flags |= v << 7;  // system audio lock
    r.Read(1, &v);
    *flags |= v << 6;  // system video lock
    r.Read(1, &v);
    if (v != 1) return MuxError::BadHeader;
    r.Read(5, &v);
    *videoBound = uint16_t(v);
    r.Read(1, &v);
    *flags |= v << 8;  // packet rate restriction
    r.Read(7, &v);
    if (v != 127) return MuxError::BadHeader;
    *streamCount = 0;
    // The fields read so far fill 6 bytes, so a length of 6 means that no stream entries follow.
    if (length == 6) return MuxError::Ok;
    int32_t left = int32_t(length) - 6;
    for (;;) {
        uint32_t id, entry;
        if (!r.Read(8, &id) || !(id & 0x80)) return MuxError::Ok;
        if (!r.Read(16, &entry) || (entry >> 14) != 3) return MuxError::BadHeader;
        ++*streamCount;
        // An entry takes 3 bytes, the id and 16 bits that start with binary 11. A length of 12
        // leaves 6, enough for two entries.
        left -= 3;
        if (left <= 0) return MuxError::Ok;
    }
}

static uint32_t VideoStandard(uint32_t frameRateCode)
{
    if (frameRateCode == 3) return 3;
    if (frameRateCode == 1 || frameRateCode == 2 || frameRateCode == 4 || frameRateCode == 5)
        return 1;
    return 0;
}

uint32_t ParseVideoHeader(const void *data, uint32_t size, uint32_t pair[2], VideoHeaderInfo *info)
{
    MpegBitReader r(static_cast<const uint8_t *>(data), size);
    if (!r.FindStartCode(0x00000100u | mpeg::kSequenceHeaderCode, 32) || r.BitsLeft() < 64)
        return MuxError::BadHeader;
    info->flags = 0x8D1;
    uint32_t width, height, aspect, rateCode, marker, v;
    r.Read(12, &width);
    r.Read(12, &height);
    r.Read(4, &aspect);
    r.Read(4, &rateCode);
    r.Read(18, &info->bitRateValue);
    r.Read(1, &marker);
    r.Read(10, &info->vbvSizeValue);
    const uint32_t standard = VideoStandard(rateCode);
    pair[0] = 1;
    pair[1] = standard;
    info->width = uint16_t(width);
    info->height = uint16_t(height);
    if (standard == 1 || standard == 3) {
        // The same size can match under one standard only: 352x240 is class 1 for standard 1, but
        // matches nothing for standard 3, which leaves sizeClass unwritten and flag 4 clear.
        const uint32_t full = standard == 1 ? 480 : 576, half = full / 2;
        int cls = -1;
        if (width == 720 && height == full)
            cls = 0;
        else if (width == 352 && height == half)
            cls = 1;
        else if (width == 352 && height == full)
            cls = 2;
        if (cls >= 0) {
            info->sizeClass = uint32_t(cls);
            info->flags |= 4;
        }
    }
    r.Read(1, &v);  // constrained parameters
    uint32_t loadIntra = 0, loadNonIntra = 0;
    r.Read(1, &loadIntra);
    if (loadIntra) {
        if (r.BitsLeft() < 64) return MuxError::BadHeader;
        for (int i = 0; i < 16; ++i) r.Read(32, &v);
    }
    if (!r.Read(1, &loadNonIntra)) return MuxError::BadHeader;
    if (loadNonIntra) {
        if (r.BitsLeft() < 64) return MuxError::BadHeader;
        for (int i = 0; i < 16; ++i) r.Read(32, &v);
    }
    uint32_t extId = 0;
    // Only the first extension start code found is examined. Id 1 there is the sequence extension;
    // without it the header is treated as MPEG-1 below.
    if (r.FindStartCode(0x00000100u | mpeg::kExtensionStartCode, 32) && r.Read(4, &extId) &&
        extId == 1) {
        info->mpegVersion = 2;
        info->aspect = uint16_t(aspect == 2 ? 32 : aspect == 3 ? 48 : aspect);
        if (r.BitsLeft() < 44) return MuxError::BadHeader;
        r.Read(1, &v);  // escape bit
        info->flags |= 2;
        r.Read(7, &info->profileLevel);
        return MuxError::Ok;
    }
    info->mpegVersion = 1;
    // Aspect codes differ between the versions: 2 becomes 32 in MPEG-2 but passes unchanged here,
    // where 8 and 12 do.
    info->aspect = uint16_t((aspect == 8 || aspect == 12)  ? 32
                            : (aspect == 3 || aspect == 6) ? 48
                                                           : aspect);
    return MuxError::Ok;
}
