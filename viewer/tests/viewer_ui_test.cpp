// The running viewer's panel and menus: Orvane.exe with the card plug-in on the simulated card
// and the Default skin beside it. The panel pages on a click of the backlight, the main context
// menu and the option menu open as skinned menus and close on Escape, a skin chosen from the
// option menu rebuilds the panel, and screenshots of the live view with the panel and with an
// open menu are kept in the test's output folder.
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
using viewertest::SetRegistryText;
using viewertest::WaitFor;


void CopyFolder(const std::string &from, const std::string &to)
{
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((from + "\\*.*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, find) << from;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        CopyFileA((from + "\\" + found.cFileName).c_str(), (to + "\\" + found.cFileName).c_str(),
                  FALSE);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// The stored skin names; each test starts and ends without them (the Default skin).
const char kSettings[] = "Software\\Quorvex\\Halyard\\Settings";
std::string StoredSkin()
{
    char name[MAX_PATH] = "";
    DWORD size = sizeof name;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExA(key, "Skin", nullptr, nullptr, reinterpret_cast<BYTE *>(name), &size);
        RegCloseKey(key);
    }
    return name;
}
void ForgetSkins()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    for (const char *value : {"Skin", "SkinFile", "SkinDVD"}) RegDeleteValueA(key, value);
    RegCloseKey(key);
}

// General settings the sheet and the view commands store; each sheet test starts without them.
const char *const kViewValues[] = {"VideoAlwaysTop", "VideoShowPanel", "PlayRepeat",
                                   "VideoSizeRatio", "VideoUseSizeRatio", "PlaySkipTime"};
void ForgetViewValues()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    for (const char *value : kViewValues) RegDeleteValueA(key, value);
    RegCloseKey(key);
}
// A stored DWORD setting, -1 when missing.
int StoredNumber(const char *name)
{
    DWORD value = 0, size = sizeof value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    LONG got = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value),
                                &size);
    RegCloseKey(key);
    return got == ERROR_SUCCESS ? int(value) : -1;
}

