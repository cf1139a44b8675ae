// The dialog, page and sheet bases on templates of another module: key routing of a modal
// dialog, the sheet notifications reaching the pages, and a sheet run twice.
#include "BaseDialog.h"
#include "ControlHelpers.h"
#include "HelperLibrary.h"
#include "TestKit.h"
#include "WindowHelpers.h"
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <functional>
#include <string>
#include <vector>

namespace {
using Log = std::vector<std::string>;

// Loads the library that holds the templates and strings once and hands out the same handle from
// then on. It is null when the library can't be loaded, which SheetTest checks before each test.
HINSTANCE ResourceModule()
{
    static HINSTANCE module = LoadLibraryA("common_dialog_res.dll");
    return module;
}

// True when want appears in log in this order (other entries may come between).
::testing::AssertionResult InOrder(const Log &log, const Log &want)
{
    // The index of the next entry to find. One log entry can satisfy one wanted entry, so a name
    // listed twice in want must also occur twice in the log.
    size_t at = 0;
    for (const std::string &entry : log)
        if (at < want.size() && entry == want[at]) ++at;
    if (at == want.size()) return ::testing::AssertionSuccess();
    std::string text;
    for (const std::string &entry : log) text += entry + "; ";
    // Here at is below the size of want, so it names the first entry that wasn't found.
    return ::testing::AssertionFailure() << "missing \"" << want[at] << "\" in order in: " << text;
}

// Steps run one per tick of a thread timer, which fires inside the modal loops under test.
struct Script {
    // Kept global because a timer procedure gets no pointer of the caller's.
    std::vector<std::function<void()>> steps;
    size_t next = 0;
} script;

void CALLBACK RunStep(HWND, UINT, UINT_PTR, DWORD)
{
    // The index moves on before the step runs. If a step enters a message loop of its own, the
    // next tick takes the following step instead of repeating this one. Ticks after the last step
    // do nothing.
    if (script.next < script.steps.size()) script.steps[script.next++]();
}

// Runs the steps while it is in scope. It must be created before the modal call, which doesn't
// return until a step closes the window. The steps hold references to the test's locals, so the
// timer has to stop before those go.
class ScriptTimer {
public:
    explicit ScriptTimer(std::vector<std::function<void()>> steps)
    {
        script.steps = std::move(steps);
        script.next = 0;
        timer = SetTimer(nullptr, 0, 40, RunStep);
    }
    ~ScriptTimer() { KillTimer(nullptr, timer); }
    // True once every step has been started; a window that closed too early leaves it false.
    bool Finished() const { return script.next == script.steps.size(); }

private:
    UINT_PTR timer;
};

// Uses template 200 from the module given, or from the helper library's instance when that is
// null. OnOK only logs and doesn't end the dialog, so Enter leaves it open.
class LoggingDialog : public CBaseDialog {
public:
    LoggingDialog(HINSTANCE module, Log &log) : CBaseDialog(200, module), log(log) {}
    void OnInitDialog() override { log.push_back("init"); }
    void OnOK() override { log.push_back("ok"); }
    void OnCommand(UINT id, UINT) override { log.push_back("cmd " + std::to_string(id)); }
    void OnVScroll(HWND, UINT, int position) override
    {
        log.push_back("vscroll " + std::to_string(position));
    }
    void OnDestroy() override { log.push_back("destroy"); }
    Log &log;
};

// Writes each event under the page's own name into a log shared with the sheet and the other page,
// so the order across pages can be checked.
class LoggingPage : public CBasePropPage {
public:
    LoggingPage(WORD id, const char *name, Log &log)
        : CBasePropPage(id, ResourceModule()), name(name), log(log)
    {}
    void ReadControls() override { Add("read"); }
    void UpdateControls() override { Add("update"); }
    bool OnKillActive() override
    {
        Add("kill");
        // False keeps the sheet on this page.
        return mayLeave;
    }
    bool OnQueryCancel() override
    {
        Add("querycancel");
        return mayCancel;
    }
    void OnNotify(UINT id, NMHDR *header) override
    {
        // The base handles the notification first, so "apply" and "reset" are logged after the
        // hooks it calls.
        CBasePropPage::OnNotify(id, header);
        if (header->code == PSN_APPLY) Add("apply");
        if (header->code == PSN_RESET) Add("reset");
    }
    void Add(const std::string &what) { log.push_back(name + " " + what); }

