// The panel inside a control window: built from the Default skin beside the program, the volume
// slider writes the mixer (read back through winmm), and without a mixer it stays disabled.
#include "AppState.h"
#include "PanelHost.h"
#include "PanelState.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "SkinPanel.h"
#include "TestKit.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mmsystem.h>
#include <vector>

namespace {

// Each message goes to the panel code first; when that reports it handled, r carries the reply,
// otherwise Windows' default handling applies. This routing is how a WM_HSCROLL sent to the
// control window in the tests below reaches the volume and seek code.
LRESULT CALLBACK ControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    LRESULT r = 0;
    if (PanelWindowMessage(w, m, wp, lp, &r)) return r;
    return DefWindowProcA(w, m, wp, lp);
}

// A control window for the panel, with the programs' folder as the application folder.
HWND MakeControlWindow()
{
    std::string bin = qvtest::BinaryDirWindows();
    // The folder must be set before BuildControlPanel runs, because that call is given only a skin
    // name and the skin lies beside the program.
    snprintf(App.appFolder, sizeof App.appFolder, "%s", bin.c_str());
    return CreateWindowA(qvtest::RegisterWindowClass("ViewerPanelTestControl", ControlProc), "",
                         WS_POPUP | WS_VISIBLE, 60, 60, 100, 100, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

TEST(ViewerPanel, VolumeSliderDrivesTheMixer)
{
    HWND control = MakeControlWindow();
    ASSERT_TRUE(control);
    ASSERT_TRUE(BuildControlPanel(control, "Default"));
    RECT rc;
    GetClientRect(control, &rc);
    EXPECT_EQ(320, rc.right) << "the panel takes the background's size";
    HWND slider = PanelControl(1002);
    ASSERT_TRUE(slider);
    // The mixer belongs to the system, not to this process, so the volume found here is kept and
    // put back at the end of the mixer branch.
    int before = PanelVolume();
    std::printf("mixer volume %d\n", before);
    // The outcome depends on the machine: no mixer device, or a negative PanelVolume(), means the
    // slider must be disabled and rest at 500, the middle of its scale.
    if (mixerGetNumDevs() == 0 || PanelVolume() < 0) {
        EXPECT_FALSE(IsWindowEnabled(slider)) << "without a mixer the volume slider stays off";
        EXPECT_EQ(500, SendMessageA(slider, WM_USER, 0, 0));
    } else {
        EXPECT_TRUE(IsWindowEnabled(slider));
        RECT sr;
        GetClientRect(slider, &sr);
        // A click at the left quarter of the bar.
        SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(sr.right / 4, 2));
        SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(sr.right / 4, 2));
        int position = int(SendMessageA(slider, WM_USER, 0, 0));
        // A quarter of the bar reads as about 250, so the full bar stands for about 1000. The
        // mixer check that follows uses the same scale.
        EXPECT_NEAR(250, position, 30);
        EXPECT_NEAR(position, PanelVolume(), 10) << "the mixer took the slider's volume";
        SendMessageA(slider, WM_USER + 5, 0, before);  // the sink's volume as it was
        // Setting the position by message is followed by a WM_HSCROLL sent by hand, with the
        // slider's handle in lParam as a trackbar would send it. That notification is what makes
        // the panel write the volume.
        SendMessageA(control, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(slider));
        EXPECT_NEAR(before, PanelVolume(), 10);
    }
    DestroyViewerPanel();
    DestroyWindow(control);
}

