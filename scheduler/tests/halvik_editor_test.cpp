// The schedule item editor: its rules (encoder rates, station matching, start normalisation),
// the add wizard and edit tabs under the display up to the job and parameter file they store,
// the encoder parameter sheet, the file-name and account dialogs and the settings pages.
// Screenshots of every page and dialog are kept in the output folder.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <commctrl.h>
#include <prsht.h>
#include <algorithm>
#include <cstring>
#include <thread>
#include "IniDocument.h"
#include "TestKit.h"
#include "editor.h"
#include "encparams.h"
#include "format.h"
#include "iepg.h"
#include "items.h"
#include "jobstore.h"
#include "settings.h"
#include "sheetutil.h"

using namespace halvik;

namespace {

// ---- rules ----

TEST(EncoderRules, CardBitRateClamping)
{
    // The fields before `value` fill the encoder set; `value` is the rate asked for and `maximum`
    // says whether it is meant as the peak rate. `bitRate` is the set's own average rate and
    // matters in the constant-rate maximum rows: 5000000 doubled gives 10000000 and the 7000000
    // asked for is ignored, while 9000000 doubled is 18000000 and is held to 15000000.
    struct Case {
        int version, profile, size, vbr, vcd, vantrel, bitRate, value;
        bool maximum;
        int expected;
    } cases[] = {
        {1, 72, 0, 1, 0, 0, 0, 2500000, false, 1800000},      // MPEG-1 held to 1.8 Mbit/s
        {1, 72, 0, 1, 0, 0, 0, 500000, false, 1000000},
        {1, 72, 1, 0, 1, 0, 0, 1500000, false, 1150000},      // Video CD: always 1150 kbit/s
        {2, 74, 0, 1, 0, 0, 0, 6000000, false, 4000000},      // MP@LL up to 4 Mbit/s
        {2, 72, 0, 1, 0, 0, 0, 16000000, false, 15000000},    // full size up to 15 Mbit/s
        {2, 72, 0, 1, 0, 1, 0, 9000000, false, 8000000},      // with the DVD-VR import 8
        {2, 72, 0, 1, 0, 0, 0, 3000000, false, 4000000},
        {2, 72, 1, 1, 0, 0, 0, 9000000, false, 8000000},      // quarter size 2 to 8
        {2, 72, 2, 1, 0, 0, 0, 1000000, false, 2000000},
        {2, 72, 0, 1, 0, 0, 0, 6000399, false, 6000000},      // cut to a multiple of 400
        {2, 72, 0, 0, 0, 0, 5000000, 7000000, true, 10000000}, // CBR maximum: twice the rate
        {2, 72, 0, 0, 0, 0, 9000000, 9000000, true, 15000000},
        {2, 72, 0, 1, 0, 0, 5000000, 7000000, true, 7000000},  // VBR maximum as given
    };
    for (const Case &c : cases) {
        // A new set for each row keeps one row's values out of the next. Fields that the table
        // does not name stay as the constructor leaves them.
        CardEncoderSet set;
        set.mpegVersion = c.version, set.profile = c.profile, set.sizeCode = c.size;
        set.vbr = c.vbr, set.videoCd = c.vcd, set.vantrel = (uint32_t)c.vantrel;
        set.videoBitrate = c.bitRate;
        EXPECT_EQ(c.expected, ClampCardBitRate(set, c.value, c.maximum))
            << c.version << "/" << c.profile << "/" << c.size << " " << c.value;
    }
    // The offered list has to end where the clamp ends, otherwise a rate picked from the list
    // would be changed afterwards. The flag alone moves that end from 15 to 8 Mbit/s.
    CardEncoderSet dvd;
    dvd.mpegVersion = 2, dvd.sizeCode = 0, dvd.vantrel = 1;
    EXPECT_EQ(8000000, CardBitRates(dvd).back());  // the list ends at 8 Mbit/s
    dvd.vantrel = 0;
    EXPECT_EQ(15000000, CardBitRates(dvd).back());
}

TEST(EncoderRules, SoftwareBitRateClamping)
{
    // Rates here are in kbit/s, not bit/s as for the card, and the profile is an argument of its
    // own instead of part of the set. Mux mode 2 gives 1150 for the 1500 asked, mode 3 keeps the
    // rate within 2000 to 2200, and 6001 comes back as 6000.
    struct Case {
        int mpeg2, mux, profile, kbps, expected;
    } cases[] = {
        {0, 0, 72, 3000, 1800}, {0, 0, 72, 900, 1000},   {0, 2, 72, 1500, 1150},
        {1, 3, 72, 3000, 2200}, {1, 3, 72, 1000, 2000},  {1, 1, 74, 5000, 4000},
        {1, 1, 72, 20000, 14500}, {1, 1, 72, 100, 500}, {1, 1, 72, 6001, 6000},
    };
    for (const Case &c : cases) {
        SoftwareEncoderSet set;
        set.v[kVideoMPEG2] = c.mpeg2, set.v[kMuxMpeg2Mode] = c.mux;
        EXPECT_EQ(c.expected, ClampSoftwareBitRate(set, c.profile, c.kbps)) << c.mux << " " << c.kbps;
    }
    SoftwareEncoderSet svcd;
    svcd.v[kVideoMPEG2] = 1, svcd.v[kMuxMpeg2Mode] = 3;
    // The list for mux mode 3 spans the same 2000 to 2200 that the clamp rows above keep to, so a
    // clamped limit can be found in it.
    EXPECT_EQ((std::vector<int>{2000, 2100, 2200}), SoftwareBitRates(svcd, 72));
    // This has to be an assertion that stops the test, because the next line reads element 0 and
    // an empty list has none.
    ASSERT_EQ(1u, SoftwareFrameRates(3).size());
    EXPECT_STREQ(L"29.97", SoftwareFrameRates(3)[0].text);
}

TEST(EncoderRules, LayerTwoRatesFollowTheChannelMode)
{
    // An output of the calls below, rewritten by each of them. It starts at 0 so that a call which
    // leaves it alone fails the comparison.
    int preferred = 0;
    for (int mode : {0, 1, 2}) {  // stereo, joint stereo, dual channel
        const std::vector<int> rates = SoftwareAudioBitRates(2, mode, &preferred);
        EXPECT_EQ(224, preferred);
        // Layer II allows these four low rates for a single channel only, so they must be missing
        // from all three two-channel modes.
        for (int singleOnly : {32, 48, 56, 80})
            EXPECT_EQ(rates.end(), std::find(rates.begin(), rates.end(), singleOnly)) << mode << " " << singleOnly;
        EXPECT_NE(rates.end(), std::find(rates.begin(), rates.end(), 384));
    }
    // Mode 3 is mono and the limits turn round: 80 is now allowed and 224 is too high. The
    // preferred rate is half the two-channel one, 112 instead of 224.
    const std::vector<int> mono = SoftwareAudioBitRates(2, 3, &preferred);
    EXPECT_EQ(112, preferred);
    EXPECT_NE(mono.end(), std::find(mono.begin(), mono.end(), 80));
    EXPECT_EQ(mono.end(), std::find(mono.begin(), mono.end(), 224));
    // The first argument is the layer. Only the preferred rate is of interest here, so the
    // returned list is dropped.
    SoftwareAudioBitRates(3, 3, &preferred);
    EXPECT_EQ(96, preferred);
    CardEncoderSet card;
    // The card's list is compared whole, order included, and is in bit/s where the software lists
    // above are in kbit/s.
    card.channelMode = 1;
    EXPECT_EQ((std::vector<int>{128000, 160000, 192000}), CardAudioBitRates(card));
}

TEST(EditorRules, StationMatchesInFourPasses)
{
    // Each input character becomes two bytes, and small letters come out as full-width capitals.
    // Station matching relies on this: "abc" can meet a table entry written in full-width
    // capitals.
    EXPECT_EQ("\x82\x60\x82\x61\x82\x62", ToFullWidth("abc"));            // ＡＢＣ
    EXPECT_EQ("\x82\x60\x82\x4f\x81\x7c", ToFullWidth("A0-"));             // Ａ０－
    const std::string file = qvtest::OutputPathWindows("Channel.ini");
    // The output folder has to exist before the channel table is written into it.
    qvtest::MakeDirs(qvtest::OutputDir());
    // A section name gives the channel number, and a leading C marks cable, which is reported as
    // source 3; a bare number is source 2. "Same" stands first in an entry that is not in use, so
    // a search that took the first equal name would return 2 and 5 instead of 3 and 20.
    ASSERT_TRUE(qvtest::WriteFileText(
        file, "[5]\r\nName=Same\r\nLock=0\r\n[C20]\r\nName=Same\r\nLock=1\r\n"
              "[C40]\r\nName=\x82\x60\x82\x61\x82\x62\r\n[7]\r\nName=Off\r\nLock=0\r\n"));
    CIniDocument channels;
    ASSERT_TRUE(channels.Load(file.c_str()));
    struct Case {
        const char *station;
        bool found;
        uint32_t source;
        int number;
    } cases[] = {
        {"Same", true, 3, 20},  // an entry in use wins over a terrestrial one that is not
        {"abc", true, 3, 40},   // only the full-width passes match; cable 40
        {"Off", true, 2, 7},    // the second pass takes entries not in use
        {"None", false, 0, 0},
    };
    for (const Case &c : cases) {
        // Both outputs are cleared for each row so that a match from the row before cannot pass
        // for this one. When no station is found they are not looked at.
        uint32_t source = 0;
        int32_t number = 0;
        EXPECT_EQ(c.found, FindStationChannel(channels, c.station, &source, &number)) << c.station;
        if (!c.found) continue;
        EXPECT_EQ(c.source, source) << c.station;
        EXPECT_EQ(c.number, number) << c.station;
    }
}

TEST(EditorRules, StartHourCarriedIntoTheDate)
{
    // The first seven numbers go in, the rest are expected. An hour of 24 or more takes one day
    // off into the date: 28 February 2028 at 26 becomes the 29th at 2, since 2028 is a leap year,
    // and the end date moves from 5 to 6 March with it. Hour 23 is the last that changes nothing.
    struct Case {
        int y, m, d, hour, ey, em, ed;
        int outY, outM, outD, outHour, outEy, outEm, outEd;
    } cases[] = {
        {2026, 12, 18, 25, 2026, 12, 18, 2026, 12, 19, 1, 2026, 12, 19},
        {2026, 12, 31, 24, 0, 0, 0, 2027, 1, 1, 0, 0, 0, 0},  // no end date stays none
        {2028, 2, 28, 26, 2028, 3, 5, 2028, 2, 29, 2, 2028, 3, 6},
        {2026, 5, 1, 23, 2026, 5, 1, 2026, 5, 1, 23, 2026, 5, 1},
    };
    for (const Case &c : cases) {
        // Zeroing first makes a row's end date of 0, 0, 0 mean no end date. The minute is 30 in
        // each row and has to survive, as only whole hours are carried.
        TASK_TRIGGER t = {};
        t.wBeginYear = (WORD)c.y, t.wBeginMonth = (WORD)c.m, t.wBeginDay = (WORD)c.d;
        t.wEndYear = (WORD)c.ey, t.wEndMonth = (WORD)c.em, t.wEndDay = (WORD)c.ed;
        t.wStartHour = (WORD)c.hour, t.wStartMinute = 30;
        NormaliseTriggerStart(&t);
        EXPECT_EQ(c.outY, t.wBeginYear);
        EXPECT_EQ(c.outM, t.wBeginMonth);
        EXPECT_EQ(c.outD, t.wBeginDay) << c.hour;
        EXPECT_EQ(c.outHour, t.wStartHour);
        EXPECT_EQ(30, t.wStartMinute);
        EXPECT_EQ(c.outEy, t.wEndYear);
        EXPECT_EQ(c.outEd, t.wEndDay);
    }
}

// ---- windows ----

HWND CurrentPage(HWND sheet)
{
    // The sheet runs on another thread of the test program. A sent message is handled by the
    // thread that owns the window, so the answer is the sheet's current state.
    return (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
}

// The page on top holds this control (each page has one of its own).
bool WaitForPage(HWND sheet, int control)
{
    // The page is asked for again in each round because a sheet creates a page only when it is
    // first shown and the handle changes with every switch. The control tells which page it is;
    // visibility makes sure the switch has finished. After 10 seconds the result is false.
    return qvtest::WaitUntil([&] {
        HWND page = CurrentPage(sheet);
        return page && GetDlgItem(page, control) && IsWindowVisible(page);
    }, 10000, 50);
}

void Shot(const char *name)
{
    // Messages are pumped for a quarter of a second so that painting is finished before the
    // picture is taken. A failed shot is reported with its name but does not stop the test.
    qvtest::PumpMessagesFor(250);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows(name))) << name;
}