// The open settings sheet (its tab control 1258; the caption follows the page), null when none.
HWND PropertiesSheet()
{
    for (HWND w = FindWindowA("#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr))
        if (GetDlgItem(w, 1258) && IsWindowVisible(w)) return w;
    return nullptr;
}
// A stored DWORD of the card plug-in's parameter set, -1 when missing.
int StoredKovNumber(const char *name)
{
    DWORD value = 0, size = sizeof value;
    HKEY key;
    std::string path = std::string("Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV");
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    LONG got = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return got == ERROR_SUCCESS ? int(value) : -1;
}
// Moves a track bar of a page as the user does: the position, then the scroll message.
void MoveBar(HWND bar, int position)
{
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    SendMessageA(GetParent(bar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(bar));
}
// A control of the sheet's visible page.
HWND PageControl(HWND sheet, int id)
{
    for (HWND page = GetWindow(sheet, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT))
        if (HWND c = GetDlgItem(page, id))
            if (IsWindowVisible(page)) return c;
    return nullptr;
}
// The picture area of the video window (client less the margins the viewer paints grey).
SIZE ClientSize(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    return SIZE{r.right, r.bottom};
}

// The open skinned menu's root window (the first visible one), null when none.
HWND OpenMenu()
{
    HWND menu = FindWindowA("Halyard_MenuWindowClass", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

int ItemCount(HWND menu)
{
    int n = 0;
    for (HWND c = GetWindow(menu, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
    return n;
}

// An on-screen display: a disabled "CBaseWndClass" child marked as the viewer's display.
bool IsOsd(HWND w)
{
    char name[32] = "";
    GetClassNameA(w, name, sizeof name);
    return !strcmp(name, "CBaseWndClass") && GetPropA(w, "QrvxOsd") && IsWindowVisible(w) &&
           (GetWindowLongA(w, GWL_STYLE) & WS_DISABLED);
}

BOOL CALLBACK CountOsd(HWND w, LPARAM found)
{
    if (IsOsd(w)) ++*reinterpret_cast<int *>(found);
    return TRUE;
}

BOOL CALLBACK FindOsd(HWND w, LPARAM found)
{
    if (IsOsd(w)) *reinterpret_cast<HWND *>(found) = w;
    return TRUE;
}

BOOL CALLBACK ListClass(HWND w, LPARAM list)
{
    char name[64] = "";
    GetClassNameA(w, name, sizeof name);
    RECT r;
    GetWindowRect(w, &r);
    char line[160];
    snprintf(line, sizeof line, "%s%s %ldx%ld; ", name, IsWindowVisible(w) ? "" : " (hidden)",
             r.right - r.left, r.bottom - r.top);
    *reinterpret_cast<std::string *>(list) += line;
    return TRUE;
}

// The windows over the picture, for messages.
std::string Descendants(HWND video)
{
    std::string list;
    EnumChildWindows(video, ListClass, reinterpret_cast<LPARAM>(&list));
    return list;
}

// The visible on-screen display windows over the picture (descendants of the video window).
int OsdWindows(HWND video)
{
    int count = 0;
    EnumChildWindows(video, CountOsd, reinterpret_cast<LPARAM>(&count));
    return count;
}

bool ShownOnPanel(HWND control, int id)
{
    HWND w = GetDlgItem(control, id);
    return w && IsWindowVisible(w);
}

class ViewerUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = qvtest::FreshDirWindows("viewer_ui");
        std::string bin = qvtest::BinaryDirWindows();
        if (!bin.empty() && bin.back() == '\\') bin.pop_back();
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(folder, {"Ustrel.dll"}));
        CreateDirectoryA((folder + "Skin").c_str(), nullptr);
        CopyFolder(bin + "\\Skin\\Default", folder + "Skin\\Default");
        CopyFolder(bin + "\\Skin\\Default", folder + "Skin\\Copy");
        SetEnvironmentVariableA("QV_VIEWER_LOG", (folder + "viewer.log").c_str());
        SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", (folder + "plugin.log").c_str());
        SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
        SetRegistryText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CapturePath",
                        folder);
        CreateDirectoryA((folder + "Still").c_str(), nullptr);
        ForgetSkins();
        SetRegistryText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings",
                        "StillCapturePath", folder + "Still");
        // The info display shows the channel when it changes ("Disp" 2; absent it is 1, none);
        // channel 1 of the terrestrial band, whatever an earlier run stored.
        auto putDword = [](const char *sub, const char *name, DWORD value) {
            HKEY key;
            std::string path = std::string(kSettings) + sub;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                     KEY_WRITE, nullptr, &key, nullptr));
            RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
            RegCloseKey(key);
        };
        putDword("\\Dll\\TOLVIN", "Disp", 2);
        putDword("", "TunerChannel", 1);
        putDword("", "TunerCATV", 0);
        ResetTuning();
    }

    void TearDown() override
    {
        ForgetSkins();
        viewertest::EndViewer(process);
        ResetTuning();  // the viewer stores its channel at exit; other tests start on channel 1
    }

    // Every test starts on the tuner's terrestrial channel 1, whatever an earlier one chose.
    static void ResetTuning()
    {
        SetRegistryText(HKEY_CURRENT_USER, kSettings, "VideoInput", "TV Tuner");
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_WRITE, &key));
        const DWORD one = 1, zero = 0;
        RegSetValueExA(key, "TunerChannel", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4);
        RegSetValueExA(key, "TunerCATV", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&zero), 4);
        RegCloseKey(key);
    }

    void StartViewer()
    {
        viewertest::StartViewer(folder, &process);
        video = FindWindowA("Halyard_VideoWindowClass", nullptr);
        control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
        ASSERT_TRUE(video && control);
    }

    // A point of the panel in screen coordinates.
    LPARAM PanelPoint(int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(control, &p);
        return MAKELPARAM(p.x, p.y);
    }

    std::string folder;
    HANDLE process = nullptr;
    HWND video = nullptr, control = nullptr;
};

