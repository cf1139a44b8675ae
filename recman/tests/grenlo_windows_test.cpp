// The manager's windows under the test display: the standby countdown (cancelled by input and by
// the viewer's window, carried out through the power seam otherwise) and the recording
// information window. Screenshots go to the test's output folder.
#include <gtest/gtest.h>
#include "ManagerTexts.h"
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "MainFrame.h"
#include "ManagerSettings.h"
#include "PowerSeam.h"
#include "RecordingInfoWnd.h"
#include "StandbyCountdown.h"
#include "TestKit.h"
#include "TrayMenu.h"
#include "AlbumEdit.h"
#include "SettingsSheet.h"
#include "MonitorView.h"
#include "SplashWnd.h"
#include "EncApi.h"
#include <set>
#include <atomic>
#include <commctrl.h>
#include <imm.h>
#include <prsht.h>
#include "mirrow.h"
#include "brakel.h"
#include <map>
#include <thread>

namespace {

bool PumpUntil(const std::function<bool()> &done, unsigned ms)
{
    return qvtest::WaitUntil(
        [&] {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT) continue;
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            return done();
        },
        ms, 20);
}

void PressKey(WORD key)
{
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = key;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

void MoveMouse(int dx, int dy)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &in, sizeof(INPUT));
}

class RecordingSeam : public IPowerSeam {
public:
    std::vector<std::string> calls;
    bool SetSystemPower(bool suspend) override
    {
        calls.push_back(suspend ? "suspend" : "hibernate");
        return true;
    }
    bool EndSession(UINT flags) override
    {
        calls.push_back("end " + std::to_string(flags));
        return true;
    }
    void EnableShutdownPrivilege(bool) override {}
};

// Option values put in for a test and taken out again.
struct OptionScope {
    std::vector<std::pair<std::string, DWORD>> old;
    std::vector<std::string> absent;
    void Set(const char *name, DWORD v)
    {
        DWORD was = ReadOption(name, 0xDEADBEEF);
        if (was == 0xDEADBEEF)
            absent.push_back(name);
        else
            old.emplace_back(name, was);
        WriteOption(name, v);
    }
    ~OptionScope()
    {
        for (auto &o : old) WriteOption(o.first.c_str(), o.second);
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
        for (auto &a : absent) RegDeleteValueA(k, a.c_str());
        RegCloseKey(k);
    }
};

// The stored window placements, gone before and after a test that moves the windows.
struct PlacementScope {
    PlacementScope() { Clear(); }
    ~PlacementScope() { Clear(); }
    static void Clear()
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, kUserKey "\\Rec");
        RegDeleteKeyA(HKEY_CURRENT_USER, kUserKey "\\Overlay");
    }
};

// The rows of a window's client area that show a pixel of exactly colour on the screen.
std::set<int> RowsShowing(HWND window, COLORREF colour)
{
    std::set<int> rows;
    RECT r;
    if (!GetClientRect(window, &r)) return rows;
    HDC dc = GetDC(window);
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            if (GetPixel(dc, x, y) == colour) {
                rows.insert(y);
                break;
            }
    ReleaseDC(window, dc);
    return rows;
}

HWND MakeViewerWindow()
{
    return CreateWindowA(qvtest::RegisterWindowClass("Halyard_VideoWindowClass", DefWindowProcA),
                         "viewer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

TEST(StandbyCountdown, CountsDownAndIsCancelledByInputOrTheViewer)
{
    ASSERT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
    {
        // Runs to the end untouched: ten ticks from 10 seconds to 0.
        CStandbyCountdownDlg dlg;
        ASSERT_TRUE(dlg.Create(1, nullptr));
        dlg.SetRange(0, 10);
        EXPECT_EQ(TextOf(IDS_COUNTDOWN, 10), dlg.RemainingText());
        EXPECT_EQ(Text(IDS_SUSPEND), dlg.ActionText());
        // A dialog of template 101 (in both languages): the bar 1003 at 0..10, the texts 1004
        // and 1025, and the fixed line.
        for (LANGID language : {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)})
            EXPECT_NE(nullptr, FindResourceExA(GetModuleHandleA(nullptr), RT_DIALOG,
                                               MAKEINTRESOURCEA(101), language))
                << language;
        char cls[64] = {0};
        GetClassNameA(dlg.Window(), cls, sizeof cls);
        EXPECT_STREQ("#32770", cls);
        PBRANGE range = {-1, -1};
        SendDlgItemMessageA(dlg.Window(), 1003, PBM_GETRANGE, FALSE,
                            reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(0, range.iLow);
        EXPECT_EQ(10, range.iHigh);
        EXPECT_NE(nullptr, FindWindowExA(dlg.Window(), nullptr, "Static",
                                         qvtest::UiText("Any mouse or keyboard input cancels.",
                                                "マウス操作、もしくはキーボード操作でキャンセルします。")
                                             .c_str()));
        PumpUntil([] { return false; }, 200);
        EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("standby_countdown.png")));
        int position = 0;
        for (int i = 0; i < 10; ++i) position = dlg.Tick();
        EXPECT_EQ(10, position);
        EXPECT_EQ(TextOf(IDS_COUNTDOWN, 0), dlg.RemainingText());
        EXPECT_FALSE(dlg.TakeCancel());
    }
    struct Case {
        const char *name;
        std::function<void()> input;
    } cases[] = {
        {"key", [] { PressKey(VK_SHIFT); }},
        {"mouse", [] { MoveMouse(25, 17); }},
        {"viewer", [] {}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        CStandbyCountdownDlg dlg;
        ASSERT_TRUE(dlg.Create(3, nullptr));
        dlg.SetRange(0, 10);
        EXPECT_EQ(Text(IDS_SHUTDOWN), dlg.ActionText());
        PumpUntil([] { return false; }, 100);
        EXPECT_FALSE(dlg.Cancelled());
        HWND viewer = nullptr;
        if (std::string(c.name) == "viewer") viewer = MakeViewerWindow();
        c.input();
        EXPECT_TRUE(PumpUntil(
            [&] {
                dlg.Tick();
                return dlg.Cancelled();
            },
            5000));
        EXPECT_FALSE(IsWindowVisible(dlg.Window()));
        EXPECT_TRUE(dlg.TakeCancel());
        EXPECT_FALSE(dlg.TakeCancel());  // taken once
        if (viewer) DestroyWindow(viewer);
    }
}

// The main frame of a manager started by hand runs the countdown after its last job: untouched
// it ends in the power action through the seam; a key press ends it with no action.
TEST(StandbyCountdown, MainFrameCarriesOutTheActionUnlessCancelled)
{
    OptionScope options;
    options.Set("StandbyMargin", 2);
    options.Set("PowerState", 1);
    RecordingSeam seam;
    SetPowerSeam(&seam);
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "untouched");
        seam.calls.clear();
        std::string dir = qvtest::FreshDirWindows(cancel ? "frame_cancel" : "frame_power");
        CMainFrame frame(dir, 7);
        ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
        frame.StartPowerCountdown();
        ASSERT_NE(nullptr, frame.Countdown());
        EXPECT_FALSE(IsWindowEnabled(frame.Window()));  // the countdown disables its owner
        if (cancel) {
            PumpUntil([] { return false; }, 200);
            PressKey(VK_SPACE);
            EXPECT_TRUE(PumpUntil([&] { return frame.Countdown() == nullptr; }, 5000));
            // Past the margin: still no action.
            PumpUntil([&] { return !seam.calls.empty(); }, 3500);
            EXPECT_TRUE(seam.calls.empty());
        } else {
            EXPECT_TRUE(PumpUntil([&] { return !seam.calls.empty(); }, 10000));
            EXPECT_EQ(std::vector<std::string>{"suspend"}, seam.calls);
            EXPECT_EQ(nullptr, frame.Countdown());
        }
        EXPECT_TRUE(IsWindowEnabled(frame.Window()));
        HWND w = frame.Window();
        PostMessageA(w, WM_CLOSE, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
        std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
        EXPECT_EQ(!cancel, log.find(Text(IDS_SUSPEND)) != std::string::npos) << log;
    }
    SetPowerSeam(nullptr);
}

