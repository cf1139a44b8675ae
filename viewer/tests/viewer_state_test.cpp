// The viewer's state queries, recording names, the scheduled naming rules, the settings store
// and parameter set in the registry, and Channel.ini.
#include "AppState.h"
#include "CaptureSettings.h"
#include "CardDevice.h"
#include "ChannelTable.h"
#include "Osd.h"
#include "OverlayPlacement.h"
#include "PanelHost.h"
#include "PluginTable.h"
#include "Recording.h"
#include "ScheduledRecording.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "pages/SettingsPages.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// One line of the truth table: the first six fields are written to the globals that the queries
// read, and the nine flags are the answers expected from them. A new query needs a new column
// here, a value in each row and a check in the loop.
struct StateRow {
    int mode, substate, heldMode, heldSubstate;
    const char *modeText;
    CPluginEntryTable *plugin;
    // Expected: recording-or-held, live time shift, recording time shift, playing back,
    // plain live or recording, idle view, can switch, playback mode, outside live/record/play.
    bool recOrHeld, liveTs, recTs, playingBack, plain, idle, canSwitch, playbackMode, outside;
};

// Each query takes no arguments and reads App and Settings, so a row is tested by overwriting
// those globals. The flags are independent: pair 3,5 counts as playing back and as idle at once,
// while 1,3 plays back but is not idle.
TEST(StateQueries, EachPairAnswersAsItsMeaning)
{
    // The two rows for pair 3,1 differ in the held substate alone. With 2,1 held, the state counts
    // as recording and the mode can't be switched; with 2,0 held, both answers turn round.
    const StateRow rows[] = {
        // mode sub held hs  text       plugin            rOH   lTs    rTs    play   plain  idle  canSw  pbMd   out
        {0, 0, 0, 0, "MPEG", &CardTable, false, false, false, false, false, false, true, false, true},
        {1, 1, 0, 0, "MPEG", &CardTable, false, false, false, false, true, true, true, false, false},
        {1, 3, 0, 0, "MPEG", &CardTable, false, true, false, true, false, false, true, false, false},
        {1, 4, 0, 0, "MPEG", &CardTable, false, true, false, true, false, false, true, false, false},
        {2, 1, 0, 0, "MPEG", &CardTable, true, false, false, false, true, false, false, false, false},
        {2, 3, 0, 0, "MPEG", &CardTable, true, false, true, true, false, false, false, false, false},
        {2, 6, 0, 0, "MPEG", &CardTable, true, false, false, false, true, false, false, false, false},
        // A file plays while a recording is held; a held pair with substate 0 holds nothing.
        {3, 1, 2, 1, "PLAYBACK", &SecondCardTable, true, false, false, true, false, false, false, true, false},
        {3, 1, 2, 0, "PLAYBACK", &SecondCardTable, false, false, false, true, false, false, true, true, false},
        {3, 5, 0, 0, "MPEG", &CardTable, false, false, false, true, false, true, true, false, false},
        {4, 0, 0, 0, "PLAYBACK", &SecondCardTable, false, false, false, false, false, false, true, false, true},
        {5, 1, 0, 0, "DVD", &DvdTable, false, false, false, false, false, true, true, false, true},
    };
    for (const StateRow &r : rows) {
        App.appMode = r.mode;
        App.appSubstate = r.substate;
        App.heldMode = r.heldMode;
        App.heldSubstate = r.heldSubstate;
        Settings.mode = r.modeText;
        App.currentPlugin = r.plugin;
        // The checks share their source lines across the rows, so the trace is what tells which
        // pair failed.
        SCOPED_TRACE(testing::Message() << "pair " << r.mode << "," << r.substate << " held "
                                        << r.heldMode << "," << r.heldSubstate << " "
                                        << r.modeText);
        EXPECT_EQ(r.recOrHeld, IsRecordingOrHeld());
        EXPECT_EQ(r.liveTs, IsLiveTimeShift());
        EXPECT_EQ(r.recTs, IsRecordingTimeShift());
        EXPECT_EQ(r.playingBack, IsPlayingBack());
        EXPECT_EQ(r.plain, IsPlainLiveOrRecording());
        EXPECT_EQ(r.idle, IsIdleViewState());
        EXPECT_EQ(r.canSwitch, CanSwitchMode());
        EXPECT_EQ(r.playbackMode, IsPlaybackMode());
        EXPECT_EQ(r.outside, IsOutsideLiveRecordPlay());
        // This query has no column of its own. Its answer must be the union of two others, so pair
        // 1,3 passes through the live time shift and pair 2,1 through the recording.
        EXPECT_EQ(r.liveTs || r.recOrHeld, IsTimeShiftOrRecording());
    }
    // App is shared by the tests in this program, so a pair or a plug-in pointer left here would
    // change what later tests see.
    App = AppStateData();
}

// Neighbouring rows change one condition at a time. "avi" fails by case alone and "MPEG " by its
// trailing blank, so the text is compared whole and case-sensitively. The right text with another
// plug-in's table fails as well, so both conditions must hold.
TEST(StateQueries, ModesNeedTheirTableAndTheExactText)
{
    struct {
        const char *text;
        CPluginEntryTable *plugin;
        int appMode;
        bool avi, mpeg, dvd;
    } rows[] = {
        {"AVI", &DirectShowTable, 1, true, false, false},
        {"avi", &DirectShowTable, 1, false, false, false},
        {"MPEG", &CardTable, 1, false, true, false},
        {"MPEG", &DirectShowTable, 1, false, false, false},  // the stand-in for the card
        {"MPEG ", &CardTable, 1, false, false, false},
        {"DVD", &DvdTable, 5, false, false, true},
        {"DVD", &CardTable, 5, false, false, false},
    };
    for (const auto &r : rows) {
        Settings.mode = r.text;
        App.currentPlugin = r.plugin;
        App.appMode = r.appMode;
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.avi, IsAviMode());
        EXPECT_EQ(r.mpeg, IsMpegMode());
        EXPECT_EQ(r.dvd, IsDvdMode());
    }
    // Puts back the default pair and the "MPEG" text, because the queries in later tests read the
    // same globals.
    App = AppStateData();
    Settings.mode = "MPEG";
}

TEST(StateQueries, ListenerSeesEveryChangeOfThePair)
{
    // Static storage lets the listener reach the vector without a capture.
    static std::vector<std::pair<int, int>> seen;
    SetAppStateListener([](int m, int s) { seen.emplace_back(m, s); });
    SetAppState(1, 1);
    SetAppState(2, 6);
    // A refresh reports the current pair again although nothing changed, which is why 2,6 stands
    // twice in the expected list.
    RefreshAppState();
    // The listener is removed before the last change, so the pair 0,0 must not show up in the
    // list. That call also leaves the state at its idle start for other tests.
    SetAppStateListener(nullptr);
    SetAppState(0, 0);
    std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 6}, {2, 6}};
    EXPECT_EQ(expected, seen);
}

