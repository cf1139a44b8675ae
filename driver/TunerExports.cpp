// Ordinal exports of the tuner: channel tables, channel selection and the audio mode.
#include "GeskException.h"
#include "VorlCodec.h"
#include "VorlSession.h"

using namespace zorbin;

#define EXPORT extern "C" int32_t WINAPI

EXPORT TunerGetChannelCount(CVorlSession *s, uint32_t band, uint32_t *count)
{
    if (!s->Codec())
        return kSystemFailure;
    return s->Codec()->GetChannelCount(band, count);
}

EXPORT TunerSelectChannel(CVorlSession *s, int32_t channel, uint32_t flags, DrvTunerInfo *info, const char *text)
{
    if (info)
        info->header = {8, 1, 40};
    if (!s->Codec())
        return kSystemFailure;
    try {
        return s->Codec()->SelectChannel(channel, flags, info, text);
    } catch (const GeskException &e) {
        return e.Error();
    }
}

EXPORT TunerEnumCountry(CVorlSession *s, uint32_t index, char *buffer, uint32_t size)
{
    if (!s->Codec())
        return kSystemFailure;
    return CTunerChannelTable::CountryName(index, buffer, size) ? kOk : kNoCountry;
}

EXPORT TunerSetCurrentCountry(CVorlSession *s, uint32_t index)
{
    if (s->Codec())
        s->Codec()->SetCountry(index);
    return kOk;
}

EXPORT TunerGetCurrentCountry(CVorlSession *s, uint32_t *index)
{
    if (s->Codec())
        *index = s->Codec()->Country();
    return kOk;
}

EXPORT TunerSetChannelParam(CVorlSession *s, const uint32_t *block)
{
    if (!s->Codec())
        return kOk;
    return s->Codec()->SetChannelFineTune(block);
}

EXPORT TunerSetAudioMode(CVorlSession *s, uint32_t flags)
{
    if (!s->Codec())
        return kSystemFailure;
    return s->Codec()->SetAudioMode(flags);
}
