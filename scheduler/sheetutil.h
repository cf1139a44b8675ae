// Small helpers of the scheduler's dialogs and property pages (texts in the system's code page
// 932, controls made in code, value-carrying combo boxes).
#pragma once
#include <windows.h>
#include <string>

namespace halvik {

extern const wchar_t kCaption[];  // the title of the scheduler's message boxes

// The module this code is linked into (the library, or a test program): its resources are the
// scheduler's icons, menu 115, accelerators 109 and dialog templates.
HMODULE ResourceModule();

std::wstring Wide(const char *text);
void Narrow(const std::wstring &w, char *out, int size);
std::wstring Format(const wchar_t *format, ...);
HWND Make(HWND page, const wchar_t *cls, const wchar_t *text, int id, DWORD style, int x, int y,
          int w, int h, DWORD exStyle = 0);
// A message, and the page refuses to be left (PSNRET_INVALID).
void Refuse(HWND page, const wchar_t *text);
void Show(HWND page, int id, bool shown);
int SelectedValue(HWND combo, int fallback);
// Selects the entry carrying value, else the first.
void SelectValue(HWND combo, int value);
void AddEntry(HWND combo, const std::wstring &text, int value);

}  // namespace halvik