// The lower limit for widths is exclusive: 240 fails and 241 passes. Above it 480, 560 and 720 are
// refused one by one, although 640 and 704 between them are accepted. Input indexes run from 0 to
// 2.
TEST(StateQueries, OverlayWidthsAndValidInputs)
{
    for (int w : {240, 480, 560, 720, 0, 239}) EXPECT_FALSE(IsOverlayCapableWidth(w)) << w;
    for (int w : {241, 320, 640, 704}) EXPECT_TRUE(IsOverlayCapableWidth(w)) << w;
    EXPECT_TRUE(IsValidInputIndex(0) && IsValidInputIndex(2));
    EXPECT_FALSE(IsValidInputIndex(-1) || IsValidInputIndex(3));
    EXPECT_TRUE(HasIvarelEncoderSet("Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder",
                                    "Ivarel Multiplexer"));
    // The third name differs from the accepted set by its capital letters alone, so the encoder
    // names are matched case-sensitively.
    EXPECT_FALSE(HasIvarelEncoderSet("Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder",
                                     "ivarel multiplexer"));
}

// The name is built from the folder, the letter H, the zero-padded date and time, and the
// extension. The joins must yield exactly one separator and one dot, whatever the folder ends with
// and however many dots lead the extension.
TEST(RecordingNames, FolderJoinAndExtensionDots)
{
    SYSTEMTIME t{};
    t.wYear = 2002, t.wMonth = 4, t.wDay = 3, t.wHour = 21, t.wMinute = 5, t.wSecond = 9;
    EXPECT_EQ("C:\\Video\\H2002-04-03_210509.m2p", FormatOutputName("C:\\Video", t, "m2p"));
    // A folder that already ends in a backslash gets no second one, and both leading dots of
    // "..m2p" give way to a single dot.
    EXPECT_EQ("C:\\H2002-04-03_210509.m2p", FormatOutputName("C:\\", t, "..m2p"));
    // With an empty folder no separator is added; a leading backslash would turn the relative name
    // into one at the root of the drive.
    EXPECT_EQ("H2002-04-03_210509.mpg", FormatOutputName("", t, ".mpg"));
    // A folder ending in a double-byte character whose trail byte is 0x5C keeps its separator.
    if (GetACP() == 932) {
        // In code page 932 the bytes 95 5C form one character. A check of the last byte alone
        // would take 5C for a separator and join the folder and the file name without one.
        EXPECT_EQ("C:\\\x95\x5c\\H2002-04-03_210509.m2p", FormatOutputName("C:\\\x95\x5c", t, "m2p"));
    }
    // A folder of 300 characters can't fit a path, so the result must be cut to stay below
    // MAX_PATH, terminator included.
    std::string longFolder(300, 'x');
    EXPECT_LT(FormatOutputName(longFolder.c_str(), t, "m2p").size(), size_t(MAX_PATH));

    // The extension depends on the coding and the stream together: coding 1 with streams 1, 2 and
    // 3 gives mpa, mpv and mpg, and coding 2 gives the m2 forms. A coding or stream outside the
    // table, such as 3/16 or 1/7, falls back to m2p.
    struct {
        int coding, stream;
        const char *ext;
    } rows[] = {{1, 1, "mpa"}, {1, 2, "mpv"}, {1, 3, "mpg"}, {1, 16, "mpg"}, {2, 1, "m2a"},
                {2, 2, "m2v"}, {2, 3, "m2p"}, {2, 16, "m2p"}, {3, 16, "m2p"}, {1, 7, "m2p"}};
    for (const auto &r : rows) {
        Settings.videoEncode.V_CodingMode = r.coding;
        Settings.captureMode = r.stream;
        EXPECT_EQ(r.ext, Settings.OutputExtension()) << r.coding << "/" << r.stream;
    }
    // Slot 0 serves coding 1 with stream 3. Its leading dots are dropped when the extension is
    // asked for, but the letters keep their case. The usual text is put back afterwards, since
    // Settings is global.
    Settings.extensions[0] = "..MPG";
    Settings.videoEncode.V_CodingMode = 1;
    Settings.captureMode = 3;
    EXPECT_EQ("MPG", Settings.OutputExtension());
    Settings.extensions[0] = ".mpg";
}

// Mode 0 numbers a name when it is taken or when a start number is given, mode 1 overwrites, and
// mode 2 adds the start date and time. A retry gets its own bracketed counter in modes 0 and 1.
TEST(ScheduledNames, ModesNumberingAndRetries)
{
    SYSTEMTIME start{};
    start.wYear = 2026, start.wMonth = 12, start.wDay = 18, start.wHour = 0, start.wMinute = 10;
    // The set `existing` stands in for the disk, so the rules run without creating files. In the
    // retry row with start number 5, "[Retry 00]" is taken and the answer is "[Retry 01]": the
    // start number plays no part in the retry counter.
    struct Row {
        int mode, startNumber;
        bool retry;
        std::set<std::string> existing;
        const char *expected;  // "" = refused
    } rows[] = {
        {0, 0, false, {}, "C:\\v\\news.m2p"},
        {0, 0, false, {"C:\\v\\news.m2p"}, "C:\\v\\news00.m2p"},
        {0, 0, false, {"C:\\v\\news.m2p", "C:\\v\\news00.m2p"}, "C:\\v\\news01.m2p"},
        {0, 5, false, {}, "C:\\v\\news05.m2p"},
        {1, 5, false, {"C:\\v\\news.m2p"}, "C:\\v\\news.m2p"},  // overwritten
        {1, 0, true, {"C:\\v\\news.m2p"}, "C:\\v\\news[Retry 00].m2p"},
        {0, 5, true, {"C:\\v\\news.m2p", "C:\\v\\news[Retry 00].m2p"}, "C:\\v\\news[Retry 01].m2p"},
        {2, 0, false, {}, "C:\\v\\news (20261218-0010).m2p"},
        {2, 3, false, {"C:\\v\\news (20261218-0010).m2p"}, "C:\\v\\news (20261218-0010)03.m2p"},
        {0, 0, false, {}, nullptr},  // placeholder for the full set below
    };
    for (Row &r : rows) {
        // The row with a null expectation must be skipped before the comparison, because comparing
        // a std::string with a null pointer is undefined.
        if (!r.expected) continue;
        // The name rules ask about a candidate through this callback. For start number 0 with news
        // and news00 taken, it answers true twice and then false for news01, which is the name
        // returned.
        std::string got = ChooseScheduledName(
            "C:\\v\\news.m2p", r.mode, r.startNumber, r.retry, start,
            [&](const std::string &n) { return r.existing.count(n) != 0; });
        EXPECT_EQ(r.expected, got) << "mode " << r.mode << " start " << r.startNumber
                                   << (r.retry ? " retry" : "");
    }
    // Every numbered name taken: refused.
    auto all = [](const std::string &) { return true; };
    // The search for a free number is bounded. When the callback keeps answering true it ends with
    // an empty string, which callers have to treat as a refusal and not as a name.
    EXPECT_EQ("", ChooseScheduledName("C:\\v\\news.m2p", 0, 0, false, start, all));
    // A name that cannot be a path is no candidate.
    std::string longName = "C:\\" + std::string(250, 'n') + ".m2p";
    // The given name has 3 + 250 + 4 = 257 characters and would still fit. Mode 2 adds the 16
    // characters of " (20261218-0010)", giving 273, which is over MAX_PATH, so the result is empty
    // although no file is in the way.
    EXPECT_EQ("", ChooseScheduledName(longName, 2, 0, false, start,
                                      [](const std::string &) { return false; }));
}