TEST(ViewerPanel, TimeTexts)
{
    // Milliseconds are cut, not rounded: 3723999 is 3600000 + 120000 + 3999, which gives 1:02:03.
    // Hours are padded with a blank to two places, grow to three when needed and do not wrap at a
    // day, so 90000000 reads 25:00:00. Negative times give dashes.
    const struct {
        int ms;
        const char *text;
    } cases[] = {
        {-1, " -:--:--"},          {-1000, " -:--:--"},        {0, " 0:00:00"},
        {3723000, " 1:02:03"},     {3723999, " 1:02:03"},      {59999, " 0:00:59"},
        {360000000, "100:00:00"},  {86399000, "23:59:59"},     {90000000, "25:00:00"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.text, FormatPanelTime(c.ms)) << c.ms;
}

// The plug-in entries are plain function pointers without a context argument, so they record their
// calls in globals. For seekedTo, -1 means no seek, since 0 is a real position; SetUp does not
// reset it, so the seeking tests do so themselves.
int pauses, lastFf, status, seekedTo = -1;
BOOL BLF_CALL Seek(int ms)
{
    seekedTo = ms;
    return TRUE;
}
BOOL BLF_CALL Pause()
{
    ++pauses;
    return TRUE;
}
BOOL BLF_CALL Ff(int amount)
{
    lastFf = amount;
    return TRUE;
}
int BLF_CALL Status()
{
    return status;
}

// Gives each test a fresh panel in live view (mode 1, substate 1). The fake entries sit in the
// fixture's own table, but no plug-in is current until a test assigns one or calls UseDvdTable.
class PanelState : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = MakeControlWindow();
        ASSERT_TRUE(control);
        Viewer.controlWindow = control;
        App.appMode = 1;
        App.appSubstate = 1;
        ASSERT_TRUE(BuildControlPanel(control, "Default"));
        plugin.BLF_Pause = Pause;
        plugin.BLF_Ff = Ff;
        plugin.BLF_GetStatus = Status;
        pauses = lastFf = status = 0;
    }
    void TearDown() override
    {
        // Fast motion is stopped while the table entries are still in place; only then are they
        // cleared. DvdTable, App and Viewer outlive the fixture, so whatever a test left in them
        // would carry over into the next one.
        StopFastMotion();
        DvdTable.BLF_Pause = nullptr;
        DvdTable.BLF_Ff = nullptr;
        DvdTable.BLF_GetStatus = nullptr;
        // These may point at the fixture's own plugin member, which is destroyed with the test.
        App.currentPlugin = App.activePlugin = nullptr;
        App.appMode = App.appSubstate = 0;
        DestroyViewerPanel();
        DestroyWindow(control);
        Viewer.controlWindow = nullptr;
    }
    // DVD mode runs on the DVD plug-in's table: the test's entries go there for the test.
    void UseDvdTable()
    {
        DvdTable.BLF_Pause = Pause;
        DvdTable.BLF_Ff = Ff;
        DvdTable.BLF_GetStatus = Status;
        App.currentPlugin = App.activePlugin = &DvdTable;
    }
    std::string Text(int id)
    {
        char text[64] = "";
        GetWindowTextA(PanelControl(id), text, sizeof text);
        return text;
    }
    // IsWindowVisible also demands visible parents, which is why MakeControlWindow creates its
    // window with WS_VISIBLE. A control that does not exist counts as not shown.
    bool Shown(int id) { return PanelControl(id) && IsWindowVisible(PanelControl(id)); }

    HWND control = nullptr;
    CPluginEntryTable plugin;
};

TEST_F(PanelState, PlayTimeIsRewrittenOncePerSecond)
{
    SetPlayTime(3723000, false);
    EXPECT_EQ(" 1:02:03", Text(1008));
    // The marker is written behind the panel's back: if it survives the next call, the field was
    // not rewritten. 3723600 ms is still second 3723, while 3724000 ms begins a new one.
    SetWindowTextA(PanelControl(1008), "marker");
    SetPlayTime(3723600, false);
    EXPECT_EQ("marker", Text(1008)) << "the same second changes nothing";
    SetPlayTime(3723600, true);
    EXPECT_EQ(" 1:02:03", Text(1008)) << "unless forced";
    SetPlayTime(3724000, false);
    EXPECT_EQ(" 1:02:04", Text(1008));
    HWND slider = PanelControl(skin::kPositionSliderId);
    ASSERT_TRUE(slider);
    // The range is widened first so that a position of 5000 fits on the slider.
    SendMessageA(slider, WM_USER + 8, 0, 10000000);
    SendMessageA(slider, WM_USER + 4, 0, 10000000);
    SetPlayTime(5000, true);
    EXPECT_EQ(5000, SendMessageA(slider, WM_USER, 0, 0));
    SetPlayTime(-1, true);
    EXPECT_EQ(" -:--:--", Text(1008));
    EXPECT_EQ(0, SendMessageA(slider, WM_USER, 0, 0)) << "no time puts the slider to 0";
    SetRecordTime(360000000, true);
    EXPECT_EQ("100:00:00", Text(1009));
}

