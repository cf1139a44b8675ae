// Card product detection: the boards of the card driver library and their models.
#include "PathHelpers.h"
#include "SetupExports.h"
#include "TextHelpers.h"
#include "ZorbinInterface.h"
#include <cstdio>
#include <string>

namespace {
using zorbin::Ordinal;

const uint32_t kTuner = 0x1000, kKovSeries = 0x8000000;

// The driver library, linked by ordinal. It stays loaded once loaded: its board threads may
// still be winding down after the detach.
class DriverLibrary {
public:
    // Pinning keeps the module until the process ends, even after Quendle.dll itself is freed, so
    // there is no destructor that calls FreeLibrary.
    DriverLibrary() : module(LoadLibraryA("Zorbin.dll"))
    {
        HMODULE pinned = nullptr;
        if (module)
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, "Zorbin.dll", &pinned);
    }
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    // The function type is built from the arguments as passed, so their types must be exactly
    // those of the driver's entry; hence 1u and 0u rather than plain numbers. A missing library or
    // entry gives -1, which callers treat as any other failure because only 0 is success.
    template <typename... A> int Call(Ordinal o, A... args)
    {
        typedef int(__stdcall * Fn)(A...);
        FARPROC p = module ? GetProcAddress(module, MAKEINTRESOURCEA(static_cast<int>(o))) : nullptr;
        if (!p) return -1;
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(p))(args...);
    }
    bool Attach() { return Call(Ordinal::DrvAttach) == 0; }
    void Detach() { Call(Ordinal::DrvDetach); }
    void *OpenSession()
    {
        void *session = nullptr;
        return Call(Ordinal::DrvOpenSession, 1u, 3u, &session) == 0 ? session : nullptr;
    }
    void CloseSession(void *session) { Call(Ordinal::DrvCloseSession, session, 0u); }
    // The header, with kind and block size, is filled in before the call. *count is written on
    // success only.
    bool BoardCount(uint32_t *count)
    {
        zorbin::DrvBoardCount block{};
        block.header = {zorbin::kKindBoardCount, 1, sizeof block};
        if (Call(Ordinal::DrvGetBoardCount, 0u, &block) != 0) return false;
        *count = block.count;
        return true;
    }
    bool BoardFlags(uint32_t board, uint32_t *flags)
    {
        zorbin::DrvBoardInfo block{};
        block.header = {zorbin::kKindBoardInfo, 1, sizeof block};
        if (Call(Ordinal::DrvGetBoardInfo, 0u, board, &block) != 0) return false;
        *flags = block.flags;
        return true;
    }

private:
    HMODULE module;
};

// counted means that a session gave a board number other than 0; tuner and kov are gathered over
// the boards read.
struct Enumeration {
    bool counted = false, tuner = false, kov = false;
};

// Steps are undone in reverse: the session is closed before the detach, and neither is called when
// its counterpart failed. Boards are numbered from 1. A board that cannot be read ends the walk
// but keeps what was found, so with three boards and a failure at the second only the first
// counts.
Enumeration EnumerateKovBoards()
{
    Enumeration e;
    DriverLibrary driver;
    if (!driver.Attach()) return e;
    if (void *session = driver.OpenSession()) {
        uint32_t count = 0;
        if (driver.BoardCount(&count) && count != 0) {
            e.counted = true;
            for (uint32_t board = 1; board <= count; ++board) {
                uint32_t flags = 0;
                if (!driver.BoardFlags(board, &flags)) break;
                if (flags & kTuner) e.tuner = true;
                if (flags & kKovSeries) e.kov = true;
            }
        }
        driver.CloseSession(session);
    }
    driver.Detach();
    return e;
}

// The conditions exclude one another, so their order has no effect. 0x8001001 (series, tuner,
// encoder) gives KOV7200, 0x8011001 adds b16 and gives KOV7250, 0x800A000 gives KOV7400. Outside
// the series only 0x2000 without 0x1000 has a name; other combinations give an empty text.
const char *ModelOf(uint32_t flags)
{
    const bool encoder = flags & 0x1, tuner = flags & 0x1000, reduced = flags & 0x2000,
               b15 = flags & 0x8000, b16 = flags & 0x10000;
    if (!(flags & kKovSeries)) return reduced && !tuner ? "ZUN5200" : "";
    const char *model = "";
    if (encoder && !reduced && tuner && !b16) model = "KOV7200";
    if (reduced && b15) model = "KOV7400";
    if (reduced && !b15) model = "KOV7440";
    if (!encoder && !reduced && tuner && !b16) model = "KOV7100";
    if (encoder && !reduced && tuner && b16) model = "KOV7250";
    return model;
}

// A null buffer or a size of 0 or less is ignored, so callers can ask for the return value alone.
void Put(char *buffer, int size, const char *text)
{
    if (buffer && size > 0) CopyText(buffer, static_cast<size_t>(size), text);
}

// "HESTLE" of [KOV.Zorbin.conf] in Quorvex.ini of the Windows folder: off during the probe so
// that the driver library leaves the external tuner unit alone, then put back.
class TunerUnitSwitchOff {
public:
    TunerUnitSwitchOff()
    {
        char folder[MAX_PATH];
        UINT n = GetWindowsDirectoryA(folder, sizeof folder);
        if (n > 0 && n < sizeof folder) file = std::string(folder) + "\\Quorvex.ini";
        // A missing entry reads as 1, and that 1 is what the destructor then writes.
        saved = static_cast<int>(GetPrivateProfileIntA(kSection, kKey, 1, file.c_str()));
        WritePrivateProfileStringA(kSection, kKey, "0", file.c_str());
        // Three null arguments flush the cached profile, so that the driver library reads the new
        // value from the file.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    }
    ~TunerUnitSwitchOff() { WriteProfileInt(kSection, kKey, saved, file.c_str()); }

private:
    static constexpr const char *kSection = "KOV.Zorbin.conf";
    static constexpr const char *kKey = "HESTLE";
    std::string file;
    int saved = 1;
};
}  // namespace

// counted separates "boards present, none suitable" (result 0, *counted 1) from "no board or no
// driver" (both 0).
SETUP_API CheckKovTuner(int *counted)
{
    Enumeration e = EnumerateKovBoards();
    if (counted) *counted = e.counted ? 1 : 0;
    return e.tuner || e.kov ? 1 : 0;
}

// One tuner or series board is enough for "KOV Series". The buffer is written even when the result
// is 0, with an empty text.
SETUP_API GetProductName(char *buffer, int size)
{
    Enumeration e = EnumerateKovBoards();
    Put(buffer, size, !e.counted ? "" : (e.tuner || e.kov) ? "KOV Series" : "ZUN Series");
    return e.counted ? 1 : 0;
}

// board runs from 1 to the board count. The result is 1 once the flags were read, even if no model
// fits and the text is empty; on 0 the buffer is left as it was.
SETUP_API GetProductType(unsigned board, char *buffer, int size)
{
    DriverLibrary driver;
    if (!driver.Attach()) return 0;
    int result = 0;
    {
        // The inner block makes the setting come back only after the session is closed and the
        // driver detached. When the attach fails, the setting is never touched.
        TunerUnitSwitchOff unitOff;
        if (void *session = driver.OpenSession()) {
            uint32_t count = 0, flags = 0;
            if (board >= 1 && driver.BoardCount(&count) && count != 0 && count >= board &&
                driver.BoardFlags(board, &flags)) {
                result = 1;
                Put(buffer, size, ModelOf(flags));
            }
            driver.CloseSession(session);
        }
        driver.Detach();
    }
    return result;
}
