/*
 * Writes a dialog template as a growing row of 16-bit words: the constructor lays down the header
 * with a control count of zero, and each Add appends one control and raises that count. The
 * pointer from Get is into the vector, so it holds only until the next Add or the object's end.
 */
#include "DialogTemplate.h"
#include <cstring>

void CDialogTemplate::Text(const char *s)
{
    // Length -1 makes the terminator part of the count; a failed conversion leaves a single zero,
    // an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::vector<WCHAR> w(n > 0 ? n : 1, 0);
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    for (WCHAR c : w) Word(c);
}

void CDialogTemplate::Align()
{
    // Controls must start on a 4-byte boundary, so 23 words are padded to 24.
    if (data_.size() % 2) Word(0);
}

CDialogTemplate::CDialogTemplate(const char *caption, DWORD style, short cx, short cy)
{
    // This style promises the point size and font name written after the caption.
    style |= DS_SETFONT;
    Word(LOWORD(style));
    Word(HIWORD(style));
    Word(0);  // extended style
    Word(0);
    // An index is kept because growth can move the data.
    countAt_ = data_.size();
    Word(0);  // controls
    Word(0);  // x, y
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    Word(8);
    Text("MS Shell Dlg");
}

void CDialogTemplate::Add(const char *cls, const char *text, WORD id, DWORD style, short x, short y,
                          short cx, short cy)
{
    Align();
    style |= WS_CHILD | WS_VISIBLE;
    Word(LOWORD(style));
    Word(HIWORD(style));
    Word(0);
    Word(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    static const struct {
        const char *name;
        WORD atom;
    } kAtoms[] = {{"BUTTON", 0x80},  {"EDIT", 0x81},      {"STATIC", 0x82},
                  {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    bool atom = false;
    for (const auto &a : kAtoms) {
        if (strcmp(a.name, cls) == 0) {
            // 0xFFFF announces a class number instead of a name. The comparison is case-sensitive,
            // so "Button" is written as text.
            Word(0xFFFF);
            Word(a.atom);
            atom = true;
        }
    }
    if (!atom) Text(cls);
    Text(text);
    Word(0);  // no creation data
    ++data_[countAt_];
}

const DLGTEMPLATE *CDialogTemplate::Get()
{
    Align();
    return reinterpret_cast<const DLGTEMPLATE *>(data_.data());
}