// A message box of the scheduler: its text; pressing `answer` closes it. Empty when none came.
std::wstring AnswerMessage(int answer, unsigned timeoutMs = 10000)
{
    // #32770 is the window class of dialogs and message boxes alike, so the caption is what picks
    // out the box. With none in time the empty text makes the caller's comparison fail, instead of
    // leaving the test hanging.
    HWND box = nullptr;
    qvtest::WaitUntil([&] {
        box = FindWindowW(L"#32770", L"HALYARD Trel.");
        return box && IsWindowVisible(box);
    }, timeoutMs, 50);
    if (!box) return L"";
    std::wstring text;
    // The message is in a static control among the box's children. The text has to be collected
    // before the answer is sent, because the box and its children are gone afterwards.
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[32] = {}, t[1024] = {};
        GetClassNameW(c, cls, 32);
        if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(c, t, 1024)) text += t;
    }
    // A command with the button's id is what a click would send.
    PostMessageW(box, WM_COMMAND, answer, 0);
    // Waiting for the box to go matters where two messages follow each other with the same
    // caption: the next call would otherwise find this box again and return its text.
    qvtest::WaitUntil([&] { return !IsWindow(box); }, 10000, 50);
    return text;
}

HWND WaitForWindow(const wchar_t *caption)
{
    // Assigned anew in each round, so it ends as null when the last look found no window with this
    // caption.
    HWND w = nullptr;
    qvtest::WaitUntil([&] { return (w = FindWindowW(L"#32770", caption)) != nullptr && IsWindowVisible(w); },
                      10000, 50);
    return w;
}