TEST_F(ViewerUi, PanelPagesMenusAndSkins)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    RECT panel;
    ASSERT_TRUE(WaitFor([&] {
        GetClientRect(control, &panel);
        return panel.right == 320 && panel.bottom == 124;
    })) << "the panel takes the Default skin's size";
    // Side by side on the test display: the video window, the panel below it.
    SetWindowPos(video, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT v;
    GetWindowRect(video, &v);
    SetWindowPos(control, HWND_TOP, 20, v.bottom + 4, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(control, SW_SHOWNA);

    // Live mode shows group M page 0: the info field, not the capture format.
    EXPECT_TRUE(WaitFor([&] { return ShownOnPanel(control, 1007); }));
    EXPECT_FALSE(ShownOnPanel(control, 1292));
    char text[64] = "";
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowTextA(GetDlgItem(control, 1008), text, sizeof text) &&
               !strcmp(text, " -:--:--");
    })) << text;
    // A channel change shows the channel over the picture for a few seconds.
    PostMessageA(control, WM_COMMAND, 40031, 0);
    EXPECT_TRUE(WaitFor([&] { return OsdWindows(video) == 1; }, 3000))
        << "the info display: " << Descendants(video);
    EXPECT_TRUE(WaitFor([&] {
        return GetWindowTextA(GetDlgItem(control, 1007), text, sizeof text) &&
               !strcmp(text, "[TV Ch 2]");
    })) << text;
    HWND osd = nullptr;
    EnumChildWindows(video, FindOsd, reinterpret_cast<LPARAM>(&osd));
    if (osd) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(COMPLEXREGION, GetWindowRgn(osd, region)) << "shaped to the glyphs' pixels";
        DeleteObject(region);
    }
    std::string live = qvtest::OutputPathWindows("viewer_live.png");
    EXPECT_TRUE(qvtest::Screenshot(live)) << live;
    if (osd) {
        // On the screen: the channel's green glyphs over the picture, none of the key colour.
        RECT r;
        GetWindowRect(osd, &r);
        EXPECT_EQ(0, viewertest::CountColour(live, r, "#FF00FF")) << "no key colour shows";
        EXPECT_GT(viewertest::CountColour(live, r, "#00FF00"), 20) << "the glyphs show";
    }
    EXPECT_TRUE(WaitFor([&] { return OsdWindows(video) == 0; }, 8000))
        << "shown at the change only (display mode 2): " << Descendants(video);
    // A volume step shows the volume and its bar for two seconds.
    PostMessageA(control, WM_COMMAND, 40111, 0);
    PostMessageA(control, WM_COMMAND, 40110, 0);
    EXPECT_TRUE(WaitFor([&] { return OsdWindows(video) == 1; }, 3000))
        << "the volume display: " << Descendants(video);
    EXPECT_TRUE(WaitFor([&] { return OsdWindows(video) == 0; }, 6000));

    // The still image of the live view is the card's test picture: its top rows are colour bars.
    PostMessageA(control, WM_COMMAND, 40028, 0);
    std::string still;
    EXPECT_TRUE(WaitFor([&] {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "Still\\Image*.bmp").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return false;
        FindClose(find);
        still = folder + "Still\\" + found.cFileName;
        return true;
    })) << "a still capture in live mode";
    if (!still.empty()) {
        bool finished = false;
        std::string size = qvtest::RunHostText(
            "identify -format '%w %h' '" + qvtest::WindowsToUnixPath(still) + "'", &finished);
        int width = 0, height = 0;
        EXPECT_EQ(2, sscanf(size.c_str(), "%d %d", &width, &height)) << size;
        // Its size follows the video window, which earlier tests' stored settings can shrink.
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        // Eight samples across the bar rows, as the outside tool reads them.
        std::string colours = qvtest::RunHostText(
            "convert '" + qvtest::WindowsToUnixPath(still) +
                "' -crop 640x16+0+0 +repage -scale 8x1! -depth 8 txt:- | tail -n +2 | "
                "awk '{print $3}' | sort -u | wc -l",
            &finished);
        EXPECT_GE(atoi(colours.c_str()), 5) << "distinct bar colours: " << colours;
    }

    // A click on the backlight display turns to page 1: the capture format replaces the info.
    PostMessageA(control, WM_NCLBUTTONDOWN, HTCAPTION, PanelPoint(250, 58));
    EXPECT_TRUE(WaitFor([&] { return ShownOnPanel(control, 1292) && !ShownOnPanel(control, 1007); }));
    // And back: the skin uses pages 0 and 1 of group M only.
    PostMessageA(control, WM_NCLBUTTONDOWN, HTCAPTION, PanelPoint(250, 58));
    EXPECT_TRUE(WaitFor([&] { return ShownOnPanel(control, 1007) && !ShownOnPanel(control, 1292); }));

    // The main context menu (the video window's right click).
    SetCursorPos(v.left + 60, v.top + 60);
    PostMessageA(video, WM_RBUTTONUP, 0, MAKELPARAM(40, 40));
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu()) != nullptr; })) << "context menu";
    EXPECT_GE(ItemCount(menu), 12) << "volume, input, video processing, size, schedule, exit...";
    qvtest::PumpMessagesFor(200);
    std::string shot = qvtest::OutputPathWindows("viewer_context_menu.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitFor([] { return OpenMenu() == nullptr; })) << "Escape closes it";

    // The panel's sound button: the sound modes of the tuner; its input button: the inputs.
    PostMessageA(control, WM_COMMAND, 40039, 0);
    ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu()) != nullptr; })) << "sound menu";
    EXPECT_EQ(5, ItemCount(menu));
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitFor([] { return OpenMenu() == nullptr; }));
    PostMessageA(control, WM_COMMAND, 40017, 0);
    ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu()) != nullptr; })) << "input menu";
    EXPECT_EQ(5, ItemCount(menu)) << "tuner, S-Video, video, DVD and file playback";
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitFor([] { return OpenMenu() == nullptr; }));

    // The option menu: a right click anywhere else on the panel. It lists the skins.
    PostMessageA(control, WM_NCRBUTTONUP, HTCAPTION, PanelPoint(150, 100));
    ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu()) != nullptr; })) << "option menu";
    EXPECT_EQ(8, ItemCount(menu)) << "monitor, skin, REC, options, repeat, panel, separator, exit";
    // Down to "Skin" (second item) and open it: two skin folders.
    PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_RIGHT, 0);
    HWND skins = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        for (HWND w = FindWindowA("Halyard_MenuWindowClass", nullptr); w;
             w = FindWindowExA(nullptr, w, "Halyard_MenuWindowClass", nullptr))
            if (w != menu && IsWindowVisible(w)) skins = w;
        return skins != nullptr;
    }));
    if (skins) EXPECT_EQ(2, ItemCount(skins)) << "Copy and Default";
    std::string option = qvtest::OutputPathWindows("viewer_option_menu.png");
    EXPECT_TRUE(qvtest::Screenshot(option)) << option;
    // Return on the first skin chooses it: the menu closes and the panel is built again.
    HWND before = GetDlgItem(control, 40020);
    if (skins) PostMessageA(skins, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(WaitFor([] { return OpenMenu() == nullptr; }));
    EXPECT_TRUE(WaitFor([&] {
        HWND after = GetDlgItem(control, 40020);
        return after && after != before;
    })) << "the record button was made again";
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(control) != FALSE; })) << "shown again";
    std::string chosen = StoredSkin();
    EXPECT_TRUE(chosen == "Copy" || chosen == "Default") << "the choice is stored: " << chosen;

    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 20000));
}

