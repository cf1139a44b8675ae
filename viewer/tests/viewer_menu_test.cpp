// The menu builders against the viewer's own menu resource and strings (Orvane.exe read as a
// data file) and a DVD plug-in table whose answers each case sets: chapter groups, plain
// chapter lists, language-less audio streams, the "Off" subpicture, titles, the capture-mode
// builder outside Windows NT, and the option menu's skin list cut at 49 folders.
#include "AppState.h"
#include "Menus.h"
#include "Remote.h"
#include "ViewerWindows.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "TestKit.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A string-table text as the menus show it under the running user interface language.
std::string T(const char *english, const char *japanese)
{
    return qvtest::UiText(english, japanese);
}

using skin::SkinMenu;
using skin::SkinMenuItem;

// The answers of the fake DVD plug-in. The callbacks below read D at each call, so a test changes
// a field and builds the menu again to see the effect.
struct Dvd {
    int chapterMin = 1, chapterMax = 12, chapter = 7;
    // With 4 the chapter menu is complete and Resume is grayed; the tests set 3 and 2 for the DVD
    // menu cases.
    int domain = 4;
    int audioMin = 0, audioMax = 1, audio = 1;
    // 63 stands for no subpicture here: as the maximum it leaves only "Off" in the list, and as
    // the current stream it checks "Off".
    int subMin = 0, subMax = 63, sub = 63;
    int titleMin = 1, titleMax = 3, title = 2;
} D;

// The title argument is ignored, so every title reports the same chapter range.
BOOL BLF_CALL ChapterMinMax(int, int *low, int *high)
{
    *low = D.chapterMin;
    *high = D.chapterMax;
    return TRUE;
}
BOOL BLF_CALL Chapter(int *c)
{
    *c = D.chapter;
    return TRUE;
}
BOOL BLF_CALL Domain(int *d)
{
    *d = D.domain;
    return TRUE;
}
BOOL BLF_CALL AudioMinMax(int *low, int *high)
{
    *low = D.audioMin;
    *high = D.audioMax;
    return TRUE;
}
BOOL BLF_CALL Audio(int *a)
{
    *a = D.audio;
    return TRUE;
}
BOOL BLF_CALL SubMinMax(int *low, int *high)
{
    *low = D.subMin;
    *high = D.subMax;
    return TRUE;
}
BOOL BLF_CALL Sub(int *s)
{
    *s = D.sub;
    return TRUE;
}
// The text carries the stream number, so a wrong order or a shifted stream shows in the
// comparison. Audio has no such callback, and its items fall back to "Audio 0" and "Audio 1".
BOOL BLF_CALL SubLanguage(int stream, char *buffer, int size)
{
    snprintf(buffer, size_t(size), "Lang%d", stream);
    return TRUE;
}
BOOL BLF_CALL TitleMinMax(int *low, int *high)
{
    *low = D.titleMin;
    *high = D.titleMax;
    return TRUE;
}
BOOL BLF_CALL Title(int *t)
{
    *t = D.title;
    return TRUE;
}

// Separators become "-", so one vector comparison covers the texts, their order and the
// separators. Submenus aren't entered; tests fetch them through Submenu().
std::vector<std::string> Texts(const skin::SkinMenuWindow &w)
{
    std::vector<std::string> texts;
    for (const SkinMenuItem *item : w.Items())
        texts.push_back(item->Kind() == skin::kMenuSeparator ? "-" : item->Text());
    return texts;
}

// Gives each test a freshly loaded context menu, default DVD answers and a plug-in table in DVD
// mode. The executable is loaded once for the suite and shared by the tests.
class ViewerMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loaded as a data file, the executable's code doesn't run, but LoadMenuA and LoadStringA
        // can still read its resources through the handle.
        exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a null
        // module or menu.
        ASSERT_TRUE(exe);
        Viewer.instance = exe;
        Viewer.contextMenu = LoadMenuA(exe, MAKEINTRESOURCEA(142));
        ASSERT_TRUE(Viewer.contextMenu);
        // D is global, so values set by an earlier test would otherwise carry over.
        D = Dvd();
        // The angle queries and the audio language text are not among these entries; the stream
        // test relies on that for its fallbacks.
        dvd.DVD_GetChapterMinMaxInTitle = ChapterMinMax;
        dvd.DVD_GetChapter = Chapter;
        dvd.DVD_GetDomain = Domain;
        dvd.DVD_GetAudioStreamMinMax = AudioMinMax;
        dvd.DVD_GetAudioStream = Audio;
        dvd.DVD_GetSubpictureStreamMinMax = SubMinMax;
        dvd.DVD_GetSubpictureStream = Sub;
        dvd.DVD_GetSubpictureLanguage = SubLanguage;
        dvd.DVD_GetTitleMinMax = TitleMinMax;
        dvd.DVD_GetTitle = Title;
        App.currentPlugin = &dvd;
        App.appMode = 5;
    }
    void TearDown() override
    {
        // dvd is a member of the fixture and is destroyed with it after TearDown, so the global
        // pointer must not outlive this call.
        App.currentPlugin = nullptr;
        App.appMode = 0;
        DestroyMenu(Viewer.contextMenu);
        Viewer.contextMenu = nullptr;
    }
    static HMODULE exe;
    CPluginEntryTable dvd;
    SkinMenu menu;
};
HMODULE ViewerMenus::exe;

