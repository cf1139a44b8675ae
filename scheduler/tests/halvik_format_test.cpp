// The recording format rules (recordable minutes, output path check, output extension) and the
// parameters-only sheet of HALVOR_ParamDialog under the display (screenshot in the output folder).
#include <gtest/gtest.h>
#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <cstring>
#include <thread>
#include "IniDocument.h"
#include "TestKit.h"
#include "format.h"
#include "items.h"
#include "sheetutil.h"

using namespace halvik;

namespace {

TEST(RecordingFormat, OutputPathChecks)
{
    struct Case {
        const char *in;
        OutputPathCheck result;
        const char *out;
    } cases[] = {
        {"C:\\video//a\\\\b.m2p", OutputPathCheck::Ok, "C:\\video\\a\\b.m2p"},
        {"C:/video/x.m2p", OutputPathCheck::Ok, "C:\\video\\x.m2p"},
        // A UNC path keeps its two leading backslashes.
        {"\\\\server\\share\\x.m2p", OutputPathCheck::Ok, "\\\\server\\share\\x.m2p"},
        {"\\\\\\server//share\\x.m2p", OutputPathCheck::Ok, "\\\\server\\share\\x.m2p"},
        // A double-byte character whose trail byte is a backslash stays whole.
        {"C:\\\x95\x5c\\x.m2p", OutputPathCheck::Ok, "C:\\\x95\x5c\\x.m2p"},
        {"C:\\a:b.m2p", OutputPathCheck::BadCharacter, nullptr},
        {"C:\\a?b.m2p", OutputPathCheck::BadCharacter, nullptr},
        {"C:\\a\"b.m2p", OutputPathCheck::BadCharacter, nullptr},
        {"C:\\a|b.m2p", OutputPathCheck::BadCharacter, nullptr},
        {"", OutputPathCheck::Refused, nullptr},
    };
    for (const Case &c : cases) {
        char path[MAX_PATH];
        strcpy(path, c.in);
        EXPECT_EQ(c.result, ValidateOutputPath(path, sizeof path)) << c.in;
        EXPECT_STREQ(c.out ? c.out : c.in, path) << c.in;
    }
    std::string longPath = "C:\\" + std::string(257, 'a');
    char path[400];
    strcpy(path, longPath.c_str());
    EXPECT_EQ(OutputPathCheck::Refused, ValidateOutputPath(path, sizeof path));
}

TEST(RecordingFormat, RecordableMinutesFromTheDrivesFreeSpace)
{
    EXPECT_EQ(-1, GetRecordableMinutes("video.m2p", 6000000, 224000));
    EXPECT_EQ(-1, GetRecordableMinutes("Q", 6000000, 224000));
    EXPECT_EQ(-1, GetRecordableMinutes(nullptr, 6000000, 224000));
    ULARGE_INTEGER available, total, freeBytes;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &freeBytes));
    // 6000000 + 224000 + 200000 bits per second are 803000 bytes per second.
    const long long expected = (long long)(available.QuadPart / 803000ULL) / 60;
    const long long got = GetRecordableMinutes("C:\\video\\a.m2p", 6000000, 224000);
    EXPECT_LE(std::llabs(expected - got), 1);  // other programs may write meanwhile

    ScheduleRecord r;
    strcpy(r.mpeg, "C:\\video\\a.m2p");
    r.formatType = 3;
    r.software.v[kVideoBitRate] = 5000;
    r.software.v[kMPEGAudioBitRate] = 224;
    const long long software = (long long)(available.QuadPart / ((5120000ULL + 224000 + 200000) / 8)) / 60;
    EXPECT_LE(std::llabs(software - RecordableMinutesOf(r)), 1);
    r.formatType = 1;
    EXPECT_EQ(-1, RecordableMinutesOf(r));
}

TEST(RecordingFormat, OutputExtensionOfTheFormat)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER,
                                             "Software\\Quorvex\\HALYARD\\Settings\\Dll\\KOV", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    RegDeleteValueA(k, "MPEG2PS");
    struct Case {
        int format, version, stream, mux;
        const char *path, *out;
    } cases[] = {
        {2, 2, 16, 0, "C:\\v\\a.mpg", "C:\\v\\a.m2p"},
        {2, 2, 2, 0, "C:\\v\\a.m2p", "C:\\v\\a.m2v"},
        {2, 2, 1, 0, "C:\\v\\a", "C:\\v\\a.m2a"},
        {2, 1, 3, 0, "C:\\v\\a.m2p", "C:\\v\\a.mpg"},
        {2, 1, 2, 0, "C:\\v\\a.m2p", "C:\\v\\a.mpv"},
        {2, 1, 1, 0, "C:\\v\\a.m2p", "C:\\v\\a.mpa"},
        {3, 2, 16, 2, "C:\\v.d\\a", "C:\\v.d\\a.mpg"},  // a dot of the folder is no extension
        {3, 2, 16, 3, "C:\\v\\a.mpg", "C:\\v\\a.m2p"},
        {1, 2, 16, 0, "C:\\v\\a.m2p", "C:\\v\\a.avi"},
        // "予" ends in a backslash byte: no folder break inside the character.
        {2, 2, 16, 0, "C:\\v\\a.b\x97\x5c", "C:\\v\\a.m2p"},
    };
    for (const Case &c : cases) {
        ScheduleRecord r;
        r.formatType = c.format, r.card.mpegVersion = c.version, r.card.stream = c.stream;
        r.software.v[kMuxMpeg2Mode] = c.mux;
        strcpy(r.mpeg, c.path);
        GetOutputExtension(&r);
        EXPECT_STREQ(c.out, r.mpeg) << c.format << " " << c.stream;
    }
    // The card plug-in's stored extension wins.
    RegSetValueExA(k, "MPEG2PS", 0, REG_SZ, (const BYTE *)".vob", 5);
    ScheduleRecord r;
    strcpy(r.mpeg, "C:\\v\\a.m2p");
    GetOutputExtension(&r);
    EXPECT_STREQ("C:\\v\\a.vob", r.mpeg);
    RegDeleteValueA(k, "MPEG2PS");
    RegCloseKey(k);
}

