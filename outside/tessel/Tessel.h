// Tessel.dll, the time-shift ring-file library: a file of fixed capacity (64-bit sizes) that the
// writer appends to without end, overwriting its oldest data, and that knows the time of the
// oldest MPEG pack it still holds.
//
// Layout: a 4096-byte header (TesselHeader) followed by `capacity` bytes of data; stream byte n
// lives at data offset n mod capacity. The header is rewritten after every write, so a reader
// opening the same file sees the writer's progress.
#pragma once
#include <windows.h>
#include <cstdint>

#pragma pack(push, 8)
struct TesselHeader {
    char magic[8];          // "TSRING01"
    uint64_t capacity;      // data bytes
    uint64_t written;       // stream bytes written so far
    double oldestSeconds;   // time of the oldest pack still held, from the stream's first pack
    double newestSeconds;   // time of the last pack written
    uint64_t oldestOffset;  // stream offset of that oldest pack
    uint64_t firstClock;    // 90 kHz system clock of the stream's first pack
    uint32_t hasFirst;      // firstClock is known
    uint32_t closed;        // the writer has closed the ring: it grows no more
};
#pragma pack(pop)
const uint32_t kTesselHeaderBytes = 4096;

extern "C" {
// Like CreateFile plus the capacity in bytes. GENERIC_WRITE creates the ring (the creation
// argument is the system's); GENERIC_READ opens an existing ring for its header. -1 on failure.
HANDLE WINAPI tsCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD creation, DWORD flags, HANDLE templateFile, ULONGLONG capacity);
// Appends bytes to the ring; non-zero on success, *written the bytes taken.
BOOL WINAPI tsWriteFile(HANDLE ring, LPCVOID data, DWORD bytes, LPDWORD written,
                        LPOVERLAPPED overlapped);
BOOL WINAPI tsCloseHandle(HANDLE ring);
// Seconds from the stream's first pack to the oldest pack the ring still holds; 0 when unknown.
double WINAPI tsGetMinAccessibleTime(HANDLE ring);
// Registers (window) or unregisters (NULL) the window told about the named ring file.
BOOL WINAPI tsSetErrorMessageWnd(LPCSTR name, HWND window);
}

// Within Tessel.dll, for its filters: the ring as a reader sees it.
namespace tessel {
// The header as last written (a reader reads it again); false when it cannot be read.
bool ReadState(HANDLE ring, TesselHeader *header);
// Reads stream bytes [offset, offset + bytes) that are still in the ring (offset at or after
// written - capacity, the end at or before written); false otherwise.
bool ReadStream(HANDLE ring, uint64_t offset, void *data, DWORD bytes);
// Posts message 0xC00 with wParam to the window registered for the ring file's name.
void Notify(const char *name, WPARAM wParam);
}  // namespace tessel