// The first argument of Find picks cable (true) or terrestrial (false). Cable channel 12 and
// terrestrial channel 63 are outside their tables, so a null result has to be expected from any
// channel number that was not checked before.
TEST(ChannelTable, DefaultsAndSectionsPerPlugin)
{
    CChannelTables tables;
    int32_t picture[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    tables.SetBandDefaults(ChannelAll, false, picture);
    tables.SetBandDefaults(ChannelAll, true, picture);
    EXPECT_EQ(nullptr, tables.Find(true, 12));
    EXPECT_EQ(nullptr, tables.Find(false, 63));
    ASSERT_NE(nullptr, tables.Find(true, 13));
    // The bands get different lock defaults from the same call: 1 for terrestrial channels and 0
    // for cable ones.
    EXPECT_EQ(1, tables.Find(false, 5)->lock);
    EXPECT_EQ(0, tables.Find(true, 13)->lock);
    EXPECT_EQ(-1, tables.Find(true, 13)->preset);
    EXPECT_EQ(24840, tables.Find(false, 1)->decoder.reg3c);

    ChannelEntry &five = *tables.Find(false, 5);
    ChannelFormat card, ds;
    ds.directShow = true;
    char own[32], values[32];
    // Each entry has two section names: one of its own, and one for the values that differ by
    // plug-in. Cable adds the prefix C and DirectShow the suffix DS to the second name only, so
    // channel 5 gives "5" and "5DS". The single size argument covers both buffers, which therefore
    // have equal lengths.
    CChannelTables::SectionNames(five, ds, own, values, sizeof own);
    EXPECT_STREQ("5", own);
    EXPECT_STREQ("5DS", values);
    CChannelTables::SectionNames(*tables.Find(true, 13), card, own, values, sizeof own);
    EXPECT_STREQ("C13", own);
    EXPECT_STREQ("C13", values);
    EXPECT_STREQ("InputParamMN", CChannelTables::PictureKey(ds));
    EXPECT_STREQ("InputParam", CChannelTables::PictureKey(card));
}

// Channel.ini written through the document is read by the system's profile functions, and a
// file the system writes is read back into the tables.
TEST(ChannelTable, FileRoundTripsWithTheProfileFunctions)
{
    std::string folder = qvtest::FreshDirWindows("viewer_state_channel");
    // The full path matters: given a bare file name, the profile functions look in the Windows
    // directory and not in the current one.
    std::string file = folder + "Channel.ini";
    CChannelTables tables;
    int32_t picture[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    tables.SetBandDefaults(ChannelAll, false, picture);
    tables.SetBandDefaults(ChannelAll, true, picture);
    // A reference into the table, so the edits below change what SaveBand writes.
    ChannelEntry &twelve = *tables.Find(false, 12);
    strcpy(twelve.name, "Channel Twelve");
    twelve.frequency = 21725;
    twelve.useParam = 0;
    // A negative last item checks that the picture list is written with signs and up to its ninth
    // value.
    twelve.picture[8] = -3;
    strcpy(tables.areaGroup, "Kanto");
    CIniDocument doc;
    ChannelFormat format;
    // The three calls gather sections in the document in memory; the file appears with Save, which
    // has to follow them.
    tables.SaveArea(doc);
    tables.SaveBand(doc, format, ChannelAll, false);
    tables.SaveBand(doc, format, ChannelAll, true);
    ASSERT_TRUE(doc.Save(file.c_str()));

    char text[256];
    GetPrivateProfileStringA("12", "Name", "", text, sizeof text, file.c_str());
    EXPECT_STREQ("Channel Twelve", text);
    EXPECT_EQ(21725u, GetPrivateProfileIntA("12", "Freq", 0, file.c_str()));
    // The fallback 9 differs from the expected 0, so a missing key can't pass for a stored zero.
    EXPECT_EQ(0u, GetPrivateProfileIntA("12", "UseParam", 9, file.c_str()));
    GetPrivateProfileStringA("12", "InputParam", "", text, sizeof text, file.c_str());
    EXPECT_STREQ("10,20,30,40,50,60,70,80,-3", text);
    EXPECT_EQ(0u, GetPrivateProfileIntA("C13", "Lock", 9, file.c_str()));
    GetPrivateProfileStringA("AREA", "Group", "", text, sizeof text, file.c_str());
    EXPECT_STREQ("Kanto", text);

    // The other way: the system writes, the tables read (a short picture text changes only
    // the fields it has; the stored use flag 0 is kept).
    WritePrivateProfileStringA("7", "Name", "Seven", file.c_str());
    WritePrivateProfileStringA("7", "Lock", "0", file.c_str());
    WritePrivateProfileStringA("7", "InputParam", "1,2", file.c_str());
    WritePrivateProfileStringA("7", "UseParam", "0", file.c_str());
    WritePrivateProfileStringA("7DS", "Freq", "777", file.c_str());
    // A call with null for section, key and text flushes the system's cached copy of the file.
    // Without it the document, which reads the file itself, could miss the values just written.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    CIniDocument read;
    ASSERT_TRUE(read.Load(file.c_str()));
    CChannelTables loaded;
    // The picture array supplies what the file leaves out. For channel 7 the text "1,2" replaces
    // the first two items, and the third stays at the default 30.
    loaded.LoadBand(read, format, ChannelAll, false, picture);
    loaded.LoadArea(read);
    const ChannelEntry &seven = *loaded.Find(false, 7);
    EXPECT_STREQ("Seven", seven.name);
    EXPECT_EQ(0, seven.lock);
    EXPECT_EQ(0, seven.useParam);
    EXPECT_EQ(1, seven.picture[0]);
    EXPECT_EQ(2, seven.picture[1]);
    EXPECT_EQ(30, seven.picture[2]);
    EXPECT_EQ(0, seven.frequency);  // the DS section is the DirectShow plug-in's
    EXPECT_EQ(7, seven.displayChannel);
    EXPECT_STREQ("Channel Twelve", loaded.Find(false, 12)->name);
    EXPECT_EQ(-3, loaded.Find(false, 12)->picture[8]);
    EXPECT_STREQ("Kanto", loaded.areaGroup);
    ChannelFormat dsFormat;
    dsFormat.directShow = true;
    // Loads one group of values for one entry, this time with the DirectShow format, so the
    // frequency comes from section "7DS". The array is indexed by channel number: the same entry
    // is then found as terrestrial channel 7.
    loaded.LoadChannelParameters(read, dsFormat, ChannelFrequency, &loaded.terrestrial[7], picture);
    EXPECT_EQ(777, loaded.Find(false, 7)->frequency);
}

// These tests work on the real settings key of the current user and delete it with its subkeys
// before and after each test. Each one therefore starts with absent values, but settings stored
// there earlier don't survive a run, and two runs at once would disturb each other.
class SettingsRegistry : public ::testing::Test {
protected:
    void SetUp() override { SHDeleteKeyA(HKEY_CURRENT_USER, kPath); }
    void TearDown() override { SHDeleteKeyA(HKEY_CURRENT_USER, kPath); }
    // An empty sub-path means the settings key itself, so no trailing backslash is added.
    static std::string Path(const char *sub)
    {
        return std::string(kPath) + (sub[0] ? "\\" : "") + sub;
    }
    // Succeeds only when the value exists, fits the buffer and has the wanted type. A number
    // stored as text thus counts as absent, which lets the tests check types as well as contents.
    static bool Query(const char *sub, const char *name, DWORD wantedType, void *data, DWORD size)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path(sub).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD type = 0;
        // `size` is the buffer's length on entry and the stored length on return; being a by-value
        // parameter, it doesn't change for the caller.
        LONG r = RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE *>(data), &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS && type == wantedType;
    }
    // The fallback 0xDEAD marks an absent value. It differs from the numbers the tests expect, so
    // an expectation of 0xDEAD means that the value was not written.
    static DWORD Dword(const char *sub, const char *name, DWORD def = 0xDEAD)
    {
        DWORD value = 0;
        return Query(sub, name, REG_DWORD, &value, sizeof value) ? value : def;
    }
    static std::string Text(const char *sub, const char *name)
    {
        // Registry text need not carry a terminator. The buffer starts zeroed and its last byte is
        // held back, so the text ends in any case.
        char value[512] = "";
        return Query(sub, name, REG_SZ, value, sizeof value - 1) ? value : "<absent>";
    }
    // Creates the key and any missing parents, then stores the raw bytes. For text, the size must
    // include the terminating zero. A failed assertion leaves this helper but not the test that
    // called it.
    static void Put(const char *sub, const char *name, DWORD type, const void *data, DWORD size)
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, Path(sub).c_str(), 0, nullptr, 0,
                                                 KEY_WRITE, nullptr, &key, nullptr));
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
        RegCloseKey(key);
    }
    static void PutText(const char *name, const char *value)
    {
        Put("", name, REG_SZ, value, DWORD(strlen(value) + 1));
    }
    static void PutDword(const char *sub, const char *name, DWORD value)
    {
        Put(sub, name, REG_DWORD, &value, sizeof value);
    }
    // Deletes one value and leaves the key and its other values; a missing key or value is passed
    // over. The tests use it to get back to "absent" between steps.
    static void Remove(const char *sub, const char *name)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path(sub).c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    static constexpr const char *kPath = "Software\\Quorvex\\Halyard\\Settings";
};