// A button pressed from another thread ends the sheet once its loop wakes: a posted message
// wakes it.
void Press(HWND sheet, int button)
{
    SendMessageW(sheet, PSM_PRESSBUTTON, button, 0);
    PostMessageW(sheet, WM_NULL, 0, 0);
}

HWND FindSheet(const wchar_t *caption)
{
    HWND sheet = nullptr;
    qvtest::WaitUntil([&] { return (sheet = FindWindowW(L"#32770", caption)) != nullptr; }, 10000, 50);
    return sheet;
}

// The editor's file dialogs start from one record: "All files", its own name buffer, the short
// record form; the common dialog takes it and hands the chosen name back in that buffer.
TEST(RecordingFormat, FileDialogRecordIsTakenByTheCommonDialog)
{
    CFileDialogRecord dialog;
    memset(&dialog, 0x55, sizeof dialog);
    InitFileDialog(&dialog, L"Output file");
    EXPECT_EQ(76u, dialog.ofn.lStructSize);
    EXPECT_EQ(0, memcmp(L"All files\0*.*\0", dialog.ofn.lpstrFilter, sizeof L"All files\0*.*\0"));
    EXPECT_EQ(2600u, dialog.ofn.nMaxFile);
    EXPECT_EQ(L'\0', dialog.name[0]);
    EXPECT_EQ(DWORD(OFN_EXPLORER), dialog.ofn.Flags);

    qvtest::MakeDirs(qvtest::OutputDir());
    const std::wstring chosen = Wide(qvtest::OutputPathWindows("chosen.m2p").c_str());
    BOOL taken = FALSE;
    std::thread run([&] { taken = GetSaveFileNameW(&dialog.ofn); });
    HWND box = nullptr;
    qvtest::WaitUntil([&] { return (box = FindWindowW(L"#32770", L"Output file")) != nullptr; }, 10000, 50);
    ASSERT_NE(nullptr, box);
    // The explorer-style dialog's name box (a combo box), else the old style's edit.
    if (!SetDlgItemTextW(box, 1148, chosen.c_str())) SetDlgItemTextW(box, 1152, chosen.c_str());
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
    run.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(chosen, std::wstring(dialog.name));
}

TEST(RecordingFormat, ParamDialogWritesTheChosenPresetOnlyAfterOk)
{
    qvtest::MakeDirs(qvtest::OutputDir());
    const std::string file = qvtest::OutputPathWindows("param_dialog.pra");
    const std::string original =
        "[TV]\r\nProgramTitle=Kept\r\nParamTypeIV=18\r\n[OUTPUT]\r\nFormatType=3\r\n"
        "[GENERAL]\r\nTaskType=4\r\n";
    ASSERT_TRUE(qvtest::WriteFileText(file, original));

    // Cancel: 1, the file as it was.
    int result = -1;
    std::thread cancelled([&] { result = HALVOR_ParamDialog(nullptr, "Format test", file.c_str()); });
    HWND sheet = FindSheet(L"Format test");
    ASSERT_NE(nullptr, sheet);
    Press(sheet, PSBTN_CANCEL);
    cancelled.join();
    EXPECT_EQ(1, result);
    EXPECT_EQ(original, qvtest::ReadFileText(file));

    // OK after choosing "Video CD": the software preset's keys are written.
    std::thread confirmed([&] { result = HALVOR_ParamDialog(nullptr, "Format test", file.c_str()); });
    sheet = FindSheet(L"Format test");
    ASSERT_NE(nullptr, sheet);
    HWND tabs = (HWND)SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0);
    EXPECT_EQ(2, (int)SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));  // format and confirmation
    HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    ASSERT_NE(nullptr, page);
    HWND panel = nullptr;  // the format panel: a child dialog of the page
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgItem(c, 1075)) panel = c;
    ASSERT_NE(nullptr, panel);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(panel, 1042)));  // no output path in this mode
    HWND presets = GetDlgItem(panel, 1075);
    int index = -1;
    for (int i = 0; i < (int)SendMessageW(presets, CB_GETCOUNT, 0, 0); ++i)
        if (SendMessageW(presets, CB_GETITEMDATA, i, 0) == 16) index = i;
    ASSERT_GE(index, 0);
    SendMessageW(presets, CB_SETCURSEL, index, 0);
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(1075, CBN_SELCHANGE), (LPARAM)presets);
    wchar_t summary[256] = {};
    GetDlgItemTextW(panel, 1071, summary, 256);
    EXPECT_NE(nullptr, wcsstr(summary, L"MPEG1 352 x 240 , 1150 kbps")) << summary;
    qvtest::PumpMessagesFor(300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("param_dialog.png")));
    Press(sheet, PSBTN_OK);
    confirmed.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ("16", qvtest::WineProfileString(file, "TV", "ParamTypeIV"));
    EXPECT_EQ("1150", qvtest::WineProfileString(file, "Ivarel MPEG Video Encoder", "VideoBitRate"));
    EXPECT_EQ("352", qvtest::WineProfileString(file, "VIDEO", "Width"));
    EXPECT_EQ("Kept", qvtest::WineProfileString(file, "TV", "ProgramTitle"));
    EXPECT_EQ("3", qvtest::WineProfileString(file, "OUTPUT", "FormatType"));
}

}  // namespace
