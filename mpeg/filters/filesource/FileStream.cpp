#include "FileStream.h"

// A writer holds a part when a reader that refuses to share writing cannot open it: the
// open fails with a sharing violation. Access denied (a read-only file) and readers that
// share reading do not count.
bool CFileStream::DetectGrowing(const CSplitFileList &names)
{
    for (int n = 0;; ++n) {
        std::string name = names.PartName(n);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            continue;
        }
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
}

HRESULT CFileStream::Open(const char *name)
{
    Close();
    CSplitFileList probe;
    probe.Open(name, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
    probe.Close();
    // probe only names the parts here (its base name is set even when nothing opened).
    growing_ = DetectGrowing(probe);
    DWORD share = growing_ ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    // Unbuffered: the list reads whole aligned blocks whatever position and count are asked.
    if (!list_.Open(name, share,
                    FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL)) {
        DWORD e = GetLastError();
        Close();
        return HRESULT_FROM_WIN32(e ? e : ERROR_FILE_NOT_FOUND);
    }
    open_ = true;
    LONGLONG measured = list_.Measure();
    length_ = growing_ ? kGrowingLength : measured;
    pos_ = 0;
    return S_OK;
}

void CFileStream::Close()
{
    list_.Close();
    open_ = growing_ = false;
    length_ = pos_ = 0;
}

HRESULT CFileStream::SetPointer(LONGLONG pos)
{
    if (pos < 0 || pos > length_) return E_INVALIDARG;
    if (pos == pos_) return S_OK;
    if (!list_.Seek(pos - list_.Position(), FILE_CURRENT)) return E_FAIL;
    pos_ = pos;
    return S_OK;
}

HRESULT CFileStream::Read(BYTE *buffer, DWORD count, BOOL, LPDWORD read)
{
    *read = 0;
    if (!open_) return E_UNEXPECTED;
    DWORD got = 0;
    if (!list_.Read(buffer, count, &got)) {
        DWORD e = GetLastError();
        return HRESULT_FROM_WIN32(e ? e : ERROR_READ_FAULT);
    }
    pos_ += got;
    *read = got;
    return S_OK;
}

LONGLONG CFileStream::Size(LONGLONG *available)
{
    // Measuring appends parts to the list a reader on another thread walks.
    CAutoLock hold(&lock_);
    if (!available) return length_;
    LONGLONG measured = list_.Measure();
    *available = measured;
    length_ = growing_ ? kGrowingLength : measured;
    return length_;
}