namespace {

// True when the w x h cell at (x, y) of the bitmap holds the pixels of the manager's bitmap
// resource from (fromX, 0).
bool SameCell(HBITMAP bitmap, int x, int y, int resource, int fromX, int w, int h)
{
    HBITMAP strip = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource));
    if (!bitmap || !strip) return false;
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oldA = SelectObject(a, bitmap), oldB = SelectObject(b, strip);
    bool same = true;
    for (int j = 0; j < h && same; ++j)
        for (int i = 0; i < w && same; ++i)
            same = GetPixel(a, x + i, y + j) == GetPixel(b, fromX + i, j);
    SelectObject(a, oldA);
    SelectObject(b, oldB);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(strip);
    return same;
}

}  // namespace

TEST(RecordingInfo, TimeLineAndChannelCells)
{
    EXPECT_EQ("E01:02:05", TimeLineCells(true, 3725));
    EXPECT_EQ("R00:00:00", TimeLineCells(false, -4));  // past the end
    EXPECT_EQ("E00:59:59", TimeLineCells(true, 3599));
    struct Case {
        int type, channel;
        const char *cells;
    } cases[] = {{3, 12, ""},    {3, 13, "M13"}, {2, 5, "05M"},
                 {2, 12, "12M"}, {0, 0, ""},     {1, 3, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(c.cells, ChannelCells(c.type, c.channel)) << c.type << " " << c.channel;
}

TEST(RecordingInfo, WindowShowsTimeExtendsAndCancels)
{
    PlacementScope placements;
    ScheduleItemSummary s;
    memset(&s, 0, sizeof s);
    s.size = sizeof s;
    s.startHour = 21;
    s.startMinute = 5;
    s.duration = 30;
    s.channel = 13;
    s.inputSourceType = 3;
    strcpy(s.channelName, "13 Cable");
    strcpy(s.chDisp, "C13");
    strcpy(s.mpeg, "D:\\rec\\news.m2p");
    std::vector<std::string> questions;
    bool answer = true;
    {
        CRecordingInfoWnd w;
        w.SetSummary(s);
        w.ask = [&](const std::string &q) {
            questions.push_back(q);
            return answer;
        };
        bool cancelled = false;
        w.onCancel = [&] { cancelled = true; };
        ASSERT_TRUE(w.Create(nullptr, nullptr, true));
        EXPECT_TRUE(GetWindowLongA(w.Window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
        // A dialog of template 102 (in both languages), whose control is the bar 1003 at 0..100.
        for (LANGID language : {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)})
            EXPECT_NE(nullptr, FindResourceExA(GetModuleHandleA(nullptr), RT_DIALOG,
                                               MAKEINTRESOURCEA(IDD_RECINFO), language))
                << language;
        char cls[64] = {0};
        GetClassNameA(w.Window(), cls, sizeof cls);
        EXPECT_STREQ("#32770", cls);
        HWND progress = GetDlgItem(w.Window(), IDC_RECINFO_PROGRESS);
        ASSERT_NE(nullptr, progress);
        GetClassNameA(progress, cls, sizeof cls);
        EXPECT_STREQ(PROGRESS_CLASSA, cls);
        PBRANGE range = {-1, -1};
        SendMessageA(progress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(0, range.iLow);
        EXPECT_EQ(100, range.iHigh);
        // The toolbar: four buttons, playback off until the start; each tip its command's string.
        HWND bar = w.Toolbar();
        ASSERT_NE(nullptr, bar);
        EXPECT_EQ(4, SendMessageA(bar, TB_BUTTONCOUNT, 0, 0));
        EXPECT_FALSE(SendMessageA(bar, TB_ISBUTTONENABLED, ID_RECINFO_PLAY, 0));
        for (UINT id : {ID_RECINFO_DETAILS, ID_RECINFO_EXTEND, ID_RECINFO_CANCEL, ID_RECINFO_PLAY}) {
            NMTTDISPINFOA tip = {};
            tip.hdr.hwndFrom = bar;
            tip.hdr.idFrom = id;
            tip.hdr.code = TTN_GETDISPINFOA;
            SendMessageA(w.Window(), WM_NOTIFY, id, reinterpret_cast<LPARAM>(&tip));
            EXPECT_EQ(Text(id), tip.lpszText ? tip.lpszText : "") << id;
        }
        // The input method is off the window and its toolbar while the window is active.
        for (bool active : {true, false}) {
            SendMessageA(w.Window(), WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
            for (HWND part : {w.Window(), bar}) {
                HIMC imc = ImmGetContext(part);
                EXPECT_EQ(!active, imc != nullptr) << (active ? "active" : "inactive");
                if (imc) ImmReleaseContext(part, imc);
            }
        }
        w.Start(1800);
        w.Start(60);  // once only
        EXPECT_TRUE(SendMessageA(bar, TB_ISBUTTONENABLED, ID_RECINFO_PLAY, 0));
        EXPECT_EQ(1800, w.TotalSeconds());
        EXPECT_EQ("M13", w.Channel());
        w.Update(3725, 1);
        EXPECT_EQ("E01:02:05", w.TimeLine());
        EXPECT_EQ(100, w.Progress());
        // The time line is drawn from the digit strip: the elapsed mark, 01:02:05, the first
        // update's state image, then the channel's mark and 1 and 3 in small digits.
        struct Cell {
            int lineX, lineY, resource, fromX, width, height;
        } cells[] = {{0, 0, 135, 120, 10, 14},  {10, 0, 135, 0, 10, 14},  {20, 0, 135, 10, 10, 14},
                     {30, 0, 135, 100, 10, 14}, {50, 0, 135, 20, 10, 14}, {80, 0, 135, 50, 10, 14},
                     {100, 0, 130, 0, 30, 14},  {130, 4, 133, 70, 7, 10}, {137, 4, 133, 7, 7, 10},
                     {144, 4, 133, 21, 7, 10}};
        for (const Cell &c : cells)
            EXPECT_TRUE(SameCell(w.TimeLineBitmap(), c.lineX, c.lineY, c.resource, c.fromX,
                                 c.width, c.height))
                << "cell at " << c.lineX;
        w.Update(600, 0);
        EXPECT_EQ(33, w.Progress());
        EXPECT_EQ(33, SendMessageA(progress, PBM_GETPOS, 0, 0));
        // The bar paints itself: a third of its inside green, inside a one-pixel frame (painted
        // at once: the window's timer would show the elapsed time of the clock).
        UpdateWindow(progress);
        RECT inside;
        GetClientRect(progress, &inside);
        InflateRect(&inside, -1, -1);
        EXPECT_EQ((inside.right - inside.left) * 33 / 100 * (inside.bottom - inside.top),
                  qvtest::ShownPixels(progress, 0x00FF00));
        EXPECT_TRUE(SameCell(w.TimeLineBitmap(), 100, 0, 131, 0, 30, 14)) << "later state image";
        // A click on the time line shows the remaining time.
        SendMessageA(w.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
        EXPECT_FALSE(w.ElapsedMode());
        w.Update(600, 0);
        EXPECT_EQ("R00:20:00", w.TimeLine());
        PumpUntil([] { return false; }, 200);
        EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("recording_info.png")));

        // Five more minutes, twice: 10 minutes in the details, 600 more seconds remaining.
        SendMessageA(w.Window(), WM_COMMAND, ID_RECINFO_EXTEND, 0);
        SendMessageA(w.Window(), WM_COMMAND, ID_RECINFO_EXTEND, 0);
        ASSERT_EQ(2u, questions.size());
        std::string extend = Text(IDS_ASK_EXTEND);  // %1 the extra minutes, %2 the new length
        extend.replace(extend.find("%1"), 2, "10");
        extend.replace(extend.find("%2"), 2, "40");
        EXPECT_EQ(extend, questions[1]);
        EXPECT_EQ(10, w.ExtraMinutes());
        EXPECT_EQ(1800, w.Remaining(600));
        std::string details = w.DetailsText();
        EXPECT_NE(std::string::npos, details.find(TextOf(IDS_INFO_EXTENSION, 0u, 10u))) << details;
        EXPECT_NE(std::string::npos, details.find(TextOf(IDS_INFO_STATION, "13 Cable"))) << details;
        EXPECT_NE(std::string::npos, details.find(TextOf(IDS_INFO_FILE, "news.m2p", ""))) << details;
        EXPECT_NE(std::string::npos, details.find(TextOf(IDS_INFO_START, 21u, 5u))) << details;
        PumpUntil([] { return false; }, 200);
        // The details pop-up: cyan lines, the extension line (the fifth, after the station,
        // channel, start and duration) alone in red.
        HWND popup = w.Popup();
        ASSERT_NE(nullptr, popup);
        RECT info, above;
        GetWindowRect(w.Window(), &info);
        GetWindowRect(popup, &above);
        EXPECT_EQ(info.top, above.bottom);
        EXPECT_EQ(170, above.bottom - above.top);
        std::set<int> red = RowsShowing(popup, RGB(255, 0, 0));
        EXPECT_FALSE(red.empty());
        for (int y : red) EXPECT_TRUE(y >= 90 && y < 110) << "red at row " << y;
        std::set<int> cyan = RowsShowing(popup, RGB(0, 255, 255));
        ASSERT_NE(cyan.end(), cyan.lower_bound(10));
        EXPECT_LT(*cyan.lower_bound(10), 30) << "the first line";
        for (int y : cyan) EXPECT_FALSE(y >= 95 && y < 105) << "cyan at row " << y;
        EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("recording_info_details.png")));

        // The system menu's close asks; No keeps the recording, Yes cancels it.
        answer = false;
        SendMessageA(w.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
        PumpUntil([&] { return questions.size() == 3; }, 2000);
        EXPECT_FALSE(w.PollCancel());
        answer = true;
        SendMessageA(w.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
        PumpUntil([&] { return questions.size() == 4; }, 2000);
        ASSERT_EQ(4u, questions.size());
        EXPECT_EQ(Text(IDS_ASK_STOP), questions[3]);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(w.PollCancel());
        EXPECT_FALSE(w.PollCancel());
        // Suspend queries are refused while it is open.
        EXPECT_EQ(BROADCAST_QUERY_DENY,
                  SendMessageA(w.Window(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
        SetWindowPos(w.Window(), nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        w.Destroy();
    }
    // Its placement is kept under "Rec".
    RECT r = {0, 0, 0, 0};
    ReadWindowPlacement("Rec", &r);
    EXPECT_EQ(40, r.left);
    EXPECT_EQ(50, r.top);
    EXPECT_EQ(240, r.right - r.left);
}

namespace {

// Every command item of a menu and its submenus: id -> "e" enabled or "g" grayed, "c" checked.
std::map<UINT, std::string> MenuItems(HMENU menu)
{
    std::map<UINT, std::string> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOA mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
        GetMenuItemInfoA(menu, i, TRUE, &mi);
        if (mi.hSubMenu) {
            std::map<UINT, std::string> sub = MenuItems(mi.hSubMenu);
            items.insert(sub.begin(), sub.end());
        } else if (!(mi.fType & MFT_SEPARATOR)) {
            items[mi.wID] = std::string(mi.fState & MFS_GRAYED ? "g" : "e") +
                            (mi.fState & MFS_CHECKED ? "c" : "");
        }
    }
    return items;
}

UINT LastItem(HMENU menu)
{
    int n = GetMenuItemCount(menu);
    return n > 0 ? GetMenuItemID(menu, n - 1) : 0;
}

std::string g_menuShot;
void CALLBACK ShootMenu(HWND w, UINT, UINT_PTR id, DWORD)
{
    KillTimer(w, id);
    qvtest::Screenshot(g_menuShot);
    EndMenu();
}

}  // namespace

TEST(TrayMenu, ItemsPerState)
{
    ManagerState s;
    s.guideSiteSet = true;
    HMENU left = BuildTrayMenu(s, true, false);
    std::map<UINT, std::string> items = MenuItems(left);
    for (UINT id : {ID_APP_ABOUT, ID_MONITOR, ID_SCHEDULE_LIST, ID_SCHEDULE_ADD, ID_IEPG_SITE,
                    ID_PAVILO_RECORD, ID_PAVILO_KOV, ID_MANAGER_SETTING, ID_APP_EXIT})
        EXPECT_EQ(1u, items.count(id)) << id;
    EXPECT_EQ(0u, items.count(ID_ALBUM_EDIT));  // only in the extended menu
    EXPECT_EQ("g", items[ID_PAVILO_RECORD]);    // the monitor is hidden
    EXPECT_EQ("e", items[ID_PAVILO_KOV]);
    EXPECT_EQ("e", items[ID_MANAGER_SETTING]);
    DestroyMenu(left);

    // A card without a tuner: no media-suite recording, no guide site, no tuner mode, no tuner
    // input; the separator after the guide-site item goes with it.
    ManagerState noTuner = s;
    noTuner.hasTuner = false;
    left = BuildTrayMenu(noTuner, true, false);
    items = MenuItems(left);
    for (UINT id : {ID_PAVILO_RECORD, ID_IEPG_SITE, ID_PAVILO_KOV}) EXPECT_EQ(0u, items.count(id));
    for (int i = 1; i < GetMenuItemCount(left); ++i)
        EXPECT_FALSE(GetMenuItemID(left, i) == 0 && GetMenuItemID(left, i - 1) == 0)
            << "two separators at " << i;
    DestroyMenu(left);
    HMENU right = BuildTrayMenu(noTuner, false, false);
    items = MenuItems(right);
    EXPECT_EQ(0u, items.count(ID_INPUT_TUNER));
    EXPECT_EQ(1u, items.count(ID_INPUT_SVIDEO));
    DestroyMenu(right);

    // A job of another program holds the recording event: About, Cancel Recording, Exit.
    ManagerState other = s;
    other.otherRecording = true;
    for (bool isLeft : {true, false}) {
        HMENU m = BuildTrayMenu(other, isLeft, false);
        items = MenuItems(m);
        EXPECT_EQ((std::map<UINT, std::string>{
                      {ID_APP_ABOUT, "e"}, {ID_CANCEL_RECORDING, "e"}, {ID_APP_EXIT, "e"}}),
                  items);
        DestroyMenu(m);
    }

    // The monitor's middle button: no Exit at the end; the tray's right button keeps it.
    ManagerState shown = s;
    shown.monitorVisible = true;
    shown.input = 1;
    shown.muted = true;
    right = BuildTrayMenu(shown, false, true);
    EXPECT_NE(ID_APP_EXIT, LastItem(right));
    EXPECT_NE(0u, LastItem(right));  // nor a separator left behind
    items = MenuItems(right);
    EXPECT_EQ("ec", items[ID_INPUT_SVIDEO]);
    EXPECT_EQ("ec", items[ID_MUTE]);
    EXPECT_EQ("ec", items[ID_MONITOR]);
    DestroyMenu(right);
    right = BuildTrayMenu(shown, false, false);
    EXPECT_EQ(ID_APP_EXIT, LastItem(right));
    DestroyMenu(right);

    // The channels at the top of the right-button menu, the current one checked.
    std::vector<TrayChannel> channels = {{1, "[ 1] One", false}, {2, "[ 3] Three", true}};
    right = BuildTrayMenu(shown, false, false, &channels);
    EXPECT_EQ(1u, GetMenuItemID(right, 0));
    EXPECT_EQ(2u, GetMenuItemID(right, 1));
    EXPECT_EQ(0u, GetMenuItemID(right, 2));  // the separator after them
    EXPECT_EQ(MF_CHECKED, GetMenuState(right, 2, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, GetMenuState(right, 1, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(right);

    // While a recording job runs: settings and inputs are off; the extended menu has its items.
    ManagerState job = shown;
    job.jobRuns = true;
    job.extendedMenu = true;
    left = BuildTrayMenu(job, true, false);
    items = MenuItems(left);
    EXPECT_EQ("g", items[ID_MANAGER_SETTING]);
    EXPECT_EQ("g", items[ID_CHANNEL_SETTING]);
    EXPECT_EQ("g", items[ID_MULTI_SCREEN]);
    EXPECT_EQ("e", items[ID_ALBUM_EDIT]);
    DestroyMenu(left);
    EXPECT_FALSE(CommandEnabled(ID_INPUT_COMPOSITE, job));
    EXPECT_FALSE(CommandEnabled(ID_PRESET_FIRST, job));
    EXPECT_TRUE(CommandEnabled(ID_PRESET_LAST, shown));
    EXPECT_FALSE(CommandEnabled(ID_IEPG_SITE, ManagerState()));  // no guide site set

    // The menus come in English and Japanese.
    for (bool japanese : {false, true}) {
        ManagerState language = s;
        language.japanese = japanese;
        for (bool isLeft : {true, false}) {
            HMENU m = BuildTrayMenu(language, isLeft, false);
            wchar_t text[64] = {};
            GetMenuStringW(m, ID_APP_EXIT, text, 64, MF_BYCOMMAND);
            EXPECT_STREQ(japanese ? L"終了(&X)" : L"E&xit", text);
            GetMenuStringW(m, ID_MONITOR, text, 64, MF_BYCOMMAND);
            EXPECT_STREQ(japanese ? L"モニタ(&M)" : L"&Monitor", text);
            DestroyMenu(m);
        }
    }
}

// While the viewer takes the scheduled recordings the reduced menus are shown (left only with the
// monitor hidden and no job); the Japanese menus and the reduced ones carry the viewer-schedules
// item, checked while the viewer takes them, and drop it (with its separator) where it cannot act.
TEST(TrayMenu, ReducedMenusAndTheViewerSchedulesItem)
{
    const UINT dropped[] = {ID_PAVILO_RECORD, ID_PAVILO_KOV, ID_MULTI_SCREEN, ID_ALBUM_EDIT,
                            ID_CHANNEL_SETTING, ID_INPUT_VIDEO_SETTING, ID_INPUT_TUNER,
                            ID_INPUT_SVIDEO};
    ManagerState viewer;
    viewer.viewerSchedules = true;
    viewer.extendedMenu = true;
    for (bool left : {true, false}) {
        HMENU m = BuildTrayMenu(viewer, left, false);
        std::map<UINT, std::string> items = MenuItems(m);
        for (UINT id : dropped) EXPECT_EQ(0u, items.count(id)) << left << " " << id;
        EXPECT_EQ("ec", items[ID_VIEWER_SCHEDULES]) << left;
        EXPECT_EQ(1u, items.count(ID_MANAGER_SETTING)) << left;
        EXPECT_EQ(ID_APP_EXIT, LastItem(m));
        DestroyMenu(m);
    }
    // With the monitor shown the left menu is the full one, the right one stays reduced; the
    // item goes in both, with no two separators left together.
    ManagerState shown = viewer;
    shown.monitorVisible = true;
    HMENU m = BuildTrayMenu(shown, true, false);
    std::map<UINT, std::string> items = MenuItems(m);
    EXPECT_EQ(1u, items.count(ID_ALBUM_EDIT));
    EXPECT_EQ(0u, items.count(ID_VIEWER_SCHEDULES));
    DestroyMenu(m);
    m = BuildTrayMenu(shown, false, false);
    items = MenuItems(m);
    EXPECT_EQ(0u, items.count(ID_INPUT_SVIDEO));
    EXPECT_EQ(0u, items.count(ID_VIEWER_SCHEDULES));
    for (int i = 1; i < GetMenuItemCount(m); ++i)
        EXPECT_FALSE(GetMenuItemID(m, i) == 0 && GetMenuItemID(m, i - 1) == 0) << i;
    DestroyMenu(m);

    // The manager takes the recordings: full menus; the Japanese ones carry the item unchecked
    // (not when the viewer cannot take scheduled recordings), the others do not.
    for (bool japanese : {false, true}) {
        for (bool enabled : {false, true}) {
            ManagerState manager;
            manager.japanese = japanese;
            manager.scheduleEnabled = enabled;
            for (bool left : {true, false}) {
                m = BuildTrayMenu(manager, left, false);
                items = MenuItems(m);
                if (japanese && enabled) {
                    EXPECT_EQ("e", items[ID_VIEWER_SCHEDULES]) << left;
                    wchar_t text[64] = {};
                    GetMenuStringW(m, ID_VIEWER_SCHEDULES, text, 64, MF_BYCOMMAND);
                    EXPECT_STREQ(L"予約録画にHALYARDを使用する", text);
                } else {
                    EXPECT_EQ(0u, items.count(ID_VIEWER_SCHEDULES)) << japanese << enabled << left;
                }
                for (int i = 1; i < GetMenuItemCount(m); ++i)
                    EXPECT_FALSE(GetMenuItemID(m, i) == 0 && GetMenuItemID(m, i - 1) == 0) << i;
                DestroyMenu(m);
            }
        }
    }
}

// The main frame's tray: its state, the menu on the screen, and commands by their rules.
TEST(TrayMenu, MainFrameStateMenuAndCommands)
{
    std::string dir = qvtest::FreshDirWindows("tray_frame");
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    ManagerState s = frame.State();
    EXPECT_TRUE(s.hasTuner);
    EXPECT_FALSE(s.jobRuns);
    EXPECT_FALSE(s.otherRecording);
    EXPECT_FALSE(s.muted);

    // The left-button menu on the test display.
    HMENU menu = BuildTrayMenu(s, true, false);
    g_menuShot = qvtest::OutputPathWindows("tray_menu_left.png");
    SetForegroundWindow(frame.Window());
    SetTimer(frame.Window(), 77, 700, ShootMenu);
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 600, 300, 0, frame.Window(), nullptr);
    DestroyMenu(menu);
    EXPECT_TRUE(qvtest::FileExists(g_menuShot));

    // Mute through the command; the input commands follow the card.
    SendMessageA(frame.Window(), WM_COMMAND, ID_MUTE, 0);
    EXPECT_TRUE(frame.State().muted);
    SendMessageA(frame.Window(), WM_COMMAND, ID_INPUT_SVIDEO, 0);
    EXPECT_EQ(1, frame.State().input);

    // Another program's recording: the REC menu, and Cancel Recording sets its event.
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, RecordingEventName().c_str());
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(frame.State().otherRecording);
    SendMessageA(frame.Window(), WM_COMMAND, ID_CANCEL_RECORDING, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
    CloseHandle(e);

    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

namespace {

// Closes the album editor when it comes up; true when it did.
bool CloseEditorWhenShown(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        HWND editor = FindWindowA("#32770", "Album Editor");
        if (editor && IsWindowVisible(editor)) {
            PostMessageA(editor, WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        Sleep(20);  // polls the other thread's window, bounded
    }
    return false;
}

}  // namespace

TEST(AlbumEdit, ExistingAlbumsAreOpenedAsTheyAreMissingOnesOnlyCreatedWhenAsked)
{
    SetDllDirectoryA(qvtest::BinaryDirWindows().c_str());
    std::string dir = qvtest::FreshDirWindows("album");
    EXPECT_STREQ("JA", MediaSuiteLanguageCode(0x11));
    EXPECT_STREQ("EN", MediaSuiteLanguageCode(0x7E));

    // An album with a name of its own: editing it must not make it again.
    std::string existing = dir + "kept.val";
    {
        HMODULE res = LoadLibraryA("PaviloRes.dll");
        ASSERT_NE(nullptr, res);
        HPVA h = PvA_Initialize(res, nullptr);
        ASSERT_NE(nullptr, h);
        ASSERT_TRUE(PvA_CreateAlbumFile(h, existing.c_str(), nullptr, TRUE));
        PVA_ALBUM *album = new PVA_ALBUM();
        ASSERT_TRUE(PvA_LoadAlbumFile(h, existing.c_str(), album));
        strcpy(album->name, "Kept album");
        strcpy(album->comment, "made before");
        ASSERT_TRUE(PvA_UpdateAlbumFile(h, existing.c_str(), album));
        delete album;
        PvA_Terminate(h);
        FreeLibrary(res);
    }
    std::string before = qvtest::ReadFileText(existing);
    ASSERT_NE(std::string::npos, before.find("Kept album"));

    int asked = 0;
    bool answer = false;
    AlbumEditHooks hooks;
    hooks.askCreate = [&](const char *) {
        ++asked;
        return answer;
    };
    bool closed = false;
    std::thread driver([&] { closed = CloseEditorWhenShown(20000); });
    EXPECT_EQ(AlbumEditResult::Edited, EditAlbum(existing, nullptr, hooks));
    driver.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(0, asked);
    EXPECT_EQ(before, qvtest::ReadFileText(existing));

    // Missing: No creates nothing; another extension is not even asked about; Yes creates it.
    std::string missing = dir + "new.val";
    EXPECT_EQ(AlbumEditResult::Declined, EditAlbum(missing, nullptr, hooks));
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(qvtest::FileExists(missing));
    EXPECT_EQ(AlbumEditResult::Declined, EditAlbum(dir + "notes.txt", nullptr, hooks));
    EXPECT_EQ(1, asked);
    answer = true;
    closed = false;
    std::thread driver2([&] { closed = CloseEditorWhenShown(20000); });
    EXPECT_EQ(AlbumEditResult::Edited, EditAlbum(missing, nullptr, hooks));
    driver2.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(2, asked);
    EXPECT_TRUE(qvtest::FileExists(missing));
}

TEST(SettingsSheet, StoredValuesMapIntoTheListsWithoutDrift)
{
    struct Case {
        int stored, index, ok;  // list position shown; value an untouched OK keeps
    } overlay[] = {{70, 0, 60}, {60, 0, 60}, {30, 3, 30}, {35, 3, 35}, {0, 5, 0}, {-5, 5, 0}};
    for (const Case &c : overlay) {
        int shown = OverlayIndex(c.stored);
        EXPECT_EQ(c.index, shown) << c.stored;
        EXPECT_EQ(c.ok, OverlayFromIndex(-1, c.stored >= 0 && c.stored <= 60 ? c.stored
                                             : shown == 0                    ? 60
                                                                             : 0))
            << c.stored;
        EXPECT_EQ(60 - 10 * shown, OverlayFromIndex(shown, c.stored));
    }
    EXPECT_EQ(0, RecStartIndex(-1));
    EXPECT_EQ(20, RecStartIndex(25));
    EXPECT_EQ(-1, StandbyIndex(0));
    EXPECT_EQ(0, StandbyIndex(10));
    EXPECT_EQ(2, StandbyIndex(25));
    EXPECT_EQ(5, StandbyIndex(90));
    EXPECT_EQ(25, StandbyFromIndex(true, -1, 25));  // untouched: no drift to 30
    EXPECT_EQ(30, StandbyFromIndex(true, 2, 25));
    EXPECT_EQ(0, StandbyFromIndex(false, 2, 25));
    EXPECT_EQ(10, StandbyFromIndex(true, -1, 0));
    const uint8_t yc[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(1, YcNrOfBoardIndex(yc, 0));
    EXPECT_EQ(0, YcNrOfBoardIndex(yc, 1));
    EXPECT_EQ(1, YcNrOfBoardIndex(yc, 8));
    EXPECT_EQ(0, YcNrOfBoardIndex(yc, 9));  // beyond the table
    EXPECT_EQ(0, YcNrOfBoardIndex(yc, -1));
}

namespace {

BOOL CALLBACK TakeDialog(HWND w, LPARAM p)
{
    char cls[32] = {0};
    GetClassNameA(w, cls, sizeof cls);
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(w)) {
        *reinterpret_cast<HWND *>(p) = w;
        return FALSE;
    }
    return TRUE;
}

HWND FindSheet(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(thread, TakeDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The sheet or dialog of the thread once it shows (at most 20 s); null when none came.
HWND WaitSheet(DWORD thread)
{
    HWND sheet = nullptr;
    qvtest::WaitUntil([&] { return (sheet = FindSheet(thread)) != nullptr; }, 20000, 20);
    return sheet;
}

void Choose(HWND page, int id, int index)
{
    SendDlgItemMessageA(page, id, CB_SETCURSEL, index, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

std::string RegQuery(const std::string &key, const char *value)
{
    std::string out = qvtest::OutputPathWindows("reg_query.txt");
    DeleteFileA(out.c_str());
    qvtest::RunProgram("cmd.exe /c reg query \"" + key + "\" /v " + value + " > \"" + out + "\"",
                       60000);
    return qvtest::ReadFileText(out);
}

}  // namespace

// The sheet under the test display, filled in by a second thread as a user would, its values
// taken on OK, stored, and read back with the system's reg command.
TEST(SettingsSheet, PagesTakeAndStoreTheValues)
{
    OptionScope scope;
    for (const char *n :
         {"RecInfoTM", "MonitorTM", "MonitorNF", "RecStartMargin", "OverlayMargin", "StandbyMargin",
          "PowerState", "RetryCount", "CardNumber", "PreWrite", "SplashScreen"})
        scope.Set(n, ReadOption(n, 0));
    const char kList[] = "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO\\TvSiteList\\Example";
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kList, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &k, nullptr));
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>("http://guide.example"),
                   21);
    RegSetValueExA(k, "ext", 0, REG_SZ, reinterpret_cast<const BYTE *>(".qvt"), 5);
    RegCloseKey(k);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvt");

    SheetContext c;
    c.cardFlags = 7;
    c.boards = 2;
    c.program = "C:\\Program Files\\Grenlo.exe";
    const uint8_t yc[10] = {0, 1, 1};
    c.ycNr = yc;
    c.presetCount = [] { return 0; };
    SheetValues v;
    v.options.overlayMargin = 35;  // between the list's steps: kept while untouched
    v.options.standbyMargin = 0;
    v.options.powerState = 1;
    v.options.recStartMargin = 2;
    v.input = 2;
    v.kind = 2;

    DWORD self = GetCurrentThreadId();
    std::string refused;
    bool driven = false;
    std::thread driver([&] {
        HWND sheet = WaitSheet(self);
        if (!sheet) return;
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        Choose(page, 1003, 1);  // S-VIDEO: the tuner controls go off
        if (IsWindowEnabled(GetDlgItem(page, 1004))) refused += "band enabled;";
        Choose(page, 1003, 2);
        SendDlgItemMessageA(page, 1007, BM_CLICK, 0, 0);  // all channels (no presets exist)
        SendDlgItemMessageA(page, 1009, BM_CLICK, 0, 0);  // monitor on top
        qvtest::Screenshot(qvtest::OutputPathWindows("settings_main.png"));
        PropSheet_SetCurSel(sheet, nullptr, 1);
        page = PropSheet_GetCurrentPageHwnd(sheet);
        if (IsWindowEnabled(GetDlgItem(page, 1016))) refused += "standby list enabled;";
        SendDlgItemMessageA(page, 1014, BM_CLICK, 0, 0);
        Choose(page, 1016, 2);  // 30 s after
        Choose(page, 1024, 3);  // shut down
        Choose(page, 1033, 4);  // four retries
        Choose(page, 1032, 1);  // board 2
        SendDlgItemMessageA(page, 1034, BM_CLICK, 0, 0);
        qvtest::Screenshot(qvtest::OutputPathWindows("settings_rec.png"));
        PropSheet_SetCurSel(sheet, nullptr, 2);
        page = PropSheet_GetCurrentPageHwnd(sheet);
        SetDlgItemTextA(page, 1019, "guide.example/today");
        if (IsDlgButtonChecked(page, 1020) != BST_CHECKED) refused += "association unchecked;";
        qvtest::Screenshot(qvtest::OutputPathWindows("settings_program.png"));
        PropSheet_PressButton(sheet, PSBTN_OK);
        driven = true;
    });
    INT_PTR result = RunSettingsSheet(nullptr, c, &v);
    driver.join();
    ASSERT_TRUE(driven);
    EXPECT_EQ("", refused);
    ASSERT_EQ(IDOK, result);
    EXPECT_EQ(2, v.input);
    EXPECT_EQ(1, v.kind);
    EXPECT_EQ(1, v.options.monitorTopmost);
    EXPECT_EQ(35, v.options.overlayMargin);
    EXPECT_EQ(30, v.options.standbyMargin);
    EXPECT_EQ(3, v.options.powerState);
    EXPECT_EQ(4, v.options.retryCount);
    EXPECT_EQ(2, v.options.cardNumber);
    EXPECT_EQ(1, v.options.preWrite);
    EXPECT_EQ("http://guide.example/today", v.options.tvSite);
    EXPECT_EQ(PackExtension("qvt"), v.siteExtension);
    EXPECT_EQ(1, IsIepgAssociated(PackExtension("qvt")));

    StoreSheetValues(v);
    const std::string key = "HKCU\\SOFTWARE\\QUORVEX\\KOV7200\\GRENLO";
    struct Stored {
        const char *name, *text;
    } stored[] = {{"StandbyMargin", "0x1e"}, {"PowerState", "0x3"}, {"OverlayMargin", "0x23"},
                  {"RetryCount", "0x4"},     {"CardNumber", "0x2"}, {"PreWrite", "0x1"},
                  {"MonitorTM", "0x1"}};
    for (const Stored &s : stored) {
        std::string out = RegQuery(key, s.name);
        EXPECT_NE(std::string::npos, out.find(s.text)) << s.name << ": " << out;
    }
    EXPECT_NE(std::string::npos,
              RegQuery(key + "\\TvSite", "Url").find("http://guide.example/today"));

    RestoreIepgAssociation(PackExtension("qvt"));
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvt");
    RegDeleteKeyA(HKEY_CURRENT_USER, kList);
}

TEST(Monitor, SizingRules)
{
    // A frame adding 40 x 60 (before the 24-pixel picture margin is counted in).
    const int fw = 40, fh = 60;
    struct Case {
        RECT in;
        bool right, bottom, widthLeads;
        int aspect;
        RECT out;
    } cases[] = {
        {{0, 0, 440, 200}, true, true, true, 1, {0, 0, 440, 360}},            // 60 + 400 x 3 / 4
        {{0, 0, 440, 200}, true, true, true, 2, {0, 0, 440, 285}},            // 60 + 400 x 9 / 16
        {{0, 0, 440, 360}, true, true, false, 1, {0, 0, 440, 360}},           // 40 + 300 x 4 / 3
        {{100, 100, 110, 110}, false, false, true, 0, {-10, -10, 110, 110}},  // the minimum
        {{0, 0, 300, 300}, false, true, false, 1, {-60, 0, 300, 300}},        // 40 + 240 x 4 / 3
    };
    for (const Case &c : cases) {
        RECT r = FitMonitorRect(c.in, c.right, c.bottom, c.widthLeads, fw, fh, c.aspect);
        EXPECT_EQ(c.out.left, r.left);
        EXPECT_EQ(c.out.top, r.top);
        EXPECT_EQ(c.out.right, r.right);
        EXPECT_EQ(c.out.bottom, r.bottom);
    }
}

TEST(Monitor, SplashFlagClearedShowsNothing)
{
    CSplashWnd::SetEnabled(false);
    CSplashWnd::Show(nullptr);
    CSplashWnd::SetText("Search device.");
    EXPECT_EQ(nullptr, CSplashWnd::Current());
    CSplashWnd::SetEnabled(true);
    CSplashWnd::Show(nullptr);
    ASSERT_NE(nullptr, CSplashWnd::Current());
    CSplashWnd::SetText("Search device.");
    EXPECT_EQ("Search device.", CSplashWnd::Current()->Text());
    // It is the size of its picture, bitmap 119.
    HBITMAP picture = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(119));
    ASSERT_NE(nullptr, picture);
    BITMAP bm = {};
    GetObjectA(picture, sizeof bm, &bm);
    DeleteObject(picture);
    RECT shown = {};
    GetWindowRect(CSplashWnd::Current()->Window(), &shown);
    EXPECT_EQ(bm.bmWidth, shown.right - shown.left);
    EXPECT_EQ(bm.bmHeight, shown.bottom - shown.top);
    // A click anywhere hides it.
    MSG m = {};
    m.message = WM_LBUTTONDOWN;
    EXPECT_TRUE(CSplashWnd::PreTranslate(m));
    EXPECT_EQ(nullptr, CSplashWnd::Current());
    EXPECT_FALSE(CSplashWnd::PreTranslate(m));
}

// The monitor on the simulated card: opened from the command, the live picture read back as a
// still image through the encoder API, sized from its menu, and closed again.
TEST(Monitor, ShowsTheLivePictureOfTheCard)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001");
    PlacementScope placements;
    OptionScope options;
    options.Set("SplashScreen", 1);
    options.Set("StandbyMargin", 10);
    std::string dir = qvtest::FreshDirWindows("monitor");
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    SendMessageA(frame.Window(), WM_COMMAND, ID_MONITOR, 0);
    CChildView *monitor = frame.Monitor();
    ASSERT_NE(nullptr, monitor);
    ASSERT_TRUE(monitor->IsVisible());
    ASSERT_TRUE(frame.Session().IsOpen());
    ASSERT_NE(nullptr, monitor->Overlay());
    EXPECT_TRUE(frame.State().monitorVisible);
    PumpUntil([] { return CSplashWnd::Current() == nullptr; }, 3000);  // the splash goes by itself

    // The live picture: the colour bars of the simulated card.
    auto still = reinterpret_cast<decltype(&TUNER_GET_Overlay_Frame)>(
        reinterpret_cast<void *>(frame.Session().EncoderProc("TUNER_GET_Overlay_Frame")));
    ASSERT_NE(nullptr, still);
    const BITMAPINFOHEADER *image = nullptr;
    EXPECT_TRUE(PumpUntil(
        [&] {
            image = nullptr;
            return still(static_cast<uint32_t>(frame.Session().Client()),
                         static_cast<int>(reinterpret_cast<intptr_t>(&image))) == 0 &&
                   image && image->biBitCount == 24;
        },
        5000));
    ASSERT_NE(nullptr, image);
    EXPECT_GT(image->biWidth, 100);
    EXPECT_GT(image->biHeight, 100);
    const unsigned char *px = reinterpret_cast<const unsigned char *>(image + 1);
    std::set<unsigned> colours;
    for (DWORD i = 0; i + 2 < image->biSizeImage; i += 3 * 97)
        colours.insert(px[i] | px[i + 1] << 8 | px[i + 2] << 16);
    EXPECT_GE(colours.size(), 6u) << "not the colour bars";
    {
        // Kept beside the screenshot.
        std::string bmp = qvtest::OutputPathWindows("monitor_still.bmp");
        HANDLE f = CreateFileA(bmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        BITMAPFILEHEADER fh = {};
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof *image;
        fh.bfSize = fh.bfOffBits + image->biSizeImage;
        DWORD n;
        WriteFile(f, &fh, sizeof fh, &n, nullptr);
        WriteFile(f, image, sizeof *image + image->biSizeImage, &n, nullptr);
        CloseHandle(f);
        qvtest::RunHostCommand("convert " + qvtest::ShellQuote(qvtest::WindowsToUnixPath(bmp)) +
                                   " " +
                                   qvtest::ShellQuote(qvtest::OutputPath("monitor_still.png")),
                               30000);
    }
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("monitor.png")));

    // The size items: the client area is the picture plus 12 pixels on each side.
    SendMessageA(monitor->Window(), WM_COMMAND, ID_MON_SIZE_352, 0);
    RECT c;
    GetClientRect(monitor->Window(), &c);
    EXPECT_EQ(352 + 24, c.right);
    EXPECT_EQ(240 + 24, c.bottom);
    SendMessageA(monitor->Window(), WM_COMMAND, ID_MON_ASPECT_43, 0);
    EXPECT_EQ(1, monitor->Aspect());
    // A double click on the picture maximises the monitor; a second one restores it.
    SendMessageA(monitor->Overlay(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_TRUE(IsZoomed(monitor->Window()));
    SendMessageA(monitor->Overlay(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_FALSE(IsZoomed(monitor->Window()));
    // No power countdown and no standby while the monitor is up.
    frame.StartPowerCountdown();
    EXPECT_EQ(nullptr, frame.Countdown());
    EXPECT_EQ(BROADCAST_QUERY_DENY,
              SendMessageA(frame.Window(), WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));

    // Closing the monitor closes the session.
    HWND shownMonitor = monitor->Window();
    SendMessageA(shownMonitor, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !monitor->IsVisible(); }, 5000));
    EXPECT_FALSE(frame.Session().IsOpen());
    EXPECT_EQ(nullptr, monitor->Overlay());
    // A close of the hidden monitor destroys it, and does not bring it up again.
    SendMessageA(shownMonitor, WM_CLOSE, 0, 0);
    PumpUntil([] { return false; }, 500);
    EXPECT_FALSE(IsWindow(shownMonitor));
    EXPECT_FALSE(monitor->IsVisible());
    EXPECT_FALSE(frame.Session().IsOpen());
    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

// The maximised monitor: its level keys and its size steps write both audio levels, and the
// cursor hides once it rests; the picture system of the settings reaches the card and the size
// items; the card taken in place of an unusable card number is saved at the close; the sizing
// frame is a raised bevel.
TEST(Monitor, MaximisedLevelsCursorPictureSystemAndCardNumber)
{
    qvtest::SimulatedCardEnv card("boards=2;flags=0x8001001");
    PlacementScope placements;
    OptionScope options;
    options.Set("SplashScreen", 0);
    options.Set("CardNumber", 5);
    const char kRecorder[] = "SOFTWARE\\QUORVEX\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV";
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kRecorder, "TV_System", 1));
    WriteViewValue("Zoomed", 0);
    WriteViewValue("FixAspect", 0);
    std::string dir = qvtest::FreshDirWindows("monitor_levels");
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    SendMessageA(frame.Window(), WM_COMMAND, ID_MONITOR, 0);
    CChildView *monitor = frame.Monitor();
    ASSERT_TRUE(monitor && monitor->IsVisible());
    HWND m = monitor->Window();
    const uint32_t client = static_cast<uint32_t>(frame.Session().Client());
    auto proc = [&](const char *name) { return frame.Session().EncoderProc(name); };
    auto getVideo = reinterpret_cast<decltype(&ENC_Get_Video_Parameter)>(
        reinterpret_cast<void *>(proc("ENC_Get_Video_Parameter")));
    auto getAudio = reinterpret_cast<decltype(&ENC_Get_Audio_Parameter)>(
        reinterpret_cast<void *>(proc("ENC_Get_Audio_Parameter")));
    ASSERT_TRUE(getVideo && getAudio);
    Video_Parameter video = {};
    ASSERT_EQ(0, getVideo(client, &video));
    EXPECT_EQ(1, video.standard) << "PAL";
    int w = 0, h = 0;
    monitor->SizeItem(ID_MON_SIZE_640, &w, &h);
    EXPECT_EQ(768, w);
    EXPECT_EQ(576, h);
    // The context menu's size items carry the PAL sizes; the aspect item its check.
    SendMessageA(m, WM_COMMAND, ID_MON_ASPECT_43, 0);
    HMENU context = monitor->BuildContextMenu();
    ASSERT_NE(nullptr, context);
    const struct {
        UINT id, format;
        int width, height;
    } sizes[] = {{ID_MON_SIZE_720, IDS_SIZE_720, 720, 576},
                 {ID_MON_SIZE_640, IDS_SIZE_640, 768, 576},
                 {ID_MON_SIZE_352, IDS_SIZE_352, 352, 288}};
    for (const auto &size : sizes) {
        char label[64] = {0};
        GetMenuStringA(context, size.id, label, sizeof label, MF_BYCOMMAND);
        EXPECT_EQ(TextOf(size.format, size.width, size.height), label);
    }
    EXPECT_EQ(static_cast<UINT>(MF_CHECKED),
              GetMenuState(context, ID_MON_ASPECT_43, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, GetMenuState(context, ID_MON_ASPECT_169, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(context);
    SendMessageA(m, WM_COMMAND, ID_MON_ASPECT_43, 0);
    auto levels = [&] {
        Audio_Parameter a = {};
        EXPECT_EQ(0, getAudio(client, &a));
        EXPECT_EQ(a.leftLevel, a.rightLevel);
        return a.leftLevel;
    };
    EXPECT_EQ(255, levels());
    // The level keys do nothing on the normal window.
    SendMessageA(m, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(255, levels());

    // The frame: light left and top edges, dark right and bottom ones.
    PumpUntil([] { return false; }, 300);
    RECT wr;
    GetWindowRect(m, &wr);
    HDC dc = GetWindowDC(m);
    const int mid = (wr.bottom - wr.top) / 2;
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(dc, 1, mid));
    EXPECT_EQ(RGB(70, 70, 70), GetPixel(dc, wr.right - wr.left - 2, mid));
    ReleaseDC(m, dc);

    // The input method is off the active monitor and back when it is left.
    SendMessageA(m, WM_ACTIVATE, WA_ACTIVE, 0);
    HIMC imc = ImmGetContext(m);
    EXPECT_EQ(nullptr, imc);
    if (imc) ImmReleaseContext(m, imc);
    SendMessageA(m, WM_ACTIVATE, WA_INACTIVE, 0);
    imc = ImmGetContext(m);
    EXPECT_NE(nullptr, imc);
    if (imc) ImmReleaseContext(m, imc);

    ShowWindow(m, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(m));
    const int start = levels();
    EXPECT_LE(start, 245) << "maximising lowers the levels";
    const struct {
        WPARAM key;
        int level;  // both levels after the key
    } keys[] = {{VK_NEXT, start - 10}, {VK_PRIOR, start}, {VK_END, 0}, {VK_NEXT, 0},
                {VK_HOME, 255},        {VK_PRIOR, 255},   {'A', 255}};
    for (const auto &k : keys) {
        SendMessageA(m, WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(k.level, levels()) << "key " << k.key;
    }
    // A cursor that rests inside the maximised monitor goes; a button press brings it back.
    RECT full;
    GetWindowRect(m, &full);
    SetCursorPos((full.left + full.right) / 2, (full.top + full.bottom) / 2);
    EXPECT_TRUE(PumpUntil([&] { return monitor->CursorHidden(); }, 5000));
    SendMessageA(m, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_FALSE(monitor->CursorHidden());
    ShowWindow(m, SW_RESTORE);
    EXPECT_EQ(255, levels());

    SendMessageA(frame.Window(), WM_COMMAND, ID_MONITOR, 0);
    EXPECT_FALSE(frame.Session().IsOpen());
    EXPECT_EQ(1u, ReadOption("CardNumber", 0));
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecorder, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
        RegDeleteValueA(k, "TV_System");
        RegCloseKey(k);
    }
    HWND fw = frame.Window();
    PostMessageA(fw, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(fw); }, 15000));
}

namespace {

// A value of HKEY_LOCAL_MACHINE as it was, put back (or taken away again) at the end of a test.
class MachineValue {
public:
    MachineValue(const char *key, const char *name) : key_(key), name_(name)
    {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return;
        BYTE data[1024];
        DWORD size = sizeof data;
        had_ = RegQueryValueExA(k, name, nullptr, &type_, data, &size) == ERROR_SUCCESS;
        if (had_) data_.assign(data, data + size);
        RegCloseKey(k);
    }
    ~MachineValue()
    {
        if (!had_) {
            Delete();
            return;
        }
        HKEY k;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(k, name_, 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
        RegCloseKey(k);
    }
    void Delete()
    {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
        RegDeleteValueA(k, name_);
        RegCloseKey(k);
    }

private:
    const char *key_, *name_;
    bool had_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

}  // namespace

// While the viewer takes the scheduled recordings, the monitor command starts the viewer with
// its monitor on instead of opening the card.
TEST(MainFrame, MonitorCommandStartsTheViewerWhenItTakesTheSchedules)
{
    ASSERT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
    std::string dir = qvtest::FreshDirWindows("viewer_monitor");
    ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("viewer_command_line_stub.exe").c_str(),
                          (dir + "orvane.exe").c_str(), FALSE));
    std::string stubLog = dir + "stub.log";
    qvtest::ScopedEnv log("QV_STUB_LOG", stubLog.c_str());
    const char kViewer[] = "SOFTWARE\\Quorvex\\HALYARD";
    const char kManager[] = "SOFTWARE\\Quorvex\\KOV7200\\GRENLO";
    // The viewer's and the manager's machine values as they were, put back at the end.
    MachineValue path(kViewer, "Path"), schedule(kViewer, "Schedule"), app(kManager, "ScheduleApp");
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kViewer, "Path",
                                        dir.substr(0, dir.size() - 1)));
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kViewer, "Schedule", 1));
    app.Delete();
    ASSERT_EQ(1, BRAKEL_HALYARD_UseAsDefault());

    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    SendMessageA(frame.Window(), WM_COMMAND, ID_MONITOR, 0);
    std::string line;
    EXPECT_TRUE(PumpUntil(
        [&] {
            line = qvtest::ReadFileText(stubLog);
            return line.find('\n') != std::string::npos;
        },
        15000));
    EXPECT_NE(std::string::npos, line.find("orvane.exe")) << line;
    EXPECT_NE(std::string::npos, line.find(" /monitor:on")) << line;
    EXPECT_FALSE(frame.Session().IsOpen());
    EXPECT_FALSE(frame.Monitor() && frame.Monitor()->IsVisible());

    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

// The band and list chosen in the settings sheet reach the monitor: its close saves them instead
// of writing the earlier ones back.
TEST(MainFrame, SheetsBandAndListReachTheMonitor)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001");
    OptionScope options;
    options.Set("SplashScreen", 0);
    WriteViewValue("TunerType", 0);
    WriteViewValue("ChType", 2);
    std::string dir = qvtest::FreshDirWindows("sheet_band");
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    frame.channelCount = [](int, int) { return 3; };  // every list has channels
    SendMessageA(frame.Window(), WM_COMMAND, ID_MONITOR, 0);
    ASSERT_TRUE(frame.Monitor() && frame.Monitor()->IsVisible());
    DWORD self = GetCurrentThreadId();
    bool driven = false;
    std::thread driver([&] {
        HWND sheet = WaitSheet(self);
        if (!sheet) return;
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        SendDlgItemMessageA(page, 1005, BM_CLICK, 0, 0);  // CATV
        SendDlgItemMessageA(page, 1007, BM_CLICK, 0, 0);  // the lock-channel list
        PropSheet_PressButton(sheet, PSBTN_OK);
        driven = true;
    });
    SendMessageA(frame.Window(), WM_COMMAND, ID_MANAGER_SETTING, 0);
    driver.join();
    ASSERT_TRUE(driven);
    SendMessageA(frame.Window(), WM_COMMAND, ID_MONITOR, 0);  // the monitor closes and saves
    EXPECT_EQ(1, ReadViewValue("TunerType", -1));
    EXPECT_EQ(1, ReadViewValue("ChType", -1));
    WriteViewValue("TunerType", 0);
    WriteViewValue("ChType", 2);
    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

// A band and list are taken only when the utility library has channels of that kind; a list
// without channels asks for the channel settings instead, values out of range do nothing.
TEST(MainFrame, BandAndListTakenOnlyWithChannels)
{
    std::string dir = qvtest::FreshDirWindows("band_kind");
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    auto settingsAsked = [&] {
        MSG m;
        bool asked = false;
        while (PeekMessageA(&m, frame.Window(), WM_COMMAND, WM_COMMAND, PM_REMOVE))
            asked = asked || LOWORD(m.wParam) == ID_CHANNEL_SETTING;
        return asked;
    };
    settingsAsked();
    // Channels in the TV list and the CATV presets only.
    frame.channelCount = [](int band, int kind) {
        return (band == 0 && kind == 1) || (band == 1 && kind == 2) ? 3 : 0;
    };
    const struct {
        int band, kind;
        bool taken, asks;
    } cases[] = {{0, 1, true, false},  {1, 1, false, true}, {1, 2, true, false},
                 {0, 2, false, true},  {0, 3, false, false}, {3, 1, false, false},
                 {-1, 2, false, false}, {2, 1, false, true}};
    for (const auto &c : cases) {
        const int band = frame.Band(), kind = frame.Kind();
        EXPECT_EQ(c.taken, frame.SetBandKind(c.band, c.kind)) << c.band << "/" << c.kind;
        EXPECT_EQ(c.asks, settingsAsked()) << c.band << "/" << c.kind;
        if (c.taken) {
            EXPECT_EQ(c.band, frame.Band());
            EXPECT_EQ(c.kind, frame.Kind());
        } else {
            EXPECT_EQ(band, frame.Band());
            EXPECT_EQ(kind, frame.Kind());
        }
    }
    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

// Other programs open the schedule list and the add sheet through WM_COPYDATA 101 and the
// registered messages; the dialog-mode query says 1 while one is open.
TEST(MainFrame, ListRequestsAndRegisteredMessages)
{
    std::string dir = qvtest::FreshDirWindows("registered");
    // No guide site: the query answers only for the dialogs.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO\\TvSite");
    HKEY grenlo;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", 0, KEY_SET_VALUE,
                      &grenlo) == ERROR_SUCCESS) {
        RegDeleteValueA(grenlo, "TvSite");
        RegCloseKey(grenlo);
    }
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    const UINT query = RegisterWindowMessageA("QWM_GRENLO_QUERY_DIALOG_MODE");
    EXPECT_EQ(0, SendMessageA(frame.Window(), query, 0, 0));
    DWORD self = GetCurrentThreadId();
    HWND frameWindow = frame.Window();
    int seen = 0, busy = 0;
    std::thread driver([&] {
        for (int i = 0; i < 2; ++i) {
            HWND d = WaitSheet(self);
            if (!d) return;
            ++seen;
            if (SendMessageA(frameWindow, query, 0, 0) == 1) ++busy;
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
            qvtest::WaitUntil([&] { return !IsWindow(d); }, 10000, 20);
        }
    });
    char any = 0;
    COPYDATASTRUCT list = {101, 1, &any};
    EXPECT_EQ(0, SendMessageA(frame.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&list)));
    PumpUntil([&] { return seen >= 1 && !FindSheet(self); }, 30000);
    PostMessageA(frame.Window(), RegisterWindowMessageA("QWM_GRENLO_SCHEDULE_ADD"), 0, 0);
    PumpUntil([&] { return seen >= 2 && !FindSheet(self); }, 30000);
    driver.join();
    EXPECT_EQ(2, seen);
    EXPECT_EQ(2, busy);
    EXPECT_EQ(0, SendMessageA(frame.Window(), query, 0, 0));
    // The end of the session, with no job running: the manager agrees and exits.
    HWND w = frame.Window();
    EXPECT_EQ(TRUE, SendMessageA(w, WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

// Two iEPG files handed over at once both reach the add sheet, one after the other; a pointer
// posted from outside is not taken.
TEST(MainFrame, QuickIepgHandOversAreBothShown)
{
    std::string dir = qvtest::FreshDirWindows("iepg_twice");
    const std::string file = dir + "programme.tvpi";
    ASSERT_TRUE(qvtest::WriteFileText(
        file, "Content-type: application/x-tv-program-info\r\nstation: NHK\r\nyear: 2030\r\n"
              "month: 01\r\ndate: 02\r\nstart: 21:00\r\nend: 21:30\r\nprogram-title: News\r\n\r\n"));
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    PostMessageA(frame.Window(), WM_GRENLO_IEPG, 1, 0x1234);  // not one of its own
    PumpUntil([] { return false; }, 300);
    DWORD self = GetCurrentThreadId();
    int shown = 0;
    std::atomic<bool> stop(false);
    std::thread driver([&] {
        while (!stop) {
            HWND d = nullptr;
            if (!qvtest::WaitUntil([&] { return stop || (d = FindSheet(self)) != nullptr; }, 20000, 20) ||
                !d)
                return;
            ++shown;
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
            qvtest::WaitUntil([&] { return !IsWindow(d); }, 10000, 20);
        }
    });
    COPYDATASTRUCT cds = {1, (DWORD)file.size() + 1, const_cast<char *>(file.c_str())};
    EXPECT_EQ(1, SendMessageA(frame.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    EXPECT_EQ(1, SendMessageA(frame.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    PumpUntil([&] { return shown >= 2 && !FindSheet(self); }, 40000);
    PumpUntil([] { return false; }, 500);
    stop = true;
    driver.join();
    EXPECT_EQ(2, shown);
    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}

// A start with nothing queued writes the failure line and removes nothing; the manager goes on.
TEST(MainFrame, StartWithAnEmptyQueueOnlyLogsTheFailure)
{
    OptionScope options;
    options.Set("StandbyMargin", 0);
    std::string dir = qvtest::FreshDirWindows("empty_queue");
    CMainFrame frame(dir, 7);
    ASSERT_TRUE(frame.CreateFrame(GetModuleHandleA(nullptr), false));
    EXPECT_EQ(0, SendMessageA(frame.Window(), WM_GRENLO_STARTSTOP, 1, 0));
    EXPECT_EQ(0u, frame.QueuedJobs());
    frame.Log().Flush();
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find(Text(IDS_START) + "\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Recording process could not start.")) << log;
    EXPECT_EQ(0, SendMessageA(frame.Window(), WM_GRENLO_STARTSTOP, 1, 0));  // and again
    EXPECT_EQ(0u, frame.QueuedJobs());
    HWND w = frame.Window();
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }, 15000));
}