    std::string name;
    Log &log;
    bool mayLeave = true, mayCancel = true;
};

class LoggingSheet : public CBasePropSheet {
public:
    explicit LoggingSheet(Log &log) : CBasePropSheet(ResourceModule()), log(log)
    {
        // The header keeps only the pointer; a literal stays valid for as long as the sheet may
        // run.
        Header().pszCaption = "Two pages";
    }
    void OnInitDialog() override { log.push_back("sheet init"); }
    Log &log;
};

class SheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so the tests can rely on the module.
        ASSERT_NE(nullptr, ResourceModule());
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&icc);
    }
    // The library's instance is shared by the whole program; clearing it keeps one test's module
    // from reaching the next.
    void TearDown() override { InitHelperLibrary(nullptr); }
    Log log;
};
}  // namespace

TEST_F(SheetTest, DialogTemplatesComeFromTheModuleGiven)
{
    // The program holds no template 200: the library's instance decides where it is looked for.
    InitHelperLibrary(nullptr);
    LoggingDialog fromProgram(nullptr, log);
    // Neither the dialog nor the library names a module, so the search goes to the program and
    // fails before any hook is called.
    EXPECT_EQ(-1, fromProgram.ShowModal(nullptr, 0));
    EXPECT_TRUE(log.empty());

    InitHelperLibrary(ResourceModule());
    LoggingDialog fromLibrary(nullptr, log);
    HWND w = fromLibrary.ShowModeless(nullptr, 3);
    ASSERT_NE(nullptr, w);
    // The 4 is ignored, as the check of InitValue shows.
    EXPECT_EQ(w, fromLibrary.ShowModeless(nullptr, 4)) << "the open dialog comes back";
    EXPECT_EQ(3, fromLibrary.InitValue());
    // The window is destroyed from outside, not ended through the object, and the object must
    // still notice.
    DestroyWindow(w);
    EXPECT_EQ(nullptr, fromLibrary.Window());

    std::string text;
    FormatResourceString(text, 300, 2, "three");
    EXPECT_EQ("2 of three", text);
    EXPECT_TRUE(LoadResourceString(text, 301));
    EXPECT_EQ("Column from table", text);
    // A failed load empties the text, so the string from the successful load above can't be taken
    // for the result.
    EXPECT_FALSE(LoadResourceString(text, 399));
    EXPECT_EQ("", text);
    FormatResourceString(text, 399, 1);
    EXPECT_EQ("", text) << "a missing format formats nothing";
}

// The two steps run inside ShowModal: the first scrolls and presses Enter, the second presses
// Escape.
TEST_F(SheetTest, EnterRunsOkThenCommandAndEscapeClosesWithZero)
{
    LoggingDialog dlg(ResourceModule(), log);
    ScriptTimer timer({
        [&] {
            HWND w = dlg.Window();
            HWND bar = GetDlgItem(w, 1001);
            SendMessageA(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 20));
            // The position must lie within the range set just before, or the track bar would pull
            // it to the nearest end.
            SendMessageA(bar, TBM_SETPOS, TRUE, 12);
            SendMessageA(w, WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 12),
                         reinterpret_cast<LPARAM>(bar));
            // Keys are posted to the button so that they pass through the dialog's message loop,
            // where Enter and Escape get their meaning. Sent straight to the button, they would
            // miss it.
            PostMessageA(GetDlgItem(w, IDOK), WM_KEYDOWN, VK_RETURN, 0);
        },
        [&] { PostMessageA(GetDlgItem(dlg.Window(), IDOK), WM_KEYDOWN, VK_ESCAPE, 0); },
    });
    INT_PTR result = dlg.ShowModal(nullptr, 0);
    EXPECT_EQ(0, result);
    // Enter calls OnOK and then passes command 1 on; Escape passes command 2 and ends the dialog
    // with 0.
    EXPECT_EQ((Log{"init", "vscroll 12", "ok", "cmd 1", "cmd 2", "destroy"}), log);
    EXPECT_EQ(nullptr, dlg.Window());
    EXPECT_EQ(ResourceModule(), dlg.Instance());
}

