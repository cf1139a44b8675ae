// Strings of Orvane.exe that menus format: the chapter-range text is plain ASCII in English.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

TEST(ViewerStrings, ChapterRangeIsPlainText)
{
    HMODULE exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(exe);
    char text[256] = "";
    ASSERT_GT(LoadStringA(exe, 313, text, sizeof text), 0);
    for (const char *c = text; *c; ++c)
        EXPECT_LT(static_cast<unsigned char>(*c), 0x80) << "no stray bytes in " << text;
    char line[300];
    snprintf(line, sizeof line, text, 6, 10);
    EXPECT_STREQ("Chapter 6-10", line);
    ASSERT_GT(LoadStringA(exe, 305, text, sizeof text), 0);
    snprintf(line, sizeof line, text, 3);
    EXPECT_STREQ("Chapter 3", line);
    FreeLibrary(exe);
}
