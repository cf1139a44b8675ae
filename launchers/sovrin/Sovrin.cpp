// Sovrin: the live picture of the Lumio decoder plug-in in a window of its own, and the
// plug-in's setup dialog; the program ends when the dialog closes.
#include "BaseWnd.h"
#include "BlfPlugin.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include <objbase.h>
#include <cstdio>
#include <cstring>

namespace {
const DWORD kPreviewStyle = 0x02C40000;  // WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN
// KEY_READ | KEY_WRITE, that is 0x20019 | 0x20006. Writing is needed to set and delete values,
// reading to fetch the old ones.
const REGSAM kReadWrite = 0x2001F;

// FindDecoderModule fills decoderPath and decoderFound on the main thread before the worker
// exists. The path means something only while decoderFound is true.
char decoderPath[MAX_PATH];
bool decoderFound;
// Loaded before PreviewThread is created and freed after it has ended, because the addresses kept
// in bindings point into this module.
HMODULE decoder;

// The plug-in entries of the core set, each looked up once on first use.
struct Binding {
    const char *name;
    // Null after a lookup means that the module lacks the entry. That result is kept too, so the
    // lookup is not repeated.
    void *volatile address;
    // Set after address, so a thread that sees it non-zero also finds the address. The window's
    // thread and the worker both come through Entry; if both look up at once, they store the same
    // value.
    volatile LONG looked;
};
// Only the name goes into the table; the return type and parameters are dropped here because
// PLUGIN supplies the function type.
#define SOVRIN_BINDING(name, ret, params) {#name, nullptr, 0},
Binding bindings[] = {BLF_ENTRY_LIST(SOVRIN_BINDING)};
#undef SOVRIN_BINDING

// Returns null for a name outside the table as well as for one the module does not export, so
// callers test the result before calling it.
template <typename Fn> Fn Entry(const char *name)
{
    for (int i = 0; i < kBlfCoreEntryCount; ++i) {
        Binding &b = bindings[i];
        if (strcmp(b.name, name)) continue;
        if (!b.looked) {
            b.address = reinterpret_cast<void *>(GetProcAddress(decoder, name));
            InterlockedExchange(&b.looked, 1);
        }
        return reinterpret_cast<Fn>(b.address);
    }
    return nullptr;
}
// PLUGIN(BLF_Initialize) becomes Entry<BLF_Initialize_fn>("BLF_Initialize"), which keeps the
// looked-up name and the type it is cast to in step.
#define PLUGIN(name) Entry<name##_fn>(#name)

class CPreviewWnd : public CBaseWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // False while WinMain creates, sizes and shows the window. The size and move messages of that
    // phase set the title but call no plug-in entry, as decoder is still null.
    volatile bool ready = false;
};

LRESULT CPreviewWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SendMessageA(Window(), WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(LoadIconA(Instance(), MAKEINTRESOURCEA(101))));
        return 0;
    case WM_SIZE:
    case WM_MOVE: {
        RECT r;
        // A client rectangle starts at 0,0, so right and bottom are the picture's width and
        // height: 720 and 480 give "Lumio (720 x 480)".
        GetClientRect(Window(), &r);
        if (ready)
            if (auto move = PLUGIN(BLF_MoveOverlayWindow)) move(r.left, r.top, r.right, r.bottom);
        char title[64];
        snprintf(title, sizeof title, "Lumio (%d x %d)", int(r.right - r.left),
                 int(r.bottom - r.top));
        SetWindowTextA(Window(), title);
        return 0;
    }
    // Swallowed, since the default handling would destroy the window while the worker and the
    // plug-in still use it. WinMain destroys it once the worker has ended.
    case WM_CLOSE: return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(Window(), &r);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(reinterpret_cast<HDC>(wParam), &r, black);
        DeleteObject(black);
        // Non-zero tells Windows that the background is done; the window class has no brush of its
        // own.
        return 1;
    }
    case WM_GETMINMAXINFO:
        // This limits the outer window, frame and caption included, so the client area can become
        // smaller than 160 x 120.
        reinterpret_cast<MINMAXINFO *>(lParam)->ptMinTrackSize = {160, 120};
        return 0;
    default: return CBaseWnd::WindowProc(message, wParam, lParam);
    }
}