TEST_F(PanelState, InfoFieldAndPages)
{
    SetChannelLabel("TV Ch12");
    SetInfoText("");
    EXPECT_EQ("[TV Ch12]", Text(1007));
    SetInfoText("Chapter  3");
    EXPECT_EQ(" Chapter  3", Text(1007)) << "a text replaces the label";
    // The tuned channel names the label only on a device with a tuner.
    DWORD inputs = App.inputMask, flags = App.boardFlags;
    int channel = App.channel;
    App.inputMask = 3;
    App.boardFlags = 0;
    App.channel = 5;
    UpdateChannelLabel();
    EXPECT_STREQ("TV Ch12", ChannelLabel()) << "no tuner: the label stays";
    // Going from 3 to 7 adds the bit of value 4, the only change between the two calls, so with no
    // board flags this bit alone decides whether the channel names the label.
    App.inputMask = 7;
    UpdateChannelLabel();
    EXPECT_EQ("[TV Ch 5]", Text(1007));
    App.inputMask = inputs;
    App.boardFlags = flags;
    App.channel = channel;

    // Group M: the Default skin shows the info field on page 0 and the capture format on 1.
    skin::SkinPanel *panel = ViewerPanel();
    ApplyPanelState(1, 1);
    EXPECT_EQ('M', panel->Group());
    EXPECT_TRUE(Shown(1007));
    EXPECT_FALSE(Shown(1292));
    EXPECT_TRUE(panel->AdvancePage());
    EXPECT_EQ(1, panel->Page());
    EXPECT_FALSE(Shown(1007));
    EXPECT_TRUE(Shown(1292));
    EXPECT_TRUE(panel->AdvancePage());
    EXPECT_EQ(0, panel->Page()) << "pages 2 to 9 are not used";
    // Leaves group M on page 1, so that the return from playback further down can show that each
    // group remembers its own page.
    EXPECT_TRUE(panel->AdvancePage());
    // Playback shows group P (the skin uses only its page 0): no page to turn to.
    ApplyPanelState(3, 1);
    EXPECT_EQ('P', panel->Group());
    EXPECT_TRUE(Shown(1007));
    EXPECT_FALSE(Shown(1292));
    // False means no page was turned, as group P has a single page in use.
    EXPECT_FALSE(panel->AdvancePage());
    EXPECT_EQ(1, panel->DisplayFrame(skin::kStatusDisplay));
    // Group M kept its page.
    ApplyPanelState(1, 1);
    EXPECT_EQ(1, panel->Page());
    EXPECT_EQ(0, panel->DisplayFrame(skin::kStatusDisplay));
    ApplyPanelState(2, 1);
    EXPECT_EQ('R', panel->Group());
    EXPECT_EQ(2, panel->DisplayFrame(skin::kStatusDisplay));

    // DVD substates other than playing, paused and stopped show "---" without the label.
    SetChannelLabel("DVD");
    ApplyPanelState(5, 2);
    EXPECT_EQ(" ---", Text(1007));
    ApplyPanelState(5, 0);
    EXPECT_EQ("[DVD]", Text(1007));

    // A rebuild keeps the info text.
    SetInfoText("kept");
    // The rebuild must put the text back from stored state. Text() looks the control up again by
    // its id, so it reads the panel as it stands after the rebuild.
    ASSERT_TRUE(RebuildControlPanel(control, "Default"));
    EXPECT_EQ(" kept", Text(1007));
    EXPECT_TRUE(PanelRebuiltSinceRefresh());
}

TEST_F(PanelState, StateChangesRedrawThePanelAtOnce)
{
    skin::SkinPanel *panel = ViewerPanel();
    const struct {
        int mode, substate;
        char group;
        int status;
    } rows[] = {{3, 1, 'P', 1}, {2, 1, 'R', 2}, {1, 1, 'M', 0}};
    for (const auto &row : rows) {
        // No message loop or timer runs between this call and the checks, so the group and status
        // picture must already have changed when SetAppState returns.
        SetAppState(row.mode, row.substate);
        EXPECT_EQ(row.group, panel->Group()) << "mode " << row.mode;
        EXPECT_EQ(row.status, panel->DisplayFrame(skin::kStatusDisplay)) << "mode " << row.mode;
    }
}

