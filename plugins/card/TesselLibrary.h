// Tessel.dll, the time-shift ring-file library, loaded by name from the plug-in's own folder at
// first use; its filters are created through COM, else through its class factory directly.
#pragma once
#include <windows.h>
#include <strmif.h>

struct TesselLibrary {
    typedef HANDLE(WINAPI *CreateFn)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE, ULONGLONG);
    typedef BOOL(WINAPI *WriteFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    typedef BOOL(WINAPI *CloseFn)(HANDLE);
    typedef double(WINAPI *OldestFn)(HANDLE);
    typedef BOOL(WINAPI *WindowFn)(LPCSTR, HWND);

    CreateFn create = nullptr;
    WriteFn write = nullptr;
    CloseFn close = nullptr;
    OldestFn oldest = nullptr;
    WindowFn setWindow = nullptr;
    HMODULE module = nullptr;

    // False when Tessel.dll or one of its functions is missing.
    bool Load();
    // One of its filters by class id.
    IBaseFilter *CreateFilter(REFCLSID clsid);
};

TesselLibrary &Tessel();

// The class ids of Tessel's ring source and growing-file splitter.
extern const GUID kClsidRingSource;
extern const GUID kClsidGrowingSplitter;
