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

const ClassTemplate g_classTemplates[] = {
    {L"Quorvex File Source Filter", &CLSID_QuorvexFileSource, CFileSourceFilter::Create},
    {L"Quorvex MPEG Splitter Filter", &CLSID_QuorvexMpegSplitter, CMpegSplitterFilter::Create},
    {L"Quorvex Dump Filter", &CLSID_QuorvexDump, CDumpFilter::Create},
    {L"Quorvex MPEG Audio Decoder Filter", &CLSID_QuorvexMpegAudioDecoder,
     CMpegAudioDecoderFilter::Create},
    {L"Quorvex MPEG Video Decoder Filter", &CLSID_QuorvexMpegVideoDecoder,
     CMpegVideoDecoderFilter::Create},
    {L"Quorvex Audio Renderer Filter", &CLSID_QuorvexAudioRenderer, CAudioRendererFilter::Create},
    {L"Quorvex Video Renderer Filter", &CLSID_QuorvexVideoRenderer, CVideoRendererFilter::Create},
    {L"Quorvex Null Renderer Filter", &CLSID_QuorvexNullRenderer, CNullRendererFilter::Create},
    {L"Quorvex MPEG Audio Decoder Page", &CLSID_QuorvexAudioDecoderPage, CAudioDecoderPage::Create},
    {L"Quorvex Video Renderer Page", &CLSID_QuorvexVideoRendererPage, CVideoRendererPage::Create},
};
const int g_classTemplateCount = sizeof g_classTemplates / sizeof g_classTemplates[0];
