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
    LONGLONG ByteCount() const { return byteCount; }
    // Size of the open file; -1 when it cannot be read.
    LONGLONG GetSize() const;
    // Moves the position by distance from the position reached by reading (mode 1), from the
    // end (2) or from the start (3); drops the buffer. The new position, -1 on failure or for
    // another mode.
    LONGLONG Seek(LONGLONG distance, int mode);
    // Little-endian 16 and 32 bits from ReadByte; a missing byte sets the end flag (and reads
    // as 0).
    WORD ReadWord();
    DWORD ReadDword();
    bool AtEnd() const { return atEnd; }

private:
    DWORD ReadLittleEndian(int bytes);

    HANDLE handle = INVALID_HANDLE_VALUE;
    int bufferSize;
    char *buffer;
    DWORD bufferedBytes = 0;
    int readPos = 0;
    LONGLONG byteCount = 0;
    bool atEnd = false;
};