void Press(HWND sheet, int button)
{
    // Posted, not sent: pressing a button may bring up a message box, and a sent message would not
    // return until that box was answered, which is the waiting test's own job.
    PostMessageW(sheet, PSM_PRESSBUTTON, button, 0);
}

// A folder of its own for the application (schedule folder, channel table), with an account
// stored so that the wizard does not ask for one.
struct EditorFixture : ::testing::Test {
    // File names are appended to this directly, so it has to end with a separator.
    std::string app;
    // Created in SetUp and deleted in TearDown, so both registry paths name this test's folder for
    // the whole of its run. They start as null because SetUp may stop before it reaches them, and
    // deleting null does nothing.
    qvtest::ScopedRegistryText *path = nullptr, *card = nullptr;
    void SetUp() override
    {
        // The running test's name makes the folder name, so tests do not find each other's items
        // or channel tables.
        app = qvtest::FreshDirWindows(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = new qvtest::ScopedRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", app);
        card = new qvtest::ScopedRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", app);
        // A failed assertion in SetUp keeps the test body from running, while TearDown still does.
        ASSERT_TRUE(WriteAccount("tester", "secret", true));
        // COM is set up per thread. This covers the test's own use of the job store, not the
        // threads on which the dialogs run.
        CoInitialize(nullptr);
    }
    void TearDown() override
    {
        delete path;
        delete card;
    }
};

std::string Iepg(int dayOffset, const char *start, const char *end, const char *station)
{
    // The date is moved by way of a file time so that month and year ends carry by themselves.
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime, u.HighPart = ft.dwHighDateTime;
    // File times count units of 100 nanoseconds, 10000000 to the second. An offset of 2 adds
    // 172800 seconds. The factor is widened to 64 bits before multiplying, since even one day does
    // not fit in 32.
    u.QuadPart += (ULONGLONG)dayOffset * 24 * 3600 * 10000000ULL;
    ft.dwLowDateTime = u.LowPart, ft.dwHighDateTime = u.HighPart;
    SYSTEMTIME day;
    FileTimeToSystemTime(&ft, &day);
    char text[1024];
    // The start and end go in as given, so a late programme can be written as "25:30" on the date
    // of the evening before. The blank line ends the header fields and the description follows it.
    snprintf(text, sizeof text,
             "Content-type: application/x-tv-program-info; charset=shift_jis\r\nversion: 1\r\n"
             "station: %s\r\nyear: %d\r\nmonth: %d\r\ndate: %d\r\nstart: %s\r\nend: %s\r\n"
             "program-title: Late show\r\nprogram-subtitle: Part one\r\n\r\nA night of music.\r\n",
             station, day.wYear, day.wMonth, day.wDay, start, end);
    return text;
}

// The job of an id read back from the Task Scheduler: its trigger; false when missing.
bool ReadJobTrigger(int id, TASK_TRIGGER *trigger)
{
    // The enumeration is read to its end even after a match, and `trigger` is written only for the
    // wanted id, so the caller's value stays untouched when the job is missing.
    CJobStore store;
    if (store.OpenEnumeration() != S_OK) return false;
    bool found = false;
    TASK_TRIGGER t;
    std::string comment, param;
    int jobId = -1;
    while (store.ReadNextJob(&t, &comment, &param, &jobId) == S_OK)
        if (jobId == id) found = true, *trigger = t;
    store.CloseEnumeration();
    return found;
}

TEST_F(EditorFixture, AddWizardFromAnIepgFileStoresTheNormalisedItem)
{
    ASSERT_TRUE(qvtest::WriteFileText(app + "Channel.ini", "[C40]\r\nName=\x82\x60\x82\x61\x82\x62\r\n"));
    const std::string file = app + "late.tvpi";
    // 25:30 two days from now means 01:30 three days from now. The checks on the stored job at the
    // end rest on this.
    ASSERT_TRUE(qvtest::WriteFileText(file, Iepg(2, "25:30", "26:00", "abc")));
    CJobStore store;
    int id = -1;
    // Asked for before the wizard runs, because the wizard does not report the id it used. The
    // test counts on it taking the same free one, so nothing may add a job in between.
    ASSERT_EQ(S_OK, store.FindFreeJobId(&id));
    bool added = false;
    // The call returns only when the wizard closes, so it gets a thread and the test works the
    // pages from this one. The lambda refers to locals of the test, which must therefore outlive
    // the join, and `added` is read only after it.
    std::thread run([&] { added = AddItemInteractive(nullptr, file.c_str()); });
    HWND sheet = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (sheet = ScheduleSheetWindow()) != nullptr; }, 10000, 50));
    ASSERT_TRUE(WaitForPage(sheet, 1059));
    HWND page = CurrentPage(sheet);
    EXPECT_EQ(L"abc", ReadControlText(page, 1053));
    EXPECT_EQ(L"Late show", ReadControlText(page, 1054));
    EXPECT_EQ(L"25:30 ～ 26:00", ReadControlText(page, 1056));
    Shot("wizard_iepg.png");
    // The extension list: "なし" and 5 to 60 minutes; 10 more minutes chosen.
    HWND extension = GetDlgItem(page, 1060);
    // One entry for no extension and twelve steps of 5 minutes make 13.
    EXPECT_EQ(13, (int)SendMessageW(extension, CB_GETCOUNT, 0, 0));
    // Entry 2 is 10 minutes, and 25:30 to 26:00 is 30, which gives the 40 expected below. Setting
    // the selection from code sends no change notification and none is sent by hand here, so the
    // result depends on the list being read when the page needs it.
    SendMessageW(extension, CB_SETCURSEL, 2, 0);
    // Next passes over the date page to the recording settings.
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1036));
    // The handle is fetched again after each switch, since every page is a window of its own.
    page = CurrentPage(sheet);
    EXPECT_EQ(L"Late show", ReadControlText(page, 1036));
    Shot("wizard_settings.png");
    // Back returns to the iEPG page, not to the date page.
    Press(sheet, PSBTN_BACK);
    ASSERT_TRUE(WaitForPage(sheet, 1059));
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1036));
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1076));
    Shot("wizard_format.png");
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1063));
    page = CurrentPage(sheet);
    const std::wstring summary = ReadControlText(page, 1071);
    // The summary keeps the hour as broadcast, 25, and only the stored item is normalised. The
    // length already includes the extension.
    EXPECT_NE(std::wstring::npos, summary.find(L" 開始時間： 25 時 30 分\r\n")) << summary;
    EXPECT_NE(std::wstring::npos, summary.find(L" 録画時間： 00 時間 40 分\r\n")) << summary;
    Shot("wizard_confirm.png");
    Press(sheet, PSBTN_FINISH);
    // Until the thread has ended the files may be incomplete and `added` is not settled.
    run.join();
    ASSERT_TRUE(added);

    // The parameter file and the job hold 01:30 of the following day, 40 minutes.
    const std::string pra = CJobStore::GetItemFileName(id);
    // Hour 25 is stored as 1, with the day carried into the date, because the Task Scheduler takes
    // hours up to 23 only.
    EXPECT_EQ("1", qvtest::WineProfileString(pra, "TV", "StartHour"));
    EXPECT_EQ("30", qvtest::WineProfileString(pra, "TV", "StartMinute"));
    EXPECT_EQ("40", qvtest::WineProfileString(pra, "TV", "Duration"));
    EXPECT_EQ("Late show", qvtest::WineProfileString(pra, "TV", "ProgramTitle"));
    // "abc" found as the cable channel "ＡＢＣ" by the full-width passes.
    EXPECT_EQ("3", qvtest::WineProfileString(pra, "TV", "InputSourceType"));
    EXPECT_EQ("40", qvtest::WineProfileString(pra, "TV", "ChannelNumber"));
    TASK_TRIGGER job = {};
    ASSERT_TRUE(ReadJobTrigger(id, &job));
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Comparing day numbers instead of dates makes the difference right across month ends. The 3
    // is the offset of 2 given to the file plus the day carried from hour 25.
    const long long today = DaysFromCivil(now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(today + 3, DaysFromCivil(job.wBeginYear, job.wBeginMonth, job.wBeginDay));
    EXPECT_EQ(1, job.wStartHour);
    EXPECT_EQ(29, job.wStartMinute);  // the lead minute before the recording
    // The defaults of the next item, and its encoder defaults beside the items.
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, kEditorDefaultsKey, "FiilenameStartNumber",
                                          RRF_RT_REG_DWORD, nullptr, &value, &size));
    EXPECT_TRUE(qvtest::FileExists(CJobStore::GetScheduleFolder() + kCardDefaultsFile));
    EXPECT_TRUE(qvtest::FileExists(CJobStore::GetScheduleFolder() + kSoftwareDefaultsFile));
    // Done last, as the checks above still read the item's file.
    HALVOR_ScheduleItemDel(pra.c_str());
}

