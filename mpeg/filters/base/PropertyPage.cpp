/*
 * Runs a property page as a modeless child dialog driven by the frame's IPropertyPage calls.
 * SetPageSite and SetObjects attach the frame and the edited object, Activate creates the dialog,
 * and Deactivate destroys it. DialogProc finds the page through the dialog's DWLP_USER slot and
 * passes messages to the subclass. SetDirty records an edit and notifies the site; Apply then
 * hands the changes to OnApplyChanges. Being connected and having a window are separate states,
 * each checked by the calls that need it.
 */
#include "PropertyPage.h"

#include <olectl.h>

HMODULE CurrentModule()
{
    HMODULE self = nullptr;
    // The function's own address identifies the module, so inside a DLL this gives the DLL, whose
    // resources hold the dialogs, and not the EXE. The reference count is left alone, so the
    // handle must not be freed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CurrentModule), &self);
    return self;
}

HRESULT PropertyPagesOf(CAUUID *pages, const CLSID *ids, ULONG count)
{
    if (!pages) return E_POINTER;
    // The list is made empty first and cElems is set last, so a failed allocation leaves a count
    // of 0 with a null pointer. Two pages take 2 x 16 = 32 bytes.
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (count == 0) return S_OK;
    pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID) * count));
    if (!pages->pElems) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) pages->pElems[i] = ids[i];
    pages->cElems = count;
    return S_OK;
}

CBasePropertyPage::CBasePropertyPage(const char *name, IUnknown *outer, int dialogId, int titleId)
    : CUnknown(name, outer), dialogId_(dialogId), titleId_(titleId)
{}

CBasePropertyPage::~CBasePropertyPage()
{
    if (site_) site_->Release();
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage *>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetPageSite(IPropertyPageSite *site)
{
    if (site) {
        // A second site is refused until the first has been removed with a null site.
        if (site_) return E_UNEXPECTED;
        site_ = site;
        site_->AddRef();
    } else {
        if (!site_) return E_UNEXPECTED;
        site_->Release();
        site_ = nullptr;
    }
    return S_OK;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    CBasePropertyPage *page;
    if (msg == WM_INITDIALOG) {
        // lp is the value given to CreateDialogParamW: the page from Activate, or 0 from the size
        // probe in GetPageInfo, which thus never reaches the subclass.
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        page = reinterpret_cast<CBasePropertyPage *>(lp);
        if (!page) return TRUE;
        // Set before CreateDialogParamW returns, so the subclass can already use hwnd_ while
        // handling WM_INITDIALOG.
        page->hwnd_ = hwnd;
    } else {
        page = reinterpret_cast<CBasePropertyPage *>(GetWindowLongPtrW(hwnd, DWLP_USER));
        // Messages sent before WM_INITDIALOG, or after Deactivate cleared the slot, have no page
        // and get default handling.
        if (!page) return FALSE;
    }
    return page->OnReceiveMessage(hwnd, msg, wp, lp);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL)
{
    if (!rect) return E_POINTER;
    if (hwnd_) return E_UNEXPECTED;
    HWND dlg = CreateDialogParamW(CurrentModule(), MAKEINTRESOURCEW(dialogId_), parent, DialogProc,
                                  reinterpret_cast<LPARAM>(this));
    if (!dlg) return E_OUTOFMEMORY;
    hwnd_ = dlg;
    // Runs with hwnd_ valid but before the dialog is placed and shown; its result is ignored.
    OnActivate();
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Deactivate()
{
    if (!hwnd_) return E_UNEXPECTED;
    OnDeactivate();
    HWND dlg = hwnd_;
    // hwnd_ and the slot are cleared before DestroyWindow, so the messages sent during destruction
    // no longer reach the subclass. OnDeactivate above is its last chance to read the controls.
    hwnd_ = nullptr;
    SetWindowLongPtrW(dlg, DWLP_USER, 0);
    DestroyWindow(dlg);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::GetPageInfo(PROPPAGEINFO *info)
{
    if (!info) return E_POINTER;
    wchar_t title[128] = L"";
    LoadStringW(CurrentModule(), titleId_, title, 128);
    info->cb = sizeof *info;
    // The title is a task memory copy that the caller frees; the buffer limits it to 127
    // characters.
    info->pszTitle = CoTaskStrDup(title);
    // Fallback size, kept when the probe dialog cannot be created.
    info->size.cx = 340;
    info->size.cy = 150;
    // The dialog's size in pixels: made once, measured and destroyed.
    HWND probe = CreateDialogParamW(CurrentModule(), MAKEINTRESOURCEW(dialogId_),
                                    GetDesktopWindow(), DialogProc, 0);
    if (probe) {
        RECT r;
        GetWindowRect(probe, &r);
        info->size.cx = r.right - r.left;
        info->size.cy = r.bottom - r.top;
        DestroyWindow(probe);
    }
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return info->pszTitle ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetObjects(ULONG count, IUnknown **objects)
{
    if (count == 1) {
        if (!objects || !objects[0]) return E_POINTER;
        // The old object is let go before the new one is connected. If OnConnect fails the page
        // counts as unconnected and OnDisconnect will not follow, so OnConnect must undo its own
        // partial work.
        if (connected_) OnDisconnect();
        HRESULT hr = OnConnect(objects[0]);
        connected_ = SUCCEEDED(hr);
        return hr;
    }
    if (count == 0) {
        if (connected_) OnDisconnect();
        connected_ = false;
        return S_OK;
    }
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Show(UINT cmd)
{
    if (!hwnd_) return E_UNEXPECTED;
    if (cmd != SW_SHOW && cmd != SW_SHOWNORMAL && cmd != SW_HIDE) return E_INVALIDARG;
    ShowWindow(hwnd_, cmd);
    InvalidateRect(hwnd_, nullptr, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Move(LPCRECT rect)
{
    if (!rect) return E_POINTER;
    if (!hwnd_) return E_UNEXPECTED;
    // MoveWindow takes a width and height, not edges: left 10 and right 350 give a width of 340.
    MoveWindow(hwnd_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Apply()
{
    if (!connected_) return E_UNEXPECTED;
    if (!dirty_) return S_OK;
    HRESULT hr = OnApplyChanges();
    // After a failure the page stays dirty, so a later Apply tries again.
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
}

void CBasePropertyPage::SetDirty(bool dirty)
{
    dirty_ = dirty;
    // The site hears about changes to dirty; going clean is silent.
    if (dirty && site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