// The buffer behind out must hold MAX_PATH characters.
void JoinPath(char *out, const char *folder, const char *name)
{
    CopyText(out, MAX_PATH, folder);
    AppendPath(out, name, MAX_PATH);
}

// Tries the MPEG list of the registry first, which needs the Lumio7300 and PAVILO paths to be
// present, and then Drovek.dll in the viewer's Plug-in folder. Of the Lumio7300 key only the
// presence of "Path" counts; the module is joined to the suite's folder.
void FindDecoderModule()
{
    decoderFound = false;
    CRegistryKey lumio, suite, list;
    char value[MAX_PATH] = "", suiteFolder[MAX_PATH] = "";
    if (lumio.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Lumio7300", "", false, KEY_READ) &&
        lumio.GetString("", "Path", value, sizeof value, "") > 0 &&
        suite.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\PAVILO", "", false, KEY_READ) &&
        suite.GetString("", "Path", suiteFolder, sizeof suiteFolder, "") > 0 &&
        list.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Media Control\\VideoPlayBack\\MPEG", "",
                  false, KEY_READ)) {
        // Entries are numbered without gaps: n = 0 reads "00.Description" and then "00", and the
        // first missing or empty value ends the list. The scan goes on after a match, so the last
        // matching entry is the one kept.
        for (int n = 0;; ++n) {
            char name[32], description[256] = "", module[MAX_PATH] = "";
            snprintf(name, sizeof name, "%02d.Description", n);
            if (list.GetString("", name, description, sizeof description, "") <= 0 ||
                !description[0])
                break;
            snprintf(name, sizeof name, "%02d", n);
            if (list.GetString("", name, module, sizeof module, "") <= 0 || !module[0]) break;
            if (EqualNoCase(description, "Lumio7300")) {
                JoinPath(decoderPath, suiteFolder, module);
                decoderFound = true;
            }
        }
    }
    if (decoderFound) return;
    CRegistryKey halyard;
    char folder[MAX_PATH] = "";
    if (!halyard.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "", false, KEY_READ) ||
        halyard.GetString("", "Path", folder, sizeof folder, "") <= 0 || !folder[0])
        return;
    AppendPath(folder, "Plug-in", sizeof folder);
    // The 16 extra bytes take the 11 characters of "\Drovek.dll" and the terminator even when
    // folder is full.
    char candidate[MAX_PATH + 16];
    snprintf(candidate, sizeof candidate, "%s\\Drovek.dll", folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(candidate, &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        CopyText(decoderPath, sizeof decoderPath, candidate);
        decoderFound = true;
    }
}

// Opens the setup dialog with the media suite's folder pointed at the viewer's plug-ins when
// it is unset, and marks that change so an interrupted run is undone at the next start.
void RunSetupDialog()
{
    CRegistryKey suite, halyard;
    bool suiteOpen =
        suite.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\PAVILO", "", true, kReadWrite);
    bool halyardOpen =
        halyard.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "", false, kReadWrite);
    char oldPath[MAX_PATH] = "";
    DWORD type = 0, size = sizeof oldPath;
    // Queried directly because the way back depends on whether the value was missing or present
    // but empty.
    bool hadValue =
        suiteOpen && RegQueryValueExA(suite.Handle(), "Path", nullptr, &type,
                                      reinterpret_cast<BYTE *>(oldPath), &size) == ERROR_SUCCESS;
    if (!hadValue) oldPath[0] = 0;
    // Registry text may be stored without its terminator.
    oldPath[sizeof oldPath - 1] = 0;
    bool changed = false;
    char viewerFolder[MAX_PATH] = "";
    if (suiteOpen && !oldPath[0] && halyardOpen &&
        halyard.GetString("", "Path", viewerFolder, sizeof viewerFolder, "") > 0) {
        AppendPath(viewerFolder, "Plug-in", sizeof viewerFolder);
        suite.SetString("", "Path", viewerFolder);
        halyard.SetDword("", "SovrinStatus", 1);
        changed = true;
    }
    if (auto setup = PLUGIN(BLF_SetupDialog)) setup(reinterpret_cast<HWND>(11));
    if (changed) {
        // A value that was there is written back, an absent one is deleted again. The mark goes
        // last, so a run that stops in between is still undone at the next start.
        if (hadValue)
            suite.SetString("", "Path", oldPath);
        else
            RegDeleteValueA(suite.Handle(), "Path");
        RegDeleteValueA(halyard.Handle(), "SovrinStatus");
    }
}

