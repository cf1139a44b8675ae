// Output media types of the splitter's pins, built from the engine's stream description.
#pragma once
#include "Doveck.h"
#include "MediaType.h"

#include <vector>

// MPEG audio, AC-3 or LPCM by info.format; false for none.
// ac3FrameBytes: the size of the stream's first AC-3 sync frame (AC-3 only).
bool MakeAudioType(const DVK_AUDIO_INFO &info, int ac3FrameBytes, CMediaType *mt,
                   const wchar_t **pinName);
// MPEG-1 or MPEG-2 video with the collected sequence header (and extension).
bool MakeVideoType(const DVK_VIDEO_INFO &info, const std::vector<uint8_t> &sequence,
                   CMediaType *mt);