// A group's text: string 313 with its first and last chapter, as the program's table gives it.
std::string GroupText(HMODULE exe, int first, int last)
{
    char format[256] = "", text[300] = "";
    // The format comes from the resource, so the expected text follows the language in which the
    // menu itself is shown.
    LoadStringA(exe, 313, format, sizeof format);
    snprintf(text, sizeof text, format, first, last);
    return text;
}

// The default range of 1 to 12 gives the groups 1-5, 6-10 and 11-12. With the three commands and
// the separator before them the root has seven items.
TEST_F(ViewerMenus, TwelveChaptersGoInGroupsOfFive)
{
    EXPECT_TRUE(BuildDvdChapterMenu(menu, 0));
    const auto &root = menu.Root();
    EXPECT_EQ((std::vector<std::string>{
                  T("Prev Chapter", "前のチャプター"), T("Next Chapter", "次のチャプター"),
                  T("Chapter Menu", "チャプターメニュー"), "-", GroupText(exe, 1, 5),
                  GroupText(exe, 6, 10), GroupText(exe, 11, 12)}),
              Texts(root));
    ASSERT_EQ(7u, root.Items().size());
    const skin::SkinMenuWindow *second = root.Items()[5]->Submenu();
    ASSERT_TRUE(second);
    ASSERT_EQ(5u, second->Items().size());
    // An identifier is 59001 plus the chapter: chapter 6 has 59007, the current chapter 7 has
    // 59008, and chapter 1 in the first group has 59002.
    EXPECT_EQ(59007, second->Items()[0]->Id()) << "chapter 6";
    EXPECT_TRUE(second->FindItem(59008)->Checked()) << "the current chapter 7";
    // The last group is cut at the maximum, so it holds only chapters 11 and 12.
    EXPECT_EQ(2u, root.Items()[6]->Submenu()->Items().size());
    EXPECT_FALSE(root.Items()[4]->Submenu()->FindItem(59002)->Checked());
}

TEST_F(ViewerMenus, ChapterListsByTitleAndDomain)
{
    // Four chapters are few enough to stand directly in the root without groups. The current
    // chapter 2 then has identifier 59001 + 2 = 59003.
    D.chapterMax = 4;
    D.chapter = 2;
    EXPECT_TRUE(BuildDvdChapterMenu(menu, 0));
    EXPECT_EQ((std::vector<std::string>{
                  T("Prev Chapter", "前のチャプター"), T("Next Chapter", "次のチャプター"),
                  T("Chapter Menu", "チャプターメニュー"), "-", T("Chapter 1", "チャプター1"),
                  T("Chapter 2", "チャプター2"), T("Chapter 3", "チャプター3"),
                  T("Chapter 4", "チャプター4")}),
              Texts(menu.Root()));
    EXPECT_TRUE(menu.Root().FindItem(59003)->Checked());

    // Another title: its own chapters without the separator and the chapter commands.
    EXPECT_TRUE(BuildDvdChapterMenu(menu, 2));
    // The same SkinMenu is filled again, so this comparison also shows that the builder clears the
    // earlier items first.
    EXPECT_EQ(
        (std::vector<std::string>{T("Chapter 1", "チャプター1"), T("Chapter 2", "チャプター2"),
                                  T("Chapter 3", "チャプター3"), T("Chapter 4", "チャプター4")}),
        Texts(menu.Root()));

    // In a DVD menu the context menu's list is left out, and so are previous and next.
    D.domain = 3;
    EXPECT_TRUE(BuildDvdChapterMenu(menu, 0));
    EXPECT_EQ((std::vector<std::string>{T("Chapter Menu", "チャプターメニュー")}),
              Texts(menu.Root()));

    // Without the chapter query the builder says so.
    dvd.DVD_GetChapter = nullptr;
    // The range query is still set at this point; the missing current-chapter query alone makes
    // the builder return FALSE.
    EXPECT_FALSE(BuildDvdChapterMenu(menu, 0));
}

