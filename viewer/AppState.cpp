#include "AppState.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

AppStateData App;
ViewerHandles Viewer;

HANDLE CreateFreshEvent(const char *name)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name);
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) ResetEvent(event);
    return event;
}

void ViewerLog(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line - 2, format, args);
    va_end(args);
    OutputDebugStringA(line);
    if (const char *file = getenv("QV_VIEWER_LOG")) {
        if (FILE *f = fopen(file, "a")) {
            fprintf(f, "%s\n", line);
            fclose(f);
        }
    }
}

int ShowMessage(HWND owner, UINT type, const char *format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return MessageBoxA(owner, text, App.caption, type);
}
