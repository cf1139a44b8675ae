// The string tables of Orvane.exe: an English and a Japanese one with the same identifiers, the
// running user interface's language chosen by LoadString. The chapter-range text joins its two
// numbers with the wave dash in Japanese and with that dash's code-page bytes, as the characters
// U+0081 U+0060, in English.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LANGID kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

class ViewerStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(exe);
    }
    void TearDown() override
    {
        if (exe) FreeLibrary(exe);
    }
    HMODULE exe = nullptr;
};

// A string missing from one table of a block that the other has would load as an empty text.
TEST_F(ViewerStrings, EveryTextInBothLanguages)
{
    int english = 0;
    for (UINT id = 0; id < 4096; ++id) {
        std::wstring en = qvtest::ResourceString(exe, id, kEnglish);
        std::wstring ja = qvtest::ResourceString(exe, id, kJapanese);
        if (en.empty() && ja.empty()) continue;
        ++english;
        EXPECT_FALSE(en.empty()) << "string " << id << " has no English text";
        EXPECT_FALSE(ja.empty()) << "string " << id << " has no Japanese text";
    }
    EXPECT_GT(english, 80);
}

TEST_F(ViewerStrings, TextsOfBothTablesAndTheRunningLanguage)
{
    const struct {
        UINT id;
        const wchar_t *english, *japanese;
    } cases[] = {
        {313, L"Chapter %d\x0081`%d", L"\x30c1\x30e3\x30d7\x30bf\x30fc %d\xff5e%d"},
        {305, L"Chapter %d", L"\x30c1\x30e3\x30d7\x30bf\x30fc%d"},
        {309, L"Title %d", L"\x30bf\x30a4\x30c8\x30eb%d"},
        {60, L"Input select", L"\x5165\x529b\x5207\x66ff"},
        {4, L"Orvane", L"Orvane"},  // the window caption the other programs look for
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.english, qvtest::ResourceString(exe, c.id, kEnglish)) << c.id;
        EXPECT_EQ(c.japanese, qvtest::ResourceString(exe, c.id, kJapanese)) << c.id;
        wchar_t wide[256] = L"";
        ASSERT_GT(LoadStringW(exe, c.id, wide, 256), 0) << c.id;
        EXPECT_EQ(0, wcscmp(qvtest::JapaneseUi() ? c.japanese : c.english, wide)) << c.id;
    }
    // The ANSI form as the menus format it: in Japanese the wave dash is the bytes 0x81 0x60.
    char text[256] = "";
    char line[300];
    ASSERT_GT(LoadStringA(exe, 313, text, sizeof text), 0);
    snprintf(line, sizeof line, text, 1, 5);
    EXPECT_EQ(qvtest::UiText("Chapter 1\x81`5", "チャプター 1～5"), line);
    ASSERT_GT(LoadStringA(exe, 305, text, sizeof text), 0);
    snprintf(line, sizeof line, text, 3);
    EXPECT_EQ(qvtest::UiText("Chapter 3", "チャプター3"), line);
}

}  // namespace
