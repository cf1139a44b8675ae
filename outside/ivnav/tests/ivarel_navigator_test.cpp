// The stand-in navigator over the fixture disc: registration under its friendly name, the disc's
// tables as IDvdInfo2 reports them, and playback commands with the DVD events they post.
#include "DvdFixture.h"
#include "DshowHelpers.h"
#include <gtest/gtest.h>
#include <dshow.h>
#include <dvdevcod.h>
#include <vector>

namespace {

// Ties COM to the fixture's lifetime. The fixture releases its interfaces in TearDown, which runs
// before this member's destructor calls CoUninitialize.
struct Com {
    Com() { CoInitialize(nullptr); }
    ~Com() { CoUninitialize(); }
};

// The second event parameter is not kept. The first one is compared as a plain number, so it stays
// usable after FreeEventParams.
struct Event {
    long code;
    LONG_PTR p1;
};

// Builds a graph around the registered navigator and points it at the fixture disc. The tests then
// give commands through ctl_, read state through info_ and check the events that Drain takes from
// the graph.
class Navigator : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        disc_ = DvdFixtureWindows(&why);
        ASSERT_FALSE(disc_.empty()) << why;
        ASSERT_EQ(S_OK, qvtest::CallServerEntry("IvarelNavigator.dll", "DllRegisterServer"));
        // Looking the filter up by name instead of by class id makes each test depend on the
        // category entry as well as on the class registration.
        ASSERT_TRUE(
            FindFilterByFriendlyName(CLSID_LegacyAmFilterCategory, "Ivarel Navigator", &nav_));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, reinterpret_cast<void **>(&graph_)));
        // DVD events travel through the graph's event queue, so the filter has to be in the graph
        // before its events can be read from me_.
        ASSERT_EQ(S_OK, graph_->AddFilter(nav_, L"Ivarel Navigator"));
        graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&mc_));
        graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&me_));
        ASSERT_EQ(S_OK, nav_->QueryInterface(IID_IDvdControl2, reinterpret_cast<void **>(&ctl_)));
        ASSERT_EQ(S_OK, nav_->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void **>(&info_)));
        // Widens byte by byte, which suits a path of ASCII characters.
        std::wstring wide(disc_.begin(), disc_.end());
        ASSERT_EQ(S_OK, ctl_->SetDVDDirectory(wide.c_str()));
    }
    void TearDown() override
    {
        // Stops the graph before its interfaces go. TearDown also runs after a failed assertion in
        // SetUp, hence the null checks here and below.
        if (mc_) mc_->Stop();
        for (IUnknown *p : std::vector<IUnknown *>{info_, ctl_, me_, mc_, nav_, graph_})
            if (p) p->Release();
    }
    std::vector<Event> Drain()
    {
        std::vector<Event> out;
        long code;
        LONG_PTR p1, p2;
        // A zero timeout ends the loop as soon as the queue is empty. Checks right after a command
        // therefore expect its events to be posted by the time the command returns.
        while (me_ && SUCCEEDED(me_->GetEvent(&code, &p1, &p2, 0))) {
            out.push_back({code, p1});
            me_->FreeEventParams(code, p1, p2);
        }
        return out;
    }
    // Looks for one matching event and ignores order, repeats and other events.
    static bool Has(const std::vector<Event> &ev, long code, LONG_PTR p1)
    {
        for (const Event &e : ev)
            if (e.code == code && e.p1 == p1) return true;
        return false;
    }

    Com com_;
    std::string disc_;
    IBaseFilter *nav_ = nullptr;
    IGraphBuilder *graph_ = nullptr;
    IMediaControl *mc_ = nullptr;
    IMediaEventEx *me_ = nullptr;
    IDvdControl2 *ctl_ = nullptr;
    IDvdInfo2 *info_ = nullptr;
};

