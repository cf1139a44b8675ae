// Test support shared by the native and the Windows tests: signals, encoding through the
// exported interface, decoding with ffmpeg, alignment and SNR, and a frame header walk.
#ifndef WENDAL_TESTSUPPORT_H
#define WENDAL_TESTSUPPORT_H

#include "MpegAudioEncode.h"

#include <stdint.h>
#include <string>
#include <vector>

// The eight exports, bound directly (native) or by ordinal (Windows DLL).
struct WendalApi {
    MpegAudioEncodeHandle *(MPEGAUDIOAPI *init)(void);
    int32_t (MPEGAUDIOAPI *term)(MpegAudioEncodeHandle *);
    int32_t (MPEGAUDIOAPI *getFatalError)(MpegAudioEncodeHandle *);
    int32_t (MPEGAUDIOAPI *setInfo)(MpegAudioEncodeInfo *, int32_t, int32_t, int32_t);
    int32_t (MPEGAUDIOAPI *reset)(MpegAudioEncodeHandle *, const MpegAudioEncodeInfo *);
    int32_t (MPEGAUDIOAPI *setCategoryCode)(MpegAudioEncodeHandle *, int32_t, int32_t);
    int32_t (MPEGAUDIOAPI *encode)(MpegAudioEncodeHandle *, uint8_t **, uint8_t *, int32_t *,
                                   const uint8_t **, const uint8_t *, int32_t *);
    int32_t (MPEGAUDIOAPI *flush)(MpegAudioEncodeHandle *, uint8_t **, uint8_t *, int32_t *);
};

enum class Signal { Sine, Sweep, Noise, Music };
const char *SignalName(Signal s);

// Interleaved 16-bit stereo PCM (left, right) of the given length; the right channel is a
// variant of the left (phase-shifted or independent) so stereo coding is exercised.
std::vector<int16_t> MakeSignal(Signal s, int rateHz, int sampleFrames);

// Encodes all whole frames of pcm, one MpegAudioEncode call per frame; flushEach also
// flushes after every frame (as the driver library does). Ends with a flush. Returns false
// (with a message in error) when a call fails.
bool EncodeStream(const WendalApi &api, const MpegAudioEncodeInfo &info,
                  const std::vector<int16_t> &pcm, bool flushEach, std::vector<uint8_t> &out,
                  std::string &error);

// Runs a shell command line through the test kit; stdout and stderr are captured. Returns the
// exit status (-2 when it did not finish within a minute).
int RunCommand(const std::string &cmd, std::string &out, std::string &err);

// A file in the test's output folder (Unix form, for the command line).
std::string ScratchPath(const std::string &name);
bool WriteFile(const std::string &unixPath, const std::vector<uint8_t> &data);

// Decodes an MPEG audio file with ffmpeg (-xerror, extra options before -i) to interleaved
// 16-bit PCM with the given channel count; stderr text is returned in err.
bool Decode(const std::string &unixPath, int channels, std::vector<int16_t> &pcm,
            std::string &err, const std::string &extra = "");

// Best SNR (dB) of decoded channel ch against the original channel ch over lags 0 to
// maxLag sample frames (the decoder and encoder delays), on the middle of the signal.
double AlignedSnr(const std::vector<int16_t> &orig, int origChannels, int ch,
                  const std::vector<int16_t> &dec, int decChannels, int maxLag, int *lagOut);

// Frame headers found by walking the stream from byte 0 (each frame's length from its
// header); stops at the first byte that is not a header.
struct FrameHeader {
    int version, layer, protection, bitrateIndex, samplingIndex, padding, privateBit, mode,
        modeExtension, copyright, original, emphasis, length;
    size_t offset;
};
std::vector<FrameHeader> WalkFrames(const std::vector<uint8_t> &data, size_t *endOffset);

// Ordered ffprobe packet sizes of a file.
std::vector<int> ProbePacketSizes(const std::string &unixPath);
// One stream field of ffprobe (for example "sample_rate" or "channels").
std::string ProbeStreamField(const std::string &unixPath, const std::string &field);

#endif
