// The byte stream of the file source: the split-file list, and whether another process
// is still writing the recording.
#pragma once
#include "AsyncReader.h"
#include "SplitFileList.h"

class CFileStream : public CAsyncStream {
public:
    // Length reported while the recording grows (2^39 bytes).
    static constexpr LONGLONG kGrowingLength = 0x0000008000000000LL;
    ~CFileStream() override { Close(); }
    HRESULT Open(const char *name);
    void Close();
    bool Growing() const { return growing_; }

    HRESULT SetPointer(LONGLONG pos) override;
    HRESULT Read(BYTE *buffer, DWORD count, BOOL aligned, LPDWORD read) override;
    LONGLONG Size(LONGLONG *available) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { lock_.Lock(); }
    void Unlock() override { lock_.Unlock(); }

    // True when a writer holds a part of the recording open.
    static bool DetectGrowing(const CSplitFileList &names);

private:
    CCritSec lock_;
    CSplitFileList list_;
    bool open_ = false;
    bool growing_ = false;
    LONGLONG length_ = 0;
    LONGLONG pos_ = 0;
};
