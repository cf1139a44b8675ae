// Messages for the user, and the readers of the stored display options.
#pragma once
#include <windows.h>
#include <string>

namespace brakel {
typedef int (*UserMessageHook)(const char *text, UINT type);
void SetUserMessageHook(UserMessageHook hook);  // tests: see messages instead of boxes
int ShowUserMessage(HWND parent, const std::string &text, UINT type);
// The system's text of an error code (or "Error N" when it has none).
std::string SystemErrorText(DWORD code);
int ReadAppliedDisplayMode();
int ReadOverlayUpdateTime();
int ReadOverlaySize();
std::string ReadGuideSite();
// The stored guide-site address: its length; 0, the buffer untouched, when neither the model's
// section key nor its fallback opens (the buffer is cleared once a key opens).
int ReadGuideSite(char *buffer, int size);
}  // namespace brakel