TEST_F(EditorFixture, AddWizardFromAFileWithoutProgrammeLeavesOnlyCancel)
{
    const std::string file = app + "empty.tvpi";
    // There is a station and a start, but no date, end or title to make an item from.
    ASSERT_TRUE(qvtest::WriteFileText(file, "station: abc\r\nstart: 21:00\r\n"));
    // Starts as true so that the false expected at the end can only have come from the call.
    bool added = true;
    std::thread run([&] { added = AddItemInteractive(nullptr, file.c_str()); });
    EXPECT_EQ(L"iEPG予約ファイルの内容が正しくない可能性があります。", AnswerMessage(IDOK));
    // The sheet is asked for once, without waiting, so it has to exist by the time the message has
    // been answered.
    HWND sheet = ScheduleSheetWindow();
    ASSERT_NE(nullptr, sheet);
    const int kNext = 0x3024, kBack = 0x3023;  // the wizard's own buttons
    // The buttons may be switched a moment after the sheet appears, hence the wait for Next. Back
    // is then looked at only once.
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(sheet, kNext)); }, 5000, 50));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, kBack)));
    Press(sheet, PSBTN_CANCEL);
    run.join();
    EXPECT_FALSE(added);
    EXPECT_TRUE(qvtest::FilesIn(CJobStore::GetScheduleFolder(), "_$*.pra").empty());
}

