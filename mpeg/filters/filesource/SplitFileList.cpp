/*
 * Presents a row of part files as one byte range, with a logical position that is mapped to a part
 * and an offset within it. Open collects the parts, Seek and Read find the part through Locate,
 * and ReadPart does the aligned reading. Parts are appended as they turn up, so the index in
 * parts_ equals the part number. The class takes no lock itself; callers on several threads must
 * serialize their calls.
 */
#include "SplitFileList.h"

#include <stdio.h>
#include <string.h>

namespace {
constexpr DWORD kBounce = 0x10000;

BOOL ReadAtFile(HANDLE file, LONGLONG offset, void *buffer, DWORD count, DWORD *got)
{
    // The offset travels with the call, so reads do not depend on the handle's file pointer.
    // Reading at the end this way fails with ERROR_HANDLE_EOF, which is turned into success with 0
    // bytes.
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    *got = 0;
    if (ReadFile(file, buffer, count, got, &at)) return TRUE;
    if (GetLastError() != ERROR_HANDLE_EOF) return FALSE;
    *got = 0;
    return TRUE;
}
}  // namespace

CSplitFileList::ReadAtFn CSplitFileList::readAt = ReadAtFile;

CSplitFileList::~CSplitFileList()
{
    Close();
    if (blocks_) VirtualFree(blocks_, 0, MEM_RELEASE);
}

std::string CSplitFileList::PartName(int n) const
{
    if (n == 0) return base_;
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%03d", n - 1);
    return base_ + suffix;
}

bool CSplitFileList::OpenPart(int index)
{
    HANDLE h = CreateFileA(PartName(index).c_str(), GENERIC_READ, share_, nullptr, OPEN_EXISTING,
                           flags_, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    Part p{index, 0, h};
    Refresh(p);
    parts_.push_back(p);
    return true;
}

LONGLONG CSplitFileList::Refresh(Part &p)
{
    LARGE_INTEGER size;
    // If the query fails, the size last known is kept.
    if (GetFileSizeEx(p.file, &size)) p.size = size.QuadPart;
    return p.size;
}

bool CSplitFileList::Open(const char *baseName, DWORD shareMode, DWORD flags)
{
    Close();
    base_ = baseName;
    // Kept because parts found later are opened with the same sharing and flags.
    share_ = shareMode;
    flags_ = flags;
    while (OpenPart(int(parts_.size()))) {}
    if (parts_.empty()) return false;
    current_ = 0;
    pos_ = 0;
    return true;
}

void CSplitFileList::Close()
{
    for (Part &p : parts_) CloseHandle(p.file);
    parts_.clear();
    current_ = 0;
    pos_ = 0;
}

LONGLONG CSplitFileList::Measure()
{
    if (parts_.empty()) return 0;
    // Only the last part is expected to grow; earlier ones keep the size they had when last
    // measured.
    Refresh(parts_.back());
    while (OpenPart(int(parts_.size()))) {}
    LONGLONG total = 0;
    for (const Part &p : parts_) total += p.size;
    return total;
}

bool CSplitFileList::Locate(LONGLONG pos)
{
    LONGLONG start = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (i + 1 == parts_.size()) {
            Refresh(parts_[i]);
            // This can lengthen the list, so the loop goes on into the new part. It can also move
            // the vector's storage, which is why parts are reached by index and not by a held
            // reference.
            OpenPart(int(parts_.size()));  // a part that appeared since
        }
        // With parts of 100 and 50 bytes, position 120 falls in the second part at offset 20,
        // while 150 is past the end.
        if (pos - start < parts_[i].size) {
            LARGE_INTEGER to;
            to.QuadPart = pos - start;
            if (!SetFilePointerEx(parts_[i].file, to, nullptr, FILE_BEGIN)) return false;
            current_ = i;
            return true;
        }
        start += parts_[i].size;
    }
    // At or past the end: recorded only; reads continue from the last part's end.
    current_ = parts_.size();
    return true;
}

bool CSplitFileList::Seek(LONGLONG offset, DWORD origin)
{
    if (parts_.empty()) return false;
    LONGLONG target;
    if (origin == FILE_BEGIN)
        target = offset;
    else if (origin == FILE_CURRENT)
        target = pos_ + offset;
    else if (origin == FILE_END)
        target = Measure() + offset;
    else
        return false;
    if (target < 0 || !Locate(target)) return false;
    pos_ = target;
    return true;
}

bool CSplitFileList::ReadPart(HANDLE file, LONGLONG offset, BYTE *to, DWORD n, DWORD *got)
{
    *got = 0;
    if (offset % kBlock == 0 && n % kBlock == 0 && UINT_PTR(to) % kBlock == 0)
        return readAt(file, offset, to, n, got);
    if (!blocks_) {
        blocks_ = static_cast<BYTE *>(
            VirtualAlloc(nullptr, kBounce, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!blocks_) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    // A request for 10000 bytes at 5000 starts at block 4096 with skip 904, so span is 10904 and
    // want is 12288. Later rounds start on a block boundary and skip nothing.
    LONGLONG at = offset - offset % kBlock;
    DWORD skip = DWORD(offset - at);
    while (*got < n) {
        DWORD span = skip + (n - *got);
        DWORD want = span >= kBounce ? kBounce : (span + kBlock - 1) / kBlock * kBlock;
        DWORD raw = 0;
        if (!readAt(file, at, blocks_, want, &raw)) return *got > 0;
        // The part ends at or before the requested offset, so there is nothing to copy.
        if (raw <= skip) break;
        DWORD take = raw - skip < n - *got ? raw - skip : n - *got;
        memcpy(to + *got, blocks_ + skip, take);
        *got += take;
        if (raw < want) break;  // the end of the part
        at += want;
        skip = 0;
    }
    return true;
}

LONGLONG CSplitFileList::StartOf(size_t part) const
{
    LONGLONG start = 0;
    for (size_t i = 0; i < part && i < parts_.size(); ++i) start += parts_[i].size;
    return start;
}

bool CSplitFileList::Read(BYTE *buffer, DWORD count, DWORD *read)
{
    *read = 0;
    if (parts_.empty()) return false;
    // The position may lie past what existed when it was set: look again.
    if (current_ >= parts_.size() && !Locate(pos_)) return false;
    LONGLONG partStart = StartOf(current_);
    DWORD total = 0;
    bool failed = false;
    while (total < count && current_ < parts_.size()) {
        DWORD got = 0;
        // With parts of 100 and 50 bytes, 30 bytes at position 90 come as 10 from the first part
        // and 20 from the start of the second.
        if (!ReadPart(parts_[current_].file, pos_ - partStart, buffer + total, count - total,
                      &got)) {
            failed = true;
            break;
        }
        total += got;
        pos_ += got;
        if (total == count) break;
        // This part gave less than asked: go on with the next, appearing or not yet there.
        if (current_ + 1 >= parts_.size() && !OpenPart(int(parts_.size()))) {
            Refresh(parts_[current_]);
            break;
        }
        ++current_;
        partStart = pos_;  // the next part goes on where this one's bytes ended
    }
    *read = total;
    return total > 0 || !failed;
}
