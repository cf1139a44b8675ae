// IvarelMpeg.dll: the class table, and the encoders' entries in the video and the audio
// compressor category, where the graph's users find them by name.
#include "CategoryServer.h"
#include "IvarelFilters.h"
#include "IvarelTimeShift.h"
#include "AudioDecoder.h"
#include "GrowingSplitter.h"
#include "VideoDecoder.h"
#include <uuids.h>

const CLSID CLSID_IvarelVideoEncoder = {
    0x317DDB65, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const CLSID CLSID_IvarelAudioEncoder = {
    0x0CD2E141, 0x8D60, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
const CLSID CLSID_IvarelMultiplexer = {
    0x317DDB63, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
const CLSID CLSID_IvarelStillCapture = {
    0xDB080360, 0x01B9, 0x11D4, {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};

const CLSID CLSID_IvarelDemultiplexer = {
    0x317DDB73, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};
const CLSID CLSID_IvarelVideoDecoder = {
    0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
const CLSID CLSID_IvarelAudioDecoder = {
    0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};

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

const CategoryEntry g_categoryEntries[] = {
    {&CLSID_VideoCompressorCategory, &CLSID_IvarelVideoEncoder, "Ivarel MPEG Video Encoder"},
    {&CLSID_AudioCompressorCategory, &CLSID_IvarelAudioEncoder, "Ivarel MPEG Audio Encoder"},
};
const int g_categoryEntryCount = 2;
