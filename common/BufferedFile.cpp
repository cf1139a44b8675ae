/*
 * Reads and writes a file through a Win32 handle, with a buffer for reading byte by byte. ReadByte
 * fills the buffer and serves from it, and ReadWord and ReadDword build on ReadByte; Read and
 * Write use the handle directly. After a refill the file pointer is ahead of the bytes handed out,
 * which Seek allows for in relative moves.
 */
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
    // The object can be reused: an earlier file is closed even when the mode is then refused.
    Close();
    bufferedBytes = 0;
    readPos = 0;
    byteCount = 0;
    atEnd = false;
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
        // Keeps the present content with the file pointer at 0, so appending needs Seek(0, 2)
        // first.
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
        // Emptied before the read, so that after a failure the next call tries again.
        bufferedBytes = 0;
        readPos = 0;
        if (!ReadFile(handle, buffer, static_cast<DWORD>(bufferSize), &got, nullptr) || got == 0)
            return -1;
        bufferedBytes = got;
    }
    ++byteCount;
    // The cast makes byte 0xFF come out as 255, distinct from the -1 for end or error.
    return static_cast<unsigned char>(buffer[readPos++]);
}

DWORD CBufferedFile::Read(void *data, DWORD count)
{
    DWORD got = 0;
    if (!ReadFile(handle, data, count, &got, nullptr)) return 0;
    bufferedBytes = 0;
    readPos = 0;
    byteCount += got;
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
    byteCount += written;
    return ok && written == count;
}

LONGLONG CBufferedFile::GetSize() const
{
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) return -1;
    return size.QuadPart;
}

LONGLONG CBufferedFile::Seek(LONGLONG distance, int mode)
{
    DWORD method;
    switch (mode) {
    case 1:
        // With 1024 bytes buffered and 24 handed out, the pointer is 1000 ahead, so a move of 10
        // becomes -990.
        method = FILE_CURRENT;
        // The file pointer stands past the bytes buffered and not yet handed out.
        distance -= static_cast<LONGLONG>(bufferedBytes) - readPos;
        break;
    case 2: method = FILE_END; break;
    case 3: method = FILE_BEGIN; break;
    default: return -1;
    }
    if (handle == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER move, reached;
    move.QuadPart = distance;
    if (!SetFilePointerEx(handle, move, &reached, method)) return -1;
    // Dropped only after the move succeeded; a failed seek leaves the buffered bytes readable.
    bufferedBytes = 0;
    readPos = 0;
    atEnd = false;
    return reached.QuadPart;
}

DWORD CBufferedFile::ReadLittleEndian(int bytes)
{
    DWORD value = 0;
    for (int i = 0; i < bytes; ++i) {
        int b = ReadByte();
        if (b < 0) {
            // Tells this 0 from a stored 0. Bytes read before the end stay consumed.
            atEnd = true;
            return 0;
        }
        // The first byte is the lowest: 0x34 then 0x12 gives 0x1234.
        value |= static_cast<DWORD>(b) << (8 * i);
    }
    return value;
}

WORD CBufferedFile::ReadWord()
{
    return static_cast<WORD>(ReadLittleEndian(2));
}

DWORD CBufferedFile::ReadDword()
{
    return ReadLittleEndian(4);
}
