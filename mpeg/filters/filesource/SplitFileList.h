// A recording stored as a base file and numbered continuation files ("%s.%03d": rec.mpg,
// rec.mpg.000, rec.mpg.001 ...) read as one logical file; new bytes of the last part and
// new parts are taken in whenever the list is measured, sought or read.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class CSplitFileList {
public:
    CSplitFileList() = default;
    ~CSplitFileList() { Close(); }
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
    // before any byte came (GetLastError set). At the end *read is 0.
    bool Read(BYTE *buffer, DWORD count, DWORD *read);
    LONGLONG Position() const { return pos_; }
    // Name of part n: the base name for 0, else base.(n-1) with three digits.
    std::string PartName(int n) const;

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

    std::string base_;
    std::vector<Part> parts_;
    size_t current_ = 0;
    LONGLONG pos_ = 0;
    DWORD share_ = 0, flags_ = 0;
};
