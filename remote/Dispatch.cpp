// Profile selection and button dispatch: activating slots, posting actions, synthesising keys.
#include "Receiver.h"
#include "Tamsel.h"
#include "WindowHelpers.h"

namespace {
bool SelectableSlot(const ProfileSlot &slot)
{
    return slot.loaded && slot.profile.kind != kKindNone;
}

void BringToFront(HWND target)
{
    // The manager's window goes first, so that the right to set the foreground passes through this
    // process before the target is raised.
    ForceForegroundWindow(Manager.window);
    ForceForegroundWindow(target);
    // The hidden main window cannot hold the foreground: when it took it from another program
    // nothing is left to attach to, and the foreground right is the manager's.
    if (GetForegroundWindow() != target) SetForegroundWindow(target);
}
}  // namespace

// Accepts either a plain path to an existing file or a command line that starts with a quote. On
// success the caller owns both handles in process.
bool StartSlotProgram(const std::string &path, PROCESS_INFORMATION *process)
{
    if (path.empty()) return false;
    std::string commandLine;
    const char *application = nullptr;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        application = path.c_str();
        // Quoted so that a folder name with spaces is not split into arguments. A stored text such
        // as "C:\\a.exe" /x, quotes included, is no file name and is used whole by the next
        // branch.
        commandLine = "\"" + path + "\"";
    } else if (path[0] == '"') {
        commandLine = path;
    } else {
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(application, &commandLine[0], nullptr, nullptr, FALSE,
                          CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                          &startup, process) != FALSE;
}

// Looks before testing the time, so even a timeout of 0 gives one look. Messages are dispatched
// while it waits, so callers must expect to be re-entered.
HWND WaitForTargetWindow(const TargetProfile &profile, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND target = profile.FindTargetWindow();
        if (target && IsWindowVisible(target)) return target;
        // Unsigned subtraction stays correct when the tick counter wraps round to 0.
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) return nullptr;
        // One second between looks, the tray and the buttons served meanwhile.
        DWORD slice = timeoutMs - spent < 1000 ? timeoutMs - spent : 1000;
        DWORD sliceStart = GetTickCount();
        while (GetTickCount() - sliceStart < slice) {
            DWORD left = slice - (GetTickCount() - sliceStart);
            // With no handles to wait for, WAIT_OBJECT_0 means messages have arrived; a timeout or
            // failure ends this pause and leads to the next look.
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT) != WAIT_OBJECT_0)
                break;
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // Posted again because this loop has removed it, and the outer message loop
                    // needs it to end the program.
                    PostQuitMessage(int(msg.wParam));
                    return nullptr;
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
}

bool ProfileSlot::Activate()
{
    if (!SelectableSlot(*this)) return false;
    // A window that is already there is reused, so no second copy of the program is started.
    if (HWND target = profile.FindTargetWindow()) {
        BringToFront(target);
        return true;
    }
    PROCESS_INFORMATION started = {};
    if (!StartSlotProgram(programPath, &started)) return false;
    CloseHandle(started.hThread);
    // The slot keeps one process handle, so the one from an earlier start is closed before it is
    // replaced.
    if (process) CloseHandle(process);
    process = started.hProcess;
    if (profile.kind == kKindIvarelDvd4 || profile.kind == kKindIvarelDvd) {
        // The players take a while to show their window.
        Manager.activating = true;
        // Buttons are served during this wait, and the flag around it makes SelectProfile refuse
        // them. If no window appears within 25 seconds, Activate still returns true, because the
        // program did start.
        HWND target = WaitForTargetWindow(profile, 25000);
        Manager.activating = false;
        if (target) BringToFront(target);
    }
    return true;
}

bool SelectProfile(int slot)
{
    bool ok = false;
    // A selection made while another one waits for its program is refused: it would start a
    // second copy of a program.
    if (slot >= 0 && slot < kSlotCount && !Manager.activating) {
        ok = Slots[slot].Activate();
        // A failed activation leaves the previous profile current.
        if (ok) Manager.current = &Slots[slot];
    }
    UpdateTrayIcon();
    return ok;
}

// True means the button is used up here, even if the selection it caused failed.
bool HandleProfileButton(int code)
{
    if (code == 0) return true;
    if (code == kCodePower) {
        // With a profile active the power button is left to the caller; without one it selects
        // slot 0.
        if (Manager.current) return false;
        SelectProfile(0);
        return true;
    }
    if (code >= kCodeFirstProfile && code <= kCodeLastProfile) {
        // The first profile code gives slot 0; SelectProfile rejects a slot beyond the table.
        SelectProfile(code - kCodeFirstProfile);
        return true;
    }
    return false;
}

bool TargetProfile::HandleButton(int code) const
{
    if (kind == kKindNone) return false;
    HWND target = FindTargetWindow();
    if (!target) return false;
    int i = ButtonIndexFromCode(code);
    if (i < 0) return false;
    // An action tag takes precedence over a key. A button with neither still counts as handled
    // once its index and the target window are found.
    if (tag[i] != 0) {
        PostMessageA(target, Manager.buttonMessage, WPARAM(RcActionTag(tag[i])), 0);
    } else if (vkey[i] > 0) {
        SendKeyStroke(target, vkey[i], shift[i] ? VK_SHIFT : 0, ctrl[i] ? VK_CONTROL : 0,
                      alt[i] ? VK_MENU : 0);
    }
    return true;
}

void SendKeyStroke(HWND window, int virtualKey, int shiftKey, int ctrlKey, int altKey)
{
    // keybd_event types into whatever has the foreground, so the target is raised first, or its
    // last active popup if a dialog is open.
    SetForegroundWindow(GetLastActivePopup(window));
    if (!shiftKey && !ctrlKey && !altKey) {
        keybd_event(BYTE(virtualKey), 0, 0, 0);
        keybd_event(BYTE(virtualKey), 0, KEYEVENTF_KEYUP, 0);
        return;
    }
    auto send = [](int key, DWORD flags) {
        if (key)
            keybd_event(BYTE(key), BYTE(MapVirtualKeyA(UINT(key), 0)),
                        KEYEVENTF_EXTENDEDKEY | flags, 0);
    };
    // Modifiers go down before the key and come up after it in reverse order: Ctrl+Shift+F is
    // Ctrl, Shift, F down, then F, Shift, Ctrl up. Absent modifiers are 0 and skipped by send.
    send(altKey, 0);
    send(ctrlKey, 0);
    send(shiftKey, 0);
    send(virtualKey, 0);
    send(virtualKey, KEYEVENTF_KEYUP);
    send(shiftKey, KEYEVENTF_KEYUP);
    send(ctrlKey, KEYEVENTF_KEYUP);
    send(altKey, KEYEVENTF_KEYUP);
}

void OnViewerSignal()
{
    // Reset before looking for the window, so a signal that arrives during the work below is kept
    // for another pass.
    ResetEvent(Manager.viewerEvent);
    if (FindWindowA(RC_VIEWER_WINDOW_CLASS, nullptr)) {
        // The table ends with a null pointer. If several slots are viewers, the last one becomes
        // current.
        for (ProfileSlot *const *slot = SlotTable; *slot; ++slot) {
            if ((*slot)->profile.kind == kKindViewer) {
                Manager.current = *slot;
                Manager.viewerPresent = true;
            }
        }
    } else {
        // Only a viewer profile is dropped; another profile chosen meanwhile stays current.
        if (Manager.current && Manager.current->profile.kind == kKindViewer)
            Manager.current = nullptr;
        Manager.viewerPresent = false;
    }
    UpdateTrayIcon();
}