// The first run walks both pages and ends with OK. The second uses the same sheet and page
// objects, but the first page refuses to be left and then, once, to be cancelled.
TEST_F(SheetTest, NotificationsReachThePagesAndTheSheetRunsAgain)
{
    LoggingSheet sheet(log);
    LoggingPage first(201, "first", log), second(202, "second", log);
    EXPECT_EQ(0, sheet.AddPage(&first));
    EXPECT_EQ(1, sheet.AddPage(&second));
    EXPECT_EQ(&sheet, first.Sheet());
    std::string shot = qvtest::OutputPathWindows("common_sheet_two_pages.png");
    HWND sheetWindow = nullptr;
    bool shotTaken = false;
    {
        ScriptTimer timer({
            [&] {
                // Noted while the sheet runs, because the object forgets its window when the run
                // ends. The later steps use this copy.
                sheetWindow = sheet.Window();
                PropSheet_SetCurSel(sheetWindow, nullptr, 1);
            },
            [&] {
                // Paints the newly selected page at once; otherwise the picture could be taken
                // while its paint messages still wait.
                RedrawWindow(sheetWindow, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                shotTaken = qvtest::Screenshot(shot);
            },
            [&] { PropSheet_PressButton(sheetWindow, PSBTN_OK); },
        });
        // A positive result stands for a sheet closed with OK, 0 for a cancelled one.
        EXPECT_GT(sheet.Run(), 0);
        EXPECT_TRUE(timer.Finished());
    }
    EXPECT_TRUE(shotTaken) << shot;
    ASSERT_NE(nullptr, sheetWindow) << "the sheet window reached the object at its start";
    // A page is created when it is first selected, so "second read" comes after "first kill". On
    // OK the current page is asked whether it may be left, and then both pages apply in order.
    EXPECT_TRUE(InOrder(log, {"sheet init", "first read", "first update", "first kill",
                              "second read", "second update", "second kill", "first apply",
                              "second apply"}));
    EXPECT_EQ(nullptr, sheet.Window());
    EXPECT_EQ(0u, sheet.PageCount()) << "a run consumes the pages";

    // Again with new pages: a page that refuses to be left, then to be cancelled.
    log.clear();
    // Set before the pages are added again: the run before consumed the list, but not the page
    // objects.
    first.mayLeave = false;
    first.mayCancel = false;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    HWND stayedOn = nullptr;
    bool openAfterCancel = false;
    {
        ScriptTimer timer({
            [&] { PropSheet_SetCurSel(sheet.Window(), nullptr, 1); },
            [&] {
                // Noted one tick after the attempted switch.
                stayedOn = PropSheet_GetCurrentPageHwnd(sheet.Window());
                PropSheet_PressButton(sheet.Window(), PSBTN_CANCEL);
            },
            [&] {
                // The first cancel was refused, so the window must still be visible here. Only now
                // is cancelling allowed; without this the second press would be refused too and
                // Run would not return.
                openAfterCancel = sheet.Window() && IsWindowVisible(sheet.Window());
                first.mayCancel = true;
                PropSheet_PressButton(sheet.Window(), PSBTN_CANCEL);
            },
        });
        EXPECT_EQ(0, sheet.Run());
        EXPECT_TRUE(timer.Finished());
    }
    EXPECT_EQ(first.Window(), nullptr);
    EXPECT_NE(nullptr, stayedOn);
    EXPECT_TRUE(openAfterCancel) << "a refused cancel keeps the sheet";
    // Two cancel questions stand for the refused and the accepted press, and the reset follows
    // only the second.
    EXPECT_TRUE(InOrder(log, {"sheet init", "first kill", "first querycancel",
                              "first querycancel", "first reset"}));
    // The second page would have been created on its first selection, so its absence from the log
    // shows that the switch was stopped in time.
    for (const std::string &entry : log) EXPECT_NE("second read", entry) << "never left page 1";
}

// Unlike Run, the modeless form returns while the window is open, so the page stays in the list.
TEST_F(SheetTest, ModelessSheetKeepsItsPages)
{
    LoggingSheet sheet(log);
    LoggingPage first(201, "first", log);
    sheet.AddPage(&first);
    HWND w = sheet.RunModeless();
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(w, sheet.Window());
    EXPECT_EQ(1u, sheet.PageCount());
    EXPECT_TRUE(InOrder(log, {"sheet init", "first read", "first update"}));
    // Destroyed while sheet and page still exist, since the window's messages reach those objects.
    DestroyWindow(w);
}

namespace {
int received;
// Counts the one message the pump test posts and leaves the rest to the default handling. The tray
// test borrows it for its window.
LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER + 5) ++received;
    return DefWindowProcA(w, m, wp, lp);
}
}  // namespace

