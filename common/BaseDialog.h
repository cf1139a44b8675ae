// Dialog, property-page and property-sheet bases for dialogs made from DIALOGEX resources of
// any module. They share CBaseDlg's binding of a template to an object and route the messages
// their own way: id 1 runs OnOK, id 2 ends the dialog, End sends no command.
#pragma once
#include "BaseDlg.h"
#include <commctrl.h>
#include <prsht.h>
#include <vector>

class CBasePropSheet;

class CBaseDialog : public CBaseDlg {
public:
    // The template comes from module, or with a null module from the library's instance
    // (InitHelperLibrary) at the time the dialog is shown.
    explicit CBaseDialog(WORD templateId, HINSTANCE module = nullptr);
    ~CBaseDialog() override = default;

    // WM_INITDIALOG: remembers the parent, OnInitDialog (1). WM_DESTROY: OnDestroy (0).
    // WM_SHOWWINDOW shown: OnShow (0). WM_DRAWITEM, WM_NOTIFY (with the message result
    // cleared first), WM_HSCROLL and WM_VSCROLL (with the control's TBM_GETPOS) reach their
    // handlers (1). WM_COMMAND: OnOK for id 1, OnCommand, then End(0) for id 2 (1).
    INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    using CBaseDlg::ShowModal;
    using CBaseDlg::ShowModeless;
    // The open dialog when there is one; else created modeless with the object as parameter.
    virtual HWND ShowModeless(HWND parentWindow, LPARAM value);
    // Runs the dialog modally; its result (-1 when the template cannot be created).
    virtual INT_PTR ShowModal(HWND parentWindow, LPARAM value);
    // EndDialog when modal, else DestroyWindow; the handle is forgotten.
    void End(int result) override;

    void OnShow() override {}
    // Id 1 (Enter, the default button), before OnCommand.
    virtual void OnOK() {}
    void OnCommand(UINT id, UINT code) override { (void)id, (void)code; }

    // The module the template and the dialog's strings come from.
    HINSTANCE Module() const;
    // Sets the message result of the notification being answered (DWLP_MSGRESULT).
    void SetMessageResult(LONG_PTR result);
};

// A dialog shown as a page of a CBasePropSheet.
class CBasePropPage : public CBaseDialog {
public:
    using CBaseDialog::CBaseDialog;

    // PSN_KILLACTIVE: true lets the page be left.
    virtual bool OnKillActive() { return true; }
    // PSN_QUERYCANCEL: true lets the sheet be cancelled.
    virtual bool OnQueryCancel() { return true; }
    // PSN_SETACTIVE: ReadControls, then UpdateControls; PSN_KILLACTIVE and PSN_QUERYCANCEL
    // answer from the two queries above.
    void OnNotify(UINT controlId, NMHDR *header) override;

    CBasePropSheet *Sheet() const { return sheet; }
    // Every message of a page goes to DialogProc (no handle swap during WM_COMMAND); the
    // page object comes from the PROPSHEETPAGE's lParam at WM_INITDIALOG.
    static INT_PTR CALLBACK PageDialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class CBasePropSheet;
    CBasePropSheet *sheet = nullptr;
};

// A property sheet of CBasePropPage objects. The sheet window becomes the object's window when
// the sheet is initialised, and OnInitDialog runs then.
class CBasePropSheet : public CBaseDialog {
public:
    // No Apply button, no context help, empty caption, start page 0; templates from module (or
    // the library's instance).
    explicit CBasePropSheet(HINSTANCE module = nullptr);
    ~CBasePropSheet() override;

    // Binds the page to this sheet and creates its sheet page; the page's index, -1 when the
    // page cannot be created.
    virtual int AddPage(CBasePropPage *page);
    // Runs the sheet modally (PropertySheet's result: above 0 after OK, 0 after Cancel, -1 on
    // failure). The pages are consumed: a sheet run again must be given its pages anew.
    virtual INT_PTR Run();
    // Creates the sheet modeless; its window, null on failure. The pages stay added.
    virtual HWND RunModeless();

    PROPSHEETHEADERA &Header() { return header; }
    size_t PageCount() const { return pages.size(); }

private:
    static int CALLBACK SheetCallback(HWND sheetWindow, UINT message, LPARAM lParam);
    INT_PTR Open(DWORD extraFlags);

    std::vector<HPROPSHEETPAGE> pages;
    size_t pagesHandedOver = 0;  // the first pages, owned by a sheet window since its creation
    PROPSHEETHEADERA header;
};
