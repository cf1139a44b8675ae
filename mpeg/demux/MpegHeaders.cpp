/*
 * Decodes MPEG audio, AC-3, LPCM, video sequence and GOP headers from raw bytes into the public
 * info structures. The parsers keep no state between calls; each checks its fields against
 * reserved values before filling the result, and returns false for a header it refuses. The AC-3
 * and frame rate helpers also work alone from a single code, so frame sizes and durations can be
 * had without a full parse. Byte counts are the caller's duty wherever a function takes no length.
 */
#include "MpegHeaders.h"

#include <array>

namespace dvk {

void DvkTrace(const char *, unsigned) {}

// Maps engine codes to HRESULTs. kBadStream and kNoReader have no case of their own and share the
// default value.
int32_t SplitterResult(int code, bool detection)
{
    switch (code) {
    case kOk: return 0;                           // S_OK
    case kMoreData: return 1;                     // S_FALSE
    case kEndOfData: return int32_t(0x80070026);  // end of file
    case kNoMemory: return int32_t(0x8007000E);   // E_OUTOFMEMORY
    case kUnknownType: return detection ? int32_t(0x8004022A) : int32_t(0x8004025D);
    default: return int32_t(0x80040240);  // malformed or unusable stream
    }
}

namespace {
// A/52 Table 5.18 rows: kbit/s for frmsizecod / 2.
const uint16_t kAc3BitRate[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
const int kAc3Rate[3] = {48000, 44100, 32000};

uint16_t Crc16(const uint8_t *p, size_t n)
{  // polynomial 0x8005, initial 0, MSB first
    // The table is built once, on the first call. Entry i is the remainder of byte i followed by
    // 16 zero bits, so table[1] is 0x8005.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = uint16_t((crc << 8) ^ table[(crc >> 8) ^ p[i]]);
    return crc;
}

int MulDivRound(int64_t a, int64_t b, int64_t c)
{
    // Adding half the divisor rounds to nearest for non-negative input: 2000 * 265156 / 10000 is
    // 53031.2 and gives 53031.
    int64_t v = a * b;
    return int((v + c / 2) / c);
}
}  // namespace

bool ParseMpegAudioHeader(uint32_t h, DVK_AUDIO_INFO *info, MpegAudioFrame *frame)
{
    if (info) info->format = 0;
    if ((h >> 20) != 0xFFF) return false;
    if (!((h >> 19) & 1)) return false;
    int layerField = (h >> 17) & 3;
    int rateIndex = (h >> 12) & 15;
    int freq = (h >> 10) & 3;
    if (layerField == 0 || rateIndex == 15 || freq == 3) return false;
    // The field counts backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III; 0 is reserved
    // and was refused above.
    int layer = 4 - layerField;
    int bitRate = mpeg::kAudioBitRateKbps[1][layer - 1][rateIndex] * 1000;
    int rate = mpeg::kAudioSampleRateHz[1][freq];
    if (frame) {
        frame->layer = layer;
        frame->bitRate = bitRate;
        frame->sampleRate = rate;
        frame->padding = ((h >> 9) & 1) ? (layer == 1 ? 4 : 1) : 0;
        // Layer III at 128000 bit/s and 44100 Hz gives 1152 * 128000 / 352800 = 417 bytes, or 418
        // with padding. Free format has no bit rate in the header, hence no size.
        int samples = layer == 1 ? 384 : 1152;
        frame->frameBytes =
            bitRate ? int(int64_t(samples) * bitRate / (8 * rate)) + frame->padding : 0;
    }
    if (info) {
        int mode = (h >> 6) & 3;
        info->sample_rate = rate;
        info->channels = mode == 3 ? 1 : 2;
        info->bit_rate = bitRate;
        info->mpeg_id = 1;
        info->layer = layer;
        info->protection_bit = (h >> 16) & 1;
        info->mode = mode;
        info->mode_extension = mode == 1 ? 1 << ((h >> 4) & 15) : 0;
        info->copyright = (h >> 3) & 1;
        info->original_or_copy = (h >> 2) & 1;
        info->emphasis = h & 3;
        info->private_bit = (h >> 8) & 1;
    }
    return true;
}

int Ac3SampleRate(uint8_t code)
{
    return (code >> 6) < 3 ? kAc3Rate[code >> 6] : 0;
}

int Ac3BitRate(uint8_t code)
{
    // Codes come in pairs that share a bit rate, so the lowest bit is dropped for the lookup; 38
    // and above lie past the table's 19 rows.
    int size = code & 0x3F;
    return (code >> 6) < 3 && size < 38 ? kAc3BitRate[size >> 1] * 1000 : 0;
}

int Ac3FrameBytes(uint8_t code)
{
    // A frame holds 1536 samples, which is 32 ms at 48 kHz and so 2 words per kbit/s. Code 0x1E
    // (448 kbit/s) gives 896 words or 1792 bytes. At 44.1 kHz, 0x5E gives 975 words and 0x5F gives
    // 976.
    int fscod = code >> 6, size = code & 0x3F;
    if (fscod == 3 || size >= 38) return 0;
    int kbps = kAc3BitRate[size >> 1];
    int words;
    if (fscod == 0)
        words = kbps * 2;
    else if (fscod == 2)
        words = kbps * 3;
    else  // 44.1 kHz: 1536 samples of kbps, in 16-bit words, odd codes one word longer
        words = int(int64_t(kbps) * 1000 * 1536 / 44100 / 16) + (size & 1);
    return words * 2;
}

bool ParseAc3Frame(const uint8_t *p, size_t avail, DVK_AUDIO_INFO *info)
{
    // Eight bytes cover the fields read below; p[4] holds the sampling and frame size codes.
    if (avail < 8 || p[0] != 0x0B || p[1] != 0x77) return false;
    size_t bytes = size_t(Ac3FrameBytes(p[4]));
    if (bytes == 0 || avail < bytes) return false;
    // crc1 covers the first 5/8 of the frame after the sync word, crc2 the rest of it.
    size_t first = ((bytes >> 2) + (bytes >> 4)) << 1;
    // A stretch that includes its own check word leaves a remainder of 0. Once the first part has
    // done so, running over the whole frame equals checking the second part alone, so both calls
    // can start at p + 2.
    if (Crc16(p + 2, first - 2) != 0 || Crc16(p + 2, bytes - 2) != 0) return false;
    if (info) {
        static const int kChannels[8] = {1, 1, 2, 3, 3, 4, 4, 5};
        int acmod = p[6] >> 5;
        // The low-frequency flag follows optional 2-bit fields, so its place depends on acmod. For
        // acmod 7 two of them are present: bit 51 + 4 = 55, the lowest bit of p[6], and a set flag
        // makes 6 channels.
        int bit = 6 * 8 + 3;                      // after acmod
        if ((acmod & 1) && acmod != 1) bit += 2;  // cmixlev
        if (acmod & 4) bit += 2;                  // surmixlev
        if (acmod == 2) bit += 2;                 // dsurmod
        int lfe = (p[bit >> 3] >> (7 - (bit & 7))) & 1;
        info->format = 1;
        info->sample_rate = Ac3SampleRate(p[4]);
        info->bit_rate = Ac3BitRate(p[4]);
        info->channels = kChannels[acmod] + lfe;
    }
    return true;
}

int MpegAudioFrameBytes(uint32_t header)
{
    MpegAudioFrame f;
    if (!ParseMpegAudioHeader(header, nullptr, &f) || !f.bitRate) return 0;
    return f.frameBytes;
}

// Reads p[0] to p[6] without a length check, so the caller must have 7 bytes. In p[5], 0x91 means
// 24 bits, 96000 Hz and 2 channels.
bool ParseLpcmHeader(const uint8_t *p, DVK_AUDIO_INFO *info)
{
    if (p[0] < 0xA0 || p[0] > 0xAF) return false;
    if (p[1] != 0 && Be16(p + 2) < 4) return false;
    int quant = p[5] >> 6, freq = (p[5] >> 4) & 3;
    if (quant == 3 || freq > 1) return false;
    if (p[6] != 0x80 && p[6] > 29) return false;
    if (info) {
        info->format = 2;
        info->channels = (p[5] & 7) + 1;
        info->sample_rate = freq ? 96000 : 48000;
        info->bits_per_sample = 16 + 4 * quant;
    }
    return true;
}

int64_t FrameDurationForCode(int code)
{
    if (code < 1 || code > 8) return 0;
    const mpeg::FrameRate &r = mpeg::kFrameRates[code];
    // Multiplying before dividing keeps the precision: a rate of 30000/1001 gives 333666, and 3003
    // in the 90 kHz variant below.
    return int64_t(10000000) * r.den / r.num;
}

int32_t FrameTicksForCode(int code)
{
    if (code < 1 || code > 8) return kUnknownFrameTicks;
    const mpeg::FrameRate &r = mpeg::kFrameRates[code];
    return int32_t(int64_t(mpeg::kTimeStampHz) * r.den / r.num);
}

bool ParseSequenceHeader(const uint8_t *buf, size_t seqLen, size_t partLen, size_t filled,
                         int version, DVK_VIDEO_INFO *info)
{
    if (seqLen < 12 || Be32(buf) != (0x100u | mpeg::kSequenceHeaderCode) || partLen < seqLen ||
        filled > 184)
        return false;
    // Width and height are 12 bits each and share the middle byte: 2D 01 E0 is 720 by 480.
    const uint8_t *b = buf + 4;
    int width = b[0] << 4 | b[1] >> 4;
    int height = (b[1] & 15) << 8 | b[2];
    int aspect = b[3] >> 4, rateCode = b[3] & 15;
    int bitRate = b[4] << 10 | b[5] << 2 | b[6] >> 6;
    info->version = version;
    info->width = width;
    info->height = height;
    info->frame_duration = FrameDurationForCode(rateCode);
    info->frame_ticks = FrameTicksForCode(rateCode);
    info->pixel_aspect_x = 2000;
    if (partLen + 8 <= filled) info->gop_time_code = Be32(buf + partLen + 4) >> 7;
    if (version == 1) {
        // ISO/IEC 11172-2 Table 2.4.3.1, pel height / width x 393700, rounded.
        static const int kPelAspect[16] = {0,      393700, 265156, 276810, 299802, 317125,
                                           332164, 351770, 360511, 386416, 403739, 421062,
                                           431101, 455707, 473030, 0};
        // The rate counts units of 400 bit/s; in MPEG-1 all 18 bits set means variable, reported
        // as 0.
        info->bit_rate = bitRate == 0x3FFFF ? 0 : bitRate * 400;
        info->pixel_aspect_y = MulDivRound(2000, kPelAspect[aspect], 10000);
        return true;
    }
    if (partLen < seqLen + 10) return false;
    const uint8_t *e = buf + seqLen + 4;  // sequence extension after 00 00 01 B5
    info->bit_rate = bitRate * 400;
    int profile = e[0] & 7, level = e[1] >> 4;
    // Both codes are inverted so that larger means more capable: Main profile 4 becomes 2 and High
    // 1 becomes 5, while Main level 8 becomes 2 and High level 4 becomes 4. Other codes give 0.
    info->profile = profile >= 1 && profile <= 5 ? 6 - profile : 0;
    info->level = (level == 4 || level == 6 || level == 8 || level == 10) ? (12 - level) / 2 : 0;
    int dw = width, dh = height;
    size_t part = partLen - seqLen;
    if (part > 10 && (buf[seqLen + 14] >> 4) == 2) {  // sequence display extension in the part
        // A set low bit announces three bytes of colour description before the display size.
        size_t at = seqLen + 15 + ((buf[seqLen + 14] & 1) ? 3 : 0);
        if (at + 4 <= partLen) {
            const uint8_t *d = buf + at;
            // Two 14-bit sizes with a marker bit between them, which is why bit 1 of d[1] is
            // skipped. Without this extension the coded size stands in.
            dw = d[0] << 6 | d[1] >> 2;
            dh = (d[1] & 1) << 13 | d[2] << 5 | d[3] >> 3;
        }
    }
    double r = 0;
    switch (aspect) {
    case 1:
        r = 393700;
        info->display_aspect_x = 1;
        info->display_aspect_y = 1;
        break;
    case 2:
        info->display_aspect_x = 4;
        info->display_aspect_y = 3;
        break;
    case 3:
        info->display_aspect_x = 16;
        info->display_aspect_y = 9;
        break;
    case 4:
        info->display_aspect_x = 2;
        info->display_aspect_y = 1;
        break;
    default: break;
    }
    static const double kDisplayAspect[5] = {0, 0, 4.0 / 3.0, 16.0 / 9.0, 2.21};
    // For 720 by 480 at 4:3, r is 720 * 0.75 * 393700 / 480 = 442912 after truncation, and
    // pixel_aspect_y becomes 88582. A display height of 0 skips the division and leaves 0.
    if (aspect >= 2 && aspect <= 4 && dh > 0)
        r = double(dw) * (1.0 / kDisplayAspect[aspect]) * 393700.0 / double(dh);
    info->pixel_aspect_y = MulDivRound(2000, int64_t(r), 10000);
    return true;
}

int64_t GopTime(const uint8_t *p, int32_t frameTicks)
{
    uint32_t v = Be32(p);
    int drop = v >> 31, hours = (v >> 26) & 31, minutes = (v >> 20) & 63;
    int seconds = (v >> 13) & 63, pictures = (v >> 7) & 63;
    // Non-drop code counts 30 pictures per second, and 30 * 3003 is 90090. One second and 15
    // pictures thus give 90090 + 45045 = 135135 ticks.
    int64_t s = (frameTicks == 3003 && !drop) ? 90090 : 90000;
    return ((int64_t(hours) * 60 + minutes) * 60 + seconds) * s + int64_t(pictures) * frameTicks;
}

}  // namespace dvk
