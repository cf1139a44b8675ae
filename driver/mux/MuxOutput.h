// Output stage of the multiplexer: a ring of packs, written in whole units to a file (split
// into several on request) or handed to the caller's callback.
#pragma once
#include "MuxFile.h"
#include "MuxTypes.h"
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The caller's split-file name format: literal text, "%%", then exactly one "%s" (the base
// name) followed by exactly one integer conversion (the counter), each with optional flags and
// width. Returns false for anything else (other conversions, '*', precision, '$', missing parts).
bool MuxValidNameFormat(const char *format);
// The name of split file `counter` (format already validated).
std::string MuxFormatName(const char *format, const std::string &base, int counter);

class CMuxOutput {
public:
    static constexpr uint32_t kRingSize = 0x100000;

    CMuxOutput();
    ~CMuxOutput();
    // Opens the first file (or takes the callback). unit = bytes per write. Returns 0, 2 (file),
    // 20 (memory), 37, 43.
    uint32_t Open(IMuxFileSystem *fs, const char *baseName, const char *nameFormat,
                  uint32_t splitSize, const MuxCallbackBlock *callback, uint32_t unit);

    // Bytes free for allocation.
    uint64_t Free() const { return kRingSize - (alloc_ - written_); }
    // n contiguous bytes for the next pack at position AllocPos(); null when the ring is full
    // (after writing what whole units it could).
    uint8_t *Allocate(uint32_t n);
    // Returns the last n allocated bytes.
    void GiveBack(uint32_t n)
    {
        alloc_ -= n;
        if (!packStarts_.empty() && packStarts_.back() >= alloc_) packStarts_.pop_back();
        if (overrunEnd_ > alloc_)
            overrunEnd_ = lastStart_ / kRingSize < (alloc_ - 1) / kRingSize ? alloc_ : 0;
    }
    uint64_t AllocPos() const { return alloc_; }
    uint8_t *At(uint64_t pos) { return ring_ + pos % kRingSize; }
    // Marks everything before `upTo` complete and writes whole units. Returns 0 or the first
    // output error (sticky: later data is discarded).
    uint32_t Commit(uint64_t upTo);
    // Writes the rest, which need not fill a unit, and closes the file. Returns the first error
    // the output met, including a failed final write or close.
    uint32_t Close();
    uint32_t Error() const { return error_; }
    uint64_t BytesWritten() const { return bytesWritten_; }
    void SetEnd() { end_ = true; }
    bool Ended() const { return end_; }
    // Names of the files opened, in order.
    const std::vector<std::string> &Files() const { return files_; }

private:
    uint32_t WriteUnits(bool all);
    uint32_t WriteRange(const uint8_t *p, uint32_t n);
    uint32_t WriteFile(const uint8_t *p, uint32_t n);
    // Writes stream bytes [pos, pos + n) to the current file (retrying once in a next file).
    uint32_t WritePiece(const uint8_t *p, uint32_t n, uint64_t pos);
    // Closes the current file and continues in the next one from stream position pos.
    uint32_t NextPart(uint64_t pos);
    uint32_t OpenNext(std::unique_ptr<IMuxFile> *file);
    uint32_t Fail(uint32_t err);
    // After a failed write that left the current file holding the stream up to position `end`:
    // cuts the file back to the start of the pack that `end` tears.
    void CutBack(uint64_t end);

    std::vector<uint8_t> memory_;
    uint8_t *ring_ = nullptr;  // aligned to 2048, kRingSize plus slack for a pack that runs over
    uint64_t lastStart_ = 0;   // position of the last allocation
    uint64_t alloc_ = 0, committed_ = 0, written_ = 0, overrunEnd_ = 0;
    uint64_t bytesWritten_ = 0;
    std::deque<uint64_t> packStarts_;  // stream positions of the packs not yet fully written
    uint64_t fileStart_ = 0;           // stream position of the current file's first byte
    IMuxFileSystem *fs_ = nullptr;
    std::unique_ptr<IMuxFile> file_;
    std::string base_, format_;
    bool hasFormat_ = false;
    int counter_ = -1;
    uint64_t splitSize_ = 0;
    MuxCallbackBlock callback_{};
    bool hasCallback_ = false;
    std::vector<uint8_t> scratch_;  // a callback unit that wraps the ring end
    uint32_t unit_ = 0x10000;
    bool end_ = false;
    bool closed_ = false;
    uint32_t error_ = 0;
    std::vector<std::string> files_;
};
