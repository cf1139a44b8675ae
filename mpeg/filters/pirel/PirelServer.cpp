// Pirel's class table.
#include "ComServer.h"
#include "AudioDecoder.h"
#include "AudioRenderer.h"
#include "DumpFilter.h"
#include "FileSourceFilter.h"
#include "VideoDecoder.h"
#include "VideoRenderer.h"
#include "MpegSplitter.h"
#include "NullRenderer.h"
#include "PirelGuids.h"
#include "MpegGuids.h"

#include <uuids.h>

namespace {

// The decoders sit between MERIT_NORMAL and MERIT_PREFERRED.
constexpr DWORD kDecoderMerit = 0x00680000;

// Fills one REGFILTERPINS with bRendered and bMany fixed at FALSE and no particular filter to
// connect to (GUID_NULL). The type count comes from sizeof, so types has to be a true array, since
// a pointer would give a wrong count. The const_cast is there because the structure's name field
// is not const.
#define PIN(name, output, zero, toPin, types)                                                     \
    {const_cast<LPWSTR>(name), FALSE, output, zero, FALSE, &GUID_NULL, toPin,                     \
     UINT(sizeof types / sizeof types[0]), types}
// Fills a FilterSetup by position; pins too must be an array, and one that gains a pin is counted
// again by itself.
#define FILTER(clsid, name, merit, pins) {&clsid, name, merit, UINT(sizeof pins / sizeof pins[0]), pins}

// GUID_NULL as the subtype is a wildcard: a file may hold a stream of any format, so no particular
// one is registered.
const REGPINTYPES kSourceOut[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const REGFILTERPINS kSourcePins[] = {PIN(L"File Source Filter Output Pin", TRUE, FALSE, nullptr, kSourceOut)};

// Lists multiplexed streams beside bare audio and video ones, all under MEDIATYPE_Stream because
// on this side the data is still an undivided run of bytes.
const REGPINTYPES kSplitterIn[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},   {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD},
    {&MEDIATYPE_Stream, &QV_MEDIASUBTYPE_MPEG2_PROGRAM}, {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},    {&MEDIATYPE_Stream, &QV_MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Stream, &QV_MEDIASUBTYPE_MPEG2_AUDIO}, {&MEDIATYPE_Stream, &QV_MEDIASUBTYPE_DOLBY_AC3}};
const REGPINTYPES kSplitterAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
                                      {&MEDIATYPE_Audio, &QV_MEDIASUBTYPE_DOLBY_AC3},
                                      {&MEDIATYPE_Audio, &QV_MEDIASUBTYPE_DVD_LPCM_AUDIO}};
const REGPINTYPES kSplitterVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
                                      {&MEDIATYPE_Video, &QV_MEDIASUBTYPE_MPEG2_VIDEO}};
// Both outputs have bZero set: a file may hold only audio or only video, and the splitter then has
// no use for the other pin.
const REGFILTERPINS kSplitterPins[] = {
    PIN(L"MPEG Splitter Input Pin", FALSE, FALSE, nullptr, kSplitterIn),
    PIN(L"MPEG Splitter Audio Output Pin", TRUE, TRUE, nullptr, kSplitterAudio),
    PIN(L"MPEG Splitter Video Output Pin", TRUE, TRUE, nullptr, kSplitterVideo)};

// GUID_NULL for both major type and subtype matches everything; the dump and null renderer pins
// share this entry.
const REGPINTYPES kAnyType[] = {{&GUID_NULL, &GUID_NULL}};
const REGFILTERPINS kDumpPins[] = {PIN(L"Dump Filter Input Pin", FALSE, FALSE, nullptr, kAnyType)};

// MEDIASUBTYPE_MPEG1Payload stands under audio here and under video below, so the major type is
// what tells the two decoders' inputs apart. The splitter's AC-3 and LPCM outputs have no
// counterpart in this list.
const REGPINTYPES kAudioDecoderIn[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Payload},
                                       {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
                                       {&MEDIATYPE_Audio, &QV_MEDIASUBTYPE_MPEG2_AUDIO}};
// Shared by the decoder's output and the audio renderer's input, so that the two meet; the
// renderer's CheckMediaType accepts this same pair.
const REGPINTYPES kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// Each pin names the other one of the same filter, so a renamed pin has to be changed in both
// entries.
const REGFILTERPINS kAudioDecoderPins[] = {
    PIN(L"MPEG Audio Decoder Input Pin", FALSE, FALSE, L"MPEG Audio Decoder Output Pin", kAudioDecoderIn),
    PIN(L"MPEG Audio Decoder Output Pin", TRUE, FALSE, L"MPEG Audio Decoder Input Pin", kPcm)};

const REGPINTYPES kVideoDecoderIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
                                       {&MEDIATYPE_Video, &QV_MEDIASUBTYPE_MPEG2_VIDEO}};
