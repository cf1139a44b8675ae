/*
 * Translates the engine's description of an elementary stream into the DirectShow media type that
 * a pin offers downstream. Both functions clear the caller's type, choose a subtype and format
 * structure from the audio format or MPEG version, and return the result of SetFormat. They keep
 * no state between calls. The caller's type is changed even when the result is false, so it must
 * not be used then.
 */
#include "MpegFormats.h"

#include <string.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include "MpegGuids.h"

bool MakeAudioType(const DVK_AUDIO_INFO &a, int ac3FrameBytes, CMediaType *mt,
                   const wchar_t **pinName)
{
    mt->Clear();
    mt->majortype = MEDIATYPE_Audio;
    mt->bFixedSizeSamples = FALSE;
    mt->bTemporalCompression = FALSE;
    if (a.format == 0) {
        MPEG1WAVEFORMAT w;
        memset(&w, 0, sizeof w);
        w.wfx.wFormatTag = WAVE_FORMAT_MPEG;
        w.wfx.nChannels = a.mode == 3 ? 1 : 2;
        w.wfx.nSamplesPerSec = a.sample_rate;
        w.wfx.nAvgBytesPerSec = a.bit_rate / 8;
        int perFrame = a.layer == 1 ? 384 : 1152;
        // Bytes per frame where the length is constant: layer 2 at 192000 bit/s and 48000 Hz gives
        // 1152 * 192000 / (8 * 48000) = 576. At 44100 Hz padding makes frame lengths vary, so the
        // block is 1 byte, as it is when no bit rate is known.
        w.wfx.nBlockAlign = a.sample_rate == 44100 || a.bit_rate == 0
                                ? 1
                                : WORD(int64_t(perFrame) * a.bit_rate / (8 * a.sample_rate));
        // The bytes MPEG1WAVEFORMAT adds to WAVEFORMATEX: 40 - 18 = 22. Readers of the format rely
        // on this count to know that the head fields follow.
        w.wfx.cbSize = 22;
        w.fwHeadLayer = a.layer == 1   ? ACM_MPEG_LAYER1
                        : a.layer == 2 ? ACM_MPEG_LAYER2
                                       : ACM_MPEG_LAYER3;
        w.dwHeadBitrate = a.bit_rate;
        static const WORD modes[4] = {ACM_MPEG_STEREO, ACM_MPEG_JOINTSTEREO, ACM_MPEG_DUALCHANNEL,
                                      ACM_MPEG_SINGLECHANNEL};
        // The table is in the order of the header's two mode bits, and the mask keeps the index
        // inside it. Mode 3 is the single channel that nChannels tests for above.
        w.fwHeadMode = modes[a.mode & 3];
        // The engine keeps it as 1 shifted by the header's mode and extension bits.
        w.fwHeadModeExt = a.mode == 1 ? WORD(a.mode_extension) : 0;
        // The header counts emphasis from 0 and this structure from 1, so "none" goes from 0 to 1.
        w.wHeadEmphasis = WORD(a.emphasis + 1);
        w.fwHeadFlags = ACM_MPEG_ID_MPEG1 | (a.private_bit ? ACM_MPEG_PRIVATEBIT : 0) |
                        (a.copyright ? ACM_MPEG_COPYRIGHT : 0) |
                        (a.original_or_copy ? ACM_MPEG_ORIGINALHOME : 0) |
                        (a.protection_bit ? ACM_MPEG_PROTECTIONBIT : 0);
        mt->subtype = MEDIASUBTYPE_MPEG1AudioPayload;
        *pinName = L"MPEG Audio Payload";
        return mt->SetFormat(FORMAT_WaveFormatEx, &w, sizeof w);
    }
    WAVEFORMATEX w;
    memset(&w, 0, sizeof w);
    w.nChannels = WORD(a.channels);
    w.nSamplesPerSec = a.sample_rate;
    if (a.format == 1) {
        // The tag stays 0, so the subtype set below is what identifies AC-3.
        w.wFormatTag = 0;
        w.nAvgBytesPerSec = a.bit_rate / 8;
        w.nBlockAlign = WORD(ac3FrameBytes);
        mt->subtype = QV_MEDIASUBTYPE_DOLBY_AC3;
        *pinName = L"Dolby AC-3";
    } else if (a.format == 2) {
        w.wFormatTag = WAVE_FORMAT_PCM;
        w.wBitsPerSample = WORD(a.bits_per_sample);
        w.nAvgBytesPerSec = a.channels * a.bits_per_sample * a.sample_rate / 8;
        // A block is 1/75 second of sound, as 600 is 8 bits times 75: stereo 16-bit at 48000 Hz
        // gives 1536000 / 600 = 2560 bytes.
        w.nBlockAlign = WORD(a.channels * a.bits_per_sample * a.sample_rate / 600);
        mt->subtype = QV_MEDIASUBTYPE_DVD_LPCM_AUDIO;
        *pinName = L"Linear PCM";
    } else {
        // Only the major type and the two flags are set by now; pinName is left unwritten.
        return false;
    }
    return mt->SetFormat(FORMAT_WaveFormatEx, &w, sizeof w);
}

