/*
 * Finds the last GOP header by stepping backwards through the file with one reused block, then
 * decodes the three time code bytes behind it to milliseconds.
 */
#include "GopTime.h"
#include <vector>

int GopTimeCodeMs(const uint8_t b[3])
{
    // The masks skip the drop-frame bit at the top of b[0] and the marker, bit 3 of b[1]. Bytes 04
    // 48 A0 give hour 1, minute 4, second 5, so 3845000.
    int hours = (b[0] >> 2) & 31;
    int minutes = (b[0] & 3) * 16 + (b[1] >> 4);
    int seconds = (b[1] & 7) * 8 + (b[2] >> 5);
    return (hours * 3600 + minutes * 60 + seconds) * 1000;
}

namespace {

bool ReadAt(HANDLE f, uint64_t offset, uint8_t *buffer, DWORD bytes, DWORD *got)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    return SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && ReadFile(f, buffer, bytes, got, nullptr);
}

}  // namespace

bool LastGopTimeMs(const char *path, int *ms)
{
    const DWORD kBlock = 4096;
    // Shared read and write: a file another program is writing, or a read-only one, reads the same.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    LARGE_INTEGER size{};
    std::vector<uint8_t> block(kBlock + 3);
    DWORD got = 0;
    if (GetFileSizeEx(f, &size) && size.QuadPart >= kBlock &&
        ReadAt(f, 0, block.data(), kBlock, &got) && got == kBlock && block[0] == 0 &&
        block[1] == 0 && block[2] == 1 && (block[3] == 0xBA || block[3] == 0xB3)) {
        uint64_t end = uint64_t(size.QuadPart);
        // Each block is read with the three bytes after it, down to the file's start.
        while (!found && end > 0) {
            uint64_t start = end > kBlock ? end - kBlock : 0;
            // In a 10000-byte file the reads are 4096 bytes at 5904, 4099 at 1808 and 1811 at 0.
            DWORD want =
                DWORD(end - start) +
                (end + 3 <= uint64_t(size.QuadPart) ? 3 : DWORD(uint64_t(size.QuadPart) - end));
            if (!ReadAt(f, start, block.data(), want, &got) || got != want) break;
            // i is lowered before use, so the first test ends on the block's last byte; fewer than
            // four bytes give no test.
            for (DWORD i = want >= 4 ? want - 4 + 1 : 0; i-- > 0;) {
                if (block[i] == 0 && block[i + 1] == 0 && block[i + 2] == 1 &&
                    block[i + 3] == 0xB8) {
                    uint8_t code[3];
                    // The time code can lie past the bytes in the block, so it is read from the
                    // file again.
                    if (ReadAt(f, start + i + 4, code, 3, &got) && got == 3) {
                        *ms = GopTimeCodeMs(code);
                        found = true;
                    }
                    break;
                }
            }
            end = start;
        }
    }
    CloseHandle(f);
    return found;
}
