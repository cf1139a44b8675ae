// The viewer's event loop: sixteen handles and the message queue.
#pragma once
#include "MouseRing.h"
#include <windows.h>

enum LoopHandle {
    LoopRingEvent,
    LoopAudioModeTimer,
    LoopBlinkTimer,
    LoopRedrawTimer,
    LoopPointerHideTimer,
    LoopOsdHideTimer,
    LoopPanelInfoTimer,
    LoopPanelInfoEvent,
    LoopFastForwardTimer,
    LoopRewindTimer,
    LoopRecordStartTimer,
    LoopRecEventResetTimer,
    LoopMonitorOnTimer,
    LoopExitEvent,
    LoopRecStopEvent,
    LoopReleaseHwEvent,
    LoopHandleCount
};

extern MouseRing MainMouseRing;
extern HANDLE LoopHandles[LoopHandleCount];
extern HACCEL NormalAccelerators, DvdAccelerators;
extern bool DisableKeys;

// Arms a waitable timer: due and period in milliseconds (period 0 = one-shot).
void ArmTimerMs(HANDLE timer, LONG dueMs, LONG periodMs);

void RunMainEventLoop();
bool PumpMainMessages();
void OnIdle();
// Serves one wait result (an index of LoopHandles, LoopHandleCount for messages, or
// WAIT_TIMEOUT); true when WM_QUIT was seen.
bool ServeWaitResult(DWORD result);
