// VOB writer: the encoder locks a buffer, copies up to the granted bytes into it and frees it with
// the count it filled. Whole 2048-byte packs are appended to the output file, a DVD video object
// file ("VTS_01_1.VOB" in the current folder unless VW_SetOutputFile or the environment variable
// VOBWRITER_OUTPUT names another); each file is closed at 1 GiB less one pack and the next one
// ("VTS_01_2.VOB", ...) is begun, as DVD video object sets are split. A pack that does not begin
// with an MPEG-2 pack header (ISO/IEC 13818-1 pack_start_code, '01' marker bits) is counted as
// bad and not written.
#include <windows.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const uint32_t kPack = 2048;
const uint64_t kFileLimit = (1ull << 30) - kPack;

struct Writer {
    CRITICAL_SECTION lock;  // guards everything below
    std::string base;
    int part = 1;
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t fileBytes = 0;
    uint8_t buffer[kPack * 2];
    uint32_t pending = 0;  // bytes of a pack begun but not complete
    uint32_t good = 0, bad = 0;

    std::string PartName() const
    {
        // base ends in "_1.VOB" by default: the part number replaces the 1.
        // Only the file name counts, not an underscore of a folder.
        std::string name = base;
        size_t slash = name.find_last_of("\\/"), us = name.rfind('_'), dot = name.rfind('.');
        if (slash != std::string::npos && us != std::string::npos && us < slash)
            us = std::string::npos;
        if (us != std::string::npos && dot != std::string::npos && us < dot)
            name = name.substr(0, us + 1) + std::to_string(part) + name.substr(dot);
        else if (part > 1)
            name += "." + std::to_string(part);
        return name;
    }

    bool Open()
    {
        if (file != INVALID_HANDLE_VALUE) return true;
        if (base.empty()) {
            char env[MAX_PATH] = "";
            DWORD n = GetEnvironmentVariableA("VOBWRITER_OUTPUT", env, MAX_PATH);
            base = n && n < MAX_PATH ? env : "VTS_01_1.VOB";
        }
        file = CreateFileA(PartName().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
        fileBytes = 0;
        return file != INVALID_HANDLE_VALUE;
    }

    void Close()
    {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }

    void WritePack(const uint8_t *p)
    {
        bool packHeader =
            p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && (p[4] & 0xC0) == 0x40;
        if (!packHeader) {
            ++bad;
            return;
        }
        if (fileBytes >= kFileLimit) {
            Close();
            ++part;
        }
        if (!Open()) return;
        DWORD w;
        if (WriteFile(file, p, kPack, &w, nullptr) && w == kPack) {
            fileBytes += kPack;
            ++good;
        }
    }

    void Take(uint32_t bytes)
    {
        pending += bytes;
        uint32_t at = 0;
        while (pending - at >= kPack) {
            WritePack(buffer + at);
            at += kPack;
        }
        memmove(buffer, buffer + at, pending - at);
        pending -= at;
    }
};

Writer g_writer;

}  // namespace

// Returns room for the next bytes: at most one pack beyond what is pending, *granted its size.
extern "C" void *__stdcall VW_EncoderLockBuffer(int, uint32_t *granted, uint32_t wanted, uint32_t)
{
    EnterCriticalSection(&g_writer.lock);
    uint32_t room = static_cast<uint32_t>(sizeof g_writer.buffer) - g_writer.pending;
    uint32_t grant = wanted < room ? wanted : room;
    char limit[16];
    DWORD n = GetEnvironmentVariableA("VOBWRITER_GRANT", limit, sizeof limit);
    if (n && n < sizeof limit && static_cast<uint32_t>(atoi(limit)) < grant)
        grant = static_cast<uint32_t>(atoi(limit));
    *granted = grant;
    void *p = g_writer.buffer + g_writer.pending;
    LeaveCriticalSection(&g_writer.lock);
    return p;
}

extern "C" int __stdcall VW_EncoderFreeBuffer(int, uint32_t filled)
{
    EnterCriticalSection(&g_writer.lock);
    uint32_t room = static_cast<uint32_t>(sizeof g_writer.buffer) - g_writer.pending;
    g_writer.Take(filled < room ? filled : room);
    LeaveCriticalSection(&g_writer.lock);
    return 1;
}

// Names the first output file; the next recording starts a new set.
extern "C" int __stdcall VW_SetOutputFile(const char *path)
{
    EnterCriticalSection(&g_writer.lock);
    g_writer.Close();
    g_writer.base = path ? path : "";
    g_writer.part = 1;
    g_writer.pending = 0;
    g_writer.good = g_writer.bad = 0;
    LeaveCriticalSection(&g_writer.lock);
    return 1;
}

extern "C" int __stdcall VW_GetPackCounts(uint32_t *good, uint32_t *bad)
{
    EnterCriticalSection(&g_writer.lock);
    *good = g_writer.good;
    *bad = g_writer.bad;
    LeaveCriticalSection(&g_writer.lock);
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        InitializeCriticalSection(&g_writer.lock);
    } else if (reason == DLL_PROCESS_DETACH) {
        g_writer.Close();
        DeleteCriticalSection(&g_writer.lock);
    }
    return TRUE;
}