TEST_F(SettingsRegistry, GeneralValuesLoadWithTheirRulesAndSaveBack)
{
    // The folder is named under a fresh directory but not created, so the stored capture path
    // points nowhere. Loading must replace it with some other non-empty path.
    std::string gone = qvtest::FreshDirWindows("viewer_state_removed") + "gone";
    PutText("CapturePath", gone.c_str());
    PutText("VideoInput", "tv tuner");
    // Two numbers out of four: left and top are taken, while width and height keep their
    // lowest-int marker. The save then writes all four, giving "12,34,-2147483648,-2147483648".
    PutText("PosVideo", "12,34");
    PutText("Mode", "AVI");
    PutDword("", "TunerChannel", 99);  // outside the terrestrial table
    PutDword("", "WheelClick", 2);
    {
        CSettingsStore store;
        // Starts from another input, so that the 2 expected after loading can only come from the
        // stored "tv tuner". The match ignores case, and the save writes the name back as "TV
        // Tuner".
        store.videoInput = 0;
        store.Load();
        EXPECT_NE(gone, store.capturePath);
        EXPECT_TRUE(store.capturePath[0]);
        EXPECT_EQ(2, store.videoInput);
        EXPECT_EQ(12, store.posVideo.left);
        EXPECT_EQ(34, store.posVideo.top);
        EXPECT_EQ(int(0x80000000), store.posVideo.width);
        EXPECT_EQ("AVI", store.mode);
        EXPECT_EQ("MPEG", store.captureFormat);
        // The stored 99 is brought down to 62, the last terrestrial channel, and the corrected
        // number is what gets saved.
        EXPECT_EQ(62, store.tunerChannel);
        // A stored 2 does not count as on for this flag.
        EXPECT_FALSE(store.wheelClick);
        store.videoInput = 9;  // DV capture is stored as the tuner
        store.Save();
    }
    EXPECT_EQ("TV Tuner", Text("", "VideoInput"));
    EXPECT_EQ("12,34,-2147483648,-2147483648", Text("", "PosVideo"));
    EXPECT_EQ(62u, Dword("", "TunerChannel"));
    EXPECT_EQ("AVI", Text("", "Mode"));
    // Nothing was stored for this value, so the save writes its default of -1, seen here as an
    // unsigned number.
    EXPECT_EQ(0xFFFFFFFFu, Dword("", "CaptureLength"));
}

