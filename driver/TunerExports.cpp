// Ordinal exports of the tuner: channel tables, channel selection and the audio mode.
#include "ExportGuard.h"
#include "VorlCodec.h"

using namespace zorbin;

#define EXPORT extern "C" int32_t WINAPI

EXPORT TunerGetChannelCount(CVorlSession *s, uint32_t band, uint32_t *count)
{
    return ExportGuard(s, kSystemFailure,
                       [&](CVorlCodec &c) { return c.Tuner().GetChannelCount(band, count); });
}

EXPORT TunerSelectChannel(CVorlSession *s, int32_t channel, uint32_t flags, DrvTunerInfo *info,
                          const char *text)
{
    return ExportGuard([&] {
        // Filled before the codec is reached, so a caller that passes a block gets its header even
        // when the inner guard answers kSystemFailure.
        if (info) info->header = {8, 1, 40};
        return ExportGuard(s, kSystemFailure, [&](CVorlCodec &c) {
            return c.Tuner().SelectChannel(channel, flags, info, text);
        });
    });
}

EXPORT TunerEnumCountry(CVorlSession *s, uint32_t index, char *buffer, uint32_t size)
{
    // The country names are static and the codec goes unused, yet without one the answer is still
    // kSystemFailure. kNoCountry means CountryName found nothing to give.
    return ExportGuard(s, kSystemFailure, [&](CVorlCodec &) {
        return CTunerChannelTable::CountryName(index, buffer, size) ? kOk : kNoCountry;
    });
}

EXPORT TunerSetCurrentCountry(CVorlSession *s, uint32_t index)
{
    // Without a codec this reports kOk and the country is not changed.
    return ExportGuard(s, kOk, [&](CVorlCodec &c) {
        c.Tuner().SetCountry(index);
        return kOk;
    });
}

EXPORT TunerGetCurrentCountry(CVorlSession *s, uint32_t *index)
{
    // The kOk fallback also covers a missing codec, and *index is then left unwritten, so callers
    // should preset it.
    return ExportGuard(s, kOk, [&](CVorlCodec &c) {
        *index = c.Tuner().Country();
        return kOk;
    });
}

EXPORT TunerSetChannelParam(CVorlSession *s, const uint32_t *block)
{
    // A missing codec counts as success here, unlike in TunerSetAudioMode below.
    return ExportGuard(s, kOk, [&](CVorlCodec &c) { return c.Tuner().SetChannelFineTune(block); });
}

EXPORT TunerSetAudioMode(CVorlSession *s, uint32_t flags)
{
    return ExportGuard(s, kSystemFailure,
                       [&](CVorlCodec &c) { return c.Tuner().SetAudioMode(flags); });
}
