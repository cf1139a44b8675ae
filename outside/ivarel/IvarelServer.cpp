// IvarelMpeg.dll: the class table, and the encoders' entries in the video and the audio
// compressor category, where the graph's users find them by name.
#include "CategoryServer.h"
#include "IvarelFilters.h"
#include "IvarelTimeShift.h"
#include "AudioDecoder.h"
#include "GrowingSplitter.h"
#include "VideoDecoder.h"
#include <uuids.h>

// The time-shift playback side: the demultiplexer is the growing-file splitter (it follows the
// ring's readable range), the decoders are Pirel's over the Solvane and Vimbrel cores.
const ClassTemplate g_classTemplates[] = {
    {L"Ivarel MPEG Video Encoder", &CLSID_IvarelVideoEncoder, CIvarelVideoEncoder::Create},
    {L"Ivarel MPEG Audio Encoder", &CLSID_IvarelAudioEncoder, CIvarelAudioEncoder::Create},
    {L"Ivarel Multiplexer", &CLSID_IvarelMultiplexer, CIvarelMultiplexer::Create},
    {L"Ivarel Still Capture", &CLSID_IvarelStillCapture, CIvarelStillCapture::Create},
    {L"Ivarel Time Shift", &CLSID_IvarelTimeShift, CIvarelTimeShift::Create},
    {L"Ivarel Demultiplexer", &CLSID_IvarelDemultiplexer, CGrowingSplitterFilter::Create},
    {L"Ivarel Video Decoder", &CLSID_IvarelVideoDecoder, CMpegVideoDecoderFilter::Create},
    {L"Ivarel Audio Decoder", &CLSID_IvarelAudioDecoder, CMpegAudioDecoderFilter::Create},
};
const int g_classTemplateCount = sizeof g_classTemplates / sizeof g_classTemplates[0];

// The encoders, the multiplexer and the time-shift filter are also DirectShow filters, where the
// viewer and the DirectShow plug-in look for all four before they offer software MPEG.
const CategoryEntry g_categoryEntries[] = {
    {&CLSID_VideoCompressorCategory, &CLSID_IvarelVideoEncoder, "Ivarel MPEG Video Encoder"},
    {&CLSID_AudioCompressorCategory, &CLSID_IvarelAudioEncoder, "Ivarel MPEG Audio Encoder"},
    {&CLSID_LegacyAmFilterCategory, &CLSID_IvarelVideoEncoder, "Ivarel MPEG Video Encoder"},
    {&CLSID_LegacyAmFilterCategory, &CLSID_IvarelAudioEncoder, "Ivarel MPEG Audio Encoder"},
    {&CLSID_LegacyAmFilterCategory, &CLSID_IvarelMultiplexer, "Ivarel Multiplexer"},
    {&CLSID_LegacyAmFilterCategory, &CLSID_IvarelTimeShift, "Ivarel Time Shift"},
};
const int g_categoryEntryCount = sizeof g_categoryEntries / sizeof g_categoryEntries[0];