// Titles and chapters count from 1 and audio streams from 0, so title 3 and stream 2 are the first
// values past the end on this disc.
TEST_F(Navigator, ReportsTheDiscsTitlesChaptersStreamsAndTimes)
{
    DVD_MenuAttributes menu;
    DVD_TitleAttributes attr;
    ASSERT_EQ(S_OK, info_->GetTitleAttributes(1, &menu, &attr));
    EXPECT_EQ(2u, attr.ulNumberOfAudioStreams);
    EXPECT_EQ(0u, attr.ulNumberOfSubpictureStreams);
    EXPECT_EQ(S_OK, info_->GetTitleAttributes(2, &menu, &attr));
    EXPECT_EQ(E_INVALIDARG, info_->GetTitleAttributes(3, &menu, &attr));
    ULONG chapters = 0;
    ASSERT_EQ(S_OK, info_->GetNumberOfChapters(1, &chapters));
    EXPECT_EQ(3u, chapters);
    ASSERT_EQ(S_OK, info_->GetNumberOfChapters(2, &chapters));
    EXPECT_EQ(2u, chapters);
    EXPECT_EQ(E_INVALIDARG, info_->GetNumberOfChapters(3, &chapters));

    // Playing posts the domains of the start of the disc, the title and its first chapter.
    ASSERT_TRUE(SUCCEEDED(mc_->Run()));
    std::vector<Event> ev = Drain();
    EXPECT_TRUE(Has(ev, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_FirstPlay));
    EXPECT_TRUE(Has(ev, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title));
    EXPECT_TRUE(Has(ev, EC_DVD_TITLE_CHANGE, 1));
    EXPECT_TRUE(Has(ev, EC_DVD_CHAPTER_START, 1));
    DVD_HMSF_TIMECODE total = {};
    ULONG flags = 0;
    ASSERT_EQ(S_OK, info_->GetTotalTitleTime(&total, &flags));
    EXPECT_EQ(0, total.bHours);
    EXPECT_EQ(0, total.bMinutes);
    EXPECT_EQ(6, total.bSeconds) << int(total.bFrames);
    EXPECT_EQ(ULONG(DVD_TC_FLAG_30fps), flags);

    LCID lcid = 0;
    ASSERT_EQ(S_OK, info_->GetAudioLanguage(0, &lcid));
    // 0x409 is US English and 0x40C is French, one language for each of the title's two audio
    // streams.
    EXPECT_EQ(0x409u, lcid);
    ASSERT_EQ(S_OK, info_->GetAudioLanguage(1, &lcid));
    EXPECT_EQ(0x40Cu, lcid);
    EXPECT_EQ(E_INVALIDARG, ctl_->SelectAudioStream(2, DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_EQ(S_OK, ctl_->SelectAudioStream(1, DVD_CMD_FLAG_Flush, nullptr));
    ULONG count = 0, current = 0;
    ASSERT_EQ(S_OK, info_->GetCurrentAudio(&count, &current));
    EXPECT_EQ(2u, count);
    // The refused stream 2 must leave no trace: the current stream is the one selected afterwards.
    EXPECT_EQ(1u, current);
}

TEST_F(Navigator, ChaptersTimesAndMenusMoveTheLocation)
{
    // SUCCEEDED also accepts S_FALSE, which Run returns while the graph is still changing state.
    ASSERT_TRUE(SUCCEEDED(mc_->Run()));
    // Throws away the start-up events, so that the chapter event checked below can only come from
    // the commands in between.
    Drain();
    // The first chapter has no previous one; the last has no next one.
    EXPECT_EQ(VFW_E_DVD_OPERATION_INHIBITED, ctl_->PlayPrevChapter(DVD_CMD_FLAG_Flush, nullptr));
    // Two steps lead from chapter 1 to chapter 3, the last one of title 1.
    EXPECT_EQ(S_OK, ctl_->PlayNextChapter(DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_EQ(S_OK, ctl_->PlayNextChapter(DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_TRUE(Has(Drain(), EC_DVD_CHAPTER_START, 3));
    EXPECT_EQ(VFW_E_DVD_OPERATION_INHIBITED, ctl_->PlayNextChapter(DVD_CMD_FLAG_Flush, nullptr));

    // A time in title 2 past its second chapter's start lands in that chapter.
    DVD_HMSF_TIMECODE at = {0, 0, 4, 0};
    ASSERT_EQ(S_OK, ctl_->PlayAtTimeInTitle(2, &at, DVD_CMD_FLAG_Flush, nullptr));
    std::vector<Event> ev = Drain();
    EXPECT_TRUE(Has(ev, EC_DVD_TITLE_CHANGE, 2));
    EXPECT_TRUE(Has(ev, EC_DVD_CHAPTER_START, 2));
    // The time code is packed with hours in the lowest byte, then minutes, seconds and frames, so
    // 0x00040000 is four seconds.
    EXPECT_TRUE(Has(ev, EC_DVD_CURRENT_TIME, 0x00040000));
    DVD_HMSF_TIMECODE late = {0, 1, 0, 0};
    // One minute lies past the end of title 2, and chapter 4 below lies past the three chapters of
    // title 1.
    EXPECT_EQ(E_INVALIDARG, ctl_->PlayAtTimeInTitle(2, &late, DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_EQ(E_INVALIDARG, ctl_->PlayChapterInTitle(1, 4, DVD_CMD_FLAG_Flush, nullptr));

    // Menus answer with the disc's menu domains; resuming returns to the title.
    ASSERT_EQ(S_OK, ctl_->ShowMenu(DVD_MENU_Title, DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_TRUE(Has(Drain(), EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu));
    ASSERT_EQ(S_OK, ctl_->ShowMenu(DVD_MENU_Root, DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_TRUE(Has(Drain(), EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoTitleSetMenu));
    ASSERT_EQ(S_OK, ctl_->Resume(DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_TRUE(Has(Drain(), EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title));

    // Time moves on while the graph runs, reported each second in BCD.
    ASSERT_TRUE(
        qvtest::WaitUntil([&] { return Has(Drain(), EC_DVD_CURRENT_TIME, 0x00050000); }, 5000));
    // The wait above drains the queue on each poll, so the stop event is looked for among events
    // posted after it.
    ASSERT_EQ(S_OK, ctl_->Stop());
    EXPECT_TRUE(Has(Drain(), EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Stop));
}

// The title menu's buttons: the selection moves to the neighbours the disc gives, positions hit
// buttons (picture coordinates without a video window), and activating plays the button's title.
TEST_F(Navigator, MenuButtonsSelectAndPlayTheirTitles)
{
    ASSERT_TRUE(SUCCEEDED(mc_->Run()));
    // The title is playing and no menu is shown, which is a different error from a menu that has
    // no buttons.
    EXPECT_EQ(VFW_E_DVD_INVALIDDOMAIN, ctl_->ActivateButton());
    ASSERT_EQ(S_OK, ctl_->ShowMenu(DVD_MENU_Title, DVD_CMD_FLAG_Flush, nullptr));
    ULONG count = 0, current = 0;
    ASSERT_EQ(S_OK, info_->GetCurrentButton(&count, &current));
    EXPECT_EQ(2u, count);
    // Showing the menu selects button 1 without a command.
    EXPECT_EQ(1u, current);
    RECT rect = {};
    ASSERT_EQ(S_OK, info_->GetButtonRect(2, &rect));
    EXPECT_EQ(420, rect.left);
    EXPECT_EQ(200, rect.top);
    EXPECT_EQ(621, rect.right);
    EXPECT_EQ(281, rect.bottom);

    ASSERT_EQ(S_OK, ctl_->SelectRelativeButton(DVD_Relative_Right));
    info_->GetCurrentButton(&count, &current);
    EXPECT_EQ(2u, current);
    ASSERT_EQ(S_OK, ctl_->SelectRelativeButton(DVD_Relative_Left));
    info_->GetCurrentButton(&count, &current);
    EXPECT_EQ(1u, current);

    ULONG hit = 0;
    // The first point lies outside both buttons and the second in the gap left of button 2, whose
    // left edge is 420. Neither may change the selection.
    EXPECT_EQ(VFW_E_DVD_NO_BUTTON, info_->GetButtonAtPosition(POINT{10, 10}, &hit));
    EXPECT_EQ(VFW_E_DVD_NO_BUTTON, ctl_->SelectAtPosition(POINT{360, 240}));
    // The point 500, 240 lies within button 2, which spans 420 to 621 across and 200 to 281 down.
    ASSERT_EQ(S_OK, ctl_->SelectAtPosition(POINT{500, 240}));
    info_->GetCurrentButton(&count, &current);
    EXPECT_EQ(2u, current);
    // Empties the queue, so the title change below must come from the activation.
    Drain();
    ASSERT_EQ(S_OK, ctl_->ActivateButton());
    std::vector<Event> ev = Drain();
    EXPECT_TRUE(Has(ev, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title));
    EXPECT_TRUE(Has(ev, EC_DVD_TITLE_CHANGE, 2));
    // Activating left the menu, so button queries are refused again.
    EXPECT_EQ(VFW_E_DVD_INVALIDDOMAIN, info_->GetCurrentButton(&count, &current));

    ASSERT_EQ(S_OK, ctl_->ShowMenu(DVD_MENU_Title, DVD_CMD_FLAG_Flush, nullptr));
    Drain();
    // Selects and activates in one call, without a selection made beforehand.
    ASSERT_EQ(S_OK, ctl_->ActivateAtPosition(POINT{150, 220}));
    EXPECT_TRUE(Has(Drain(), EC_DVD_TITLE_CHANGE, 1));

    // The title set has no menu of its own on this disc: a menu without buttons.
    ASSERT_EQ(S_OK, ctl_->ShowMenu(DVD_MENU_Root, DVD_CMD_FLAG_Flush, nullptr));
    EXPECT_EQ(VFW_E_DVD_NO_BUTTON, ctl_->ActivateButton());
}

// SetUp has already set a valid disc, so this checks that a second folder is examined too. Any
// result other than S_OK passes.
TEST_F(Navigator, AFolderWithoutInformationFilesIsRefused)
{
    std::string empty = qvtest::FreshDirWindows("empty");
    std::wstring wide(empty.begin(), empty.end());
    EXPECT_NE(S_OK, ctl_->SetDVDDirectory(wide.c_str()));
}

}  // namespace
