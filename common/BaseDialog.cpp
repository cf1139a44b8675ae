/*
 * Runs dialogs, property pages and property sheets on top of CBaseDlg, with message routing of
 * their own. A plain dialog is bound to its object by the static procedure of CBaseDlg, a page by
 * PageDialogProc through the lParam of its PROPSHEETPAGE, and a sheet by SheetCallback through a
 * thread-local pointer set just before PropertySheetA. Pages are added first and shown later:
 * AddPage collects handles, Open passes them on, and pagesHandedOver records how many the
 * destructor must leave alone.
 */
#include "BaseDialog.h"
#include "HelperLibrary.h"
#include <cstddef>

namespace {
// The record sizes of the version-5 controls (with wizard header fields), which every
// common-controls version takes.
const DWORD kSheetHeaderSize = offsetof(PROPSHEETHEADERA, hbmHeader) + sizeof(HBITMAP);
const DWORD kSheetPageSize = offsetof(PROPSHEETPAGEA, pszHeaderSubTitle) + sizeof(LPCSTR);
// The sheet whose PropertySheet call is under way on this thread, until its callback sees the
// sheet window.
thread_local CBasePropSheet *sheetBeingOpened;
}  // namespace

CBaseDialog::CBaseDialog(WORD templateId, HINSTANCE module) : CBaseDlg(templateId)
{
    instance = module;
}

HINSTANCE CBaseDialog::Module() const
{
    // The fallback is looked up at each call, so InitHelperLibrary may run after construction.
    // Once a plain dialog is shown, StaticDialogProc stores the module used in instance, and later
    // shows stay with it.
    return instance ? instance : HelperInstance();
}

HWND CBaseDialog::ShowModeless(HWND parentWindow, LPARAM value)
{
    return CBaseDlg::ShowModeless(Module(), parentWindow, value);
}

INT_PTR CBaseDialog::ShowModal(HWND parentWindow, LPARAM value)
{
    return CBaseDlg::ShowModal(Module(), parentWindow, value);
}

void CBaseDialog::End(int result)
{
    if (!hwnd) return;
    HWND dlg = hwnd;
    // Cleared first, because DestroyWindow sends WM_DESTROY before it returns: OnDestroy then
    // finds hwnd null, and a nested End returns at the check above.
    hwnd = nullptr;
    if (modal)
        EndDialog(dlg, result);
    else
        DestroyWindow(dlg);
}

void CBaseDialog::SetMessageResult(LONG_PTR result)
{
    if (hwnd) SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
}

INT_PTR CBaseDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam)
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
        if (wParam) OnShow();
        return FALSE;
    case WM_DRAWITEM:
        OnDrawItem(static_cast<UINT>(wParam), reinterpret_cast<DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    case WM_NOTIFY:
        // The answer is taken from the message result: one left by an earlier notification
        // must not answer this one.
        SetMessageResult(0);
        OnNotify(static_cast<UINT>(wParam), reinterpret_cast<NMHDR *>(lParam));
        return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        HWND control = reinterpret_cast<HWND>(lParam);
        // The high word of wParam holds a position only for the thumb codes, so the track bar
        // itself is asked.
        int position = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
        if (message == WM_HSCROLL)
            OnHScroll(control, LOWORD(wParam), position);
        else
            OnVScroll(control, LOWORD(wParam), position);
        return TRUE;
    }
    case WM_COMMAND: {
        UINT id = LOWORD(wParam), code = HIWORD(wParam);
        // OnCommand follows OnOK even when OnOK has called End; hwnd is null by then. The cancel
        // step comes last so that OnCommand still has the window, and it does nothing if the
        // dialog was already ended.
        if (id == IDOK) OnOK();
        OnCommand(id, code);
        if (id == IDCANCEL) End(0);
        return TRUE;
    }
    }
    return FALSE;
}

void CBasePropPage::OnNotify(UINT, NMHDR *header)
{
    switch (header->code) {
    case PSN_SETACTIVE:
        // Comes at each activation, so the page picks up values changed elsewhere. The message
        // result stays at the 0 set by DialogProc, which accepts the activation.
        ReadControls();
        UpdateControls();
        break;
    case PSN_KILLACTIVE:
        // The sheet takes a TRUE message result as a refusal, hence the inversion: OnKillActive
        // returning false gives TRUE and the page stays.
        SetMessageResult(OnKillActive() ? FALSE : TRUE);
        break;
    case PSN_QUERYCANCEL:
        SetMessageResult(OnQueryCancel() ? FALSE : TRUE);
        break;
    }
}

