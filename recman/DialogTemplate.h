// Dialog templates built in memory (the manager has no resource script).
#pragma once
#include <windows.h>
#include <vector>

class CDialogTemplate {
public:
    // A dialog of cx x cy dialog units with "MS Shell Dlg" 8.
    CDialogTemplate(const char *caption, DWORD style, short cx, short cy);
    // A control; cls is "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX" or a class name.
    void Add(const char *cls, const char *text, WORD id, DWORD style, short x, short y, short cx,
             short cy);
    const DLGTEMPLATE *Get();

private:
    void Word(WORD w) { data_.push_back(w); }
    void Text(const char *s);
    void Align();

    std::vector<WORD> data_;
    size_t countAt_ = 0;
};
