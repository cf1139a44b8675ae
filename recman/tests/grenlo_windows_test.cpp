// The manager's windows under the test display: the standby countdown (cancelled by input and by
// the viewer's window, carried out through the power seam otherwise) and the recording
// information window. Screenshots go to the test's output folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>
#include <vector>
#include "MainFrame.h"
#include "ManagerSettings.h"
#include "PowerSeam.h"
#include "RecordingInfoWnd.h"
#include "StandbyCountdown.h"
#include "TestKit.h"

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

HWND MakeViewerWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Halyard_VideoWindowClass";
    RegisterClassA(&wc);
    return CreateWindowA(wc.lpszClassName, "viewer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr,
                         nullptr, wc.hInstance, nullptr);
}

}  // namespace

TEST(StandbyCountdown, CountsDownAndIsCancelledByInputOrTheViewer)
{
    ASSERT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
    {
        // Runs to the end untouched: ten ticks from "10 sec." to "0 sec.".
        CStandbyCountdownDlg dlg;
        ASSERT_TRUE(dlg.Create(1, nullptr));
        dlg.SetRange(0, 10);
        EXPECT_EQ("10 sec.", dlg.RemainingText());
        EXPECT_EQ("  Suspend now.", dlg.ActionText());
        PumpUntil([] { return false; }, 200);
        EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("standby_countdown.png")));
        int position = 0;
        for (int i = 0; i < 10; ++i) position = dlg.Tick();
        EXPECT_EQ(10, position);
        EXPECT_EQ("0 sec.", dlg.RemainingText());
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
        EXPECT_EQ("  Shutdown now.", dlg.ActionText());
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
        EXPECT_EQ(!cancel, log.find("  Suspend now.") != std::string::npos) << log;
    }
    SetPowerSeam(nullptr);
}

TEST(RecordingInfo, TimeLineAndChannelCells)
{
    EXPECT_EQ("E01:02:05", TimeLineCells(true, 3725));
    EXPECT_EQ("R00:00:00", TimeLineCells(false, -4));  // past the end
    EXPECT_EQ("E00:59:59", TimeLineCells(true, 3599));
    struct Case {
        int type, channel;
        const char *cells;
    } cases[] = {{3, 12, ""}, {3, 13, "M13"}, {2, 5, "05M"}, {2, 12, "12M"}, {0, 0, ""}, {1, 3, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(c.cells, ChannelCells(c.type, c.channel)) << c.type << " " << c.channel;
}

TEST(RecordingInfo, WindowShowsTimeExtendsAndCancels)
{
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
        w.Start(1800);
        w.Start(60);  // once only
        EXPECT_EQ(1800, w.TotalSeconds());
        EXPECT_EQ("M13", w.Channel());
        w.Update(3725, 1);
        EXPECT_EQ("E01:02:05", w.TimeLine());
        EXPECT_EQ(100, w.Progress());
        w.Update(600, 0);
        EXPECT_EQ(33, w.Progress());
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
        EXPECT_NE(std::string::npos, questions[1].find("10 minutes")) << questions[1];
        EXPECT_NE(std::string::npos, questions[1].find("40 minutes")) << questions[1];
        EXPECT_EQ(10, w.ExtraMinutes());
        EXPECT_EQ(1800, w.Remaining(600));
        std::string details = w.DetailsText();
        EXPECT_NE(std::string::npos, details.find("Extension: 0 h 10 min")) << details;
        EXPECT_NE(std::string::npos, details.find("Station: 13 Cable")) << details;
        EXPECT_NE(std::string::npos, details.find("File: news.m2p")) << details;
        EXPECT_NE(std::string::npos, details.find("Start time: 21 h 5 min")) << details;
        PumpUntil([] { return false; }, 200);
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
        EXPECT_EQ("Stop the recording?", questions[3]);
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
