// The About box: the animated bitmap, the program title and the version of the program file.
#pragma once
#include <windows.h>
#include <string>

enum : WORD {
    IDC_ABOUT_ANIMATION = 1010,
    IDC_ABOUT_VERSION = 1011,
    IDC_ABOUT_TITLE = 1029,
};

// The animated bitmap control's class. Each frame is a square as high as the strip; the offset of
// the frame shown is kept in the control's GWLP_USERDATA.
extern const char kAnimationClass[];

// "Version " and the ProductVersion of the file's version resource (first translation); "" when
// the file has none or the text is longer than 259 characters.
std::string ProductVersionText(const char *path);

// Runs the About box modally over owner; title is the program title line.
void RunAboutBox(HWND owner, const char *title);
