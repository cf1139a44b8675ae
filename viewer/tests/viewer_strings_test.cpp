// Strings of Orvane.exe that menus format: the chapter-range text joins its two numbers with the
// bytes 0x81 0x60 (the wave dash of the Japanese code page) in the English table too.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

TEST(ViewerStrings, ChapterRangeJoinsItsNumbersWithTheWaveDashBytes)
{
    HMODULE exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(exe);
    char text[256] = "";
    ASSERT_GT(LoadStringA(exe, 313, text, sizeof text), 0);
    char line[300];
    snprintf(line, sizeof line, text, 6, 10);
    EXPECT_STREQ("Chapter 6\x81\x60" "10", line);
    ASSERT_GT(LoadStringA(exe, 305, text, sizeof text), 0);
    snprintf(line, sizeof line, text, 3);
    EXPECT_STREQ("Chapter 3", line);
    FreeLibrary(exe);
}