// Runs apart from the main thread so that the preview window keeps handling messages while the
// setup dialog blocks here. WinMain waits for this thread's end and does not read its exit code.
DWORD WINAPI PreviewThread(void *parameter)
{
    HWND window = static_cast<HWND>(parameter);
    auto initialize = PLUGIN(BLF_Initialize);
    if (!initialize || !initialize(window, kBlfEnginePlayer)) return DWORD(-1);
    RECT r;
    GetClientRect(window, &r);
    // The dialog opens only when the overlay was both created and placed. Otherwise control falls
    // through to the teardown, and the program ends.
    auto create = PLUGIN(BLF_CreateOverlayWindow);
    auto move = PLUGIN(BLF_MoveOverlayWindow);
    if (create && create(window, r.left, r.top, r.right, r.bottom) && move &&
        move(r.left, r.top, r.right, r.bottom))
        RunSetupDialog();
    if (auto destroy = PLUGIN(BLF_DestroyOverlayWindow)) destroy();
    if (auto terminate = PLUGIN(BLF_Terminate)) terminate();
    return 0;
}

// A run that ended while the setup dialog was open left the suite's folder changed.
void UndoInterruptedRun()
{
    // Deleting is enough here: RunSetupDialog sets the mark only when the suite's path was missing
    // or empty, so there is no earlier text to bring back.
    CRegistryKey halyard;
    if (!halyard.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "", false, kReadWrite))
        return;
    if (halyard.GetDword("", "SovrinStatus", 0) == 0) return;
    RegDeleteValueA(halyard.Handle(), "SovrinStatus");
    CRegistryKey suite;
    if (suite.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\PAVILO", "", true, kReadWrite))
        RegDeleteValueA(suite.Handle(), "Path");
}
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    CoInitialize(nullptr);
    UndoInterruptedRun();

    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Lumio_PreviewWindow";
    RegisterClassA(&wc);
    CPreviewWnd preview;
    HWND window = preview.CreateEx(0, "Lumio_PreviewWindow", "", kPreviewStyle, 0, 0, 0, 0, nullptr,
                                   nullptr, instance);
    if (!window) {
        CoUninitialize();
        return -1;
    }
    // 720 x 480 is the client area. AdjustWindowRectEx moves all four edges outwards, so left and
    // top turn negative: with a border of 4 and a caption of 20, the rectangle -4, -24, 724, 484
    // gives a window of 728 x 508.
    RECT frame = {0, 0, 720, 480};
    AdjustWindowRectEx(&frame, kPreviewStyle, FALSE, 0);
    MoveWindow(window, 0, 0, frame.right - frame.left, frame.bottom - frame.top, FALSE);
    ShowWindow(window, SW_SHOW);
    preview.ready = true;

    FindDecoderModule();
    decoder = decoderFound ? LoadLibraryA(decoderPath) : nullptr;
    if (!decoder) {
        DestroyWindow(window);
        CoUninitialize();
        return -1;
    }
    HANDLE worker = CreateThread(nullptr, 0, PreviewThread, window, 0, nullptr);
    // Waits for the worker and for messages at once. Messages the worker sends to the window are
    // answered by this thread, so a plain wait could leave both threads stuck.
    while (worker) {
        DWORD result = MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0) break;
        // Something such as a modal dialog may have disabled the window; it is enabled again so
        // that the user can still move and resize it.
        if (!IsWindowEnabled(window)) EnableWindow(window, TRUE);
        MSG msg;
        // The queue is emptied completely, because the wait above wakes only for input that is new
        // since the last look.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // WM_QUIT leaves just the inner loop; the outer one still waits for the worker.
            if (!GetMessageA(&msg, nullptr, 0, 0)) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (worker) CloseHandle(worker);
    // A window must be destroyed by the thread that created it, which is this one.
    DestroyWindow(window);
    FreeLibrary(decoder);
    CoUninitialize();
    return 0;
}
