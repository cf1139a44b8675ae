// A recording stored as a base file and numbered continuation files ("%s.%03d": rec.mpg,
// rec.mpg.000, rec.mpg.001 ...) read as one logical file; new bytes of the last part and
// new parts are taken in whenever the list is measured, sought or read.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// "Split file List".
class CSplitFileList {
public:
    CSplitFileList() = default;
    ~CSplitFileList();
    CSplitFileList(const CSplitFileList &) = delete;
    CSplitFileList &operator=(const CSplitFileList &) = delete;

    // Opens parts 0, 1, ... up to the first that cannot be opened; false (GetLastError set)
    // when not even the base file opens.
    bool Open(const char *baseName, DWORD shareMode, DWORD flags);
    void Close();
    bool IsOpen() const { return !parts_.empty(); }
    // Total of the part sizes, the last part re-measured and new parts appended.
    LONGLONG Measure();
    // origin: FILE_BEGIN, FILE_CURRENT or FILE_END; a target past the end is only recorded.
    bool Seek(LONGLONG offset, DWORD origin);
    // Reads up to count bytes at the list position, crossing parts; false when a read failed
    // before any byte came (GetLastError set). At the end *read is 0. Parts opened without
    // system buffering are read in whole 4096-byte blocks at block offsets into 4096-aligned
    // memory: the caller's buffer directly when its request has that form, else through a
    // block buffer of the list's own, so any position and count reads exactly those bytes.
    bool Read(BYTE *buffer, DWORD count, DWORD *read);
    LONGLONG Position() const { return pos_; }
    // Name of part n: the base name for 0, else base.(n-1) with three digits.
    std::string PartName(int n) const;

    static constexpr DWORD kBlock = 4096;
    // The raw read of count bytes at offset of a part (ReadFile at an explicit offset; 0 bytes
    // at the end). Replaceable so that the reads a list issues can be looked at.
    using ReadAtFn = BOOL (*)(HANDLE file, LONGLONG offset, void *buffer, DWORD count,
                              DWORD *got);
    static ReadAtFn readAt;

private:
    struct Part {
        int index;
        LONGLONG size;
        HANDLE file;
    };
    bool OpenPart(int index);
    LONGLONG Refresh(Part &p);
    // Walks to the part holding absolute position pos; sets current_ and that part's pointer.
    bool Locate(LONGLONG pos);
    // Absolute position of the first byte of a part, by the sizes last measured.
    LONGLONG StartOf(size_t part) const;
    // Reads up to n bytes at offset of one part, in whole aligned blocks.
    bool ReadPart(HANDLE file, LONGLONG offset, BYTE *to, DWORD n, DWORD *got);

    std::string base_;
    std::vector<Part> parts_;
    size_t current_ = 0;
    LONGLONG pos_ = 0;
    DWORD share_ = 0, flags_ = 0;
    BYTE *blocks_ = nullptr;  // 64 KiB, page-aligned; made on first need
};