TEST(HelperMessages, PumpDispatchesWhatWaitsAndHonoursItsTime)
{
    received = 0;
    HWND w = qvtest::MakeMessageWindow("CommonPumpTest", CountingProc);
    ASSERT_NE(nullptr, w);
    PostMessageA(w, WM_USER + 5, 0, 0);
    PostMessageA(w, WM_USER + 5, 0, 0);
    DWORD start = timeGetTime();
    // A time of 0 still dispatches everything that waits: both messages, not just one.
    PumpMessages(0);
    EXPECT_EQ(2, received);
    // The largest time must not be taken as a wait without end: with nothing in the queue the call
    // returns at once.
    PumpMessages(0xFFFFFFFF);
    EXPECT_LT(timeGetTime() - start, 400u) << "an empty queue ends the pump at once";

    start = timeGetTime();
    PostMessageA(w, WM_USER + 5, 0, 0);
    // With an ordinary time the pump stays for the full 500 ms although its one message is handled
    // early. The upper limit is wide to allow for a slow machine.
    PumpMessages(500);
    DWORD passed = timeGetTime() - start;
    EXPECT_EQ(3, received);
    EXPECT_GE(passed, 500u);
    EXPECT_LT(passed, 3000u);
    DestroyWindow(w);
}

TEST(HelperProcess, PrivilegesOnEachSystemFamily)
{
    // HelperOsVersion gives access to the library's shared record, so the test can pose as either
    // system family and must put the old value back.
    OSVERSIONINFOA saved = HelperOsVersion();
    HelperOsVersion().dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    // On the Windows 9x family even an unknown privilege name succeeds.
    EXPECT_TRUE(EnableProcessPrivilege("NoSuchPrivilege", true)) << "no tokens to adjust";
    HelperOsVersion().dwPlatformId = VER_PLATFORM_WIN32_NT;
    // On the NT family the name is really looked up, and an unknown one fails.
    EXPECT_FALSE(EnableProcessPrivilege("NoSuchPrivilege", true));
    HelperOsVersion() = saved;

    std::string text;
    FormatString(text, "%s-%04d", "id", 42);
    EXPECT_EQ("id-0042", text);
    FormatString(text, "%s", std::string(20000, 'x').c_str());
    // 10239 characters and the closing NUL make 10240 bytes.
    EXPECT_EQ(10239u, text.size()) << "cut to the formatting buffer";
}

