// Windows shared by the window and dialog tests.
#pragma once
#include "BaseWnd.h"
#include <vector>

// A CBaseWnd that records the WM_COMMAND ids it receives and can refuse its creation.
class RecordingWnd : public CBaseWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool refuseCreate = false;
    int creates = 0;
    std::vector<UINT> commands;
    ULONG_PTR copyDataCode = 0;
    std::vector<char> copyDataBytes;
};

// A visible top-level popup window (no frame) of the given size, owned by the caller.
HWND MakeTopWindow(RecordingWnd &wnd, int clientWidth, int clientHeight);
