/*
 * Binds a dialog template to an object and turns the window's messages into virtual calls. The
 * show methods pass a DialogBinding as creation parameter; StaticDialogProc takes the object from
 * it at WM_INITDIALOG, keeps it in GWLP_USERDATA and hands this and later messages to DialogProc.
 * The shared state is hwnd: set at binding, pointed at the sending dialog during a command, and
 * cleared by WM_DESTROY or End. The mode change also works through a host pointer common to the
 * dialogs.
 */
#include "BaseDlg.h"
#include <commctrl.h>

namespace {
IModeChangeHost *modeChangeHost;

// Handed to the dialog procedure through WM_INITDIALOG.
struct DialogBinding {
    CBaseDlg *dialog;
    HINSTANCE instance;
};
}  // namespace

void SetModeChangeHost(IModeChangeHost *host)
{
    modeChangeHost = host;
}

HWND CBaseDlg::ShowModeless(HINSTANCE inst, HWND parentWindow, LPARAM value)
{
    if (hwnd) return hwnd;
    // Set before creation, because OnInitDialog may already call End, which chooses its way of
    // closing by this flag.
    modal = false;
    initValue = value;
    // A local is enough: WM_INITDIALOG is handled before CreateDialogParamA returns, and
    // StaticDialogProc copies both members.
    DialogBinding binding{this, inst};
    return CreateDialogParamA(inst, MAKEINTRESOURCEA(templateId), parentWindow, StaticDialogProc,
                              reinterpret_cast<LPARAM>(&binding));
}

INT_PTR CBaseDlg::ShowModal(HINSTANCE inst, HWND parentWindow, LPARAM value)
{
    initValue = value;
    modal = true;
    DialogBinding binding{this, inst};
    return DialogBoxParamA(inst, MAKEINTRESOURCEA(templateId), parentWindow, StaticDialogProc,
                           reinterpret_cast<LPARAM>(&binding));
}

void CBaseDlg::End(int result)
{
    if (!hwnd) return;
    HWND dlg = hwnd;
    // Sent while the window still exists, so handlers can read the controls. End(1240) thus runs
    // OnApply and then OnCommand(1240, 0) before closing.
    if (result != 0) SendMessageA(dlg, WM_COMMAND, static_cast<WPARAM>(result), 0);
    if (modal)
        EndDialog(dlg, result);
    else
        DestroyWindow(dlg);
    // EndDialog only marks the dialog for closing and WM_DESTROY follows later, so the handle is
    // dropped here at once.
    hwnd = nullptr;
}

void CBaseDlg::OnShow()
{
    ReadControls();
    UpdateControls();
}

void CBaseDlg::OnModeChange(HWND dlg, UINT code)
{
    // Clicked by the user (code 0): ask first, since the switch saves the present settings.
    if (code == 0) {
        char text[512] = "", caption[128] = "";
        LoadStringA(instance, kStrModeChangeQuestion, text, sizeof text);
        LoadStringA(instance, kStrProductName, caption, sizeof caption);
        if (MessageBoxA(dlg, text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    }
    // OK goes through the dialog first, so OnApply has run before the host is asked for the saved
    // mode. SendMessageA waits for each command, which keeps the settings from reopening before
    // the mode command has returned.
    SendMessageA(dlg, WM_COMMAND, kCmdDialogOk, 0);
    if (modeChangeHost) {
        HWND main = modeChangeHost->MainWindow();
        SendMessageA(main, WM_COMMAND,
                     modeChangeHost->IsSavedModeAvi() ? kCmdCardLiveMode : kCmdSoftwareEncodeMode,
                     0);
        SendMessageA(main, WM_COMMAND, kCmdOpenSettings, 0);
    }
}

INT_PTR CALLBACK CBaseDlg::StaticDialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBaseDlg *self = reinterpret_cast<CBaseDlg *>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
    if (!self) {
        // Messages that precede WM_INITDIALOG, such as WM_SETFONT, find no object yet and get the
        // default handling.
        if (message != WM_INITDIALOG) return FALSE;
        const DialogBinding *binding = reinterpret_cast<const DialogBinding *>(lParam);
        self = binding->dialog;
        SetWindowLongPtrA(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->instance = binding->instance;
        self->hwnd = dlg;
        return self->DialogProc(message, wParam, lParam);
    }
    if (message == WM_COMMAND) {
        // The command may come while the object is bound to another window of the same
        // template; it speaks for this dialog during the call.
        HWND previous = self->hwnd;
        self->hwnd = dlg;
        INT_PTR result = self->DialogProc(message, wParam, lParam);
        // Restored only if the handler neither cleared hwnd through End nor destroyed dlg;
        // otherwise a closed dialog would get its handle back. With a single window, previous
        // equals dlg.
        if (self->hwnd && IsWindow(dlg)) self->hwnd = previous;
        return result;
    }
    INT_PTR result = self->DialogProc(message, wParam, lParam);
    if (message == WM_DESTROY) self->hwnd = nullptr;
    return result;
}

INT_PTR CBaseDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        parent = GetParent(hwnd);
        OnInitDialog();
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_SHOWWINDOW:
        if (wParam != 1) return FALSE;
        OnShow();
        return TRUE;
    case WM_DRAWITEM:
        OnDrawItem(static_cast<UINT>(wParam), reinterpret_cast<DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    case WM_NOTIFY:
        OnNotify(static_cast<UINT>(wParam), reinterpret_cast<NMHDR *>(lParam));
        return TRUE;
    case WM_HSCROLL: {
        HWND control = reinterpret_cast<HWND>(lParam);
        int position = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
        OnHScroll(control, LOWORD(wParam), position);
        return TRUE;
    }
    case WM_VSCROLL:
        OnVScroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_COMMAND: {
        UINT id = LOWORD(wParam), code = HIWORD(wParam);
        // Handled here alone: this command does not reach OnCommand, while OK reaches it after
        // OnApply.
        if (id == kCmdModeChange) {
            OnModeChange(hwnd, code);
            return TRUE;
        }
        if (id == kCmdDialogOk) OnApply();
        OnCommand(id, code);
        return TRUE;
    }
    }
    return FALSE;
}