const REGPINTYPES kAnyVideo[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGFILTERPINS kVideoDecoderPins[] = {
    PIN(L"MPEG Video Decoder Input Pin", FALSE, FALSE, L"MPEG Video Decoder Output Pin", kVideoDecoderIn),
    PIN(L"MPEG Video Decoder Output Pin", TRUE, FALSE, L"MPEG Video Decoder Input Pin", kAnyVideo)};

const REGFILTERPINS kAudioRendererPins[] = {PIN(L"Audio Renderer Input Pin", FALSE, FALSE, nullptr, kPcm)};
const REGPINTYPES kPackedYuv[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}, {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY}};
const REGFILTERPINS kVideoRendererPins[] = {PIN(L"Video Renderer Input Pin", FALSE, FALSE, nullptr, kPackedYuv)};
const REGFILTERPINS kNullRendererPins[] = {PIN(L"Null Renderer Input Pin", FALSE, FALSE, nullptr, kAnyType)};

const FilterSetup kSourceSetup =
    FILTER(CLSID_QuorvexFileSource, L"Quorvex File Source Filter", MERIT_UNLIKELY, kSourcePins);
const FilterSetup kSplitterSetup =
    FILTER(CLSID_QuorvexMpegSplitter, L"Quorvex MPEG Splitter Filter", MERIT_NORMAL, kSplitterPins);
// At MERIT_DO_NOT_USE the graph builder does not pick the filter by itself; its pin takes any
// type, so it could otherwise end up on a stream that was meant to be played.
const FilterSetup kDumpSetup = FILTER(CLSID_QuorvexDump, L"Quorvex Dump Filter", MERIT_DO_NOT_USE, kDumpPins);
// This merit is above MERIT_NORMAL (0x600000), so the graph builder tries the decoder before
// filters of normal merit that take the same types.
const FilterSetup kAudioDecoderSetup = FILTER(CLSID_QuorvexMpegAudioDecoder, L"Quorvex MPEG Audio Decoder Filter",
                                              kDecoderMerit, kAudioDecoderPins);
const FilterSetup kVideoDecoderSetup = FILTER(CLSID_QuorvexMpegVideoDecoder, L"Quorvex MPEG Video Decoder Filter",
                                              kDecoderMerit, kVideoDecoderPins);
const FilterSetup kAudioRendererSetup = FILTER(CLSID_QuorvexAudioRenderer, L"Quorvex Audio Renderer Filter",
                                               MERIT_NORMAL, kAudioRendererPins);
const FilterSetup kVideoRendererSetup = FILTER(CLSID_QuorvexVideoRenderer, L"Quorvex Video Renderer Filter",
                                               MERIT_NORMAL, kVideoRendererPins);
const FilterSetup kNullRendererSetup = FILTER(CLSID_QuorvexNullRenderer, L"Quorvex Null Renderer Filter",
                                              MERIT_NORMAL, kNullRendererPins);

}  // namespace

// Eight filters, then two property pages, which are plain COM classes and so have no filter setup.
// A filter's name and CLSID stand both here and in its setup above; the two must agree, or the
// class created and the filter registered would differ.
const ClassTemplate g_classTemplates[] = {
    {L"Quorvex File Source Filter", &CLSID_QuorvexFileSource, CFileSourceFilter::Create, &kSourceSetup},
    {L"Quorvex MPEG Splitter Filter", &CLSID_QuorvexMpegSplitter, CMpegSplitterFilter::Create,
     &kSplitterSetup},
    {L"Quorvex Dump Filter", &CLSID_QuorvexDump, CDumpFilter::Create, &kDumpSetup},
    {L"Quorvex MPEG Audio Decoder Filter", &CLSID_QuorvexMpegAudioDecoder,
     CMpegAudioDecoderFilter::Create, &kAudioDecoderSetup},
    {L"Quorvex MPEG Video Decoder Filter", &CLSID_QuorvexMpegVideoDecoder,
     CMpegVideoDecoderFilter::Create, &kVideoDecoderSetup},
    {L"Quorvex Audio Renderer Filter", &CLSID_QuorvexAudioRenderer, CAudioRendererFilter::Create,
     &kAudioRendererSetup},
    {L"Quorvex Video Renderer Filter", &CLSID_QuorvexVideoRenderer, CVideoRendererFilter::Create,
     &kVideoRendererSetup},
    {L"Quorvex Null Renderer Filter", &CLSID_QuorvexNullRenderer, CNullRendererFilter::Create,
     &kNullRendererSetup},
    {L"Quorvex MPEG Audio Decoder Page", &CLSID_QuorvexAudioDecoderPage, CAudioDecoderPage::Create,
     nullptr},
    {L"Quorvex Video Renderer Page", &CLSID_QuorvexVideoRendererPage, CVideoRendererPage::Create,
     nullptr},
};
const int g_classTemplateCount = sizeof g_classTemplates / sizeof g_classTemplates[0];
