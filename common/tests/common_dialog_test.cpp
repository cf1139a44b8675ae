// CBaseDlg driven by messages: modeless and modal life, the command routing and the
// "&Mode Change" button.
#include "BaseDlg.h"
#include "ControlHelpers.h"
#include "UiTestUtil.h"
#include "WindowHelpers.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The template is looked up in the test program itself, the module Inst() returns.
const WORD kTestTemplate = 100;
const int kTrackBarId = 1001;

HINSTANCE Inst()
{
    return GetModuleHandleA(nullptr);
}

// Logs every hook the base class calls, so that a test can compare the whole order of events. The
// public fields let a test make the dialog end itself from inside a command or post itself one at
// its start.
class TestDlg : public CBaseDlg {
public:
    TestDlg() : CBaseDlg(kTestTemplate) {}
    void OnInitDialog() override
    {
        log.push_back("init");
        // Posted, not sent: the command waits in the queue until the message loop of the dialog
        // takes it, after the initialisation is over.
        if (postOnInit) PostMessageA(hwnd, WM_COMMAND, postOnInit, 0);
    }
    void ReadControls() override { log.push_back("read"); }
    void UpdateControls() override { log.push_back("update"); }
    void OnApply() override { log.push_back("apply"); }
    void OnCommand(UINT id, UINT code) override
    {
        log.push_back("cmd " + std::to_string(id) + "/" + std::to_string(code));
        // The entry is written before End, so the command stands in front of "destroy" in the log.
        // End may call OnCommand again with its own value, which must differ from endOn.
        if (id == endOn) End(endWith);
    }
    void OnHScroll(HWND control, UINT code, int position) override
    {
        log.push_back("hscroll " + std::to_string(GetDlgCtrlID(control)) + "/" +
                      std::to_string(code) + "/" + std::to_string(position));
    }
    void OnDestroy() override { log.push_back("destroy"); }

    std::vector<std::string> log;
    UINT endOn = 0;
    int endWith = 0;
    WPARAM postOnInit = 0;
};

using Log = std::vector<std::string>;

// The host the dialogs ask about a mode change. The resulting commands go to its main window,
// where RecordingWnd keeps them; avi picks which mode command is expected.
class TestHost : public IModeChangeHost {
public:
    HWND MainWindow() override { return main.Window(); }
    bool IsSavedModeAvi() override { return avi; }
    RecordingWnd main;
    bool avi = false;
};

// Answers the message box of the dialog under test while it runs its modal loop: a thread
// timer fires inside that loop.
struct BoxAnswer {
    // A test must set this to the dialog under test before a box opens, since FindBox passes over
    // boxes with another owner.
    HWND owner = nullptr;
    int answer = IDNO;
    int boxes = 0;
    std::string text, caption;
} boxAnswer;

// Enumeration callback: TRUE goes on to the next window, FALSE stops once a box has been answered,
// so one tick answers at most one.
BOOL CALLBACK FindBox(HWND w, LPARAM)
{
    char cls[16];
    GetClassNameA(w, cls, sizeof cls);
    // Dialogs and message boxes share the class "#32770", so the owner is what tells the box from
    // the dialog that opened it.
    if (std::string(cls) != "#32770" || GetWindow(w, GW_OWNER) != boxAnswer.owner ||
        !IsWindowVisible(w))
        return TRUE;
    char buf[512];
    // A message box keeps its text in a static control with the id 0xFFFF.
    GetDlgItemTextA(w, 0xFFFF, buf, sizeof buf);
    boxAnswer.text = buf;
    GetWindowTextA(w, buf, sizeof buf);
    boxAnswer.caption = buf;
    ++boxAnswer.boxes;
    // The button id as a command closes the box with that answer. It is posted so that the box
    // handles it in its own loop, after this enumeration.
    PostMessageA(w, WM_COMMAND, static_cast<WPARAM>(boxAnswer.answer), 0);
    return FALSE;
}

void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), FindBox, 0);
}

class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        MakeTopWindow(host.main, 200, 100);
        SetModeChangeHost(&host);
        boxAnswer = BoxAnswer();
        // A timer without a window gets its id from the system, so the id must be kept for
        // KillTimer.
        timer = SetTimer(nullptr, 0, 30, AnswerBoxes);
    }
    void TearDown() override
    {
        KillTimer(nullptr, timer);
        SetModeChangeHost(nullptr);
        // The dialog goes before its owner: destroying the main window first would destroy the
        // owned dialog along with it.
        if (dlg.Window()) DestroyWindow(dlg.Window());
        DestroyWindow(host.main.Window());
    }
    // Reads the expected text from the program's string table, so the tests don't repeat the
    // wording.
    std::string String(UINT id)
    {
        char buf[512];
        LoadStringA(Inst(), id, buf, sizeof buf);
        return buf;
    }
    TestHost host;
    TestDlg dlg;
    UINT_PTR timer = 0;
};
}  // namespace