TEST_F(PanelState, PositionSliderSeeksInPlayback)
{
    plugin.BLF_Set_Play_Position = Seek;
    App.currentPlugin = App.activePlugin = &plugin;
    HWND slider = PanelControl(skin::kPositionSliderId);
    ASSERT_TRUE(slider);
    SendMessageA(slider, WM_USER + 8, 0, 60000);
    SendMessageA(slider, WM_USER + 4, 0, 60000);
    SendMessageA(slider, WM_USER + 5, 0, 30000);
    // Reset after the range and position messages, so that only the scroll notification below can
    // count as a seek.
    seekedTo = -1;
    SendMessageA(control, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(-1, seekedTo) << "live view does not seek";
    // The mode is changed in App alone, without applying it to the panel: the scroll handler goes
    // by the mode at the moment the message arrives.
    App.appMode = 3;
    App.appSubstate = 1;
    SendMessageA(control, WM_HSCROLL, SB_THUMBPOSITION, reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(30000, seekedTo) << "playback seeks to the slider's position";
}

BOOL BLF_CALL MediaTime(int *ms)
{
    *ms = 60000;
    return TRUE;
}

// In file playback the slider spans the medium, so a drag seeks to where it was let go: at the
// build of the panel and when a file is opened.
TEST_F(PanelState, PlaybackSliderDragSeeksAlongTheMedium)
{
    plugin.BLF_Set_Play_Position = Seek;
    plugin.BLF_Get_Media_Time = MediaTime;
    App.currentPlugin = App.activePlugin = App.panelPlugin = &plugin;
    App.appMode = 3;
    App.appSubstate = 1;
    // Round 0 gets the range from rebuilding the panel, round 1 from SetPositionRangeFromMedia.
    // The slider is looked up anew in each round because the rebuild may replace it.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            ASSERT_TRUE(RebuildControlPanel(control, "Default"));
        else
            SetPositionRangeFromMedia();
        HWND slider = PanelControl(skin::kPositionSliderId);
        ASSERT_TRUE(slider);
        EXPECT_EQ(0, SendMessageA(slider, WM_USER, 0, 0));
        RECT r;
        GetClientRect(slider, &r);
        seekedTo = -1;
        SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right * 3 / 4, r.bottom / 2));
        SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(r.right * 3 / 4, r.bottom / 2));
        // Three quarters of the 60000 ms medium is 45000; the 3000 allowed is 5% of the length.
        EXPECT_NEAR(45000, seekedTo, 3000) << (round ? "after the file opened" : "after the build");
        EXPECT_NEAR(45000, SendMessageA(slider, WM_USER, 0, 0), 3000);
    }
    // TearDown clears the other two plug-in pointers but not this one, which would otherwise point
    // at a destroyed table.
    App.panelPlugin = nullptr;
}

TEST_F(PanelState, PlayTimeBlinksWhilePaused)
{
    // The play time's digits blink; the field itself stays on the panel.
    HWND playTime = PanelControl(1008);
    ApplyPanelState(3, 4);
    EXPECT_TRUE(PlayTimeBlinking());
    EXPECT_FALSE(skin::HoverPictureHidden(playTime));
    OnBlinkTimer();
    EXPECT_TRUE(skin::HoverPictureHidden(playTime));
    EXPECT_TRUE(Shown(1008));
    OnBlinkTimer();
    EXPECT_FALSE(skin::HoverPictureHidden(playTime));
    // This third tick hides the digits again, so the change to playing has to bring them back
    // itself and not merely stop the blinking.
    OnBlinkTimer();
    ApplyPanelState(3, 1);
    EXPECT_FALSE(PlayTimeBlinking());
    EXPECT_FALSE(skin::HoverPictureHidden(playTime)) << "shown again when playback resumes";
    OnBlinkTimer();
    EXPECT_FALSE(skin::HoverPictureHidden(playTime));
}

