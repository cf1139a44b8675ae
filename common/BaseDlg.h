// Dialog objects: a dialog template bound to an object, shown modeless or modal, its messages
// turned into virtual operations by one dialog procedure.
#pragma once
#include "RegistryKey.h"
#include <windows.h>

// Command ids the dialog procedure knows.
enum : UINT {
    kCmdDialogOk = 1240,    // OK: OnApply runs before OnCommand
    kCmdModeChange = 1315,  // "&Mode Change" of the settings sheet
    kCmdSoftwareEncodeMode = 40155,
    kCmdCardLiveMode = 40156,
    kCmdOpenSettings = 40049,
};
// String ids of the mode-change question and its caption (the product name).
enum : UINT { kStrModeChangeQuestion = 1399, kStrProductName = 4 };

// What the "&Mode Change" button needs from the viewer, which installs it.
class IModeChangeHost {
public:
    virtual ~IModeChangeHost() = default;
    // The viewer's main window: it receives the mode command, then kCmdOpenSettings.
    virtual HWND MainWindow() = 0;
    // True when the saved capture format is "AVI" (card live mode), else software encoding.
    virtual bool IsSavedModeAvi() = 0;
};
// Without a host the button still asks and sends OK to the dialog, but switches nothing.
void SetModeChangeHost(IModeChangeHost *host);

class CBaseDlg {
public:
    explicit CBaseDlg(WORD templateId) : templateId(templateId) {}
    CBaseDlg(const CBaseDlg &) = default;
    CBaseDlg &operator=(const CBaseDlg &) = default;

    // Enables, disables, shows and hides controls from the current values.
    virtual void ReadControls() {}
    // Puts the current values into the controls.
    virtual void UpdateControls() {}
    // Non-zero when the settings sheet may enable its "&Default" button for this dialog.
    virtual BOOL HasDefaultButton() { return TRUE; }
    // Non-zero when the settings sheet may enable its "&Restore" button.
    virtual BOOL HasRestoreButton() { return TRUE; }
    // Creates the dialog modeless from its template, or returns the open one untouched.
    virtual HWND ShowModeless(HINSTANCE instance, HWND parent, LPARAM value);
    // Runs the dialog modally; the dialog result (-1 when the template cannot be created).
    virtual INT_PTR ShowModal(HINSTANCE instance, HWND parent, LPARAM value);
    // Sends WM_COMMAND result first when result is non-zero, then ends the modal dialog or
    // destroys the modeless one.
    virtual void End(int result);
    // WM_INITDIALOG, after the object is bound.
    virtual void OnInitDialog() {}
    // WM_DESTROY, before the window handle is cleared.
    virtual void OnDestroy() {}
    // Each time the dialog is shown: ReadControls, then UpdateControls.
    virtual void OnShow();
    // Command kCmdDialogOk, before OnCommand: take the edits over.
    virtual void OnApply() {}
    // WM_COMMAND (control id, notification code); every concrete dialog supplies it.
    virtual void OnCommand(UINT id, UINT code) = 0;
    // WM_HSCROLL with the control's track-bar position.
    virtual void OnHScroll(HWND control, UINT code, int position)
    {
        (void)control, (void)code, (void)position;
    }
    // WM_VSCROLL (control, low and high word of wParam).
    virtual void OnVScroll(HWND control, UINT code, int position)
    {
        (void)control, (void)code, (void)position;
    }
    virtual void OnNotify(UINT controlId, NMHDR *header) { (void)controlId, (void)header; }
    virtual void OnDrawItem(UINT controlId, DRAWITEMSTRUCT *item) { (void)controlId, (void)item; }
    virtual ~CBaseDlg() = default;

    // The messages of the bound dialog, after the static procedure has bound it (at
    // WM_INITDIALOG) and pointed hwnd at the sending dialog (during WM_COMMAND); hwnd is
    // cleared after WM_DESTROY. Derived bases route the messages their own way.
    virtual INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam);

    static INT_PTR CALLBACK StaticDialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam);

    HWND Window() const { return hwnd; }
    HWND Parent() const { return parent; }
    HINSTANCE Instance() const { return instance; }
    LPARAM InitValue() const { return initValue; }
    bool IsModal() const { return modal; }
    WORD TemplateId() const { return templateId; }

protected:
    WORD templateId;
    HINSTANCE instance = nullptr;
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    LPARAM initValue = 0;
    bool modal = false;

private:
    void OnModeChange(HWND dlg, UINT code);
};

// A dialog of the card settings: a registry key and two parameter-group masks.
class CKeyedDlg : public CBaseDlg {
public:
    CKeyedDlg(WORD templateId, DWORD groupMask, DWORD secondMask)
        : CBaseDlg(templateId), groupMask(groupMask), secondMask(secondMask)
    {}
    // Closes the key.
    ~CKeyedDlg() override = default;
    // True when the settings sheet may offer this dialog.
    virtual bool IsVisible() { return false; }

    DWORD groupMask;   // parameter-set groups the dialog edits and needs
    DWORD secondMask;  // groups of the second loaded-groups word it needs
    CRegistryKey key;
};

// A page of the settings dialog, with the queries the settings sheet asks every page.
class CSettingsPage : public CKeyedDlg {
public:
    using CKeyedDlg::CKeyedDlg;
    // True when the page can be shown without preparation.
    virtual bool IsReady() { return true; }
    // Makes the page ready; false cancels the switch to it.
    virtual bool Prepare() { return true; }
    // Called on the page being left when the next page needs Prepare.
    virtual bool Release() { return true; }
    // Label in the settings tree; empty means the caption of the page's template.
    virtual const char *GetTreeLabel() { return ""; }
    // Note appended, after one blank, to the page title.
    virtual const char *GetNote() { return ""; }
};