TEST_F(EditorFixture, AddWizardRefusesAZeroLengthThenEditTabsChangeTheItem)
{
    CJobStore store;
    int id = -1;
    ASSERT_EQ(S_OK, store.FindFreeJobId(&id));
    bool added = false;
    // Without a file the wizard opens on the date page, known by control 1003, instead of the
    // programme page.
    std::thread run([&] { added = AddItemInteractive(nullptr); });
    HWND sheet = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (sheet = ScheduleSheetWindow()) != nullptr; }, 10000, 50));
    ASSERT_TRUE(WaitForPage(sheet, 1003));
    HWND page = CurrentPage(sheet);
    // Tomorrow at 21:00 from the PM menu's command, 60 minutes from the length menu's.
    SendMessageW(page, WM_COMMAND, 40044, 0);
    SendMessageW(page, WM_COMMAND, 40048, 0);
    SYSTEMTIME day = {};
    DateTime_GetSystemtime(GetDlgItem(page, 1003), &day);
    // The first of the next month lies in the future whatever today is, and every month has a
    // first. In December the month becomes 1, and the test for 1 on the next line then moves the
    // year on.
    day.wDay = 1, day.wMonth = day.wMonth == 12 ? 1 : day.wMonth + 1;
    if (day.wMonth == 1) ++day.wYear;
    DateTime_SetSystemtime(GetDlgItem(page, 1003), GDT_VALID, &day);
    // The page learns of the new date from a notification built by hand in the form that a user's
    // change would send. The same structure is used again below for the length.
    NMDATETIMECHANGE change = {};
    change.nmhdr.hwndFrom = GetDlgItem(page, 1003), change.nmhdr.idFrom = 1003;
    change.nmhdr.code = DTN_DATETIMECHANGE, change.st = day;
    SendMessageW(page, WM_NOTIFY, 1003, (LPARAM)&change);
    // Weekly without a day: the begin date's weekday.
    CheckRadioButton(page, 1000, 1002, 1001);
    // CheckRadioButton only sets the marks and sends nothing, so the click the page reacts to has
    // to follow. The other tests do the same with their radio buttons.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), (LPARAM)GetDlgItem(page, 1001));
    int checked = 0;
    // The seven weekday boxes have consecutive ids from 1008. The count shows that exactly one was
    // ticked without the user choosing a day.
    for (int d = 0; d < 7; ++d) checked += IsDlgButtonChecked(page, 1008 + d) == BST_CHECKED;
    EXPECT_EQ(1, checked);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 1016)));
    Shot("wizard_date.png");
    // A length of 0 is refused with its message and the page stays.
    SYSTEMTIME zero = day;
    // Only the hour and minute are cleared; the date part stays valid, so the control accepts the
    // value.
    zero.wHour = 0, zero.wMinute = 0;
    DateTime_SetSystemtime(GetDlgItem(page, 1006), GDT_VALID, &zero);
    change.nmhdr.hwndFrom = GetDlgItem(page, 1006), change.nmhdr.idFrom = 1006, change.st = zero;
    SendMessageW(page, WM_NOTIFY, 1006, (LPARAM)&change);
    Press(sheet, PSBTN_NEXT);
    EXPECT_EQ(L"録画時間が設定されていません。", AnswerMessage(IDOK));
    EXPECT_TRUE(WaitForPage(sheet, 1003));
    // The refusal left the same page window in place, so its handle is still good. The length is
    // put back to 60 minutes by the menu command used before.
    SendMessageW(page, WM_COMMAND, 40048, 0);
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1036));
    SetDlgItemTextW(CurrentPage(sheet), 1036, L"Weekly news");
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1076));
    Press(sheet, PSBTN_NEXT);
    ASSERT_TRUE(WaitForPage(sheet, 1063));
    Press(sheet, PSBTN_FINISH);
    run.join();
    ASSERT_TRUE(added);
    const std::string pra = CJobStore::GetItemFileName(id);
    EXPECT_EQ("21", qvtest::WineProfileString(pra, "TV", "StartHour"));
    EXPECT_EQ("60", qvtest::WineProfileString(pra, "TV", "Duration"));
    EXPECT_EQ("Weekly news", qvtest::WineProfileString(pra, "TV", "ProgramTitle"));

    // The edit tabs over the stored item: "その他" names the last tab; a new title and the
    // power state after OK reach the item's file.
    SYSTEMTIME now;
    GetLocalTime(&now);
    CUtilityBinding utility;
    // The item is fetched through the list loader, so the edit starts from what was stored and not
    // from values this test still holds.
    std::vector<ScheduleListItem> items = LoadScheduleItems(&store, &utility, now);
    auto it = std::find_if(items.begin(), items.end(), [&](const ScheduleListItem &i) { return i.id == id; });
    // Stops the test here, because the edit thread takes the item the iterator points at. It
    // refers to an element of `items`, which has to stay unchanged until the join.
    ASSERT_NE(items.end(), it);
    bool edited = false;
    std::thread edit([&] { edited = EditItemInteractive(nullptr, *it); });
    sheet = WaitForWindow(L"録画スケジュール");
    ASSERT_NE(nullptr, sheet);
    HWND tabs = (HWND)SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0);
    wchar_t tab[32] = {};
    TCITEMW item = {};
    // The tab control writes the text into this buffer. That works from another thread because
    // both belong to one process and share its memory.
    item.mask = TCIF_TEXT, item.pszText = tab, item.cchTextMax = 32;
    SendMessageW(tabs, TCM_GETITEMW, 3, (LPARAM)&item);
    EXPECT_STREQ(L"その他", tab);
    // Tabs are chosen by position, counted from 0: 1 is the recording settings and 3 the last tab,
    // whose text was read above.
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1036));
    SetDlgItemTextW(CurrentPage(sheet), 1036, L"Edited news");
    Shot("edit_settings.png");
    SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1063));
    page = CurrentPage(sheet);
    HWND power = GetDlgItem(page, 1063);
    SendMessageW(power, CB_SETCURSEL, 4, 0);  // シャットダウン
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1063, CBN_SELCHANGE), (LPARAM)power);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1070)));  // no account button when editing
    Shot("edit_confirm.png");
    Press(sheet, PSBTN_OK);
    edit.join();
    EXPECT_TRUE(edited);
    EXPECT_EQ("Edited news", qvtest::WineProfileString(pra, "TV", "ProgramTitle"));
    // The stored number is not the list position: entry 4 was chosen above and 3 is stored.
    EXPECT_EQ("3", qvtest::WineProfileString(pra, "GENERAL", "PowerState"));
    HALVOR_ScheduleItemDel(pra.c_str());
}

// The parameters-only sheet over a record, run on a thread of its own.
struct ParamsSheet {
    // The thread reaches the sheet and the result through `this`, so the object must stay where it
    // is and must not be destroyed before the join.
    CScheduleSheet sheet;
    // Each test that calls Start has to join this itself; a thread destroyed while still joinable
    // ends the whole program.
    std::thread thread;
    // Starts as a value other than the 1 expected after OK, so a run that never delivered its
    // result cannot pass.
    INT_PTR result = -2;
    void Start(const ScheduleRecord &record, bool paramsOnly)
    {
        // Everything is filled in before the thread starts. After that the sheet belongs to the
        // thread, and the test goes through window messages until the join.
        sheet.record = record;
        sheet.isNew = false;
        sheet.paramsOnly = paramsOnly;
        sheet.caption = L"Format check";
        // Next year at 21:00 for 30 minutes: the date page accepts it.
        SYSTEMTIME now;
        GetLocalTime(&now);
        sheet.trigger.TriggerType = TASK_TIME_TRIGGER_ONCE;
        sheet.trigger.wBeginYear = (WORD)(now.wYear + 1), sheet.trigger.wBeginMonth = 3;
        sheet.trigger.wBeginDay = 1, sheet.trigger.wStartHour = 21;
        sheet.trigger.MinutesDuration = 30;
        thread = std::thread([this] { result = sheet.Run(); });
    }
};

