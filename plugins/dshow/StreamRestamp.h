// Moves the clocks of an MPEG-1 system or MPEG-2 program stream written in runs: every pack's
// SCR and every PES packet's PTS and DTS of a later run are shifted so that the run continues the
// clock of the one before it (a multiplexer run again starts its clock at 0). No COM; works on
// whole packs as a multiplexer delivers them.
#pragma once
#include <stddef.h>
#include <stdint.h>

class StreamRestamp {
public:
    // A new run starts after gapTicks (90 kHz) without data: its first pack's clock is placed
    // that long after the last clock of the run before.
    void NewRun(uint64_t gapTicks);
    // Shifts the stamps in place and notes the last clock; bytes it cannot parse stay as they
    // are (the rest of that buffer is left alone).
    void Process(uint8_t *data, size_t size);
    // The latest pack clock seen (after shifting), 90 kHz.
    uint64_t LastClock() const { return last_; }

private:
    void Shift(uint64_t *value);

    uint64_t last_ = 0, gap_ = 0, offset_ = 0;
    bool anyClock_ = false, pendingRun_ = false;
};
