// The disk throughput test of the hard-disk page.
#pragma once
#include <windows.h>
#include <string>

namespace quimbel {

// What a pass reports while it runs; Step answers true when the user cancelled.
class IPassProgress {
public:
    virtual ~IPassProgress() = default;
    virtual void Begin(UINT captionId, int low, int high) = 0;
    virtual bool Step(int position) = 0;
    virtual void End() = 0;
};

class DiskSpeedTester {
public:
    enum Outcome {
        Measured,       // both speeds in bytes per millisecond
        NotFixed,       // the drive cannot be asked or is not a fixed disk (message 114)
        TooLittleRoom,  // less than 20 MiB free (message 120)
        NoFileName,     // every test file name is taken by a file of the user
        PreparationFailed,
        WriteFailed,  // lastError holds the system error; cancelled tells a cancel
        ReadFailed,
    };
    struct Result {
        Outcome outcome = PreparationFailed;
        DWORD writeSpeed = 0, readSpeed = 0;  // bytes per millisecond
        DWORD totalBytes = 0;                 // size of the last write pass
        bool cancelled = false;
        std::string fileName;
    };

    // Tests the drive of root ("C:\"): write, maybe again on 100 MiB, then read; the file is
    // removed whatever happened once it was named.
    Result Test(const std::string &root, IPassProgress &progress);

    DWORD lastError = 0;
    bool cancelled = false;
    DWORD totalSize = 0x1400000;

private:
    // Milliseconds of one pass, 0 on failure or cancel.
    DWORD Pass(const std::string &file, bool write, void *block, DWORD blockSize, DWORD total,
               IPassProgress &progress);
};

}  // namespace quimbel