TEST_F(ViewerUi, SettingsDialogChoosesTheSkin)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; }));
    HWND before = GetDlgItem(control, 40020);
    PostMessageA(control, WM_COMMAND, 40049, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindWindowA("#32770", "Orvane");
        return dialog && IsWindowVisible(dialog);
    })) << "the settings dialog";
    HWND tree = GetDlgItem(dialog, 1021);
    ASSERT_TRUE(tree);
    // "Panel Design" is the third row from the end (before "Media Association" and "Other"):
    // its three skin lists, each with both skin folders.
    PostMessageA(tree, WM_KEYDOWN, VK_END, 0);
    PostMessageA(tree, WM_KEYDOWN, VK_UP, 0);
    PostMessageA(tree, WM_KEYDOWN, VK_UP, 0);
    HWND combo = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (HWND page = GetWindow(dialog, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT))
            if (HWND c = GetDlgItem(page, 1364))
                if (IsWindowVisible(page)) combo = c;
        return combo != nullptr;
    }));
    EXPECT_EQ(2, int(SendMessageA(combo, CB_GETCOUNT, 0, 0)));
    EXPECT_NE(CB_ERR, SendMessageA(combo, CB_GETCURSEL, 0, 0)) << "the stored skin is selected";
    qvtest::PumpMessagesFor(200);
    std::string shot = qvtest::OutputPathWindows("viewer_settings.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    // The other folder for TV viewing, then OK: stored, and the panel is built with it.
    int other = SendMessageA(combo, CB_GETCURSEL, 0, 0) == 0 ? 1 : 0;
    SendMessageA(combo, CB_SETCURSEL, other, 0);
    PostMessageA(dialog, WM_COMMAND, 1240, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "OK closes the dialog";
    EXPECT_TRUE(WaitFor([] { return StoredSkin() == "Copy"; }))
        << "only Copy differs from the Default in use: " << StoredSkin();
    EXPECT_TRUE(WaitFor([&] {
        HWND after = GetDlgItem(control, 40020);
        return after && after != before;
    })) << "the panel was built again for the new skin";
}

TEST_F(ViewerUi, RecordingShowsItsRemainingTimeAndMenu)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    PostMessageA(control, WM_COMMAND, 40020, 0);
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }))
        << "recording";
    // +5 minutes: the remaining time over the picture.
    PostMessageA(control, WM_COMMAND, 40064, 0);
    EXPECT_TRUE(WaitFor([&] { return OsdWindows(video) >= 1; }, 3000))
        << "the status display: " << Descendants(video);
    // The remain button pops up the recording menu of the limit items.
    PostMessageA(control, WM_COMMAND, 1020, 0);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu()) != nullptr; })) << "recording menu";
    EXPECT_EQ(10, ItemCount(menu)) << "show, six limit steps, reset and two separators";
    qvtest::PumpMessagesFor(1200);  // the next progress tick shows the new remaining time
    std::string shot = qvtest::OutputPathWindows("viewer_recording_menu.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitFor([] { return OpenMenu() == nullptr; }));
    PostMessageA(control, WM_COMMAND, 40021, 0);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 15000))
        << "stopped";
}

