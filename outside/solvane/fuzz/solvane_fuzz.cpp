// libFuzzer target: arbitrary bytes through the decoder as the filter feeds it (staging
// buffer, varying output room); the sanitizers report anything else than a clean run.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "Solvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    // First byte: output room in frames of PCM; second: input piece size.
    size_t room = (data[0] % 5) * 4608 + 1536;
    size_t piece = size_t(data[1]) * 16 + 1;
    data += 2;
    size_t left = size - 2;
    SolvaneDecoder *dec = SolvaneCreate();
    uint8_t stage[4096];
    size_t staged = 0;
    static uint8_t out[5 * 4608 + 1536];
    int idle = 0;
    while (idle < 2) {
        size_t take = std::min(std::min(sizeof stage - staged, piece), left);
        memcpy(stage + staged, data, take);
        data += take;
        left -= take;
        staged += take;
        const uint8_t *rd = stage;
        uint8_t *wr = out;
        int32_t status = 0, detail = 0;
        int32_t r = SolvaneDecode(dec, &rd, stage + staged, &status, &wr, out + room, &detail);
        if (rd < stage || rd > stage + staged || wr < out || wr > out + room) abort();
        if (r == 0 && status != 0) SolvaneReset(dec);
        size_t used = size_t(rd - stage);
        memmove(stage, rd, staged - used);
        staged -= used;
        // No progress: more input cannot help once it is all staged or the stage is full
        // (output room below one frame's PCM).
        if (used == 0 && wr == out && (left == 0 || staged == sizeof stage)) ++idle;
    }
    SolvaneDestroy(dec);
    return 0;
}