INT_PTR CALLBACK CBasePropPage::PageDialogProc(HWND dlg, UINT message, WPARAM wParam,
                                               LPARAM lParam)
{
    CBasePropPage *self = reinterpret_cast<CBasePropPage *>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
    if (!self) {
        if (message != WM_INITDIALOG) return FALSE;
        const PROPSHEETPAGEA *page = reinterpret_cast<const PROPSHEETPAGEA *>(lParam);
        self = reinterpret_cast<CBasePropPage *>(page->lParam);
        SetWindowLongPtrA(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd = dlg;
    }
    INT_PTR result = self->DialogProc(message, wParam, lParam);
    // Cleared after the call, so that OnDestroy can still use the window.
    if (message == WM_DESTROY) self->hwnd = nullptr;
    return result;
}

CBasePropSheet::CBasePropSheet(HINSTANCE module) : CBaseDialog(0, module), header{}
{
    header.dwSize = kSheetHeaderSize;
    header.dwFlags = PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    header.pszCaption = "";
    header.nPages = 0;
    header.nStartPage = 0;
}

CBasePropSheet::~CBasePropSheet()
{
    // Pages never handed to a sheet window are still ours to free.
    for (size_t i = pagesHandedOver; i < pages.size(); ++i) DestroyPropertySheetPage(pages[i]);
}

int CBasePropSheet::AddPage(CBasePropPage *page)
{
    page->sheet = this;
    PROPSHEETPAGEA psp{};
    psp.dwSize = kSheetPageSize;
    psp.dwFlags = 0;
    psp.hInstance = page->Module();
    psp.pszTemplate = MAKEINTRESOURCEA(page->TemplateId());
    psp.pfnDlgProc = CBasePropPage::PageDialogProc;
    // The sheet page keeps just this pointer, so the page object must outlive the sheet window.
    psp.lParam = reinterpret_cast<LPARAM>(page);
    HPROPSHEETPAGE handle = CreatePropertySheetPageA(&psp);
    if (!handle) return -1;
    pages.push_back(handle);
    return static_cast<int>(pages.size() - 1);
}

int CALLBACK CBasePropSheet::SheetCallback(HWND sheetWindow, UINT message, LPARAM)
{
    if (message == PSCB_INITIALIZED && sheetBeingOpened) {
        // The callback has no user parameter, so the object comes from the thread-local pointer.
        // It is cleared before OnInitDialog, which may itself open another sheet.
        CBasePropSheet *sheet = sheetBeingOpened;
        sheetBeingOpened = nullptr;
        sheet->hwnd = sheetWindow;
        sheet->parent = GetParent(sheetWindow);
        sheet->OnInitDialog();
    }
    return 0;
}

INT_PTR CBasePropSheet::Open(DWORD extraFlags)
{
    header.dwFlags |= PSH_USECALLBACK | extraFlags;
    header.hInstance = Module();
    header.nPages = static_cast<UINT>(pages.size());
    header.phpage = pages.empty() ? nullptr : pages.data();
    header.pfnCallback = SheetCallback;
    sheetBeingOpened = this;
    // Counted before the call, since PropertySheetA takes the handles over. With three pages
    // handed over and one added later, the destructor frees index 3 alone.
    pagesHandedOver = pages.size();
    INT_PTR result = PropertySheetA(&header);
    // Still set if no sheet window was initialised; left so, it would bind this object to a later
    // sheet's window.
    sheetBeingOpened = nullptr;
    return result;
}

INT_PTR CBasePropSheet::Run()
{
    modal = true;
    // Open adds its flags to the header for good, so the flag of an earlier RunModeless must go,
    // or PropertySheetA would return at once.
    header.dwFlags &= ~PSH_MODELESS;
    INT_PTR result = Open(0);
    // PropertySheet destroyed the pages it was given, also when it failed.
    pages.clear();
    pagesHandedOver = 0;
    header.nPages = 0;
    header.phpage = nullptr;
    hwnd = nullptr;
    return result;
}

HWND CBasePropSheet::RunModeless()
{
    modal = false;
    INT_PTR result = Open(PSH_MODELESS);
    HWND sheetWindow = result > 0 ? reinterpret_cast<HWND>(result) : nullptr;
    if (sheetWindow) hwnd = sheetWindow;
    return sheetWindow;
}