TEST_F(ViewerUi, PropertiesSheetStoresOnOkOnly)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; }));
    int before = StoredKovNumber("OverlayBrightness");
    int shownFirst = before < 0 ? 124 : before;
    int changed = shownFirst == 200 ? 150 : 200;

    // PC Screen: the output's colour, the on-screen display and the margins on three tabs.
    // Cancel leaves the stored value as it was.
    PostMessageA(control, WM_COMMAND, 40102, 0);
    HWND sheet = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (sheet = PropertiesSheet()) != nullptr; })) << "40102";
    EXPECT_EQ(3, int(SendDlgItemMessageA(sheet, 1258, TCM_GETITEMCOUNT, 0, 0)));
    HWND bar = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (bar = PageControl(sheet, 1070)) != nullptr; }));
    EXPECT_EQ(shownFirst, int(SendMessageA(bar, TBM_GETPOS, 0, 0)));
    qvtest::PumpMessagesFor(200);
    std::string shot = qvtest::OutputPathWindows("viewer_properties_display.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    MoveBar(bar, changed);
    PostMessageA(sheet, WM_COMMAND, 1241, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(sheet); })) << "Cancel closes the sheet";
    EXPECT_EQ(before, StoredKovNumber("OverlayBrightness")) << "Cancel stored nothing";

    // Again: the old value is back; OK stores the new one.
    PostMessageA(control, WM_COMMAND, 40102, 0);
    ASSERT_TRUE(WaitFor([&] { return (sheet = PropertiesSheet()) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return (bar = PageControl(sheet, 1070)) != nullptr; }));
    EXPECT_EQ(shownFirst, int(SendMessageA(bar, TBM_GETPOS, 0, 0))) << "Cancel put the value back";
    MoveBar(bar, changed);
    PostMessageA(sheet, WM_COMMAND, 1240, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(sheet); })) << "OK closes the sheet";
    EXPECT_EQ(changed, StoredKovNumber("OverlayBrightness"));

    // Properties with the tuner input: the channel's General and Frequency dialogs.
    PostMessageA(control, WM_COMMAND, 40101, 0);
    ASSERT_TRUE(WaitFor([&] { return (sheet = PropertiesSheet()) != nullptr; })) << "40101";
    EXPECT_EQ(2, int(SendDlgItemMessageA(sheet, 1258, TCM_GETITEMCOUNT, 0, 0)));
    HWND name = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (name = PageControl(sheet, 1233)) != nullptr; }))
        << "the channel's General dialog first";
    char caption[64] = "";
    GetWindowTextA(sheet, caption, sizeof caption);
    EXPECT_EQ(qvtest::UiText("Ch 1", "[Ch 1] のプロパティ"), caption);
    qvtest::PumpMessagesFor(200);
    shot = qvtest::OutputPathWindows("viewer_properties_channel.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    SetWindowTextA(name, "Sheet Test");
    SendMessageA(GetParent(name), WM_COMMAND, MAKEWPARAM(1233, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(name));
    PostMessageA(sheet, WM_COMMAND, 1240, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(sheet); }));
    char stored[64] = "";
    EXPECT_TRUE(WaitFor([&] {
        GetPrivateProfileStringA("1", "Name", "", stored, sizeof stored, (folder + "Channel.ini").c_str());
        return !strcmp(stored, "Sheet Test");
    })) << "the channel's new name in Channel.ini: " << stored;

    // The composite input's General dialog: its picture bars.
    PostMessageA(control, WM_COMMAND, 40133, 0);
    ASSERT_TRUE(WaitFor([&] { return (sheet = PropertiesSheet()) != nullptr; })) << "40133";
    EXPECT_TRUE(WaitFor([&] { return PageControl(sheet, 1070) && PageControl(sheet, 1071); }));
    qvtest::PumpMessagesFor(200);
    shot = qvtest::OutputPathWindows("viewer_properties_input.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    PostMessageA(sheet, WM_COMMAND, 1241, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(sheet); }));
    if (before < 0) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", 0,
                          KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "OverlayBrightness");
            RegCloseKey(key);
        }
    }
}