TEST_F(EditorFixture, FormatPageChecksThePathAfterTheSpaceWarning)
{
    // Software MPEG is offered when the outside encoder is installed.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Ivarel\\Common\\Video", &k));
    // No values are put in the key, and it is deleted again at the end of the test.
    RegCloseKey(k);
    ScheduleRecord r;
    r.taskType = 4, r.formatType = 3;
    ResetSoftwarePreset(&r.software, 18);
    // Rates so high that the drive holds only a few minutes: the space question comes.
    r.software.v[kVideoBitRate] = 2000000, r.software.v[kMPEGAudioBitRate] = 2000000;
    // The question mark is not allowed in a file name, but the rest of the path is usable, so the
    // refusal must be about that character.
    snprintf(r.mpeg, sizeof r.mpeg, "%sa?b.m2p", app.c_str());
    ParamsSheet s;
    s.Start(r, false);
    HWND sheet = WaitForWindow(L"Format check");
    ASSERT_NE(nullptr, sheet);
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1076));
    Shot("edit_format.png");
    // One press brings two messages in turn: the question about space, then the one about the
    // path. They have to be answered in this order.
    Press(sheet, PSBTN_OK);
    EXPECT_NE(std::wstring::npos, AnswerMessage(IDYES).find(L"ディクス容量が不足"));
    // Yes still has the path checked: its "?" is refused, and the sheet stays.
    EXPECT_NE(std::wstring::npos, AnswerMessage(IDOK).find(L"ファイル名に次の文字は使えません。"));
    EXPECT_TRUE(IsWindow(sheet));
    // A folder that does not exist is named.
    HWND panel = nullptr;  // the format panel: the page's child dialog
    // The path field lies in a dialog inside the page, and GetDlgItem looks only at direct
    // children. So each child of the page is asked whether it holds the field.
    for (HWND c = GetWindow(CurrentPage(sheet), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgItem(c, 1042)) panel = c;
    ASSERT_NE(nullptr, panel);
    // The string holds two separators before the file name. The message expected below has
    // "missing" directly before its closing bracket, so both must have been taken off the folder
    // name.
    SetDlgItemTextA(panel, 1042, (app + "missing\\\\x.m2p").c_str());
    Press(sheet, PSBTN_OK);
    // Each OK runs the checks from the start, so the space question comes again before the folder
    // is looked at.
    EXPECT_NE(std::wstring::npos, AnswerMessage(IDYES).find(L"ディクス容量が不足"));
    const std::wstring folder = AnswerMessage(IDOK);
    EXPECT_NE(std::wstring::npos, folder.find(L"missing ] は指定できません。")) << folder;
    SetDlgItemTextA(panel, 1042, (app + "ok.m2p").c_str());
    Press(sheet, PSBTN_OK);
    AnswerMessage(IDYES);
    s.thread.join();
    EXPECT_EQ(1, s.result);
    EXPECT_STREQ((app + "ok.m2p").c_str(), s.sheet.record.mpeg);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Ivarel\\Common\\Video");
}

TEST_F(EditorFixture, DvdvrTaskShowsItsPanelAndLongPlayForcesTheNarrowPicture)
{
    ScheduleRecord r;
    r.taskType = 3, r.formatType = 2;
    r.dvdVideoRecording = 1, r.dvdSize = 0;
    ParamsSheet s;
    s.Start(r, false);
    HWND sheet = WaitForWindow(L"Format check");
    ASSERT_NE(nullptr, sheet);
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1076));
    HWND dvd = nullptr, format = nullptr;
    for (HWND c = GetWindow(CurrentPage(sheet), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The two panels are told apart by a control that each has for itself: 1142 for the DVD
        // one and 1042 for the general format one.
        if (GetDlgItem(c, 1142)) dvd = c;
        if (GetDlgItem(c, 1042)) format = c;
    }
    ASSERT_NE(nullptr, dvd);
    EXPECT_TRUE(IsWindowVisible(dvd));
    // The format panel may not have been created at all or may just be hidden; either will do.
    EXPECT_TRUE(format == nullptr || !IsWindowVisible(format));
    EXPECT_TRUE(IsDlgButtonChecked(dvd, 1142) && IsDlgButtonChecked(dvd, 1145));  // XP for DVD-Video
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dvd, 1150)));  // no drives: no drive list
    Shot("edit_dvdvr_panel.png");
    CheckRadioButton(dvd, 1142, 1144, 1144);
    // The click is what makes the page apply the rule: the narrow size is selected and the two
    // other sizes can no longer be chosen.
    SendMessageW(dvd, WM_COMMAND, MAKEWPARAM(1144, BN_CLICKED), (LPARAM)GetDlgItem(dvd, 1144));
    EXPECT_TRUE(IsDlgButtonChecked(dvd, 1148));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dvd, 1146)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dvd, 1147)));
    Press(sheet, PSBTN_OK);
    s.thread.join();
    EXPECT_EQ(1, s.result);
    // The stored values count the quality buttons from 1: the record's 1 was shown as button 1142,
    // and button 1144 gives 3.
    EXPECT_EQ(3u, s.sheet.record.dvdVideoRecording);
    EXPECT_EQ(1u, s.sheet.record.dvdSize);  // 352 x 480
}

TEST_F(EditorFixture, FileNameDialogRefusesAPathThatDoesNotFit)
{
    ScheduleRecord r;
    strcpy(r.mpeg, "C:\\video\\a.m2p");
    // The dialog gets the record's address, so what it writes shows up in `r`. That is how the
    // test can see, with the dialog still open, that a refused OK wrote nothing.
    CFileNameDialog dialog(&r);
    INT_PTR result = -2;
    std::thread run([&] { result = dialog.ShowModal(nullptr, 0); });
    HWND w = WaitForWindow(L"ファイル名の詳細設定");
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, 1025)));  // numbering: the start number applies
    Shot("file_name_dialog.png");
    // Together 407 characters, more than the record's path buffer can take.
    const std::string tooLong = "C:\\" + std::string(400, 'x') + ".m2p";
    SetDlgItemTextA(w, 1042, tooLong.c_str());
    // Entered before the refused OK and not again afterwards. The 7 found in the record at the end
    // shows that the refusal left the user's other entries in the dialog.
    SetDlgItemTextA(w, 1025, "7");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    EXPECT_NE(std::wstring::npos, AnswerMessage(IDOK).find(L"ファイル名が長すぎます"));
    EXPECT_TRUE(IsWindow(w));
    EXPECT_STREQ("C:\\video\\a.m2p", r.mpeg);  // nothing written
    // Overwrite: both naming radios off; OK writes mode, number and path.
    CheckDlgButton(w, 1156, BST_CHECKED);
    SendMessageW(w, WM_COMMAND, MAKEWPARAM(1156, BN_CLICKED), (LPARAM)GetDlgItem(w, 1156));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, 1050)));
    SetDlgItemTextA(w, 1042, "D:\\rec\\b.m2p");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    run.join();
    EXPECT_EQ(1, result);
    EXPECT_EQ(1u, r.mode);
    EXPECT_EQ(7u, r.startNumber);
    EXPECT_STREQ("D:\\rec\\b.m2p", r.mpeg);
}

// The sheet's pages: each one brought up, shot and its values read back.
HWND WaitForEncoderSheet()
{
    return WaitForWindow(L"MPEGマニュアル設定");
}