TEST_F(ViewerMenus, StreamsAnglesAndTitles)
{
    EXPECT_TRUE(BuildDvdAudioMenu(menu)) << "a plug-in without language texts";
    EXPECT_EQ((std::vector<std::string>{T("Audio Menu", "オーディオメニュー"), "-",
                                        T("Audio 0", "オーディオ0"), T("Audio 1", "オーディオ1")}),
              Texts(menu.Root()));
    // Item 3 is audio stream 1, after the command, the separator and stream 0. It is checked
    // because D.audio is 1.
    EXPECT_EQ(50451, menu.Root().Items()[3]->Id());
    EXPECT_TRUE(menu.Root().Items()[3]->Checked());

    EXPECT_TRUE(BuildDvdSubpictureMenu(menu)) << "maximum 63: only Off";
    EXPECT_EQ((std::vector<std::string>{T("Subpicture Menu", "サブピクチャメニュー"), "-",
                                        T("Off", "オフ")}),
              Texts(menu.Root()));
    EXPECT_TRUE(menu.Root().FindItem(50532)->Checked());
    // Streams 0 to 2 now come before "Off". Its identifier stays 50532 however many streams are
    // listed, while stream 1 has 50501.
    D.subMax = 2;
    D.sub = 1;
    EXPECT_TRUE(BuildDvdSubpictureMenu(menu));
    EXPECT_EQ((std::vector<std::string>{T("Subpicture Menu", "サブピクチャメニュー"), "-", "Lang0",
                                        "Lang1", "Lang2", T("Off", "オフ")}),
              Texts(menu.Root()));
    EXPECT_TRUE(menu.Root().FindItem(50501)->Checked());
    EXPECT_FALSE(menu.Root().FindItem(50532)->Checked());

    // The combined menu is the audio part followed directly by the subpicture part, with no
    // separator between the two.
    EXPECT_TRUE(BuildDvdAudioSubpictureMenu(menu));
    EXPECT_EQ((std::vector<std::string>{T("Audio Menu", "オーディオメニュー"), "-",
                                        T("Audio 0", "オーディオ0"), T("Audio 1", "オーディオ1"),
                                        T("Subpicture Menu", "サブピクチャメニュー"), "-", "Lang0",
                                        "Lang1", "Lang2", T("Off", "オフ")}),
              Texts(menu.Root()));

    // FALSE doesn't mean an empty menu: the fixed "Angle Menu" command is added even when no
    // angles can be listed.
    EXPECT_FALSE(BuildDvdAngleMenu(menu)) << "no angle queries";
    EXPECT_EQ((std::vector<std::string>{T("Angle Menu", "アングルメニュー")}), Texts(menu.Root()));

    EXPECT_TRUE(BuildDvdTitleMenu(menu));
    EXPECT_EQ((std::vector<std::string>{
                  T("Root Menu", "ルートメニュー"), T("Title Menu", "タイトルメニュー"), "-",
                  T("Resume", "再開"), T("Upper menu", "上位メニュー"), "-",
                  T("Title 1", "タイトル1"), T("Title 2", "タイトル2"), T("Title 3", "タイトル3")}),
              Texts(menu.Root()));
    // A title's identifier is 58901 plus its number, so the current title 2 has 58903.
    EXPECT_TRUE(menu.Root().FindItem(58903)->Checked());
    EXPECT_FALSE(menu.Root().FindItem(40190)->Enabled()) << "Resume only in a DVD menu";
    D.domain = 2;
    BuildDvdTitleMenu(menu);
    EXPECT_TRUE(menu.Root().FindItem(40190)->Enabled());

    // A plug-in that reports a huge range gets the lists cut at the identifier ranges.
    D.titleMax = 100000;
    EXPECT_TRUE(BuildDvdTitleMenu(menu));
    // Six fixed entries, separators included, and 98 titles. By the step seen above title 98 has
    // 58999, which stays below the chapter identifiers that start at 59002.
    EXPECT_EQ(5u + 1u + 98u, menu.Root().Items().size());
}

