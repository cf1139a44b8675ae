// Records the multiplexer exchanges with its callers: options, the output-callback and DVD
// blocks, the buffer descriptor of a data stream, and the codec settings it is checked against.
#pragma once
#include <cstdint>

#ifdef _WIN32
#define MUX_STDCALL __stdcall
#else
#define MUX_STDCALL
#endif

// 90 kHz time stamp meaning "none".
constexpr int64_t kMuxNoTimeStamp = 0x7FFFFFFFFFFFFFFFll;

typedef void(MUX_STDCALL *MuxOutputProc)(const void *data, uint32_t bytes, uint32_t user);
typedef void(MUX_STDCALL *MuxDvdStartProc)(uint32_t startTimeLow, uint32_t zero, uint32_t user);
typedef void(MUX_STDCALL *MuxDvdVobuProc)(uint32_t packs, uint32_t firstRefPacks, uint32_t fields,
                                          uint32_t user);

// Output callback (16 bytes on the target).
struct MuxCallbackBlock {
    uint32_t kind;        // must be 1
    MuxOutputProc callback;
    uint32_t unitSize;    // bytes per call, a multiple of the pack size; 0 = 65536
    uint32_t user;
};

// DVD recording form (44 bytes on the target).
struct MuxDvdBlock {
    uint32_t kind;             // 1, 2 or 3
    uint32_t flags;            // bit 0 second audio stream 0xC1 (kind 1); kind 3: 2 video, 4 audio
    uint32_t gopsPerVobu;      // nonzero; 1 for kind 2
    uint32_t copyFlag;         // PES header second byte 0x81 instead of 0x80
    MuxDvdStartProc startCallback;
    uint32_t startUser;
    MuxDvdVobuProc vobuCallback;
    uint32_t vobuUser;
    uint32_t subPicturePacks;  // per VOBU, 0 to 10
    const uint8_t *subPictures;  // subPicturePacks x 2024 - 8 bytes
    const uint8_t *rdiTemplate;  // 2003 bytes of real-time data information, or null
};

// The caller's options (56 bytes on the target), copied at creation.
struct MuxOptions {
    uint32_t system;            // 1 MPEG-1 system stream, 2 MPEG-2 program stream
    uint32_t fixedRate;         // system header fixed_flag
    uint32_t constrained;       // system header CSPS_flag
    uint32_t audioLock;         // system_audio_lock_flag
    uint32_t videoLock;         // system_video_lock_flag
    uint32_t videoCd;           // video CD form
    uint32_t audioBufferSize;   // bytes
    uint32_t videoBufferSize;   // bytes
    uint32_t packSize;          // bytes, 50 to 5120
    uint32_t muxRate;           // bit/s, a multiple of 400; 0 = computed
    const MuxCallbackBlock *callback;  // or null: write files
    const MuxDvdBlock *dvd;            // or null
    uint32_t splitSize;         // bytes, rounded down to a multiple of 65536; 0 = no split
    const char *nameFormat;     // "%s" (base name) then one integer conversion (counter), or null
};

// One buffer of a data stream (120 bytes on the target).
struct BufferDescriptor {
    uint8_t kind;          // 129
    uint8_t version;       // 1
    uint16_t size;         // 120
    uint32_t stream;
    uint8_t *data;
    uint32_t capacity;     // bytes
    uint32_t count;        // valid bytes
    uint32_t flags;        // MuxBufferFlags
    int64_t pts;           // 90 kHz, kMuxNoTimeStamp = none
    int64_t dts;
    uint8_t *savedData;    // start of the data when `data` was advanced
    uint32_t units;        // entries of `unitSizes`
    uint32_t unitSizes[16];  // bytes of the access units that start in this buffer
    uint32_t serial;       // pack serial number
    uint32_t reserved;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(MuxOptions) == 56 && sizeof(MuxCallbackBlock) == 16 && sizeof(MuxDvdBlock) == 44 &&
                  sizeof(BufferDescriptor) == 120,
              "exchange block layouts");
#endif

enum MuxBufferFlags : uint32_t {
    MuxBufEnd = 0x2,            // end of stream
    MuxBufLibrary = 0x8,        // buffer and memory belong to the library
    MuxBufUnitStart = 0x100,    // video: a sequence header opens a VOBU; audio: first after a boundary
    MuxBufFirstRefEnd = 0x800,  // video: the first reference picture of the VOBU ends here
    MuxBufAccessUnit = 0x1000,  // an access unit starts in the packet
};

// Record returned by MuxWaitRequest(Ex).
struct MuxRequest {
    uint32_t streamId;  // 0xE0 video or 0xC0 audio: the stream to read next
};

// What the multiplexer takes from the session's encode parameter blocks.
struct MuxCodecSettings {
    uint32_t videoMpegType;  // 1 or 2
    uint32_t videoBitRate;   // units of 400 bit/s
    uint32_t maxBitRate;     // units of 400 bit/s; 0 = constant rate
    uint32_t vbvSize;        // units of 2048 bytes
    uint16_t gopM, gopN;     // anchor distance, GOP length
    uint32_t ntsc;           // 1 NTSC (29.97 Hz), 0 PAL (25 Hz)
    uint32_t audioLayer;     // 1 or 2
    uint32_t audioBitRate;   // bit/s
    uint32_t sampleRate;     // Hz
};

// Rejected-option bits of MuxCreate.
enum MuxRejectBits : uint32_t {
    MuxRejSystem = 0x1, MuxRejLayer = 0x2, MuxRejAudioRate = 0x4, MuxRejSampleRate = 0x8,
    MuxRejFixed = 0x80, MuxRejConstrained = 0x100, MuxRejAudioLock = 0x200, MuxRejVideoLock = 0x400,
    MuxRejAudioBuffer = 0x1000, MuxRejVideoBuffer = 0x2000, MuxRejPackSize = 0x4000,
    MuxRejMuxRate = 0x8000, MuxRejCallback = 0x10000, MuxRejDvd = 0x20000,
};

// Upper bound of the MPEG audio bytes the software encoder can emit for `pcmBytes` of 16-bit
// stereo PCM at the given layer, bit rate (bit/s) and sample rate (Hz): whole frames, padding
// included, plus the frame a carried-over partial frame can complete.
uint32_t MuxAudioOutputBound(uint32_t pcmBytes, uint32_t layer, uint32_t bitRate, uint32_t sampleRate);
// The same bound for the highest rate the multiplexer accepts (448 kbit/s layer I at 32 kHz).
uint32_t MuxAudioOutputBoundAnyRate(uint32_t pcmBytes);
