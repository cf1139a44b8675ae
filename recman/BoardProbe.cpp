/*
 * Counts the capture boards and gathers their feature bits by calling the driver library through
 * export ordinals. The calls nest: attach, open a session, get the board count, then read the
 * boards one by one. A step that fails skips the ones inside it, and what was gathered up to then
 * is returned.
 */
#include "BoardProbe.h"
#include "ManagerSettings.h"
#include "ZorbinInterface.h"
#include <windows.h>
#include <cstring>

namespace {

using zorbin::Ordinal;

template <typename... A> int CallOrdinal(HMODULE m, Ordinal o, A... args)
{
    typedef int(__stdcall * Fn)(A...);
    FARPROC p = GetProcAddress(m, MAKEINTRESOURCEA(static_cast<int>(o)));
    // A missing export gives -1, so the tests for 0 take it as a failed call.
    if (!p) return -1;
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(p))(args...);
}

}  // namespace

BoardProbeResult ProbeBoards()
{
    BoardProbeResult r;
    HMODULE m = LoadLibraryA("Zorbin.dll");
    if (!m) return r;
    if (CallOrdinal(m, Ordinal::DrvAttach) == 0) {
        r.attached = true;
        void *session = nullptr;
        if (CallOrdinal(m, Ordinal::DrvOpenSession, 1, 3, &session) == 0) {
            zorbin::DrvBoardCount count = {};
            count.header = {zorbin::kKindBoardCount, 1, sizeof count};
            if (CallOrdinal(m, Ordinal::DrvGetBoardCount, 0, &count) == 0) {
                for (uint32_t i = 1; i <= count.count && i < 0x10000; ++i) {
                    zorbin::DrvBoardInfo info = {};
                    info.header = {zorbin::kKindBoardInfo, 1, sizeof info};
                    if (CallOrdinal(m, Ordinal::DrvGetBoardInfo, 0, static_cast<int>(i), &info) !=
                        0)
                        break;
                    ++r.boards;
                    if (info.flags & 0x1000) r.cardFlags |= 4;
                    // Boards count from 1, so slot 0 stays unused, and a tenth board is counted
                    // but gets no slot.
                    if (i < 10) {
                        r.ycNr[i] = (info.flags & 0x2000) ? 1 : 0;
                        // Flags 0x3000 set both arrays, 0x2000 alone only ycNr, 0x4000 alone only
                        // ghostReducer.
                        r.ghostReducer[i] =
                            ((info.flags & 0x3000) == 0x3000 || (info.flags & 0x4000)) ? 1 : 0;
                    }
                }
            }
            CallOrdinal(m, Ordinal::DrvCloseSession, session, 0);
        }
        CallOrdinal(m, Ordinal::DrvDetach);
    }
    // The library stays loaded: its board threads may still be winding down after the detach,
    // and the encoder API loads it again for the session anyway.
    return r;
}