TEST_F(ViewerMenus, CaptureModeOnlyOnNt)
{
    // The version is global and is put back below. The checks in between are EXPECTs, which don't
    // leave the test, so a failed one can't skip the restore.
    OSVERSIONINFOA saved = App.osVersion;
    App.osVersion.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(0, BuildCaptureModeMenu(menu));
    EXPECT_TRUE(menu.Root().Items().empty());
    App.osVersion.dwPlatformId = VER_PLATFORM_WIN32_NT;
    App.boardFlags = 1;
    BuildCaptureModeMenu(menu);
    EXPECT_EQ((std::vector<std::string>{"HW-MPEG", T("Software", "ソフトウェア")}),
              Texts(menu.Root()));
    App.osVersion = saved;
    App.boardFlags = 0;
    // This builder returns 0 and still adds five items, while the capture-mode builder's 0 above
    // came with an empty menu. The return value alone doesn't tell whether a menu was filled.
    EXPECT_EQ(0, BuildProgressiveMenu(menu));
    EXPECT_EQ(5u, menu.Root().Items().size());
}

TEST_F(ViewerMenus, ItemStatesFollowTheViewer)
{
    // A bare list of command identifiers is enough here, because OnMenuInitPopup is judged by the
    // states it leaves on the items and not by their texts.
    SkinMenu states;
    for (int id : {40001, 40049, 40014, 40015, 40016, 40195, 40196, 40040, 40044, 40067, 40011,
                   40155, 40156, 40046, 40050})
        states.AddCommand(nullptr, -1, "item", id);
    // Both helpers use FindItem's result without a null check, so an identifier asked for below
    // must be in the list above.
    auto check = [&](int id) { return states.Root().FindItem(id)->Checked(); };
    auto enabled = [&](int id) { return states.Root().FindItem(id)->Enabled(); };
    // Replaces the fixture's DVD table with the card's for this test; TearDown clears the pointer
    // afterwards.
    App.currentPlugin = &CardTable;
    App.modeSwitchOk = true;
    App.appMode = 1;
    App.appSubstate = 1;
    App.videoInput = 1;
    App.audioMode = 4;
    // -1 means no time limit. A popup index of 0 leaves item 40067 enabled all the same, while
    // index 2 further down grays it.
    Settings.captureLength = -1;
    OnMenuInitPopup(&states.Root(), 0);
    EXPECT_TRUE(check(40015)) << "S-Video is the input";
    EXPECT_FALSE(check(40014));
    EXPECT_TRUE(check(40044)) << "stereo";
    EXPECT_TRUE(enabled(40001));
    EXPECT_TRUE(enabled(40049)) << "idle live view";
    EXPECT_TRUE(enabled(40067)) << "the context menu leaves the limit items alone";
    Settings.mode = "MPEG";
    OnMenuInitPopup(&states.Root(), 0);
    EXPECT_TRUE(check(40156)) << "the card's live mode";
    EXPECT_FALSE(check(40155));
    // The same items are updated twice, so the second pass shows that the check mark and the
    // enabled state are also taken back.
    for (bool fixed : {true, false}) {
        Settings.videoFixAspectRatio = fixed;
        OnMenuInitPopup(&states.Root(), 0);
        EXPECT_EQ(fixed, check(40046));
        EXPECT_EQ(fixed, enabled(40050)) << "the ratios need the fixed aspect";
    }
    OnMenuInitPopup(&states.Root(), 2);
    EXPECT_FALSE(enabled(40067)) << "no time limit to lower";
    EXPECT_TRUE(enabled(40049));

    App.appMode = 2;  // recording
    // With a limit set, item 40067, grayed by the earlier call with index 2, must be enabled again
    // by the call with index 4.
    Settings.captureLength = 60000;
    OnMenuInitPopup(&states.Root(), 0);
    EXPECT_FALSE(enabled(40001)) << "no exit while recording";
    EXPECT_FALSE(enabled(40049));
    EXPECT_FALSE(enabled(40195));
    EXPECT_FALSE(enabled(40196));
    OnMenuInitPopup(&states.Root(), 4);
    EXPECT_TRUE(enabled(40067));

    // App.videoInput is still 1 and had 40015 checked in live view, so its missing check mark
    // comes from the playback mode.
    App.appMode = 3;  // file playback: no input is checked
    App.appSubstate = 1;
    Settings.mode = "PLAYBACK";
    OnMenuInitPopup(&states.Root(), 1);
    EXPECT_FALSE(check(40015));
    EXPECT_TRUE(check(40196));
    // Settings and App outlive the test and the fixture doesn't reset these fields, so they are
    // put back by hand.
    Settings.mode = "MPEG";
    Settings.captureLength = -1;
    App.modeSwitchOk = false;
}

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// The properties commands are items of the video-processing popup, each with its text.
TEST_F(ViewerMenus, VideoProcessingPopupCarriesThePropertiesCommands)
{
    // The popup is the first entry inside the first popup of menu 142. GetSubMenu answers null for
    // an entry that isn't a popup, which the next check catches.
    HMENU processing = GetSubMenu(GetSubMenu(Viewer.contextMenu, 0), 0);
    ASSERT_TRUE(processing);
    const struct {
        UINT id;
        std::string text;
    } items[] = {{40101, T("Properties...", "プロパティ...")},
                 {40102, T("PC Screen...", "PC画面...")},
                 {40133, T("Composite...", "コンポジット...")},
                 {40134, T("S-VIDEO...", "S-VIDEO...")}};
    // Fatal on purpose: the loop runs to the menu's own count and uses it to index items, so a
    // longer menu would read past the array.
    ASSERT_EQ(int(sizeof items / sizeof items[0]), GetMenuItemCount(processing));
    for (int i = 0; i < GetMenuItemCount(processing); ++i) {
        char text[64] = "";
        GetMenuStringA(processing, UINT(i), text, sizeof text, MF_BYPOSITION);
        EXPECT_EQ(items[i].id, GetMenuItemID(processing, i)) << i;
        EXPECT_EQ(items[i].text, text) << items[i].id;
    }
}