// The mask passed to a load or save picks the parameter groups, and each group has its own subkey
// and rules. The steps share one registry key and build on each other, so their order matters, as
// do the removals between them.
TEST_F(SettingsRegistry, ParameterGroupsKeepTheirSaveRules)
{
    CurrentDevice = &DefaultCardDevice;
    CSettingsStore store;
    store.SetDefaults(ParamAll);
    store.fakeHwMode = 1;
    store.timeShiftTime = 0;
    store.extensions[3] = "..m2p";
    store.SaveParameters(ParamAll);
    EXPECT_EQ(2u, Dword("Dll\\KOV", "V_CodingMode"));
    EXPECT_EQ(6000000u, Dword("Dll\\KOV", "Bitrate"));
    // The extension is stored as typed, with both dots; they are dropped when the extension is
    // used.
    EXPECT_EQ("..m2p", Text("Dll\\KOV", "MPEG2PS"));
    EXPECT_EQ(1u, Dword("Dll\\DS", "FakeHwMode"));
    // A zero is written like any other value and is not taken for "unset".
    EXPECT_EQ(0u, Dword("Dll\\KOV", "TimeShift Time"));
    EXPECT_EQ(2u, Dword("Dll\\TOLVIN", "Disp"));
    // DVD values of the custom set are written only with it.
    EXPECT_EQ(0u, Dword("Dll\\DS", "UseNonSupportCodec"));
    EXPECT_EQ(0xDEADu, Dword("Dll\\DVD", "MaxScanSpeed"));
    EXPECT_EQ(1u, Dword("Dll\\DVD", "AutoPlayEnable"));
    // "AudioChannel" holds the count, never the text.
    EXPECT_EQ(2u, Dword("Dll\\DS", "AudioChannel"));
    // The video window flags, the monitor's also under its old name; the custom set's still
    // capture values and "GraphEdit" only with it; values read only are never written.
    EXPECT_EQ(1u, Dword("Dll\\DS", "ShowVideoWindowInRec"));
    EXPECT_EQ(1u, Dword("Dll\\DS", "ShowVideoWindow"));
    EXPECT_EQ(0u, Dword("Dll\\DS", "UseDownScale"));
    for (const char *name : {"Blanking", "Inplace", "EveryMode", "GraphEdit", "AllFilterProperty",
                             "FpsManualSetting", "FilterPageEnable"})
        EXPECT_EQ(0xDEADu, Dword("Dll\\DS", name)) << name;
    for (const char *name : {"UseLumio", "BookmarkEnable", "DebugMode", "GraphEdit"})
        EXPECT_EQ(0xDEADu, Dword("Dll\\DVD", name)) << name;
    // From here on the custom set is switched on, so the values found absent above must now be
    // written.
    store.customSetting = 1;
    store.inplace = 0;
    store.graphEdit = 1;
    store.showVideoWindowInMon = 0;
    store.audioCodecFormatText = "PCM 44.100 kHz";
    store.SaveParameters(ParamDirectShow | ParamIvarelCapture);
    EXPECT_EQ(0u, Dword("Dll\\DS", "Inplace"));
    EXPECT_EQ(0u, Dword("Dll\\DS", "Blanking"));
    // "GraphEdit" goes to three subkeys in one save, although the mask does not name the DVD
    // group.
    for (const char *sub : {"Dll\\KOV", "Dll\\DS", "Dll\\DVD"}) EXPECT_EQ(1u, Dword(sub, "GraphEdit")) << sub;
    EXPECT_EQ(0u, Dword("Dll\\DS", "ShowVideoWindowInMon"));
    EXPECT_EQ(0u, Dword("Dll\\DS", "ShowVideoWindow"));
    EXPECT_EQ("PCM 44.100 kHz", Text("Dll\\DS", "AudioCodecFormat"));
    // Both values are put in by hand to separate two loading rules: the first is forced to 0
    // whatever is stored, the second is taken as it stands.
    PutDword("Dll\\DS", "UseDownScale", 1);
    PutDword("Dll\\DVD", "BookmarkEnable", 1);
    CSettingsStore custom;
    custom.LoadParameters(ParamDirectShow | ParamIvarelCapture | ParamDvd);
    EXPECT_EQ(0, custom.inplace);
    EXPECT_EQ(1, custom.graphEdit);
    EXPECT_EQ(0, custom.showVideoWindowInMon);
    EXPECT_EQ(1, custom.showVideoWindowInRec);
    EXPECT_EQ(0, custom.useDownScale) << "set to 0 on loading";
    EXPECT_EQ(1, custom.bookmarkEnable);
    EXPECT_TRUE(custom.audioCodecFormatText.empty()) << "never read";
    // Clears the values of the custom set again, so the later load starts from defaults for them.
    for (const char *name : {"Inplace", "Blanking", "GraphEdit", "ShowVideoWindowInMon"}) Remove("Dll\\DS", name);
    for (const char *name : {"GraphEdit", "BookmarkEnable"}) Remove("Dll\\DVD", name);
    Remove("Dll\\KOV", "GraphEdit");
    store.customSetting = 0;

    // A stored 1 turned off in the viewer stays off.
    PutDword("Dll\\DS", "UseNonSupportCodec", 1);
    store.useNonSupportCodec = 0;
    store.SaveParameters(ParamDirectShow);
    EXPECT_EQ(0u, Dword("Dll\\DS", "UseNonSupportCodec"));
    // The save just before wrote 0, so the 1 is stored once more to give the load below something
    // other than 0 to find.
    PutDword("Dll\\DS", "UseNonSupportCodec", 1);
    // Loading reads what is stored, absent values their defaults.
    PutDword("Dll\\KOV", "ConvertType", 1);
    PutDword("Dll\\KOV", "TV_System", 1);
    // With the value removed, the load must supply the default of 180.
    Remove("Dll\\KOV", "RecTime");
    CSettingsStore again;
    again.LoadParameters(ParamAll);
    EXPECT_EQ(1, again.useNonSupportCodec);
    EXPECT_EQ(1, again.fakeHwMode);
    EXPECT_EQ(180, again.recTime);
    EXPECT_EQ(352, again.videoEncode.Width);
    EXPECT_EQ(288, again.videoEncode.Height);
    EXPECT_EQ(4, again.videoEncode.ImageLeft);
    EXPECT_EQ("m2p", [&] {
        again.videoEncode.V_CodingMode = 2;
        again.captureMode = 16;
        return again.OutputExtension();
    }());
    // The Ivarel encoder and the decoder groups round-trip with their names.
    store.ivarel[4] = 4096;
    store.decoderColorControl = 1;
    // A negative number is stored as its two's-complement DWORD, 0xFFFFFFF9 for -7, and has to
    // come back signed.
    store.decoderColour.hue = -7;
    store.decoderClip = RECT{1, 2, 3, 4};
    store.SaveParameters(ParamIvarelEncoder | ParamDecoderColour | ParamDecoderClip);
    EXPECT_EQ(4096u, Dword("Dll\\IV", "MuxPackSize"));
    EXPECT_EQ(16u, Dword("Dll\\IV", "Stream Format"));
    EXPECT_EQ(DWORD(-7), Dword("Dll\\KOV", "Decoder Overlay Hue"));
    EXPECT_EQ(4u, Dword("Dll\\KOV", "Decoder Clip Bottom"));
    // A fresh store is used for reading back, so the values can only have come from the registry.
    CSettingsStore decoder;
    decoder.LoadParameters(ParamIvarelEncoder | ParamDecoderColour | ParamDecoderClip);
    EXPECT_EQ(4096, decoder.ivarel[4]);
    EXPECT_EQ(-7, decoder.decoderColour.hue);
    EXPECT_EQ(1, decoder.decoderColorControl);
    EXPECT_EQ(3, decoder.decoderClip.right);
    // Without a tuner a stored tuner input loads as composite.
    DWORD inputs = App.inputMask;
    // Mask 3 has bits 1 and 2 but not bit 4, which stands for input 2, the tuner. The stored input
    // 2 therefore falls back to 0.
    App.inputMask = 3;
    PutDword("Dll\\KOV", "InputSource", 2);
    again.LoadParameters(ParamVideoInput);
    EXPECT_EQ(0, again.videoParameter.input);
    App.inputMask = inputs;
}

// The capture group, the OSD word and the overscan margins are globals outside the store. Loading
// fills them and saving reads them back, so code that changes them directly has its changes
// stored.
TEST_F(SettingsRegistry, CaptureGroupAndDisplayValuesReachTheirUsers)
{
    CurrentDevice = &DefaultCardDevice;
    // Absent values: the defaults of the group, written back by a save.
    CSettingsStore store;
    store.LoadParameters(ParamAll);
    EXPECT_EQ(640, CaptureGroup.videoWidth);
    EXPECT_EQ(480, CaptureGroup.videoHeight);
    EXPECT_EQ(-1, CaptureGroup.masterStream);
    EXPECT_EQ("KOV Capture", CaptureGroup.videoSource);
    EXPECT_EQ(1, OsdDisplayMode) << "\"Disp\" absent loads as 1";
    store.SaveParameters(ParamDirectShow);
    EXPECT_EQ("{59565955-0000-0010-8000-00AA00389B71}", Text("Dll\\DS", "VideoFormatSubtype"));
    EXPECT_EQ("29.970", Text("Dll\\DS", "VideoFps"));
    EXPECT_EQ(640u, Dword("Dll\\DS", "VideoWidth"));
    // -1 names neither stream as master; 0 and 1 are the stream numbers.
    EXPECT_EQ(DWORD(-1), Dword("Dll\\DS", "MasterStream"));
    EXPECT_EQ(16u, Dword("Dll\\DS", "AudioBitrate"));
    EXPECT_EQ(176400u, Dword("Dll\\DS", "AudioBps"));

    // Stored values fill the blocks handed to the DirectShow plug-in, the OSD word and the
    // overscan margins.
    PutDword("Dll\\DS", "VideoWidth", 352);
    PutDword("Dll\\DS", "VideoHeight", 240);
    PutDword("Dll\\DS", "MasterStream", 1);
    PutDword("Dll\\DS", "AudioBitrate", 8);
    PutDword("Dll\\DS", "AudioBps", 88200);
    // The byte counts include the terminating zero: six characters plus one here, and 25 plus one
    // for the codec name below.
    Put("Dll\\DS", "VideoFps", REG_SZ, "25.000", 7);
    Put("Dll\\DS", "VideoCodec", REG_SZ, "Ivarel MPEG Video Encoder", 26);
    PutDword("Dll\\TOLVIN", "Disp", 0x30002);
    PutDword("Dll\\KOV", "Monitor Clip Left", 20);
    PutDword("Dll\\KOV", "Monitor Clip Bottom", 35);
    store.LoadParameters(ParamAll);
    VideoCaptureSettings video;
    AudioCaptureSettings audio;
    // These two calls copy the loaded group into the blocks for the plug-in. The master stream 1
    // splits into two flags: 0 in the video block and 1 in the audio block.
    FillVideoCaptureSettings(&video, CaptureGroup);
    FillAudioCaptureSettings(&audio, CaptureGroup);
    EXPECT_EQ(352, video.width);
    EXPECT_EQ(240, video.height);
    EXPECT_DOUBLE_EQ(25.0, video.frameRate);
    EXPECT_STREQ("Ivarel MPEG Video Encoder", video.compressor);
    EXPECT_EQ(0, video.videoMaster);
    EXPECT_EQ(1, audio.audioMaster);
    EXPECT_EQ(8, audio.bits);
    EXPECT_EQ(88200, audio.bytesPerSecond);
    EXPECT_EQ(176400, audio.codecBytesPerSecond) << "absent: the default";
    EXPECT_EQ(0x30002, OsdDisplayMode);
    EXPECT_EQ(20, LiveOverscan.left);
    EXPECT_EQ(35, LiveOverscan.bottom);
    // Only the left and bottom margins were stored, so the top one stays 0.
    EXPECT_EQ(0, LiveOverscan.top);

    // What the plug-in kept (taken back into the group) and a changed OSD word are what is saved.
    CaptureGroup.videoCodec = "Other Codec";
    CaptureGroup.audioChannel = 1;
    OsdDisplayMode = 0x10003;
    store.SaveParameters(ParamDirectShow | ParamDisplay);
    EXPECT_EQ("Other Codec", Text("Dll\\DS", "VideoCodec"));
    EXPECT_EQ("Other Codec", store.videoCodec);
    EXPECT_EQ(1u, Dword("Dll\\DS", "AudioChannel"));
    EXPECT_EQ(0x10003u, Dword("Dll\\TOLVIN", "Disp"));

    // The defaults operation sets "Disp" 2 and empties the margins.
    store.SetDefaults(ParamDisplay | ParamMonitorClip);
    EXPECT_EQ(2, OsdDisplayMode);
    EXPECT_EQ(0, LiveOverscan.left);
}

