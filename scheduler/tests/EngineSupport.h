// What the tests that drive the recording engine share: running its loop as the scheduler's
// message loop does.
#pragma once
#include <windows.h>

#include <functional>

#include "engine.h"

namespace halviktest {

// Runs the engine's loop (its timer, this thread's messages, each(), its poll) until it is idle
// again; false when it is still busy after ms.
inline bool RunUntilIdle(halvik::CRecordingEngine *engine, unsigned ms,
                         const std::function<void()> &each = nullptr)
{
    HANDLE timer = engine->Timer();
    const DWORD start = GetTickCount();
    while (!engine->Idle()) {
        if (GetTickCount() - start > ms) return false;
        DWORD wait = MsgWaitForMultipleObjects(1, &timer, FALSE, 200, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) engine->StartScheduledRecording();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (each) each();
        engine->Poll();
    }
    return true;
}

}  // namespace halviktest