// The properties sheet opens where the settings say it was and leaves its place there at exit.
TEST_F(ViewerUi, PropertiesSheetKeepsItsPlaceWithTheSettings)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "PosProperty", "120,90,300,200");
    StartViewer();
    PostMessageA(control, WM_COMMAND, 40102, 0);
    HWND sheet = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (sheet = PropertiesSheet()) != nullptr; }));
    RECT r;
    GetWindowRect(sheet, &r);
    EXPECT_EQ(120, r.left);
    EXPECT_EQ(90, r.top);
    SetWindowPos(sheet, nullptr, 150, 110, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return GetWindowRect(sheet, &r) && r.left == 150 && r.top == 110; }));
    // The viewer ends with the sheet still open.
    viewertest::EndViewer(process);
    process = nullptr;
    char stored[64] = "";
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &key));
    DWORD size = sizeof stored;
    RegQueryValueExA(key, "PosProperty", nullptr, nullptr, reinterpret_cast<BYTE *>(stored), &size);
    RegCloseKey(key);
    char expected[64];
    snprintf(expected, sizeof expected, "150,110,%ld,%ld", r.right - r.left, r.bottom - r.top);
    EXPECT_STREQ(expected, stored);
}

TEST_F(ViewerUi, ViewCommandsSizeStackAndHide)
{
    ForgetViewValues();
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; }));
    // 50 % and 100 % of the same picture: twice the size (one pixel of rounding).
    SendMessageA(control, WM_COMMAND, 40074, 0);
    SIZE half = ClientSize(video);
    SendMessageA(control, WM_COMMAND, 40075, 0);
    SIZE full = ClientSize(video);
    EXPECT_GT(half.cx, 0);
    EXPECT_NEAR(2 * half.cx, full.cx, 2) << half.cx << " " << full.cx;
    EXPECT_NEAR(2 * half.cy, full.cy, 2) << half.cy << " " << full.cy;
    // The panel hidden and shown again.
    ShowWindow(control, SW_SHOWNA);
    SendMessageA(control, WM_COMMAND, 40117, 0);
    EXPECT_FALSE(IsWindowVisible(control));
    SendMessageA(control, WM_COMMAND, 40117, 0);
    EXPECT_TRUE(IsWindowVisible(control));
    // Always on top: on, off, on; the video window (a top-level frame) and the media library's
    // window follow, read back from their extended styles.
    HWND library = FindWindowA("#32770", "Media Library");
    auto topmost = [](HWND w) { return (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    EXPECT_EQ(nullptr, GetParent(video)) << "the order belongs to a top-level window";
    for (int i = 0; i < 3; ++i) {
        SendMessageA(control, WM_COMMAND, 40124, 0);
        bool on = i != 1;
        EXPECT_EQ(on, topmost(video)) << "toggle " << i;
        EXPECT_EQ(on, topmost(control)) << "the panel it owns, toggle " << i;
        EXPECT_EQ(video, GetWindow(control, GW_OWNER));
        if (library) EXPECT_EQ(on, topmost(library)) << "toggle " << i;
    }
    EXPECT_TRUE(library) << "the media library's window";
    // Full screen and back keep the order.
    SendMessageA(video, WM_COMMAND, 40011, 0);
    SendMessageA(video, WM_COMMAND, 40011, 0);
    EXPECT_TRUE(topmost(video)) << "still on top after full screen";
    // Repeat play: stored at exit, as is the size ratio.
    SendMessageA(control, WM_COMMAND, 40029, 0);
    SendMessageA(control, WM_COMMAND, 40074, 0);
    viewertest::EndViewer(process);
    process = nullptr;
    EXPECT_EQ(1, StoredNumber("PlayRepeat"));
    EXPECT_EQ(50, StoredNumber("VideoSizeRatio"));
    EXPECT_EQ(1, StoredNumber("VideoUseSizeRatio"));
    EXPECT_EQ(1, StoredNumber("VideoAlwaysTop"));
    EXPECT_EQ(1, StoredNumber("VideoShowPanel"));
    ForgetViewValues();
}

TEST_F(ViewerUi, RightClickOnAChannelTunesItAndOpensItsProperties)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; }));
    // The context menu's first item is the channel list: open it.
    PostMessageA(control, WM_COMMAND, 40012, 0);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu()) != nullptr; })) << "context menu";
    PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_RIGHT, 0);
    HWND channels = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (HWND w = FindWindowA("Halyard_MenuWindowClass", nullptr); w;
             w = FindWindowExA(nullptr, w, "Halyard_MenuWindowClass", nullptr))
            if (w != menu && IsWindowVisible(w)) channels = w;
        return channels != nullptr;
    })) << "the channel list";
    ASSERT_GE(ItemCount(channels), 2);
    // A right click on its last channel: tuned, and the sheet shows that channel.
    HWND last = nullptr;
    for (HWND c = GetWindow(channels, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) last = c;
    PostMessageA(last, WM_RBUTTONUP, 0, MAKELPARAM(4, 4));
    HWND sheet = nullptr, number = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (sheet = PropertiesSheet()) && (number = PageControl(sheet, 1235));
    })) << "the properties sheet at the channel page";
    char shown[16] = "", info[64] = "";
    GetWindowTextA(number, shown, sizeof shown);
    EXPECT_TRUE(WaitFor([&] {
        GetWindowTextA(GetDlgItem(control, 1007), info, sizeof info);
        const char *at = strstr(info, "Ch");
        return at && atoi(at + 2) == atoi(shown);
    })) << "tuned: " << info << ", sheet: " << shown;
    EXPECT_STRNE("1", shown) << "not the channel the viewer started on";
    qvtest::PumpMessagesFor(200);
    std::string shot = qvtest::OutputPathWindows("viewer_channel_right_click.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    if (HWND open = OpenMenu()) PostMessageA(open, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(sheet); }));
}