// Slots 0, 1 and 2 belong to the values "Skin", "SkinFile" and "SkinDVD". This test goes through
// the global Settings, because the skin functions take no store argument.
TEST_F(SettingsRegistry, SkinChoiceAndFixAspectLiveInTheStore)
{
    PutText("SkinFile", "Blue");
    PutDword("", "VideoFixAspectRatio", 1);
    Settings.Load();
    EXPECT_TRUE(Settings.videoFixAspectRatio);
    EXPECT_EQ("Blue", StoredSkinName(1));
    StoreSkinName(0, "Green");
    StoreSkinName(2, "Night");
    EXPECT_EQ("Green", Text("", "Skin")) << "a chosen skin is stored at once";
    // Saving everything keeps the choices made since loading.
    SaveAllSettings();
    EXPECT_EQ("Green", Text("", "Skin"));
    EXPECT_EQ("Blue", Text("", "SkinFile"));
    EXPECT_EQ("Night", Text("", "SkinDVD"));
    EXPECT_EQ("Green", StoredSkinName(0));
    // An index beyond the slots is ignored; slot 2 still holds its name afterwards.
    StoreSkinName(5, "Nowhere");  // no such slot: nothing changes
    EXPECT_EQ("Night", StoredSkinName(2));
    Settings.skin[0] = 0;
    EXPECT_EQ("Default", StoredSkinName(0)) << "an empty name means the Default skin";
    PutDword("", "VideoFixAspectRatio", 0);
    Settings.Load();
    EXPECT_FALSE(Settings.videoFixAspectRatio);
}

// A card device that supports some picture items (default 10 * item index + 1), reports an input
// and records what is set.
class PictureDevice : public CardInterface {
public:
    // `item` is a single bit, and the loop turns it into an index from 0 to 8 to give each item a
    // default of its own: bit 4 has index 2 and so default 21. `out` is an address passed as an
    // integer, and the caller provides the structure.
    int ENC_Get_Video_Parameter_Range_Ex(INT_PTR item, INT_PTR out) override
    {
        auto *r = reinterpret_cast<Video_Parameter_Range_Ex *>(out);
        int index = 0;
        while (index < 9 && (1 << index) != int(item)) ++index;
        *r = Video_Parameter_Range_Ex{(supported & item) ? 1 : 0, 0, 255, 10 * index + 1};
        return 0;
    }
    // Calls are kept in order with their item bits, so a test can check which items were set, to
    // what, and which came first.
    int ENC_Set_Video_Parameter_Ex(INT_PTR item, INT_PTR value) override
    {
        sets.emplace_back(int(item), int(value));
        return 0;
    }
    // Fills in the input alone; the other fields of the caller's structure stay as they were.
    int ENC_Get_Video_Parameter(INT_PTR out) override
    {
        reinterpret_cast<Video_Parameter *>(out)->input = input;
        return 0;
    }
    int ENC_Set_MN673794_Parameter(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e, INT_PTR f,
                                   INT_PTR g, INT_PTR h) override
    {
        // Replaces the earlier words, so the latest call is the one seen.
        decoderWords = {int(a), int(b), int(c), int(d), int(e), int(f), int(g), int(h)};
        return 0;
    }
    // Nine bits set: each picture item is supported until a test clears one.
    int supported = 0x1FF, input = 0;
    std::vector<std::pair<int, int>> sets;
    std::vector<int> decoderWords;
};

