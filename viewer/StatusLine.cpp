/*
 * Copies a text into a bounded stack buffer and hands it to another window by a synchronous
 * WM_COPYDATA, so the buffer stays valid until the call returns.
 */
#include "StatusLine.h"

#include <cstring>

bool SendStatusLine(HWND target, HWND sender, const char *text, UINT timeoutMs)
{
    if (!target || !IsWindow(target)) return false;
    char line[kMaxStatusLine + 1];
    // A null text goes out as an empty line of one byte, the terminator.
    size_t n = text ? strnlen(text, kMaxStatusLine) : 0;
    if (n) memcpy(line, text, n);
    line[n] = 0;
    COPYDATASTRUCT cds;
    cds.dwData = 4;
    cds.cbData = DWORD(n + 1);
    cds.lpData = line;
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                               reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                               timeoutMs, &answer) != 0;
}
