// Small helpers of the scheduler's dialogs and property pages (texts in the system's code page
// 932, value-carrying combo boxes, the editor's module, strings and message boxes).
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <string>
#include "RegistryKey.h"

namespace halvik {

extern const wchar_t kCaption[];  // the title of the scheduler's message boxes

// The module this code is linked into (the library, or a test program): its resources are the
// scheduler's icons, menu 115, accelerators 109 and dialog templates.
HMODULE ResourceModule();

std::wstring Wide(const char *text);
void Narrow(const std::wstring &w, char *out, int size);
std::wstring Format(const wchar_t *format, ...);
// Shows or hides a control of page and enables or disables it.
void ShowControl(HWND page, int id, bool visible, bool enabled);
int SelectedValue(HWND combo, int fallback);
// Selects the entry carrying value, else the first.
void SelectValue(HWND combo, int value);
void AddEntry(HWND combo, const std::wstring &text, int value);

}  // namespace halvik

namespace halvik {

// The module that holds the editor's dialog templates and strings (Halvik.dll, or the program
// that links the scheduler's core).
HINSTANCE EditorModule();
// String id of the editor's string table, at most 2047 characters ("" when missing).
std::wstring LoadText(UINT id);
// text with its first "%s" replaced by value.
std::wstring FillIn(const std::wstring &text, const std::wstring &value);
// A message box of the scheduler (its caption, the default desktop); its answer.
int Say(HWND owner, const std::wstring &text, UINT flags = MB_OK | MB_ICONEXCLAMATION);
// The text of a dialog's control, at most 2047 characters.
std::wstring ReadControlText(HWND dialog, int id);
// True on the Windows NT family.
bool IsNtFamily();

// An open or save dialog's record (the 76-byte form) with a name buffer of its own.
struct CFileDialogRecord {
    OPENFILENAMEW ofn;
    wchar_t name[2600];
};
// Empty name, the filter "All files" (*.*), title, explorer style; callers add their own.
void InitFileDialog(CFileDialogRecord *dialog, const wchar_t *title);

// A string value of the open key, def when it is missing.
std::string ReadRegistryText(CRegistryKey &key, const char *name, const char *def);

}  // namespace halvik