TEST_F(ViewerMenus, OptionMenuListsAtMost49Skins)
{
    std::string app = qvtest::FreshDirWindows("skins");
    // FreshDirWindows ends its path with a backslash, which is dropped because the paths below add
    // their own.
    app.pop_back();
    CreateDirectoryA((app + "\\Skin").c_str(), nullptr);
    // Sixty folders, S00 to S59, are more than the 49 the menu may show, so the cut is really
    // exercised.
    for (int i = 0; i < 60; ++i) {
        char name[32];
        snprintf(name, sizeof name, "\\Skin\\S%02d", i);
        CreateDirectoryA((app + name).c_str(), nullptr);
    }
    snprintf(App.appFolder, sizeof App.appFolder, "%s", app.c_str());
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterViewerMenus(instance);
    HWND owner =
        CreateWindowA(qvtest::RegisterWindowClass("ViewerMenuTestOwner", OwnerProc), "",
                      WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, instance, nullptr);
    ASSERT_TRUE(owner);
    App.appMode = 1;
    ShowOptionMenu(owner, 20, 20);
    // ViewerMenu() is the menu shared by the option and the context menu. ShowOptionMenu returns
    // while it is still open, which lets the test inspect it without a second thread.
    SkinMenu &option = ViewerMenu();
    EXPECT_TRUE(option.IsOpen());
    // What a person sees: the texts of the running user interface's language drawn in the menu's
    // text colour (black) on its background.
    qvtest::PumpMessagesFor(100);
    ASSERT_TRUE(option.Root().Window());
    // A rough lower bound: it shows that text was drawn at all without depending on a font or a
    // language.
    EXPECT_GT(qvtest::ShownPixels(option.Root().Window(), 0x000000), 200);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("option_menu.png")));
    EXPECT_EQ((std::vector<std::string>{
                  T("Monitor...", "モニター..."), T("Skin", "スキン"), T("REC", "録画"),
                  T("Options...", "オプション..."), T("Repeat play", "リピート再生"),
                  T("Control Panel", "コントロールパネル"), "-", T("Exit", "終了")}),
              Texts(option.Root()));
    const skin::SkinMenuWindow *skins = option.Root().Items()[1]->Submenu();
    ASSERT_TRUE(skins);
    ASSERT_EQ(49u, skins->Items().size());
    // The identifiers run from 50000 for the first skin to 50000 + 48 = 50048 for the last. 50049
    // lies past the list and yields no skin name.
    EXPECT_EQ(50000, skins->Items().front()->Id());
    EXPECT_EQ(50048, skins->Items().back()->Id());
    EXPECT_FALSE(SkinNameOfCommand(50048).empty());
    EXPECT_EQ("", SkinNameOfCommand(50049));
    EXPECT_FALSE(option.Root().Items()[2]->Enabled()) << "REC outside recording";
    option.Close();

    // Without skin folders a single grayed "(none)".
    RemoveDirectoryA((app + "\\Skin\\S00").c_str());
    // The path is built from app and not from App.appFolder itself, because snprintf must not read
    // from the buffer it writes.
    snprintf(App.appFolder, sizeof App.appFolder, "%s\\nowhere", app.c_str());
    ShowOptionMenu(owner, 20, 20);
    // The submenu is fetched again because the menu was built anew; the earlier pointer belongs to
    // the previous contents.
    skins = option.Root().Items()[1]->Submenu();
    ASSERT_EQ(1u, skins->Items().size());
    EXPECT_STREQ("(none)", skins->Items()[0]->Text());
    EXPECT_FALSE(skins->Items()[0]->Enabled());
    option.Close();
    DestroyWindow(owner);
}