TEST(HelperControls, ListViewColumnsItemsAndPickers)
{
    // The second column takes its title from string 301, which is found through the library's
    // instance.
    InitHelperLibrary(ResourceModule());
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    HWND list = CreateWindowA(WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, list);
    // The first column carries its text directly; the second has none, so its title is loaded by
    // id.
    const ListColumnRes columns[] = {{"Name", 0, 100, LVCFMT_LEFT}, {nullptr, 301, 80, LVCFMT_RIGHT}};
    InsertListColumns(list, columns, 2);
    char text[64];
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ("Column from table", text);
    EXPECT_EQ(80, column.cx);
    EXPECT_TRUE(SetListColumnText(list, 1, "Size"));
    SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
    EXPECT_STREQ("Size", text);

    // The row must exist before its second column can be set, and the returned index is what the
    // calls below use.
    int item = AddListItem(list, "");
    EXPECT_EQ(0, item);
    SetListItemText(list, item, 1, "12");
    GetListItemText(list, item, 1, text, sizeof text);
    EXPECT_STREQ("12", text);
    // The buffer still holds "12" from the call before, so the empty result shows that it is
    // cleared for a missing item.
    GetListItemText(list, 5, 0, text, sizeof text);
    EXPECT_STREQ("", text) << "no such item";
    // Removes the rows and the second column, as the two counts below show.
    ClearListView(list);
    EXPECT_EQ(0, SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    HWND headerCtl = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(1, SendMessageA(headerCtl, HDM_GETITEMCOUNT, 0, 0)) << "the first column stays";
    DestroyWindow(list);

    HWND picker = CreateWindowA(DATETIMEPICK_CLASSA, "", WS_POPUP, 0, 0, 150, 20, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, picker);
    // The third field of a SYSTEMTIME is the day of the week: this is 1 January 2020.
    SYSTEMTIME low{2020, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(SetDateTimeRange(picker, &low, nullptr));
    SYSTEMTIME range[2];
    // With no upper limit given, only the minimum flag may come back.
    EXPECT_EQ(GDTR_MIN, SendMessageA(picker, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
    EXPECT_EQ(2020, range[0].wYear);
    // 17 May 2024 lies above the lower limit set before; an earlier date would be refused.
    SYSTEMTIME value{2024, 5, 0, 17, 0, 0, 0, 0};
    EXPECT_TRUE(SetDateTime(picker, value));
    SYSTEMTIME got{};
    SendMessageA(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(2024, got.wYear);
    EXPECT_EQ(17, got.wDay);
    DestroyWindow(picker);

    HMENU menu = CreatePopupMenu(), sub = CreatePopupMenu();
    // The positions 0, 1 and 2 are used in turn, so each entry goes to the end of the menu.
    EXPECT_TRUE(InsertMenuText(menu, 0, true, "Item", 100, false));
    EXPECT_TRUE(InsertMenuSeparator(menu, 1, true));
    EXPECT_TRUE(InsertSubMenu(menu, 2, true, "More", sub));
    EXPECT_EQ(3, GetMenuItemCount(menu));
    EXPECT_EQ(sub, GetSubMenu(menu, 2));
    EXPECT_EQ(static_cast<UINT>(MF_SEPARATOR), GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
    // Destroys the submenu as well, because it now belongs to this menu.
    DestroyMenu(menu);
    // This test has no fixture to clear the shared instance, so it does so itself.
    InitHelperLibrary(nullptr);
}

TEST(HelperControls, TrayIconAddedChangedAndRemoved)
{
    HWND w = qvtest::MakeMessageWindow("CommonTrayTest", CountingProc);
    ASSERT_NE(nullptr, w);
    // An icon loaded without a module is a shared system one and must not be destroyed.
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));
    // A tip longer than the 64 bytes of the record is cut, not overrun.
    std::string tip(100, 't');
    EXPECT_TRUE(AddTrayIcon(w, true, icon, tip.c_str(), WM_USER + 9));
    EXPECT_TRUE(ModifyTrayIcon(w, icon, "changed"));
    // The same function with false takes the icon away again, found by its window. The failing
    // change below confirms that it is gone.
    EXPECT_TRUE(AddTrayIcon(w, false, icon, "", WM_USER + 9));
    EXPECT_FALSE(ModifyTrayIcon(w, icon, "gone")) << "the icon was removed";
    DestroyWindow(w);
}