TEST_F(EditorFixture, EncoderSheetCardPagesKeepTheBlockConsistent)
{
    ScheduleRecord r;
    ResetCardPreset(&r.card, 1, 0);
    // The record starts as full-size MPEG-2 at 9 Mbit/s with the import flag set, so that the
    // single click on Video CD has to change nearly every field.
    r.card.mpegVersion = 2, r.card.stream = 16, r.card.sizeCode = 0, r.card.vantrel = 1;
    r.card.videoBitrate = 9000000, r.card.vbr = 0;
    bool ok = false;
    // The last argument chooses the pages: 2 brings up the card's and 3, used in the software
    // test, those of the software encoder. The record is changed in place and may be read again
    // after the join.
    std::thread run([&] { ok = RunEncoderParamSheet(nullptr, &r, 2); });
    HWND sheet = WaitForEncoderSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(WaitForPage(sheet, 1135));
    HWND page = CurrentPage(sheet);
    Shot("encoder_card_mpeg.png");
    // Video CD on the card page.
    CheckRadioButton(page, 1097, 1099, 1099);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1099, BN_CLICKED), (LPARAM)GetDlgItem(page, 1099));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1104)));
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1083));
    Shot("encoder_card_video.png");
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1133));
    page = CurrentPage(sheet);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1126)));  // no PCM in a program stream
    Shot("encoder_card_audio.png");
    Press(sheet, PSBTN_OK);
    run.join();
    ASSERT_TRUE(ok);
    // None of these values was entered. Rate, MPEG version, picture size, sampling rate and audio
    // rate all follow from the one radio button, and a block with just some of them changed would
    // contradict itself.
    EXPECT_EQ(1150000, r.card.videoBitrate);
    EXPECT_EQ(1, r.card.mpegVersion);
    EXPECT_EQ(352, r.card.width);
    EXPECT_EQ(240, r.card.height);
    EXPECT_EQ(44100u, r.card.samplingRate);
    EXPECT_EQ(224000u, r.card.audioBitrate);
    EXPECT_EQ(0, r.card.audioFormat);

    // MPEG-2 full size with the import flag (the utility library accepts the parameters): the
    // rate list ends at 8 Mbit/s, 9 Mbit/s is shown and stored as 8, and the CBR maximum of
    // twice the rate is held to 8 as well.
    ASSERT_TRUE(qvtest::CopyFromBin({"Brakel.dll", "Mirrow.dll"}, app));
    // The first run left Video CD values in the record, so it is set up afresh.
    ResetCardPreset(&r.card, 1, 0);
    r.card.mpegVersion = 2, r.card.stream = 16, r.card.sizeCode = 0, r.card.vantrel = 1;
    r.card.videoBitrate = 9000000, r.card.vbr = 0;
    std::thread again([&] { ok = RunEncoderParamSheet(nullptr, &r, 2); });
    sheet = WaitForEncoderSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(WaitForPage(sheet, 1135));
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1083));
    page = CurrentPage(sheet);
    HWND rates = GetDlgItem(page, 1082);
    const int count = (int)SendMessageW(rates, CB_GETCOUNT, 0, 0);
    // Stops here on an empty list, because the next check asks for entry `count - 1`.
    ASSERT_GT(count, 0);
    // The rate is kept as the entry's data in bit/s, so the comparison does not depend on how the
    // list writes it. The last entry is the highest.
    EXPECT_EQ(8000000, (int)SendMessageW(rates, CB_GETITEMDATA, count - 1, 0));
    EXPECT_EQ(L"8000000", ReadControlText(page, 1082));
    // The maximum field: twice 8000000 would be 16000000, and the import limit brings it back to
    // 8000000.
    EXPECT_EQ(L"8000000", ReadControlText(page, 1084));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1080)));  // I frames only: not with the import
    Press(sheet, PSBTN_OK);
    again.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(1u, r.card.vantrel);
    EXPECT_EQ(8000000, r.card.videoBitrate);
    EXPECT_EQ(704, r.card.width);  // the import records 704 pixels wide

    // Audio only is no program stream: the import flag goes.
    std::thread third([&] { ok = RunEncoderParamSheet(nullptr, &r, 2); });
    sheet = WaitForEncoderSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(WaitForPage(sheet, 1135));
    page = CurrentPage(sheet);
    CheckRadioButton(page, 1102, 1105, 1102);
    // Choosing 1102 is stored as stream 1 in place of the 16 set above.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1102, BN_CLICKED), (LPARAM)GetDlgItem(page, 1102));
    Press(sheet, PSBTN_OK);
    third.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(1, r.card.stream);
    EXPECT_EQ(0u, r.card.vantrel);
}

TEST_F(EditorFixture, EncoderSheetSoftwarePagesTakeTheChosenValues)
{
    ScheduleRecord r;
    ResetSoftwarePreset(&r.software, 18);
    bool ok = false;
    std::thread run([&] { ok = RunEncoderParamSheet(nullptr, &r, 3); });
    HWND sheet = WaitForEncoderSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(WaitForPage(sheet, 1135));
    Shot("encoder_software_mpeg.png");
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1083));
    HWND page = CurrentPage(sheet);
    // 50 pictures become 15; an interval of 3 with 2 pictures becomes 2.
    SetDlgItemInt(page, 1024, 50, FALSE);
    // Text set from code does not move the focus, so the message that triggers the correction is
    // sent by hand.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1024, EN_KILLFOCUS), (LPARAM)GetDlgItem(page, 1024));
    EXPECT_EQ(15u, GetDlgItemInt(page, 1024, nullptr, FALSE));
    // No focus message is sent for this field. The check of the interval has to read the 2 as it
    // stands in the control, and it is also the picture count stored in the end.
    SetDlgItemInt(page, 1024, 2, FALSE);
    SetDlgItemInt(page, 1028, 3, FALSE);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1028, EN_KILLFOCUS), (LPARAM)GetDlgItem(page, 1028));
    EXPECT_EQ(2u, GetDlgItemInt(page, 1028, nullptr, FALSE));
    // 720 x 480 from the size list.
    SendMessageW(GetDlgItem(page, 1083), CB_SETCURSEL, 0, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1083, CBN_SELCHANGE), (LPARAM)GetDlgItem(page, 1083));
    Shot("encoder_software_video.png");
    SendMessageW(sheet, PSM_SETCURSEL, 2, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1162));
    page = CurrentPage(sheet);
    // Joint stereo: Layer II without 80 kbit/s; 192 kbit/s chosen.
    CheckRadioButton(page, 1129, 1132, 1130);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1130, BN_CLICKED), (LPARAM)GetDlgItem(page, 1130));
    // Looked at after the click on joint stereo, because the choice of channels decides which
    // rates the list holds.
    HWND rates = GetDlgItem(page, 1092);
    bool has80 = false;
    int index192 = -1;
    // The wanted rate is searched for by entry data, since its position depends on which rates the
    // mode allows. The -1 stays when 192 is not offered and stops the test before it is used as a
    // selection.
    for (int i = 0; i < (int)SendMessageW(rates, CB_GETCOUNT, 0, 0); ++i) {
        const int v = (int)SendMessageW(rates, CB_GETITEMDATA, i, 0);
        has80 = has80 || v == 80;
        if (v == 192) index192 = i;
    }
    EXPECT_FALSE(has80);
    ASSERT_GE(index192, 0);
    SendMessageW(rates, CB_SETCURSEL, index192, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1092, CBN_SELCHANGE), (LPARAM)rates);
    Shot("encoder_software_audio.png");
    SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1141));
    Shot("encoder_software_extra.png");
    Press(sheet, PSBTN_OK);
    run.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(2, r.software.v[kVideoGOPSize]);
    EXPECT_EQ(720, r.software.v[kVideoWidth]);
    EXPECT_EQ(480, r.software.v[kVideoHeight]);
    EXPECT_EQ(1, r.software.v[kMPEGAudioSystemMode]);
    EXPECT_EQ(192, r.software.v[kMPEGAudioBitRate]);
}