// Picture values depend on three things in turn: what the device supports, which names its variant
// uses, and whether the tuned channel has values of its own. The test walks through them with one
// device whose fields it changes on the way.
TEST_F(SettingsRegistry, PictureValuesFollowTheDeviceAndTheChannel)
{
    PictureDevice device;
    // The device has to count as open and report its inputs, or the start-up values in App would
    // be used instead.
    device.openCount = 1;
    device.inputSources = 7;
    CurrentDevice = &device;
    App.currentPlugin = &CardTable;
    App.videoInput = 1;
    CSettingsStore store;
    store.SetDefaults(ParamInputPictures | ParamInputDecoders);
    EXPECT_EQ(21, store.inputPictures[1][2]);  // the device's default of contrast (bit 4)
    EXPECT_EQ(2, store.inputDecoders[1].ycMode);
    EXPECT_EQ(1, store.inputDecoders[2].ghostReducer);
    store.inputPictures[1][0] = 77;
    store.SaveParameters(ParamInputPictures | ParamInputDecoders);
    EXPECT_EQ(77u, Dword("Dll\\KOV\\S-Video", "InputBrightness"));
    // The filter is the ninth item, index 8, so its untouched default is 10 * 8 + 1 = 81.
    EXPECT_EQ(81u, Dword("Dll\\KOV\\S-Video", "InputFilter"));
    EXPECT_EQ(24840u, Dword("Dll\\KOV\\Tuner", "w0x003c"));

    // The decoder-chip variant stores only hue and saturation, under their own names.
    SHDeleteKeyA(HKEY_CURRENT_USER, kPath);
    device.codecConfig.flags = 0x2000;
    CSettingsStore chip;
    chip.SetDefaults(ParamInputPictures);
    chip.SaveParameters(ParamInputPictures);
    EXPECT_EQ(0xDEADu, Dword("Dll\\KOV\\S-Video", "InputBrightness"));
    // Hue has index 1 and saturation index 3, hence the device defaults 11 and 31 under the names
    // ending in MN.
    EXPECT_EQ(11u, Dword("Dll\\KOV\\S-Video", "InputHueMN"));
    EXPECT_EQ(31u, Dword("Dll\\KOV\\S-Video", "InputSaturationMN"));
    device.codecConfig.flags = 0;

    // Unsupported items are neither read nor written; they keep their values.
    device.supported = 0x1FF & ~0x10;
    PutDword("Dll\\KOV\\Composite", "InputSharpness", 5);
    PutDword("Dll\\KOV\\Composite", "InputGamma", 6);
    chip.inputPictures[0][4] = -9;
    chip.LoadParameters(ParamInputPictures);
    EXPECT_EQ(-9, chip.inputPictures[0][4]);
    EXPECT_EQ(6, chip.inputPictures[0][6]);

    // Applied: the input's record, unless the tuned channel carries its own (the channel tuned
    // now, not the one the session started on).
    device.input = 2;
    // The store's channel and the one in App differ on purpose: 5 here and 12 below. The values
    // 100 and up can then only come from channel 12, the one in App.
    store.tunerChannel = 5;
    store.tunerCatv = 0;
    App.channel = 12;
    App.cable = false;
    ChannelEntry *twelve = store.channels.Find(false, 12);
    for (int i = 0; i < 9; ++i) twelve->picture[i] = 100 + i;
    twelve->useParam = 1;
    twelve->decoder.ycMode = 3;
    // The device has recorded what happened so far; the list is emptied so that the counts below
    // cover this one call.
    device.sets.clear();
    store.ApplyParameters(0x1000000 | 0x2000000);
    ASSERT_EQ(8u, device.sets.size());  // sharpness is not supported
    EXPECT_EQ(std::make_pair(1, 100), device.sets[0]);
    ASSERT_EQ(8u, device.decoderWords.size());
    // The second of the eight decoder words carries the channel's ycMode, so the decoder record
    // follows the same choice as the picture.
    EXPECT_EQ(3, device.decoderWords[1]);
    twelve->useParam = 0;
    device.sets.clear();
    // With the channel's flag cleared, the same call falls back to the record of the input the
    // device reports, which is index 2.
    store.ApplyParameters(0x1000000);
    EXPECT_EQ(store.inputPictures[2][0], device.sets[0].second);

    // The device is a local object, so the global pointer must leave it before the test returns.
    CurrentDevice = &DefaultCardDevice;
    App = AppStateData();
}

TEST(FrameGeometry, SizesAndLeftOffsets)
{
    // Conversion 0 is the full frame, 1 halves the height and narrows the width to 352, and 2
    // narrows the width alone. System 1 gives 576 lines in place of 480.
    struct {
        int convert, system, width, height;
    } sizes[] = {{0, 0, 720, 480}, {0, 1, 720, 576}, {1, 0, 352, 240},
                 {1, 1, 352, 288}, {2, 0, 352, 480}, {2, 1, 352, 576}};
    for (const auto &r : sizes) {
        int w = -1, h = -1;
        GetFrameSize(r.convert, r.system, &w, &h);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
    }
    int w = 5, h = 6;
    // An unknown conversion leaves both outputs as they were, so callers need usable values in
    // them beforehand.
    GetFrameSize(7, 0, &w, &h);
    EXPECT_EQ(5, w);
    EXPECT_EQ(6, h);
    int left = -1, width = -1;
    // With the flag set, the full width is trimmed to 704 and centred: (720 - 704) / 2 = 8.
    // Without it the image starts at 0 with all 720 columns.
    GetImageLeft(0, true, &left, &width);
    EXPECT_EQ(8, left);
    EXPECT_EQ(704, width);
    GetImageLeft(0, false, &left, &width);
    EXPECT_EQ(0, left);
    EXPECT_EQ(720, width);
    GetImageLeft(2, false, &left, &width);
    EXPECT_EQ(4, left);
    EXPECT_EQ(352, width);
}

// Inputs and their buttons are gated by the open device's input-source word (the start-up probe
// while it is closed or reports none); the tuner unit comes from the board flags in either case.
TEST(CapabilityWord, InputsFromTheSourceWordAndTunerFromTheBoardFlags)
{
    PictureDevice device;
    CardInterface *saved = CurrentDevice;
    CurrentDevice = &device;
    // The expected inputs are the source word, or the probe's mask, with bit 4 added when the
    // flags in force contain 0x1000. Sources 3 with flags 0x1000 give 7. Sources 2 with no device
    // flags take the probe's 0x1001 and give 6. Sources 1 with flags 0x2000 stay at 1.
    struct {
        int open, sources, deviceFlags;
        DWORD mask, boardFlags, inputs, flags;
    } rows[] = {
        {0, 1, 0x2000, 3, 0x1001, 7, 0x1001},  // closed: the probe's mask and flags
        {0, 0, 0, 2, 0x1, 2, 0x1},
        {1, 3, 0x1000, 1, 0x1, 7, 0x1000},     // open: its own word and flags
        {1, 1, 0x2000, 3, 0x1001, 1, 0x2000},  // the probe's tuner does not count then
        {1, 0, 0x2000, 2, 0x1, 2, 0x2000},     // no source word: the probe's mask
        {1, 2, 0, 3, 0x1001, 6, 0x1001},       // no device flags: the probe's flags
    };
    DWORD mask = App.inputMask, flags = App.boardFlags;
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "open " << r.open << " sources " << r.sources
                                        << " flags " << r.deviceFlags);
        device.openCount = r.open;
        device.inputSources = r.sources;
        device.codecConfig.flags = r.deviceFlags;
        App.inputMask = r.mask;
        App.boardFlags = r.boardFlags;
        EXPECT_EQ(r.inputs, DeviceInputs());
        EXPECT_EQ(r.flags, DeviceFlags());
    }
    // The values saved before the loop go back, along with the device pointer, which would
    // otherwise point to a dead local object.
    App.inputMask = mask;
    App.boardFlags = flags;
    CurrentDevice = saved;
}

// The DirectShow group's defaults are values of each store: changing one store's channel text
// leaves the defaults of the next store alone.
TEST(DirectShowDefaults, ChannelTextIsEachStoresOwn)
{
    CSettingsStore first, second;
    first.SetDefaults(ParamDirectShow);
    ASSERT_EQ("STEREO", first.audioChannelText);
    // The text is changed in place and also lengthened, so the test catches shared characters as
    // well as a shared string object.
    first.audioChannelText[0] = 'M';
    first.audioChannelText += " 2";
    second.SetDefaults(ParamDirectShow);
    EXPECT_EQ("STEREO", second.audioChannelText);
    EXPECT_EQ(2, second.audioChannelCount);
}