// Opens the same object twice: once ended with 0 and once with the OK command, to show which hooks
// each way of ending calls.
TEST_F(DialogTest, ModelessOpensOnceAndEndsWithOrWithoutOk)
{
    HWND w = dlg.ShowModeless(Inst(), host.main.Window(), 7);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(w, dlg.Window());
    EXPECT_EQ(host.main.Window(), dlg.Parent());
    EXPECT_EQ(Inst(), dlg.Instance());
    EXPECT_FALSE(dlg.IsModal());
    EXPECT_EQ(w, dlg.ShowModeless(Inst(), host.main.Window(), 9))
        << "an open dialog is returned as it is";
    EXPECT_EQ(7, dlg.InitValue());
    // The message the system sends when showing it (mapping a dialog costs Wine a 2 s wait for
    // the absent window manager when it goes away).
    SendMessageA(w, WM_SHOWWINDOW, TRUE, 0);
    SendMessageA(w, WM_SHOWWINDOW, FALSE, 0);
    EXPECT_EQ((Log{"init", "read", "update"}), dlg.log);

    dlg.log.clear();
    dlg.End(0);
    EXPECT_EQ(Log{"destroy"}, dlg.log) << "End(0) sends no command";
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(nullptr, dlg.Window());

    w = dlg.ShowModeless(Inst(), host.main.Window(), 9);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(9, dlg.InitValue());
    dlg.log.clear();
    // Ending with the OK command applies first, then passes the id (1240) through OnCommand with
    // code 0, and destroys the window last.
    dlg.End(kCmdDialogOk);
    EXPECT_EQ((Log{"apply", "cmd 1240/0", "destroy"}), dlg.log);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(DialogTest, RoutesScrollAndCommands)
{
    HWND w = dlg.ShowModeless(Inst(), nullptr, 0);
    ASSERT_NE(nullptr, w);
    HWND bar = GetDlgItem(w, kTrackBarId);
    SetTrackBarRangeAndTick(bar, 0, 5, 10, 7);
    dlg.log.clear();
    // The message carries position 3 while the bar stands at 7. The log must show 7, so the
    // position comes from the control and not from the message.
    SendMessageA(w, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 3), reinterpret_cast<LPARAM>(bar));
    // The high word is the notification code: MAKEWPARAM(1001, 5) is logged as "cmd 1001/5".
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(1001, 5), 0);
    EXPECT_EQ((Log{"hscroll 1001/" + std::to_string(TB_THUMBTRACK) + "/7", "cmd 1001/5"}), dlg.log);

    // A command whose handling ends the dialog leaves the object closed.
    dlg.endOn = 1001;
    SendMessageA(w, WM_COMMAND, 1001, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(nullptr, dlg.Window());
}

TEST_F(DialogTest, ModeChangeAsksAndNoChangesNothing)
{
    HWND w = dlg.ShowModeless(Inst(), host.main.Window(), 0);
    ASSERT_NE(nullptr, w);
    // Without the owner the timer would never answer, and the SendMessage below would stay inside
    // the message box.
    boxAnswer.owner = w;
    dlg.log.clear();
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(kCmdModeChange, 0), 0);
    EXPECT_EQ(1, boxAnswer.boxes);
    EXPECT_EQ(String(1399), boxAnswer.text);
    EXPECT_EQ(String(4), boxAnswer.caption);
    // The log's front entry is read only when the check fails, and then the log isn't empty.
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();
    EXPECT_TRUE(host.main.commands.empty());
    EXPECT_TRUE(IsWindow(w));

    // The second round answers Yes with an AVI mode saved: the dialog applies, reports OK, and the
    // main window gets the card live command before the one that opens the settings. No "destroy"
    // is logged, so the dialog stays open.
    boxAnswer.answer = IDYES;
    host.avi = true;
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(kCmdModeChange, 0), 0);
    EXPECT_EQ(2, boxAnswer.boxes);
    EXPECT_EQ((Log{"apply", "cmd 1240/0"}), dlg.log);
    EXPECT_EQ((std::vector<UINT>{kCmdCardLiveMode, kCmdOpenSettings}), host.main.commands);
}

TEST_F(DialogTest, ModeChangeWithNotificationCodeSkipsTheQuestionInAModalDialog)
{
    // The dialog posts itself the button with a notification code once it runs; its OK
    // handling ends it with result 2.
    dlg.postOnInit = MAKEWPARAM(kCmdModeChange, 1);
    // The chain is: the posted button applies and reports 1240, OnCommand then calls End(2), which
    // passes 2 through OnCommand and destroys the dialog. Since 2 isn't endOn, End isn't called a
    // second time.
    dlg.endOn = kCmdDialogOk;
    dlg.endWith = 2;
    INT_PTR result = dlg.ShowModal(Inst(), host.main.Window(), 5);
    EXPECT_EQ(2, result);
    EXPECT_TRUE(dlg.IsModal());
    EXPECT_EQ(0, boxAnswer.boxes);
    // Whether the dialog got shown before the posted command ran is the system's affair.
    Log withoutShow;
    // Drops the two entries whose presence depends on the dialog being shown; the order of the
    // others is fixed.
    for (const std::string &entry : dlg.log)
        if (entry != "read" && entry != "update") withoutShow.push_back(entry);
    EXPECT_EQ((Log{"init", "apply", "cmd 1240/0", "cmd 2/0", "destroy"}), withoutShow);
    // With avi left false the mode command is the software encode one.
    EXPECT_EQ((std::vector<UINT>{kCmdSoftwareEncodeMode, kCmdOpenSettings}), host.main.commands);
    EXPECT_EQ(nullptr, dlg.Window());
}

TEST_F(DialogTest, MissingTemplateLeavesTheDialogClosed)
{
    class Missing : public TestDlg {
    public:
        // Replaces the id the base constructor stored, before anything is opened; the program has
        // no such template.
        Missing() { templateId = 4321; }
    } missing;
    EXPECT_EQ(nullptr, missing.ShowModeless(Inst(), nullptr, 0));
    // The modal form reports failure as -1, which keeps it apart from an ordinary result of 0. The
    // failed modeless attempt must leave the object fit for this second one.
    EXPECT_EQ(-1, missing.ShowModal(Inst(), nullptr, 0));
    EXPECT_EQ(nullptr, missing.Window());
}