// The main context menu: with the tuner input a channel list of the channels not skipped (the
// tuned one checked, cable in a new column); with a Lumio module the Lumio items before "Exit";
// in DVD mode the display-mode popup when its setting is on.
TEST_F(ViewerMenus, MainContextMenuChannelsLumioAndDisplayMode)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterViewerMenus(instance);
    HWND owner =
        CreateWindowA(qvtest::RegisterWindowClass("ViewerMenuTestOwner2", OwnerProc), "",
                      WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, instance, nullptr);
    ASSERT_TRUE(owner);
    struct Tuned {
        bool cable;
        int channel, lock;
        const char *name;
    };
    // A lock of 0 marks a channel as skipped, so channel 3 must be missing from the menu. Channels
    // 1 and 63 are the ends of the range cleared below.
    const Tuned tuned[] = {{false, 1, 1, "One"}, {false, 3, 0, "Skipped"}, {false, 4, 1, "Four"},
                           {true, 13, 1, "Cable"}, {true, 63, 1, "Last"}};
    // Clearing every lock in both bands first leaves only the channels of the table above. Find
    // can answer null for a channel without an entry, so each result is tested.
    for (int band = 0; band < 2; ++band)
        for (int ch = 1; ch <= 63; ++ch)
            if (ChannelEntry *e = Settings.channels.Find(band == 1, ch)) e->lock = 0;
    for (const Tuned &t : tuned) {
        ChannelEntry *e = Settings.channels.Find(t.cable, t.channel);
        ASSERT_TRUE(e);
        e->lock = t.lock;
        e->displayChannel = t.channel;
        snprintf(e->name, sizeof e->name, "%s", t.name);
    }
    App.currentPlugin = &DirectShowTable;
    App.appMode = 1;
    App.appSubstate = 1;
    // Input 2 is the tuner, which brings the channel list; the second part of the test switches to
    // 1, S-Video, to make it go away.
    App.videoInput = 2;
    App.channel = 4;
    App.cable = false;
    // The Lumio popup needs both the module found and the preference on. With the preference off,
    // only the option item remains.
    LumioDecoderFound = true;
    Settings.lumio = true;
    ShowMainContextMenu(owner, 20, 20);
    SkinMenu &menu = ViewerMenu();
    ASSERT_TRUE(menu.IsOpen());
    std::vector<std::string> root = Texts(menu.Root());
    ASSERT_GE(root.size(), 5u);
    EXPECT_EQ(T("Channel", "チャンネル"), root[0]);
    EXPECT_FALSE(menu.Root().FindItem(1294)) << "no overlay colours for the DirectShow plug-in";
    const skin::SkinMenuWindow *channels = menu.Root().Items()[0]->Submenu();
    ASSERT_TRUE(channels);
    EXPECT_EQ((std::vector<std::string>{"[1] One", "[4] Four", "[C13] Cable", "[C63] Last"}),
              Texts(*channels));
    const std::vector<SkinMenuItem *> &items = channels->Items();
    ASSERT_EQ(4u, items.size());
    // Identifiers count from a base for each band: 50099 plus the channel for the first, so
    // channel 4 has 50103, and 50199 plus the channel for cable, so C13 has 50212 and C63 has
    // 50262.
    EXPECT_EQ(50100, items[0]->Id());
    EXPECT_EQ(50103, items[1]->Id());
    EXPECT_EQ(50212, items[2]->Id());
    EXPECT_EQ(50262, items[3]->Id());
    EXPECT_TRUE(items[1]->Checked()) << "the tuned channel";
    EXPECT_FALSE(items[0]->Checked());
    EXPECT_FALSE(items[2]->Checked()) << "same number, other band";
    // Only the first cable channel starts a new column; a break on each one would give every cable
    // channel a column of its own.
    EXPECT_TRUE(items[2]->ColumnBreak());
    EXPECT_FALSE(items[3]->ColumnBreak());
    // The Lumio items are counted from the end, since the number of items above them depends on
    // the plug-in and the mode.
    size_t n = root.size();
    EXPECT_EQ("Lumio7300", root[n - 4]);
    EXPECT_EQ(T("Use Lumio7300", "Lumio7300を使用"), root[n - 3]);
    EXPECT_EQ("-", root[n - 2]);
    EXPECT_EQ(T("Exit", "終了"), root[n - 1]);
    const skin::SkinMenuWindow *lumio = menu.Root().Items()[n - 4]->Submenu();
    ASSERT_TRUE(lumio);
    ASSERT_EQ(1u, lumio->Items().size());
    EXPECT_EQ(40129, lumio->Items()[0]->Id());
    menu.Close();

    // Preference off: only the option item; S-Video: no channel list.
    Settings.lumio = false;
    App.videoInput = 1;
    ShowMainContextMenu(owner, 20, 20);
    // The texts and their count are taken again, because the menu now has a different length and
    // the old positions from the end no longer hold.
    root = Texts(menu.Root());
    n = root.size();
    EXPECT_NE(T("Channel", "チャンネル"), root[0]);
    EXPECT_EQ(T("Use Lumio7300", "Lumio7300を使用"), root[n - 3]);
    EXPECT_NE("Lumio7300", root[n - 4]);
    menu.Close();

    // DVD mode: no Lumio items; "Display Mode" at 8 only with its setting.
    App.currentPlugin = &DvdTable;
    // LumioDecoderFound is still true here, and in live view that was enough for "Use Lumio7300",
    // so its absence below is due to the DVD mode.
    App.appMode = 5;
    Settings.displayMenuEnable = 1;
    ShowMainContextMenu(owner, 20, 20);
    root = Texts(menu.Root());
    // Fatal, because the popup is read at fixed position 8 below.
    ASSERT_GT(root.size(), 8u);
    EXPECT_EQ(T("Display Mode", "表示モード"), root[8]);
    const skin::SkinMenuWindow *modes = menu.Root().Items()[8]->Submenu();
    ASSERT_TRUE(modes);
    EXPECT_EQ(4u, modes->Items().size());
    for (const std::string &text : root) EXPECT_NE("Use Lumio7300", text);
    // Another plug-in than DirectShow: the overlay colours, three sliders between separators.
    const SkinMenuItem *colour = menu.Root().FindItem(1294);
    ASSERT_TRUE(colour);
    EXPECT_EQ(T("Overlay Color", "オーバーレイカラー"), colour->Text());
    ASSERT_TRUE(colour->Submenu());
    EXPECT_EQ(
        (std::vector<std::string>{T("Brightness", "明るさ"), "-", T("Contrast", "コントラスト"),
                                  "-", T("Saturation", "彩度")}),
        Texts(*colour->Submenu()));
    // Separators count as items, so index 2 is "Contrast", the second slider.
    EXPECT_EQ(1071, colour->Submenu()->Items()[2]->Id());
    menu.Close();
    Settings.displayMenuEnable = 0;
    ShowMainContextMenu(owner, 20, 20);
    for (const std::string &text : Texts(menu.Root())) EXPECT_NE("Display Mode", text);
    menu.Close();
    // These globals aren't part of the fixture's cleanup and would change the menus of later
    // tests.
    LumioDecoderFound = false;
    Settings.lumio = true;
    DestroyWindow(owner);
}

