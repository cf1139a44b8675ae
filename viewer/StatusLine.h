// Status lines to a requesting program.
#pragma once
#include <windows.h>

const size_t kMaxStatusLine = 1023;  // longer texts are cut

// Sends text (cut to kMaxStatusLine bytes) as WM_COPYDATA code 4; gives up after timeoutMs or at
// once when the target hangs, so that a hung requester cannot hang the viewer. True when the
// target answered.
bool SendStatusLine(HWND target, HWND sender, const char *text, UINT timeoutMs);