TEST_F(EditorFixture, AccountDialogSavesAChangedNameProtected)
{
    // The fixture has stored an account already. Clearing it makes the name typed below a changed
    // one, which is the case that needs no test job.
    ASSERT_TRUE(WriteAccount("", "", false));
    std::thread run([&] { RunAccountDialog(nullptr); });
    HWND w = WaitForWindow(L"予約録画");
    ASSERT_NE(nullptr, w);
    Shot("account_dialog.png");
    // Passwords that differ are refused with a message.
    SetDlgItemTextA(w, 1032, "first-secret");
    // 1032 and 1023 both take the password, and OK goes on only when they are equal.
    SetDlgItemTextA(w, 1023, "other-secret");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(L"入力されているパスワードが異なっています。", AnswerMessage(IDOK));
    // A changed name is saved without a test job.
    SetDlgItemTextA(w, 1069, "HOME\\recorder");
    // Only the second field is corrected; the first still holds "first-secret" from the refused
    // attempt.
    SetDlgItemTextA(w, 1023, "first-secret");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    run.join();
    std::string account, password;
    EXPECT_TRUE(ReadAccount(&account, &password));
    EXPECT_EQ("HOME\\recorder", account);
    EXPECT_EQ("first-secret", password);

    // The name shown unchanged: a test job must report back; without a running scheduler no
    // report comes, the user is asked, and No stores the account all the same.
    std::thread again([&] { RunAccountDialog(nullptr); });
    w = WaitForWindow(L"予約録画");
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(L"HOME\\recorder", ReadControlText(w, 1069));
    EXPECT_EQ(L"first-secret", ReadControlText(w, 1032));
    SetDlgItemTextA(w, 1032, "second-secret");
    SetDlgItemTextA(w, 1023, "second-secret");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    // The question comes only after the dialog has waited for the test job's report, so this
    // allows 20 seconds instead of the usual 10.
    EXPECT_NE(std::wstring::npos, AnswerMessage(IDNO, 20000).find(L"タスクが起動しない可能性があります"));
    again.join();
    EXPECT_TRUE(ReadAccount(&account, &password));
    EXPECT_EQ("second-secret", password);
    std::vector<BYTE> stored(4096);
    DWORD size = (DWORD)stored.size();
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\BRAKEL\\Scheduler",
                                          "uaps", RRF_RT_REG_BINARY, nullptr, stored.data(), &size));
    // The call set `size` to the number of bytes read. Without the cut the search would also run
    // over the unused rest of the buffer.
    stored.resize(size);
    const std::string raw(stored.begin(), stored.end());
    EXPECT_EQ(std::string::npos, raw.find("second-secret"));  // protected, not the clear text
}

TEST_F(EditorFixture, SettingsPagesStoreTheirValuesAfterOk)
{
    const char kOptions[] = "Software\\Quorvex\\KOV7200\\GRENLO";
    // No recording manager yet: OK creates the key. (Other tests of this prefix may have left
    // subkeys, which a plain RegDeleteKey refuses to delete under.)
    SHDeleteKeyA(HKEY_CURRENT_USER, kOptions);
    bool confirmed = false;
    std::thread run([&] { confirmed = RunSettingsSheet(nullptr); });
    HWND sheet = WaitForWindow(L"設定");
    ASSERT_NE(nullptr, sheet);
    ASSERT_TRUE(WaitForPage(sheet, 1308));
    HWND page = CurrentPage(sheet);
    Shot("settings_options.png");
    // Typed on the first page and stored only by the OK pressed later from the second, so values
    // of a page that is no longer on top must be kept.
    SetDlgItemInt(page, 1311, 3, FALSE);
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(WaitForPage(sheet, 1064));
    page = CurrentPage(sheet);
    SetDlgItemTextA(page, 1064, "guide.example/tv");
    CheckDlgButton(page, 1065, BST_UNCHECKED);
    Shot("settings_guide.png");
    Press(sheet, PSBTN_OK);
    run.join();
    EXPECT_TRUE(confirmed);
    auto stored = [&](const char *name) {
        // The odd starting value is what comes back when the registry holds no such number, so a
        // missing entry cannot be taken for a stored one.
        DWORD v = 0xdeadbeef, size = sizeof v;
        RegGetValueA(HKEY_CURRENT_USER, kOptions, name, RRF_RT_REG_DWORD, nullptr, &v, &size);
        return v;
    };
    // Only the retry count was typed. The other three are the values the page came up with, which
    // OK has to write as well, since the key did not exist.
    EXPECT_EQ(5u, stored("RecStartMargin"));
    EXPECT_EQ(20u, stored("StandbyMargin"));
    EXPECT_EQ(3u, stored("RetryCount"));
    EXPECT_EQ(20u, stored("OverlayMargin"));
    std::string address;
    ReadGuideSite(&address);
    EXPECT_EQ("http://guide.example/tv", address);
}

TEST_F(EditorFixture, ExtensionDialogRefusesMoreThanFourCharacters)
{
    CExtensionDialog dialog("tvpi");
    INT_PTR result = -2;
    std::thread run([&] { result = dialog.ShowModal(nullptr, 0); });
    HWND w = WaitForWindow(L"iEPGファイルの拡張子");
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(L"tvpi", ReadControlText(w, 1068));
    Shot("extension_dialog.png");
    // Five characters even without the dot, so it is refused however the dot is counted.
    SetDlgItemTextA(w, 1068, ".tvpid");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(L"拡張子は4文字までです。", AnswerMessage(IDOK));
    EXPECT_TRUE(IsWindow(w));
    SetDlgItemTextA(w, 1068, ".epg");
    PostMessageW(w, WM_COMMAND, IDOK, 0);
    run.join();
    EXPECT_EQ(1, result);
    // The dot typed in front is dropped: ".epg" gives the same packed value as "epg".
    EXPECT_EQ(PackExtension("epg"), dialog.packed);
}

}  // namespace