// Remote buttons go where the keyboard focus is: the media library and an open skinned menu take
// their keys; every other button becomes the control window's command.
std::vector<UINT> commands;
// Filled by KeyProc, as commands is by CommandProc. The two vectors together tell which window a
// button reached.
std::vector<WPARAM> keys;
LRESULT CALLBACK CommandProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // The command identifier is in the low word of WPARAM; the high word carries a notification
    // code and is left out of the comparison.
    if (m == WM_COMMAND) commands.push_back(LOWORD(wp));
    return DefWindowProcA(w, m, wp, lp);
}
LRESULT CALLBACK KeyProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_KEYDOWN) keys.push_back(wp);
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(ViewerMenus, RemoteButtonsFollowTheFocus)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterViewerMenus(instance);
    HWND control = CreateWindowA(qvtest::RegisterWindowClass("RemoteTestControl", CommandProc), "",
                                 WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, instance, nullptr);
    HWND library = CreateWindowA(qvtest::RegisterWindowClass("RemoteTestLibrary", KeyProc), "",
                                 WS_POPUP | WS_VISIBLE, 60, 0, 50, 50, nullptr, nullptr, instance, nullptr);
    ASSERT_TRUE(control && library);
    Viewer.controlWindow = control;
    Viewer.mediaLibraryWindow = library;
    App.appMode = 1;
    App.currentPlugin = &CardTable;
    // Both vectors are emptied first, so each check sees one button only. No messages are pumped
    // afterwards, so a command or key has to be sent, not posted, to be seen.
    auto press = [&](const char *name) {
        commands.clear();
        keys.clear();
        OnRemoteButton(control, RemoteCode(name), 0);
    };

    SetForegroundWindow(library);
    SetFocus(library);
    // The library cases below depend on the focus, and Windows can refuse a change of foreground
    // window, so the test stops here if the focus didn't arrive.
    ASSERT_EQ(library, GetFocus());
    // LEFT and RIGH both arrive as the Tab key, so the library can't tell the two directions apart
    // from the key code alone.
    const struct {
        const char *name;
        WPARAM key;
    } libraryKeys[] = {{"C", VK_ESCAPE}, {"DOWN", VK_DOWN}, {"UP", VK_UP}, {"LEFT", VK_TAB},
                       {"RIGH", VK_TAB}, {"ENTE", VK_RETURN}};
    for (const auto &k : libraryKeys) {
        press(k.name);
        EXPECT_EQ(std::vector<WPARAM>{k.key}, keys) << k.name;
        EXPECT_TRUE(commands.empty()) << k.name;
    }
    EXPECT_TRUE(App.libraryEnterFromRemote) << "Enter marks the library's next choice";
    // Cleared by hand, because the flag is global and nothing in the test window takes it back.
    App.libraryEnterFromRemote = false;
    press("PLAY");
    EXPECT_EQ(std::vector<UINT>{40022}, commands) << "other buttons keep their commands";
    // A library without the focus takes nothing.
    SetFocus(control);
    press("DOWN");
    // The same button gave VK_DOWN while the library had the focus; now it reaches the control
    // window as command 40111.
    EXPECT_EQ(std::vector<UINT>{40111}, commands);

    SkinMenu &menu = ViewerMenu();
    // The shared menu is cleared before each use, or the two items would pile up with every call.
    // A failed ASSERT leaves only this lambda, not the test.
    auto open = [&] {
        menu.Clear();
        menu.AddCommand(nullptr, -1, "first", 40124);
        menu.AddCommand(nullptr, -1, "second", 40028);
        ASSERT_TRUE(menu.Open(control, 0, 10, 10, true));
    };
    open();
    press("STOP");
    EXPECT_FALSE(menu.IsOpen()) << "STOP closes the menu";
    EXPECT_TRUE(commands.empty()) << "and does not stop";
    open();
    press("L1");
    EXPECT_FALSE(menu.IsOpen()) << "L1 closes an open menu";
    EXPECT_TRUE(commands.empty()) << "instead of opening the context menu";
    // Reset before the second L1, so the check after it proves that this press, with no menu open,
    // sets the flag.
    App.menuFromRemote = false;
    press("L1");
    EXPECT_EQ(std::vector<UINT>{40012}, commands);
    EXPECT_TRUE(App.menuFromRemote);
    App.menuFromRemote = false;
    open();
    press("R1");
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_TRUE(commands.empty());
    open();
    press("S1");
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(std::vector<UINT>{40033}, commands) << "S1 closes the menu, then opens the options";
    open();
    press("PLAY");
    EXPECT_TRUE(menu.IsOpen()) << "other buttons end at an open menu";
    EXPECT_TRUE(commands.empty());
    menu.Close();

    // The global handles are cleared before the windows are destroyed, so nothing can reach a dead
    // window through them.
    Viewer.controlWindow = Viewer.mediaLibraryWindow = nullptr;
    App.appMode = 0;
    App.currentPlugin = nullptr;
    DestroyWindow(library);
    DestroyWindow(control);
}

}  // namespace
