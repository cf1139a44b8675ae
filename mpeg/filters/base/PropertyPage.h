// IPropertyPage over a dialog resource of the module that holds the page: the dialog is made a
// child of the frame's window at Activate, the frame is told of changes through the page site,
// and the subclass gets the objects, the dialog's messages and Apply through hooks.
#pragma once
#include <ocidl.h>

#include "ComBase.h"

// The module (DLL or EXE) that contains this code.
HMODULE CurrentModule();

// ISpecifyPropertyPages::GetPages of a filter with the given pages: the list in task memory
// for the caller; E_POINTER for a null list, E_OUTOFMEMORY (and an empty list) when no memory.
HRESULT PropertyPagesOf(CAUUID *pages, const CLSID *ids, ULONG count);

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    CBasePropertyPage(const char *name, IUnknown *outer, int dialogId, int titleId);
    ~CBasePropertyPage() override;
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite *site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO *info) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown **objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT cmd) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

protected:
    // Hooks: the object to edit (first of SetObjects) and its release; the dialog's messages
    // (the return value is the dialog procedure's); Apply of a dirty page.
    virtual HRESULT OnConnect(IUnknown *object) = 0;
    virtual HRESULT OnDisconnect() = 0;
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    // Marks the page dirty or clean and tells the site when dirty.
    void SetDirty(bool dirty);

    HWND hwnd_ = nullptr;
    IPropertyPageSite *site_ = nullptr;
    bool dirty_ = false;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    int dialogId_;
    int titleId_;
    bool connected_ = false;
};
