// A file handle with a small read buffer.
#pragma once
#include <windows.h>

class CBufferedFile {
public:
    enum Mode { ModeRead = 1, ModeWrite = 2, ModeWriteKeep = 4 };

    explicit CBufferedFile(int bufferSize = 1024);
    virtual ~CBufferedFile();
    CBufferedFile(const CBufferedFile &) = delete;
    CBufferedFile &operator=(const CBufferedFile &) = delete;

    // ModeRead: read, shared for reading, existing file; ModeWrite: write, not shared, created
    // anew; ModeWriteKeep: write, not shared, opened or created keeping the content.
    bool Open(const char *fileName, int mode);
    bool Close();
    HANDLE Handle() const { return handle; }
    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

    // The next byte (0 to 255), refilling the buffer with one read when it is used up; -1 at the
    // end of the file or on a failed read.
    int ReadByte();
    // One unbuffered read; drops what the buffer held. Returns the bytes read, 0 on failure.
    DWORD Read(void *data, DWORD count);
    // Writes text without its terminator.
    bool WriteString(const char *text);
    // Writes count bytes; false unless all were written.
    bool Write(const void *data, DWORD count);
    // Bytes handed out, read or written since Open.
    int ByteCount() const { return byteCount; }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    int bufferSize;
    char *buffer;
    DWORD bufferedBytes = 0;
    int readPos = 0;
    int byteCount = 0;
};
