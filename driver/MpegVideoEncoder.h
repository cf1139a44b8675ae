// The card's MPEG video encoder chip on the local bus: modes, microcode download, the command
// mailbox, the output transfer program, start and stop, chip events, and the turning of the
// chip's output records into elementary video with PTS and DTS.
#pragma once
#include "ZorbinInterface.h"
#include <cstdint>

namespace zorbin {

class CVorlCodec;
struct EncoderCommand;

class CMpegVideoEncoder {
public:
    explicit CMpegVideoEncoder(CVorlCodec *codec) : codec_(codec) {}

    void SetWindows(uint32_t dmaBus, uint8_t *dmaMapped);
    bool SetMode(uint32_t mode);  // 1 reset, 2 idle, 3 download, 4 parameter access
    int32_t LoadMicrocode(const char *path);
    int32_t Prepare(int e);
    int32_t Run(int e);
    int32_t RunNow();
    int32_t Halt();
    bool Command(uint16_t cmd, uint16_t index, uint16_t value, uint16_t value2,
                 uint16_t *answer = nullptr);
    int32_t ReadParameters(uint32_t count, EncoderCommand *entries, uint32_t *done);
    int32_t OnEvent();
    int32_t DeliverChunk();

    // Copies output records from `data` into the buffer, advancing data/size; sets the
    // buffer's flags (0x2 end, 0x1000 access-unit mark) and its time stamps.
    void ParseOutput(const uint8_t *&data, uint32_t &size, BufferDescriptor *b, bool stopping);
    void StampPictures(const uint8_t *bytes, uint32_t n, BufferDescriptor *previous,
                       BufferDescriptor *current);
    // Moves the time base back when the software audio runs ahead of the pictures.
    void CorrectDrift();

    // Output assembly and time stamps back to their state at a run's start.
    void ResetOutput();
    uint32_t Produced() const { return produced_; }
    uint32_t SecondCount() const { return secondCount_; }
    uint32_t UnitsPerChunk() const { return units_; }
    int64_t &TimeBase() { return timeBase_; }
    bool SeenFirstStamp() const { return timeBase_ != kNoTimeStamp; }
    void ResetProduced() { produced_ = secondCount_; }

private:
    bool WriteMemory(uint32_t address, uint16_t low, uint16_t high);
    bool ReadMemory(uint32_t address, uint16_t *low, uint16_t *high);
    bool Reg(uint32_t reg, uint32_t value);
    void BuildProgram();
    void TakeHeader();

    CVorlCodec *codec_;
    uint32_t dmaBus_ = 0;
    uint8_t *dmaMapped_ = nullptr;
    uint32_t ringStart_ = 0, ringEnd_ = 0, position_ = 0;
    uint32_t units_ = 16;
    // Output record assembly.
    uint32_t headerHeld_ = 0;
    uint8_t header_[36] = {};
    uint32_t payloadLeft_ = 0;
    bool headerBad_ = false;
    uint32_t awaitingStamp_ = 0;
    bool pictureTest_ = false;
    uint32_t vobuHeaders_ = 0;
    uint32_t driftCorrection_ =
        0;  // pictures' worth taken off the time base since Run  // sequence headers in the current video object unit (DVD form)
    // Picture start-code scanner across buffers.
    uint32_t scanState_ = 0;
    BufferDescriptor *lastBuffer_ = nullptr;  // receives a stamp when a start code began in it
    // Time stamps (90 kHz).
    int64_t timeBase_ = kNoTimeStamp;
    int64_t pending_[2][2] = {{kNoTimeStamp, kNoTimeStamp}, {kNoTimeStamp, kNoTimeStamp}};
    int64_t previousPts_ = -1, previousDts_ = -1, ptsOffset_ = 0, dtsOffset_ = 0;
    uint32_t produced_ = 0, secondCount_ = 0;
    uint32_t mode_ = 0, runState_ = 0;
};

}  // namespace zorbin
