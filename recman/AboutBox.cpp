/*
 * Shows a modal dialog whose template is built in memory, with an animated control beside two text
 * lines. RunAboutBox registers the control's window class first, since the dialog needs it to
 * create the control, then hands title and version to AboutProc through a context on its own
 * stack, which outlives the modal call. The control keeps its state in a heap object attached as a
 * window property: the timer moves the frame offset, painting copies that frame, and destruction
 * frees both bitmap and object.
 */
#include "AboutBox.h"
#include "DialogTemplate.h"
#include "ManagerStrings.h"
#include <cstring>
#include <new>
#include <vector>

const char kAnimationClass[] = "GrenloAnimation";

namespace {

const UINT_PTR kFrameTimer = 1;
const int kStripBitmap = 155;

// offset is the left edge of the current frame, a multiple of side and below width. Without a
// bitmap the sizes stay 0 and nothing is drawn.
struct Animation {
    HBITMAP strip = nullptr;
    int width = 0, side = 0, offset = 0;
};

LRESULT CALLBACK AnimationProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive before WM_CREATE has set the property, hence the checks below.
    Animation *a = reinterpret_cast<Animation *>(GetPropA(w, "anim"));
    switch (message) {
    case WM_CREATE: {
        a = new (std::nothrow) Animation;
        // Returning -1 makes the creation of the control fail.
        if (!a) return -1;
        SetPropA(w, "anim", a);
        a->strip = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr),
                                                   MAKEINTRESOURCEA(kStripBitmap), IMAGE_BITMAP,
                                                   0, 0, LR_CREATEDIBSECTION));
        BITMAP b = {};
        if (a->strip && GetObjectA(a->strip, sizeof b, &b)) {
            a->width = b.bmWidth;
            a->side = b.bmHeight;
            // Grown (or shrunk) so that one square frame fits.
            SetWindowPos(w, nullptr, 0, 0, a->side, a->side, SWP_NOMOVE | SWP_NOZORDER);
            SetTimer(w, kFrameTimer, 100, nullptr);
        }
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        return 0;
    }
    case WM_TIMER:
        if (a && wParam == kFrameTimer && a->side > 0) {
            a->offset += a->side;
            // A strip 128 wide and 32 high steps through 0, 32, 64 and 96; 128 reaches the width
            // and starts again at 0.
            if (a->offset >= a->width) a->offset = 0;
            SetWindowLongPtrA(w, GWLP_USERDATA, a->offset);
            InvalidateRect(w, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without a strip, as otherwise the area stays invalid
        // and WM_PAINT keeps coming.
        HDC dc = BeginPaint(w, &ps);
        if (a && a->strip) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, a->strip);
            BitBlt(dc, 0, 0, a->side, a->side, mem, a->offset, 0, SRCCOPY);
            // The strip must be out of the memory DC before WM_DESTROY deletes it; a selected
            // bitmap cannot be deleted.
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        EndPaint(w, &ps);
        return 0;
    }
    case WM_DESTROY:
        KillTimer(w, kFrameTimer);
        if (a) {
            if (a->strip) DeleteObject(a->strip);
            delete a;
            RemovePropA(w, "anim");
        }
        return 0;
    default: break;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

void RegisterAnimationClass()
{
    WNDCLASSA c = {};
    // The class outlives the dialog, so a second opening finds it registered.
    if (GetClassInfoA(GetModuleHandleA(nullptr), kAnimationClass, &c)) return;
    c.lpfnWndProc = AnimationProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    c.lpszClassName = kAnimationClass;
    RegisterClassA(&c);
}

struct AboutContext {
    const char *title;
    std::string version;
};

INT_PTR CALLBACK AboutProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const AboutContext *c = reinterpret_cast<const AboutContext *>(lParam);
        SetDlgItemTextA(dlg, IDC_ABOUT_TITLE, c->title);
        SetDlgItemTextA(dlg, IDC_ABOUT_VERSION, c->version.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        // IDCANCEL arrives from Esc and the close box, though the template has no Cancel button.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

std::string ProductVersionText(const char *path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (!size) return "";
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path, 0, size, data.data())) return "";
    struct Translation {
        WORD language, codePage;
    } *t = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&t),
                        &length) ||
        length < sizeof *t)
        return "";
    char key[64];
    // The strings are stored per language and code page: 0x0409 with 0x04B0 gives the block name
    // 040904b0.
    wsprintfA(key, "\\StringFileInfo\\%04x%04x\\ProductVersion", t->language, t->codePage);
    char *text = nullptr;
    if (!VerQueryValueA(data.data(), key, reinterpret_cast<void **>(&text), &length) || !text)
        return "";
    // Stops at the terminator, or at the reported length if there is none.
    std::string value(text, strnlen(text, length));
    if (value.size() > 259) return "";
    return "Version " + value;
}

void RunAboutBox(HWND owner, const char *title)
{
    RegisterAnimationClass();
    CDialogTemplate t(UiLabel("About Grenlo", "Grenloのバージョン情報").c_str(),
                      DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 70);
    t.Add(kAnimationClass, "", IDC_ABOUT_ANIMATION, 0, 10, 10, 24, 24);
    t.Add("STATIC", "", IDC_ABOUT_TITLE, SS_LEFT | SS_NOPREFIX, 44, 12, 150, 10);
    t.Add("STATIC", "", IDC_ABOUT_VERSION, SS_LEFT | SS_NOPREFIX, 44, 26, 150, 10);
    t.Add("BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 48, 50, 14);
    AboutContext c;
    c.title = title;
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    c.version = ProductVersionText(path);
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), owner, AboutProc,
                            reinterpret_cast<LPARAM>(&c));
}
