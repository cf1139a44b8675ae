/*
 * Gives the scheduler's dialogs their shared text conversion, combo box, resource and message box
 * helpers. Text passes between wide strings and code page 932 through a pair of converters, and
 * numbers travel with combo entries as item data. Strings come from the module that contains this
 * code, which is found by address and not by file name.
 */
#include "sheetutil.h"
#include <prsht.h>
#include <cstdarg>
#include <cstdio>

namespace halvik {

const wchar_t kCaption[] = L"HALYARD Trel.";

HMODULE ResourceModule()
{
    HMODULE self = nullptr;
    // The lookup goes by an address inside this module, so in a DLL it yields the DLL and not the
    // program. The reference count is unchanged, so callers must not free the handle.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&ResourceModule, &self);
    return self;
}

std::wstring Wide(const char *text)
{
    if (!text || !*text) return L"";
    int n = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
    // The count n includes the terminator, which the resize below removes. A failed conversion
    // leaves a single zero and so ends as an empty string.
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(932, 0, text, -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

void Narrow(const std::wstring &w, char *out, int size)
{
    // Text that does not fit gives an empty result, not a shortened one. The size must be at least
    // 1, because the last byte is always written.
    if (!WideCharToMultiByte(932, 0, w.c_str(), -1, out, size, nullptr, nullptr)) *out = 0;
    out[size - 1] = 0;
}

std::wstring Format(const wchar_t *format, ...)
{
    wchar_t buffer[512];
    va_list args;
    va_start(args, format);
    _vsnwprintf(buffer, 511, format, args);
    va_end(args);
    // _vsnwprintf adds no terminator when the output fills the limit, so longer text is cut to 511
    // characters here.
    buffer[511] = 0;
    return buffer;
}

void ShowControl(HWND page, int id, bool visible, bool enabled)
{
    HWND c = GetDlgItem(page, id);
    ShowWindow(c, visible ? SW_SHOW : SW_HIDE);
    EnableWindow(c, enabled);
}

int SelectedValue(HWND combo, int fallback)
{
    LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    return i == CB_ERR ? fallback : (int)SendMessageW(combo, CB_GETITEMDATA, i, 0);
}

void SelectValue(HWND combo, int value)
{
    LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        if ((int)SendMessageW(combo, CB_GETITEMDATA, i, 0) == value) {
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            return;
        }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void AddEntry(HWND combo, const std::wstring &text, int value)
{
    // The returned index is used because a sorted combo box may insert the entry anywhere, not
    // just at the end.
    LRESULT i = SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text.c_str());
    SendMessageW(combo, CB_SETITEMDATA, i, (LPARAM)value);
}

}  // namespace halvik

namespace halvik {

HINSTANCE EditorModule()
{
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&EditorModule, &self);
    return self;
}

std::wstring LoadText(UINT id)
{
    wchar_t buffer[2048];
    const int n = LoadStringW(EditorModule(), id, buffer, 2048);
    return n > 0 ? std::wstring(buffer, (size_t)n) : std::wstring();
}

std::wstring FillIn(const std::wstring &text, const std::wstring &value)
{
    std::wstring out = text;
    const size_t at = out.find(L"%s");
    // A plain replacement, not a printf call, so other percent signs in the text or the value stay
    // as they are.
    if (at != std::wstring::npos) out.replace(at, 2, value);
    return out;
}

int Say(HWND owner, const std::wstring &text, UINT flags)
{
    return MessageBoxW(owner, text.c_str(), kCaption, flags | MB_DEFAULT_DESKTOP_ONLY);
}

std::wstring ReadControlText(HWND dialog, int id)
{
    wchar_t text[2048] = {0};
    GetDlgItemTextW(dialog, id, text, 2048);
    return text;
}

bool IsNtFamily()
{
    // The top bit of GetVersion is clear on the NT family and set on Windows 9x.
    return (GetVersion() & 0x80000000u) == 0;
}

void InitFileDialog(CFileDialogRecord *dialog, const wchar_t *title)
{
    ZeroMemory(dialog, sizeof *dialog);
    dialog->ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog->ofn.lpstrFilter = L"All files\0*.*\0";
    // The pointer refers to the record's own buffer, so a copied record would still write its file
    // name into the original.
    dialog->ofn.lpstrFile = dialog->name;
    dialog->ofn.nMaxFile = sizeof dialog->name / sizeof dialog->name[0];
    dialog->ofn.lpstrTitle = title;
    dialog->ofn.Flags = OFN_EXPLORER;
}

std::string ReadRegistryText(CRegistryKey &key, const char *name, const char *def)
{
    return key.GetStringValue("", name, def);
}

}  // namespace halvik
