// Strings of Orvane.exe that menus format: the chapter-range text joins its two numbers with the
// characters U+0081 U+0060 (the wave dash's bytes of the Japanese code page) in the English table.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

TEST(ViewerStrings, ChapterRangeJoinsItsNumbersWithTheWaveDashBytes)
{
    HMODULE exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(exe);
    wchar_t wide[256] = L"";
    ASSERT_GT(LoadStringW(exe, 313, wide, 256), 0);
    EXPECT_EQ(0, wcscmp(L"Chapter %d\x0081`%d", wide));
    char text[256] = "";
    char line[300];
    ASSERT_GT(LoadStringA(exe, 305, text, sizeof text), 0);
    snprintf(line, sizeof line, text, 3);
    EXPECT_STREQ("Chapter 3", line);
    FreeLibrary(exe);
}
