// Zorbin.dll in a private copy per simulated card: each copy has its own board table and its
// own simulated board, created with the settings given at its first attach. The card's
// traffic goes to a file ("log=") that the tests read back.
#pragma once
#include "CodecRecords.h"
#include "EncodeParams.h"
#include "MuxTypes.h"
#include "ZorbinDll.h"
#include <string>
#include <vector>

struct DllCard : ZorbinDll {
    int32_t(WINAPI *SetAudioSettings)(void *, zorbin::AudioInputSettings *) = nullptr;          // 19
    int32_t(WINAPI *GetAudioLevels)(void *, int16_t *, int16_t *) = nullptr;                    // 88
    int32_t(WINAPI *GetCounters)(void *, zorbin::DrvCounterRecord *, uint32_t, uint32_t *, uint32_t *) = nullptr;  // 14
    int32_t(WINAPI *SetStreamFormat)(void *, uint32_t, uint32_t *) = nullptr;                  // 80
    int32_t(WINAPI *DataControl)(void *, void *) = nullptr;                                    // 54
    int32_t(WINAPI *SetVideoEncodeParams)(void *, zorbin::VideoEncodeBlock *) = nullptr;       // 23
    int32_t(WINAPI *SetAudioEncodeParams)(void *, zorbin::AudioEncodeBlock *) = nullptr;       // 18
    int32_t(WINAPI *SetFrameParams)(void *, zorbin::FrameParamBlock *) = nullptr;              // 70
    int32_t(WINAPI *CreateRequest)(void *, uint32_t, zorbin::RequestBlock **, zorbin::CompletionObject *) = nullptr;  // 41
    int32_t(WINAPI *SubmitRequest)(void *, zorbin::RequestBlock *, zorbin::CompletionObject *) = nullptr;  // 28
    int32_t(WINAPI *FreeRequest)(void *, zorbin::RequestBlock *) = nullptr;                    // 56
    int32_t(WINAPI *MuxCreate)(void *, const char *, const ::MuxOptions *, void **, uint32_t *) = nullptr;  // 63
    int32_t(WINAPI *MuxDestroy)(void *) = nullptr;                                             // 61

    std::string traffic;  // the card's traffic log (Windows path)

    // A copy named `tag` on a card with `settings` (the traffic log is added to them).
    bool Open(const std::string &tag, const std::string &settings);
    std::vector<std::string> Traffic() const;
    // A session of mode 1 with `options`, attached to board 1 and started; null on failure.
    void *Started(uint32_t options);
    // Stops the sources `first` and `second` at once; true when both stops completed with 0.
    bool StopTogether(void *s, uint32_t first, uint32_t second);
};

// The output buffers of streams 6 and 12 given to the library and drained into memory.
struct Drain {
    std::vector<uint8_t> video, audio;
    std::vector<zorbin::BufferDescriptor> descs = std::vector<zorbin::BufferDescriptor>(64);
    std::vector<std::vector<uint8_t>> memory = std::vector<std::vector<uint8_t>>(64, std::vector<uint8_t>(0x8000));
    zorbin::CompletionObject *c = nullptr;
    // Half the buffers to each stream that runs (streams 0 are left out).
    void Give(DllCard &z, void *s, uint32_t videoStream, uint32_t audioStream);
    // Takes filled buffers for `ms` or until `stop` is signalled.
    void Run(DllCard &z, void *s, DWORD ms, HANDLE stop = nullptr);
};
