// The manager's start, main loop, hidden window, commands and tray icon.
#include "Receiver.h"
#include "SettingsSheet.h"
#include "Tamsel.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include "PathHelpers.h"
#include <commctrl.h>
#include <dbt.h>
#include <ole2.h>
#include <cstdio>
#include <cstring>
#include <vector>

// Runs one instance of the manager around a hidden window and a single wait loop. TamselMain
// creates the shared handles and the window, whose WM_CREATE starts the receiver, then loads the
// profiles and enters MainLoop. There the thread sleeps until the viewer signals, the re-probe
// timer expires, a slot's program ends or a message arrives. Button presses, tray clicks and menu
// choices come in as messages and meet in OnCommand. Destroying the window stops the receiver and
// ends the loop, after which the profiles are saved and the handles closed.
ManagerState Manager;

namespace {
// The icon is loaded unshared, so the caller must destroy it.
HICON LoadSmallIcon(int id)
{
    return HICON(LoadImageA(Manager.instance, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0));
}

void ShowTrayMenu(HWND window)
{
    // Without a foreground owner the popup would stay open when the user clicks elsewhere; the
    // WM_NULL posted after it belongs to the same remedy.
    SetForegroundWindow(window);
    SetFocus(window);
    POINT cursor;
    GetCursorPos(&cursor);
    HMENU popup = GetSubMenu(Manager.menu, 0);
    // The popup is kept between calls, so the entries of the last call go first. This also removes
    // "(none)", which uses the first slot's id.
    for (int n = 0; n < kSlotCount; ++n) RemoveMenu(popup, kCommandFirstSlot + n, MF_BYCOMMAND);
    int position = 0;
    for (int n = 0; n < kSlotCount; ++n) {
        const ProfileSlot &slot = Slots[n];
        if (!slot.loaded || slot.profile.kind == kKindNone) continue;
        UINT flags = MF_BYPOSITION | MF_STRING | (Manager.current == &slot ? MF_CHECKED : 0);
        // The id carries the slot number, the position only counts shown entries: with slots 0 and
        // 2 loaded, positions 0 and 1 get ids 41000 and 41002.
        InsertMenuA(popup, position++, flags, kCommandFirstSlot + n, slot.profile.appName.c_str());
    }
    if (!position)
        InsertMenuA(popup, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, kCommandFirstSlot, "(none)");
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
    PostMessageA(window, WM_NULL, 0, 0);
}

void OnButton(int code)
{
    if (Manager.sheetOpen) return;
    if (HandleProfileButton(code)) return;
    // Reached only when HandleProfileButton declined the code. A current profile that returns
    // false is dropped, so later buttons no longer go to it.
    if (Manager.current && !Manager.current->profile.HandleButton(code)) Manager.current = nullptr;
}

// Runs inside CreateWindowExA, so the window handle is stored here, before StartReceiver, and not
// from that call's result.
void OnCreate(HWND window)
{
    Manager.window = window;
    Receiver.mainWindow = window;
    StartReceiver(false);
    if (!Receiver.present && Manager.startup && ReadExitNoVelt()) {
        // Posted, since the window is still being created; MainLoop handles the command later.
        PostMessageA(window, WM_COMMAND, kCommandExit, 0);
        return;
    }
    HICON icon = LoadSmallIcon(kIconReceiver);
    AddTrayIcon(window, true, icon, TAMSEL_TITLE, kTrayMessage);
    DestroyIcon(icon);
    UpdateTrayIcon();
}

// Runs until WM_QUIT; the exit code of the quit message.
int MainLoop()
{
    for (;;) {
        // Rebuilt on every pass, because handling a message or signal can start or end a slot's
        // program. Places 0 to 2 are fixed and processes follow in the order of waiting, so result
        // 4 means waiting[1].
        std::vector<HANDLE> waits = {Manager.reservedEvent, Manager.viewerEvent, Manager.timer};
        std::vector<ProfileSlot *> waiting;
        for (ProfileSlot *const *slot = SlotTable; *slot; ++slot) {
            if ((*slot)->process) {
                waits.push_back((*slot)->process);
                waiting.push_back(*slot);
            }
        }
        DWORD w = MsgWaitForMultipleObjects(DWORD(waits.size()), waits.data(), FALSE, INFINITE,
                                            QS_ALLINPUT);
        if (w == WAIT_OBJECT_0 + 1) {
            OnViewerSignal();
        } else if (w == WAIT_OBJECT_0 + 2) {
            StopReceiver();
            StartReceiver(true);
        } else if (w >= WAIT_OBJECT_0 + 3 && w < WAIT_OBJECT_0 + waits.size()) {
            ProfileSlot *ended = waiting[w - WAIT_OBJECT_0 - 3];
            CloseHandle(ended->process);
            ended->process = nullptr;
            if (Manager.current == ended) Manager.current = nullptr;
            UpdateTrayIcon();
        } else if (w == WAIT_FAILED) {
            // Never spin on a broken wait list: take the messages and wait again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
        MSG msg;
        bool quit = false;
        int code = 0;
        // The queue is emptied after every wake, whatever caused it: the wait reacts only to input
        // that is new since the last look, so messages left behind could lie there unhandled.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                code = int(msg.wParam);
                continue;
            }
            if (TestDialog && IsDialogMessageA(TestDialog, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (quit) return code;
    }
}
}  // namespace

void UpdateTrayIcon()
{
    if (!Manager.window) return;
    // A missing receiver outranks a present viewer.
    int id = !Receiver.present       ? kIconNoReceiver
             : Manager.viewerPresent ? kIconReceiverViewer
                                     : kIconReceiver;
    char tip[128] = TAMSEL_TITLE;
    // snprintf cuts off long names: title, brackets and space take 21 of the 127 usable
    // characters, leaving 106 for the name.
    if (Receiver.present && Manager.current && !Manager.current->profile.appName.empty())
        snprintf(tip, sizeof tip, "%s [%s]", TAMSEL_TITLE, Manager.current->profile.appName.c_str());
    HICON icon = LoadSmallIcon(id);
    ModifyTrayIcon(Manager.window, icon, tip);
    DestroyIcon(icon);
}

bool ArmTimer(HANDLE timer, LONG milliseconds, LONG period)
{
    LARGE_INTEGER due;
    // A negative due time is relative, in units of 100 ns: 1000 ms gives -10,000,000. Setting a
    // pending timer again replaces its due time, which WM_DEVICECHANGE relies on.
    due.QuadPart = -10000LL * milliseconds;
    return SetWaitableTimer(timer, &due, period, nullptr, nullptr, FALSE) != FALSE;
}

void OnTrayNotify(HWND window, UINT iconId, UINT mouseMessage)
{
    // While the sheet is open the tray offers no menu or profile change; a left press just brings
    // the sheet forward. The main window has an empty title, so this search can't find it.
    if (Manager.sheetOpen) {
        if (mouseMessage == WM_LBUTTONDOWN)
            if (HWND sheet = FindWindowA(nullptr, TAMSEL_TITLE)) ForceForegroundWindow(sheet);
        return;
    }
    if (iconId != 1) return;
    if (mouseMessage == WM_LBUTTONUP || mouseMessage == WM_RBUTTONUP)
        PostMessageA(window, WM_COMMAND, kCommandTrayMenu, 0);
    else if (mouseMessage == WM_MBUTTONDOWN)
        SelectProfile(0);
}

void OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(wParam);
    switch (id) {
    case kCommandExit:
        DestroyWindow(window);
        return;
    case kCommandButton:
        OnButton(BYTE(lParam));
        return;
    case kCommandTestDialog:
        if (Receiver.device && !TestDialog) OpenTestDialog(Manager.instance);
        return;
    case kCommandTrayMenu:
        ShowTrayMenu(window);
        return;
    case kCommandOptions:
        // The sheet's modal loop still dispatches messages to this window; the flag makes OnButton
        // and OnTrayNotify hold back meanwhile.
        Manager.sheetOpen = true;
        RunSettingsSheet(Manager.instance, nullptr);
        Manager.sheetOpen = false;
        return;
    default:
        // Slot ids run on from 41000, so 41002 selects slot 2.
        if (id >= kCommandFirstSlot && id < kCommandFirstSlot + kSlotCount)
            SelectProfile(int(id - kCommandFirstSlot));
    }
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        StopReceiver();
        AddTrayIcon(window, false, nullptr, "", kTrayMessage);
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        OnCommand(window, wParam, lParam);
        return 0;
    case WM_DEVICECHANGE:
        // Several changes in a row lead to one re-probe, a second after the last.
        if (wParam == DBT_DEVNODES_CHANGED) ArmTimer(Manager.timer, 1000, 0);
        return TRUE;
    case kTrayMessage:
        OnTrayNotify(window, UINT(wParam), UINT(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int TamselMain(HINSTANCE instance, HINSTANCE, const char *commandLine, int)
{
    Manager.instance = instance;
    Manager.mutex = CreateMutexA(nullptr, FALSE, TAMSEL_MUTEX_NAME);
    // The mutex is never owned; its existence alone marks a running instance. GetLastError must be
    // read before any other call can change it, and an existing mutex still returns a handle to
    // close.
    if (!Manager.mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (Manager.mutex) CloseHandle(Manager.mutex);
        return 0;
    }
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_DATE_CLASSES | ICC_COOL_CLASSES;
    InitCommonControlsEx(&controls);
    CoInitialize(nullptr);
    OleInitialize(nullptr);
    Manager.startup = commandLine && strstr(commandLine, "/startup");

    Receiver.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Auto-reset: the wait that sees it expire also clears it, so one expiry gives one re-probe.
    Manager.timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    Manager.viewerEvent = CreateEventA(nullptr, TRUE, FALSE, RC_VIEWER_EVENT_NAME);
    // A real event that is never set: a null handle in the wait list makes every wait fail.
    Manager.reservedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    // The temporary string keeps the source intact while path is overwritten with the folder.
    SplitAtLastBackslash(std::string(path).c_str(), nullptr, path);
    ProgramFolder = path;

    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconReceiver));
    wc.lpszClassName = TAMSEL_WINDOW_CLASS;
    RegisterClassA(&wc);
    Manager.menu = LoadMenuA(instance, MAKEINTRESOURCEA(kMenuTray));
    // The message number first: button commands may come as soon as the window exists.
    Manager.buttonMessage = RegisterWindowMessageA(RC_BUTTON_MESSAGE_NAME);
    CreateWindowExA(0, TAMSEL_WINDOW_CLASS, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                    nullptr, instance, nullptr);
    // Button commands posted since the window was created wait in the queue until MainLoop, so
    // they find the slots loaded.
    LoadAllProfiles();

    MainLoop();

    SaveAllProfiles();
    for (HANDLE h : {Receiver.stopEvent, Manager.timer, Manager.viewerEvent, Manager.reservedEvent})
        if (h) CloseHandle(h);
    if (Manager.menu) DestroyMenu(Manager.menu);
    OleUninitialize();
    CoUninitialize();
    // Released last, so that a new instance can't start before the profiles are saved.
    CloseHandle(Manager.mutex);
    return 0;
}