// The capture-info text by mode: the DirectShow codec (or "Software Encode") in the software
// mode, the card's coding in the MPEG mode or with the stand-in for the card, empty otherwise.
TEST(FormatDisplay, TextFollowsTheModeAndItsEncoder)
{
    // The hardware flag decides between the two encoders of the DirectShow table: without it the
    // codec name counts, and with it the coding number, so coding 1 gives "MPEG1" even though a
    // codec is set. Coding 3 has no text, and a mode that does not fit its table gives an empty
    // result.
    struct {
        CPluginEntryTable *plugin;
        const char *mode;
        bool hardware;
        const char *codec;
        int coding;
        const char *text;
    } rows[] = {
        {&DirectShowTable, "AVI", false, "Codec X", 2, "Codec X"},
        {&DirectShowTable, "AVI", false, "", 2, "Software Encode"},
        {&DirectShowTable, "AVI", true, "Codec X", 1, "MPEG1"},
        {&CardTable, "MPEG", false, "Codec X", 1, "MPEG1"},
        {&CardTable, "MPEG", false, "", 2, "MPEG2"},
        {&CardTable, "MPEG", false, "", 3, ""},
        {&SecondCardTable, "PLAYBACK", false, "Codec X", 2, ""},
        {&DvdTable, "DVD", false, "", 2, ""},
        {&CardTable, "AVI", false, "Codec X", 2, ""},
    };
    std::string codec = Settings.videoCodec;
    int coding = Settings.videoEncode.V_CodingMode;
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.mode << " " << r.codec << " " << r.coding);
        App.currentPlugin = r.plugin;
        Settings.mode = r.mode;
        // The flag lives outside App, so resetting App does not clear it; it is turned off
        // separately at the end.
        SetHardwareEncoderFlag(r.hardware);
        Settings.videoCodec = r.codec;
        Settings.videoEncode.V_CodingMode = r.coding;
        EXPECT_EQ(r.text, FormatDisplayText());
    }
    SetHardwareEncoderFlag(false);
    Settings.videoCodec = codec;
    Settings.videoEncode.V_CodingMode = coding;
    Settings.mode = "MPEG";
    App = AppStateData();
}

// The About text from a file's version block: description, then version and copyright when the
// block has them.
TEST(AboutBox, TextFromTheVersionBlock)
{
    // Failures come back as marker texts, so a missing file or version block shows up in the
    // comparison and can't be mistaken for an empty About text.
    auto textOf = [](const std::string &file) {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
        if (!size) return std::string("<no version block>");
        std::vector<char> block(size);
        if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) return std::string("<unread>");
        return AboutText(block.data());
    };
    EXPECT_EQ("Orvane TV viewer\r\n\r\nVersion 1.0.0.0\r\n\r\nCopyright (C) Quorvex",
              textOf(qvtest::BinaryPathWindows("Orvane.exe")));
    // This block yields its description alone, with no blank lines left behind for the parts it
    // lacks.
    EXPECT_EQ("Card plug-in", textOf(qvtest::BinaryPathWindows("Ustrel.dll")));
    // A null block is allowed and gives an empty text.
    EXPECT_EQ("", AboutText(nullptr));
}

TEST(TunerControlSettings, KeyIsCreatedForReadingAndWriting)
{
    const char *path = "Software\\Quorvex\\Tuner Control";
    // Removes the key first, so it is the constructor below that has to create it.
    SHDeleteKeyA(HKEY_CURRENT_USER, path);
    {
        CTunerControlSettings settings;
        EXPECT_EQ(0, settings.value);
        // Writing and then reading through the same object shows that its key was opened with both
        // rights.
        EXPECT_TRUE(settings.key.SetDword("", "Probe", 7));
        EXPECT_EQ(7u, settings.key.GetDword("", "Probe", 0));
    }
    HKEY key;
    // Reads the value again through the system, after the object is gone, to show that it really
    // reached the registry.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Probe", nullptr, nullptr,
                                              reinterpret_cast<BYTE *>(&value), &size));
    EXPECT_EQ(7u, value);
    RegCloseKey(key);
    SHDeleteKeyA(HKEY_CURRENT_USER, path);
}

}  // namespace

namespace {
LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}
}  // namespace

// Hits count in the control's rectangle, edges included, and only its top part by the divisor.
TEST(StateQueries, HitTestControlTakesTheTopPartOfAVisibleControl)
{
    // A popup without a border or caption, made visible because a child counts as visible only if
    // its parents are too.
    HWND parent = CreateWindowA(qvtest::RegisterWindowClass("HitTestParent", PlainProc), "",
                                WS_POPUP | WS_VISIBLE, 200, 100, 300, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(parent);
    // The control covers 10 to 50 across and 20 to 50 down in the parent; the cases below are
    // built on these edges.
    HWND child = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 20, 40, 30, parent,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(child);
    HWND kept = Viewer.controlWindow;
    // The parent stands in for the viewer's control window during the test, and the earlier handle
    // is put back at the end.
    Viewer.controlWindow = parent;
    POINT origin = {0, 0};
    // Hits are given in screen coordinates, so each case is shifted by the position of the
    // parent's client area.
    ClientToScreen(parent, &origin);
    // Divisor 2 leaves the top 30 / 2 = 15 rows: y 35 is still a hit and y 36 is not. The right
    // and bottom edges count, so 50,50 hits and 51 misses. Divisor 0 gives no hit and must not
    // lead to a division.
    const struct {
        int x, y, divisor;
        bool hit;
    } cases[] = {{10, 20, 1, true},  {50, 50, 1, true},  {51, 30, 1, false}, {9, 30, 1, false},
                 {30, 35, 2, true},  {30, 36, 2, false}, {30, 19, 1, false}, {30, 30, 0, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.hit, HitTestControl(child, origin.x + c.x, origin.y + c.y, c.divisor))
            << c.x << "," << c.y << " /" << c.divisor;
    }
    // The second form takes the point packed as in a mouse message, with x in the low word and y
    // in the high word.
    EXPECT_TRUE(HitTestControl(child, MAKELPARAM(origin.x + 12, origin.y + 22), 1));
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(HitTestControl(child, origin.x + 12, origin.y + 22, 1)) << "hidden";
    Viewer.controlWindow = kept;
    // Destroying the parent destroys the child with it.
    DestroyWindow(parent);
}

namespace {
// The settings pages of the card variant with the decoder chip (flag 0x2000) while the card's
// mode is up; the standard ones otherwise. The choice is made when a live mode starts.
TEST(LiveModePages, CardVariantPagesAreChosenAtTheModeStart)
{
    PictureDevice device;
    device.openCount = 1;
    device.codecConfig.flags = 0x2000;
    CurrentDevice = &device;
    App.currentPlugin = &CardTable;
    Settings.mode = "MPEG";
    // The choice is made by this call and remembered, not worked out again at each access. A
    // change of mode or device flags has no effect on the pages until it is called again.
    ChooseLiveModePages();
    ASSERT_TRUE(SettingsTreePage(5));
    EXPECT_EQ(348, SettingsTreePage(5)->TemplateId());
    Settings.mode = "PLAYBACK";
    EXPECT_EQ(348, SettingsTreePage(5)->TemplateId()) << "kept until the next live mode";
    Settings.mode = "AVI";
    App.currentPlugin = &DirectShowTable;
    // The device still carries flag 0x2000 here, so it is the software mode with its own table
    // that brings the standard page 347 back.
    ChooseLiveModePages();
    EXPECT_EQ(347, SettingsTreePage(5)->TemplateId());
    App.currentPlugin = &CardTable;
    Settings.mode = "MPEG";
    // Now the mode fits but the flag is gone. With the step before, this shows that both are
    // needed for page 348.
    device.codecConfig.flags = 0;
    ChooseLiveModePages();
    EXPECT_EQ(347, SettingsTreePage(5)->TemplateId());
    // The global pointer is taken off the local device before the device goes out of scope.
    CurrentDevice = &DefaultCardDevice;
    App.currentPlugin = nullptr;
}
}  // namespace