TEST_F(ViewerUi, TimeShiftingPageStoresItsTimeAndFolder)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; }));
    auto stored = [](const char *name) -> std::string {
        char text[MAX_PATH] = "";
        DWORD size = sizeof text, type = 0;
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", 0,
                          KEY_READ, &key) != ERROR_SUCCESS)
            return "";
        LONG got = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size);
        RegCloseKey(key);
        if (got != ERROR_SUCCESS) return "";
        return type == REG_DWORD ? std::to_string(*reinterpret_cast<int *>(text)) : std::string(text);
    };
    auto open = [&](HWND *dialog, HWND *page) {
        PostMessageA(control, WM_COMMAND, 40144, 0);
        ASSERT_TRUE(WaitFor([&] {
            *dialog = FindWindowA("#32770", "Orvane");
            return *dialog && IsWindowVisible(*dialog);
        })) << "the settings dialog at Time Shifting";
        HWND minutes = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (minutes = PageControl(*dialog, 1112)) != nullptr; }));
        *page = GetParent(minutes);
    };
    // The time-shift values are put back at the end: the viewer's other tests shift time.
    struct Forget {
        ~Forget()
        {
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", 0,
                              KEY_WRITE, &key) != ERROR_SUCCESS)
                return;
            RegDeleteValueA(key, "TimeShift Time");
            RegDeleteValueA(key, "TimeShift Path");
            RegCloseKey(key);
        }
    } forget;
    HWND dialog = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(open(&dialog, &page));
    // Normal mode with a manual length: the minutes are taken when the edit loses the focus.
    SendMessageA(GetDlgItem(page, 1108), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(page, 1347), BM_CLICK, 0, 0);
    HWND minutes = GetDlgItem(page, 1112);
    EXPECT_TRUE(IsWindowEnabled(minutes));
    SetWindowTextA(minutes, "45");
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(1112, EN_KILLFOCUS), reinterpret_cast<LPARAM>(minutes));
    // The folder typed with its trailing backslash.
    SetDlgItemTextA(page, 1110, folder.c_str());
    qvtest::PumpMessagesFor(200);
    std::string shot = qvtest::OutputPathWindows("viewer_settings_time_shift.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    PostMessageA(dialog, WM_COMMAND, 1240, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "OK closes the dialog";
    EXPECT_EQ("45", stored("TimeShift Time"));
    std::string withoutSlash = folder.substr(0, folder.size() - 1);
    EXPECT_EQ(withoutSlash, stored("TimeShift Path"));

    // Recording mode: 0 and the length greyed; a folder that does not exist is not taken.
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(control) != FALSE; }));
    ASSERT_NO_FATAL_FAILURE(open(&dialog, &page));
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageA(page, 1347, BM_GETCHECK, 0, 0));
    SendMessageA(GetDlgItem(page, 1109), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1112)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1346)));
    SetDlgItemTextA(page, 1110, (folder + "no such folder").c_str());
    PostMessageA(dialog, WM_COMMAND, 1240, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    EXPECT_EQ("0", stored("TimeShift Time"));
    EXPECT_EQ(withoutSlash, stored("TimeShift Path"));
}