TEST_F(PanelState, BlinkListTogglesEachMember)
{
    HWND record = PanelControl(40020), recordTime = PanelControl(1009);
    ASSERT_TRUE(record && recordTime);
    ApplyPanelState(2, 1);
    AddBlinkingDisplay(record);
    // Had the button joined twice, one tick would toggle it twice and leave it shown, which the
    // check after the tick would catch.
    AddBlinkingDisplay(record);  // joins once
    OnBlinkTimer();
    EXPECT_TRUE(skin::HoverPictureHidden(record));
    // Joins while the record button is hidden. The next tick shows the one and hides the other, so
    // each member toggles from its own state and they do not share a phase.
    AddBlinkingDisplay(recordTime);
    OnBlinkTimer();
    EXPECT_FALSE(skin::HoverPictureHidden(record));
    EXPECT_TRUE(skin::HoverPictureHidden(recordTime));
    RemoveBlinkingDisplay(recordTime);
    EXPECT_FALSE(skin::HoverPictureHidden(recordTime)) << "shown again when it leaves";
    RemoveBlinkingDisplay(recordTime);  // not there: the list stays as it is
    EXPECT_TRUE(IsBlinkingDisplay(record));
    OnBlinkTimer();
    EXPECT_TRUE(skin::HoverPictureHidden(record));
    EXPECT_FALSE(skin::HoverPictureHidden(recordTime));
    // A state change takes the play time only; the record button blinks on.
    ApplyPanelState(2, 2);
    EXPECT_TRUE(IsBlinkingDisplay(record));
    RemoveBlinkingDisplay(record);
    EXPECT_FALSE(skin::HoverPictureHidden(record));
}

TEST_F(PanelState, FastMotionDoublesUpToItsCap)
{
    App.currentPlugin = App.activePlugin = &plugin;
    App.appMode = 3;
    App.appSubstate = 1;
    // The first call gives 2000 and each further one doubles it; after 16000 the doubled 32000 is
    // cut to the cap of 20000, where it stays.
    const int expected[] = {2000, 4000, 8000, 16000, 20000, 20000};
    for (int speed : expected) {
        StartFastMotion(1);
        EXPECT_TRUE(FastMotionOn());
        EXPECT_EQ(speed, FastMotionSpeed());
    }
    EXPECT_EQ(1, pauses) << "paused once when fast motion began";
    StartFastMotion(-1);
    EXPECT_EQ(2000, FastMotionSpeed()) << "a new direction starts again";
    EXPECT_EQ(2, pauses);
    StopFastMotion();
    EXPECT_FALSE(FastMotionOn());

    // DVD: the plug-in scans at the speed, doubling up to "MaxScanSpeed" (20 unless set).
    UseDvdTable();
    App.appMode = 5;
    const struct {
        int maxScan;
        std::vector<int> speeds;
    } dvd[] = {{20, {2, 4, 8, 16, 20, 20}}, {8, {2, 4, 8, 8}}, {3, {2, 3, 3}}};
    // The cap need not be a power of two: with 3 the speeds run 2, then 4 cut to 3. Stopping
    // before each row makes the doubling start from 2 again.
    for (const auto &c : dvd) {
        Settings.maxScanSpeed = c.maxScan;
        StopFastMotion();
        for (int times : c.speeds) {
            StartFastMotion(1);
            EXPECT_EQ(times, lastFf) << "MaxScanSpeed " << c.maxScan;
        }
    }
    Settings.maxScanSpeed = 20;
    EXPECT_EQ(2, pauses) << "DVD scans without pausing";
}

TEST_F(PanelState, DvdStatusMovesTheSubstate)
{
    UseDvdTable();
    App.appMode = 5;
    App.appSubstate = 1;
    ApplyPanelState(5, 1);
    StartFastMotion(1);
    // The fake status takes effect only when RefreshPanelPosition asks the plug-in for it, so each
    // step sets the status first and then refreshes.
    status = kBlfStatusScanning;
    RefreshPanelPosition(false);
    EXPECT_EQ(1, App.appSubstate) << "scanning while fast motion runs changes nothing";
    EXPECT_TRUE(FastMotionOn());
    status = kBlfStatusPaused;
    RefreshPanelPosition(false);
    EXPECT_EQ(4, App.appSubstate);
    EXPECT_FALSE(FastMotionOn()) << "paused ends fast motion";
    EXPECT_EQ(2000, FastMotionSpeed());
    status = kBlfStatusStopped;
    RefreshPanelPosition(false);
    EXPECT_EQ(5, App.appSubstate);
    // The same status as in the first step, but fast motion is now off and the substate is stopped
    // (5), so this time it moves the substate to 1 and switches fast motion on.
    status = kBlfStatusScanning;
    RefreshPanelPosition(false);
    EXPECT_EQ(1, App.appSubstate);
    EXPECT_TRUE(FastMotionOn()) << "a scan reported by the plug-in is fast motion";
}

}  // namespace