bool MakeVideoType(const DVK_VIDEO_INFO &v, const std::vector<uint8_t> &seq, CMediaType *mt)
{
    mt->Clear();
    mt->majortype = MEDIATYPE_Video;
    // An MPEG-1 all-ones rate means "variable": no rate. MPEG-2 keeps the value.
    DWORD bitRate = v.version == 1 && v.bit_rate == 0x3FFFF * 400 ? 0 : DWORD(v.bit_rate);
    BITMAPINFOHEADER bmi;
    memset(&bmi, 0, sizeof bmi);
    bmi.biSize = sizeof bmi;
    bmi.biWidth = v.width;
    bmi.biHeight = v.height;
    bmi.biXPelsPerMeter = 2000;
    bmi.biYPelsPerMeter = v.pixel_aspect_y;
    RECT rc = {0, 0, v.width, v.height};
    if (v.version == 1) {
        // The sequence header runs on past the end of the declared structure, so the size is its
        // offset plus its length, rounded up to a multiple of 4: 96 + 10 = 106 becomes 108. The
        // zero fill covers the padding and the fields not assigned below.
        size_t size = (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + seq.size() + 3) & ~size_t(3);
        std::vector<BYTE> block(size, 0);
        MPEG1VIDEOINFO *m = reinterpret_cast<MPEG1VIDEOINFO *>(block.data());
        m->hdr.rcSource = rc;
        m->hdr.rcTarget = rc;
        m->hdr.dwBitRate = bitRate;
        m->hdr.AvgTimePerFrame = v.frame_duration;
        m->hdr.bmiHeader = bmi;
        m->dwStartTimeCode = v.gop_time_code;
        m->cbSequenceHeader = DWORD(seq.size());
        memcpy(m->bSequenceHeader, seq.data(), seq.size());
        mt->subtype = MEDIASUBTYPE_MPEG1Payload;
        return mt->SetFormat(FORMAT_MPEGVideo, block.data(), ULONG(size));
    }
    size_t size = (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size() + 3) & ~size_t(3);
    std::vector<BYTE> block(size, 0);
    MPEG2VIDEOINFO *m = reinterpret_cast<MPEG2VIDEOINFO *>(block.data());
    m->hdr.rcSource = rc;
    m->hdr.rcTarget = rc;
    m->hdr.dwBitRate = bitRate;
    m->hdr.AvgTimePerFrame = v.frame_duration;
    m->hdr.dwPictAspectRatioX = v.display_aspect_x;
    m->hdr.dwPictAspectRatioY = v.display_aspect_y;
    m->hdr.bmiHeader = bmi;
    m->dwStartTimeCode = v.gop_time_code;
    // The true length without the rounding, so that a decoder does not read padding as header
    // bytes.
    m->cbSequenceHeader = DWORD(seq.size());
    m->dwProfile = v.profile;
    m->dwLevel = v.level;
    memcpy(m->dwSequenceHeader, seq.data(), seq.size());
    mt->subtype = QV_MEDIASUBTYPE_MPEG2_VIDEO;
    return mt->SetFormat(QV_FORMAT_MPEG2Video, block.data(), ULONG(size));
}