void RemoveFolder(const std::string &folder)
{
    SHFILEOPSTRUCTA remove{};
    std::string from = folder + '\0';
    remove.wFunc = FO_DELETE;
    remove.pFrom = from.c_str();
    remove.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationA(&remove);
}

// Without its Skin folder the viewer shows the built-in skin, drawn from its own resources.
TEST_F(ViewerUi, BuiltInSkinWithoutTheSkinFolder)
{
    RemoveFolder(folder + "Skin");
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "Skin").c_str()));
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    RECT panel;
    ASSERT_TRUE(WaitFor([&] {
        GetClientRect(control, &panel);
        return panel.right == 280 && panel.bottom == 114;
    })) << "the built-in background: " << panel.right << " x " << panel.bottom;
    SetWindowPos(control, HWND_TOPMOST, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(control, SW_SHOWNA);
    for (int id : {40021, 40022, 40020, 40001, 1008}) ASSERT_TRUE(GetDlgItem(control, id)) << id;
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qvtest::PumpMessagesFor(500);
    std::string shot = qvtest::OutputPathWindows("viewer_builtin_skin.png");
    ASSERT_TRUE(qvtest::Screenshot(shot));
    // The play button's glyph and the play time's digits are on the screen.
    const struct {
        int id;
        const char *colour;
    } drawn[] = {{40022, "#EBEBF0"}, {1008, "#78FF96"}};
    for (const auto &d : drawn) {
        RECT r;
        GetWindowRect(GetDlgItem(control, d.id), &r);
        EXPECT_GT(viewertest::CountColour(shot, r, d.colour), 10) << d.id;
    }
}

// A skin background of alternating one-pixel runs: the viewer comes up and keeps answering.
TEST_F(ViewerUi, SkinOfManyTransparentRunsKeepsTheViewerAnswering)
{
    std::string skin = folder + "Skin\\Default\\";
    std::vector<unsigned char> dib = qvtest::MakeDib24(
        800, 400, [](int x, int y) { return (x + y) % 2 ? DWORD(0xFF00FF) : DWORD(0x203040); });
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = DWORD(sizeof file + dib.size());
    file.bfOffBits = DWORD(sizeof file + sizeof(BITMAPINFOHEADER));
    std::string bytes(reinterpret_cast<const char *>(&file), sizeof file);
    bytes.append(dib.begin(), dib.end());
    ASSERT_TRUE(qvtest::WriteFileText(skin + "stripes.bmp", bytes));
    ASSERT_TRUE(qvtest::WriteFileText(skin + "Default.pvs", "<control=\"main\" image=\"stripes.bmp\">"));
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] {
        RECT panel;
        GetClientRect(control, &panel);
        return panel.right == 800 && panel.bottom == 400;
    }));
    for (int i = 0; i < 5; ++i) {
        DWORD_PTR answer = 0;
        EXPECT_TRUE(SendMessageTimeoutA(control, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer)) << i;
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(COMPLEXREGION, GetWindowRgn(control, region)) << "the panel is shaped";
    DeleteObject(region);
}

TEST_F(ViewerUi, ARecordingClosesThePropertiesSheet)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    StartViewer();
    ASSERT_TRUE(WaitFor([&] { return GetDlgItem(control, 40020) != nullptr; }));
    PostMessageA(control, WM_COMMAND, 40102, 0);
    HWND sheet = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (sheet = PropertiesSheet()) != nullptr; }));
    PostMessageA(control, WM_COMMAND, 40020, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(sheet); })) << "closed for the recording";
    ASSERT_TRUE(WaitFor([] { return qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }))
        << "recording";
    PostMessageA(control, WM_COMMAND, 40021, 0);
    EXPECT_TRUE(WaitFor([] { return !qvtest::EventSignalled("HALYARD_EVENT_RECORDING"); }, 15000))
        << "stopped";
}

}  // namespace
