#include "BufferedFile.h"
#include <cstring>

CBufferedFile::CBufferedFile(int bufferSize)
    : bufferSize(bufferSize > 0 ? bufferSize : 1024), buffer(new char[this->bufferSize])
{}

CBufferedFile::~CBufferedFile()
{
    Close();
    delete[] buffer;
}

bool CBufferedFile::Open(const char *fileName, int mode)
{
    Close();
    bufferedBytes = 0;
    readPos = 0;
    byteCount = 0;
    DWORD access, share, disposition;
    if (mode & ModeRead) {
        access = GENERIC_READ;
        share = FILE_SHARE_READ;
        disposition = OPEN_EXISTING;
    } else if (mode & ModeWrite) {
        access = GENERIC_WRITE;
        share = 0;
        disposition = CREATE_ALWAYS;
    } else if (mode & ModeWriteKeep) {
        access = GENERIC_WRITE;
        share = 0;
        disposition = OPEN_ALWAYS;
    } else {
        return false;
    }
    handle =
        CreateFileA(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
}

bool CBufferedFile::Close()
{
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    return true;
}

int CBufferedFile::ReadByte()
{
    if (static_cast<DWORD>(readPos) >= bufferedBytes) {
        DWORD got = 0;
        bufferedBytes = 0;
        readPos = 0;
        if (!ReadFile(handle, buffer, static_cast<DWORD>(bufferSize), &got, nullptr) || got == 0)
            return -1;
        bufferedBytes = got;
    }
    ++byteCount;
    return static_cast<unsigned char>(buffer[readPos++]);
}

DWORD CBufferedFile::Read(void *data, DWORD count)
{
    DWORD got = 0;
    if (!ReadFile(handle, data, count, &got, nullptr)) return 0;
    bufferedBytes = 0;
    readPos = 0;
    byteCount += static_cast<int>(got);
    return got;
}

bool CBufferedFile::WriteString(const char *text)
{
    return Write(text, static_cast<DWORD>(std::strlen(text)));
}

bool CBufferedFile::Write(const void *data, DWORD count)
{
    DWORD written = 0;
    BOOL ok = WriteFile(handle, data, count, &written, nullptr);
    byteCount += static_cast<int>(written);
    return ok && written == count;
}
