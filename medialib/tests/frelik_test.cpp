// The media library through its exports: the registry store (read back with Wine's reg), the
// library window's rows, and the play request received by a viewer stand-in in another process.
#include "Frelik.h"
#include "MLibTestUtil.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <ole2.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixtures delete this whole tree before and after each of their tests, along with anything
// the current user already had there.
const char kStore[] = "Software\\Quorvex\\HALYARD\\PlayList";

// The day of week (0 is Sunday) stands between the day and the hour: Time(2002, 6, 15, 6, 21, 30,
// 0) is Saturday, 15 June 2002, 21:30:00. Milliseconds stay 0.
SYSTEMTIME Time(int y, int mo, int d, int dow, int h, int mi, int s)
{
    SYSTEMTIME t = {};
    t.wYear = (WORD)y, t.wMonth = (WORD)mo, t.wDay = (WORD)d, t.wDayOfWeek = (WORD)dow;
    t.wHour = (WORD)h, t.wMinute = (WORD)mi, t.wSecond = (WORD)s;
    return t;
}

// Matches the way reg prints a DWORD, in lower-case hex without padding: 12 gives 0xc and the date
// 20020615 gives 0x1317d87.
std::string Hex(unsigned v)
{
    char b[32];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

bool KeyExists(const std::string &sub)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kStore) + "\\" + sub).c_str(), 0, KEY_READ,
                      &k))
        return false;
    RegCloseKey(k);
    return true;
}

// The names of the keys directly below the store; an empty list when the store does not exist.
std::vector<std::string> StoreKeys()
{
    std::vector<std::string> keys;
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kStore, 0, KEY_READ, &k)) return keys;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // RegEnumKeyExA overwrites n with the length of the name it found, so the buffer size has
        // to be set again for each key.
        DWORD n = sizeof name;
        if (RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr)) break;
        keys.push_back(name);
    }
    RegCloseKey(k);
    return keys;
}

// Returns def when the key or value is missing or is not a DWORD. The unusual default keeps a
// missing value from passing as a stored 0 or 1.
DWORD StoreDword(const std::string &sub, const char *value, DWORD def = 0xDEADBEEF)
{
    DWORD v = def, size = 4;
    RegGetValueA(HKEY_CURRENT_USER, (std::string(kStore) + "\\" + sub).c_str(), value,
                 RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
}

// Writes a key without going through the library, so that tests can store incomplete or
// contradictory items. A failed ASSERT leaves only this function, not the calling test.
void WriteSubKey(const std::string &sub,
                 const std::vector<std::pair<const char *, std::string>> &texts,
                 const std::vector<std::pair<const char *, DWORD>> &dwords)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kStore) + "\\" + sub).c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
    for (auto &t : texts)
        RegSetValueExA(k, t.first, 0, REG_SZ, (const BYTE *)t.second.c_str(),
                       (DWORD)t.second.size() + 1);
    for (auto &d : dwords) RegSetValueExA(k, d.first, 0, REG_DWORD, (const BYTE *)&d.second, 4);
    RegCloseKey(k);
}

void Pump()
{
    // The condition is never true, so this dispatches messages for the full 50 ms.
    PumpUntil([] { return false; }, 50);
}

}  // namespace

TEST(FrelikExports, AreAtTheirFixedOrdinals)
{
    // The position in this table is the contract: entry i must have ordinal i + 1, from
    // MLib_AddItem at 1 to MLib_Update at 14. The names are in alphabetical order, so a new export
    // sorted in among them would shift the ordinals after it and break callers that link by
    // number.
    static const char *const kNames[] = {"MLib_AddItem",          "MLib_DeleteMediaInRec",
                                         "MLib_GetEdit",          "MLib_GetListView",
                                         "MLib_GetShowDlg",       "MLib_HandleMessage",
                                         "MLib_Initialize",       "MLib_InsertMedia",
                                         "MLib_PlayNextFile",     "MLib_PlayPrevFile",
                                         "MLib_PlaySelectedFile", "MLib_ShowDlg",
                                         "MLib_Terminate",        "MLib_Update"};
    // Finds the DLL only if it is already loaded into this process; it does not load it.
    HMODULE lib = GetModuleHandleA("Frelik.dll");
    ASSERT_NE(nullptr, lib);
    for (int i = 0; i < 14; ++i) {
        FARPROC byName = GetProcAddress(lib, kNames[i]);
        EXPECT_NE(nullptr, byName) << kNames[i];
        EXPECT_EQ(byName, GetProcAddress(lib, MAKEINTRESOURCEA(i + 1)))
            << "ordinal " << i + 1 << " " << kNames[i];
    }
}

// Before MLib_Initialize the calls that need the window report failure as 1, null or FALSE, while
// MLib_Terminate still returns 0. MLib_AddItem is not among them, because it works without a
// window, as the store tests show.
TEST(FrelikExports, FailWithoutLibraryWindow)
{
    MLIB_ITEM item = {};
    EXPECT_EQ(1, MLib_DeleteMediaInRec(&item));
    EXPECT_EQ(nullptr, MLib_GetEdit());
    EXPECT_EQ(nullptr, MLib_GetListView());
    EXPECT_FALSE(MLib_GetShowDlg());
    EXPECT_EQ(1, MLib_InsertMedia(&item, TRUE));
    EXPECT_EQ(1, MLib_PlayNextFile());
    EXPECT_EQ(1, MLib_PlayPrevFile());
    EXPECT_EQ(1, MLib_PlaySelectedFile());
    EXPECT_EQ(nullptr, MLib_ShowDlg(TRUE));
    EXPECT_EQ(0, MLib_Terminate());
    EXPECT_EQ(1, MLib_Update());
    MSG msg = {};
    EXPECT_FALSE(MLib_HandleMessage(&msg));
}

class FrelikStore : public ::testing::Test {
protected:
    // Cleared beforehand as well, since a run that was broken off may have left keys behind.
    void SetUp() override { DeleteKeyTree(kStore); }
    void TearDown() override { DeleteKeyTree(kStore); }
};

// Pins the stored layout by reading it with a separate program instead of the library's own
// loader. The key name is the recording time plus a three-digit counter: 21:30:00 on 15 June 2002
// gives 20020615213000-000, and a second item of that second ends in -001 and stores AssistIndex
// 1.
TEST_F(FrelikStore, AddItemWritesTheThirteenValuesReadBackByReg)
{
    MLIB_ADDITEM rec = {};
    rec.Filename = "C:\\rec\\news.m2p";
    rec.TvStation = "NHK";
    rec.Comment = "evening news";
    rec.Type = nullptr;
    rec.Channel = 12;
    rec.CATV = 1;
    rec.RecTime = Time(2002, 6, 15, 6, 21, 30, 0);
    // Comes back as 0xffffffff, because the registry holds the same 32 bits without a sign.
    rec.Length = -1;
    rec.Status = 2;
    ASSERT_EQ(0, MLib_AddItem(&rec));
    ASSERT_EQ(0, MLib_AddItem(&rec));  // the same second: the next counter
    EXPECT_TRUE(KeyExists("20020615213000-000"));
    EXPECT_TRUE(KeyExists("20020615213000-001"));

    std::string out = RegQuery(std::string(kStore) + "\\20020615213000-001");
    ASSERT_FALSE(out.empty());
    struct Row {
        const char *value;
        std::string expected;
    } rows[] = {
        {"Filename", "REG_SZ    C:\\rec\\news.m2p"},
        {"TvStation", "REG_SZ    NHK"},
        {"Comment", "REG_SZ    evening news"},
        {"Type", "REG_SZ"},
        {"Channel", "REG_DWORD    " + Hex(12)},
        {"CATV", "REG_DWORD    " + Hex(1)},
        {"RecDate", "REG_DWORD    " + Hex(20020615)},
        {"RecTime", "REG_DWORD    " + Hex(213000)},
        {"DayOfWeek", "REG_DWORD    " + Hex(6)},
        {"Length", "REG_DWORD    " + Hex(0xFFFFFFFFu)},
        {"AssistIndex", "REG_DWORD    " + Hex(1)},
        {"LvIndex", "REG_DWORD    " + Hex(0xFFFF)},
        {"Status", "REG_DWORD    " + Hex(2)},
    };
    for (const Row &r : rows) {
        std::string line = RegLine(out, r.value);
        // Cuts the name and the blanks after it: "Channel    REG_DWORD    0xc" becomes "REG_DWORD
        // 0xc". The minimum keeps substr in range when RegLine found nothing. The null Type is
        // stored as an empty text, whose trailing blanks RegLine has removed, so just "REG_SZ" is
        // left.
        std::string rest = line.substr(std::min(line.size(), strlen(r.value)));
        rest.erase(0, rest.find_first_not_of(' '));
        EXPECT_EQ(r.expected, rest) << r.value << " in\n" << out;
    }
}

TEST_F(FrelikStore, AddItemWithZeroTimeTakesNowAndRefusesNullFilename)
{
    EXPECT_EQ(1, MLib_AddItem(nullptr));
    MLIB_ADDITEM rec = {};
    EXPECT_EQ(1, MLib_AddItem(&rec));
    rec.Filename = "C:\\x.mpg";
    rec.RecTime.wSecond = 33;  // seconds and day of week alone do not make a time
    rec.RecTime.wDayOfWeek = 3;
    SYSTEMTIME before, after;
    // The clock is read on both sides of the call, so the test also holds when the second changes
    // in between.
    GetLocalTime(&before);
    ASSERT_EQ(0, MLib_AddItem(&rec));
    GetLocalTime(&after);
    std::vector<std::string> keys = StoreKeys();
    ASSERT_EQ(1u, keys.size());
    char lo[32], hi[32];
    snprintf(lo, sizeof lo, "%04d%02d%02d%02d%02d%02d-000", before.wYear, before.wMonth,
             before.wDay, before.wHour, before.wMinute, before.wSecond);
    snprintf(hi, sizeof hi, "%04d%02d%02d%02d%02d%02d-000", after.wYear, after.wMonth, after.wDay,
             after.wHour, after.wMinute, after.wSecond);
    // Comparing as text gives the order in time because every part of the key name has a fixed
    // width with leading zeros.
    EXPECT_LE(std::string(lo), keys[0]);
    EXPECT_GE(std::string(hi), keys[0]);
    EXPECT_EQ(0u, StoreDword(keys[0], "CATV"));
}

TEST_F(FrelikStore, ThousandItemsOfOneSecondFillTheCounterAndFreedCountersAreReused)
{
    MLIB_ADDITEM rec = {};
    rec.Filename = "C:\\same.mpg";
    rec.RecTime = Time(2003, 1, 1, 3, 0, 0, 0);
    // Counters 000..989 taken by items written directly (each store probes every lower counter,
    // so a thousand stores through the export take minutes under Wine), the last ten by the export.
    for (int i = 0; i < 990; ++i) {
        char key[32];
        snprintf(key, sizeof key, "20030101000000-%03d", i);
        WriteSubKey(key, {{"Filename", "C:\\same.mpg"}},
                    {{"RecDate", 20030101}, {"AssistIndex", (DWORD)i}});
    }
    for (int i = 990; i < 1000; ++i) ASSERT_EQ(0, MLib_AddItem(&rec)) << "item " << i;
    EXPECT_EQ(995u, StoreDword("20030101000000-995", "AssistIndex"));
    EXPECT_TRUE(KeyExists("20030101000000-999"));
    // Three digits allow the counters 000 to 999; with all of them taken the item is refused
    // instead of overwriting another.
    EXPECT_EQ(1, MLib_AddItem(&rec)) << "the 1001st item of one second";
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER,
                                           (std::string(kStore) + "\\20030101000000-500").c_str()));
    ASSERT_EQ(0, MLib_AddItem(&rec));
    // The new item takes the gap at 500, so a counter says nothing about the order in which items
    // of one second were added.
    EXPECT_EQ(500u, StoreDword("20030101000000-500", "AssistIndex"));
}

// ---- with the library window

namespace {

// Owns one child process that plays the viewer. Start launches it, Received collects one request
// at a time, and the destructor closes its window and waits for it to end, so that the next test
// does not find an old viewer.
struct Receiver {
    HANDLE process = nullptr;
    std::string file;
    HWND window = nullptr;

    // A viewer stand-in that answers reply to each play request and writes its bytes to a file.
    bool Start(const std::string &folder, int reply)
    {
        // folder must end in a backslash, as the result of OutFolder does.
        file = folder + "play.bin";
        DeleteFileA(file.c_str());
        // main reads these arguments by position: the switch, the file, then the reply.
        process = StartSelf("--receiver \"" + file + "\" " + std::to_string(reply));
        if (!process) return false;
        // Returns only once the child's window can be found, so a play request made after this has
        // somewhere to go.
        return PumpUntil(
            [&] { return (window = FindWindowA("Halyard_VideoWindowClass", nullptr)) != nullptr; },
            20000);
    }
    // Returns the bytes of the latest request and deletes the file, so a later call sees only what
    // came after this one. Empty means that no request arrived. There is no wait, because the
    // receiver puts the file in place before it answers the message.
    std::string Received()
    {
        std::string bytes;
        HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return bytes;
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
        CloseHandle(h);
        DeleteFileA(file.c_str());
        return bytes;
    }
    ~Receiver()
    {
        // WM_CLOSE destroys the window, which ends the child's message loop and with it the
        // process.
        if (window) PostMessageA(window, WM_CLOSE, 0, 0);
        if (process) {
            WaitPumping(process, 20000);
            CloseHandle(process);
        }
    }
};

// Set by RunReceiver before its window exists and used only in the child process; the window
// procedure takes its file and answer from here.
std::string ReceiverFile;
int ReceiverAnswer;

LRESULT CALLBACK ReceiverProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COPYDATA) {
        const COPYDATASTRUCT *cd = reinterpret_cast<const COPYDATASTRUCT *>(l);
        // Data with another tag is answered with 0 and leaves no file, so it shows up in a test as
        // no request at all.
        if (cd->dwData != MLIB_PLAYITEM_COPYDATA) return 0;
        // Written under another name and then moved, so the parent does not open a half-written
        // request.
        std::string tmp = ReceiverFile + ".tmp";
        HANDLE f = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, cd->lpData, cd->cbData, &written, nullptr);
        CloseHandle(f);
        MoveFileExA(tmp.c_str(), ReceiverFile.c_str(), MOVEFILE_REPLACE_EXISTING);
        // Becomes the result of the sender's SendMessage; the tests use 1 for a request accepted
        // and 0 for one refused.
        return ReceiverAnswer;
    }
    if (m == WM_TIMER) DestroyWindow(h);  // bound on a lost parent
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(h, m, w, l);
}

int RunReceiver(const char *file, int reply)
{
    ReceiverFile = file;
    ReceiverAnswer = reply;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    // Receiver::Start searches for this class name, so the two must stay equal.
    wc.lpszClassName = "Halyard_VideoWindowClass";
    RegisterClassA(&wc);
    // Never shown, but still a top-level window, which FindWindowA needs; it does not find
    // message-only windows.
    HWND w = CreateWindowExA(0, wc.lpszClassName, "viewer stand-in", WS_OVERLAPPED, 0, 0, 10, 10,
                             nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 2;
    // The child closes itself after 60 seconds, so a test that needs its viewer for longer would
    // lose it.
    SetTimer(w, 1, 60000, nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    return 0;
}

// Reads the item pointer that the library keeps as the row's lParam. It is the library's own
// object, not a copy, so a test sees its current state. Null when there is no such row.
MLIB_ITEM *RowItem(int row)
{
    LVITEMA it = {};
    it.mask = LVIF_PARAM;
    it.iItem = row;
    if (!SendMessageA(MLib_GetListView(), LVM_GETITEMA, 0, (LPARAM)&it)) return nullptr;
    return reinterpret_cast<MLIB_ITEM *>(it.lParam);
}

int Rows()
{
    return ListView_GetItemCount(MLib_GetListView());
}

// An item recorded on Sunday, 29 February 2004 at 10:20 and the given second, so second 1 is
// stored under a key starting with 20040229102001. The structure starts zeroed, which leaves the
// remaining texts empty. The path must fit the 260-byte field with its terminator.
MLIB_ITEM MakeItem(const std::string &path, int second, DWORD status)
{
    MLIB_ITEM it = {};
    strcpy(it.Filename, path.c_str());
    strcpy(it.TvStation, "TBS");
    it.Channel = 6;
    it.RecTime = Time(2004, 2, 29, 0, 10, 20, second);
    it.Length = 61000;
    it.Status = status;
    return it;
}

// Creates an empty file, which is enough for an item to count as present when it is played.
void Touch(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
}

}  // namespace

// Adds OLE, an output folder and the library window to the store fixture. The window is not opened
// in SetUp: a test calls Start itself, after it has written keys or launched a viewer that must be
// there first.
class FrelikWindow : public FrelikStore {
protected:
    void SetUp() override
    {
        FrelikStore::SetUp();
        OleInitialize(nullptr);
        folder = OutFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void Start()
    {
        ASSERT_NE(nullptr, MLib_Initialize());
        // Handles the messages posted while the window was created before the test looks at the
        // list.
        Pump();
    }
    void TearDown() override
    {
        // Comes before the store is deleted, because terminating writes changed items and would
        // bring keys back. It also has to run while OLE is still initialized.
        MLib_Terminate();
        OleUninitialize();
        FrelikStore::TearDown();
    }
    std::string folder;
};

// Follows two recordings through insert, update and delete. TRUE adds a row and FALSE updates the
// one that the item's indexes point to, so the caller must keep the structure that the insert
// filled in.
TEST_F(FrelikWindow, InsertWhileRecordingUpdatesAndDeletesTheRecordingRow)
{
    Start();
    HWND again = MLib_Initialize();
    EXPECT_EQ(again, MLib_ShowDlg(FALSE)) << "a second call returns the same window";
    MLIB_ITEM rec = MakeItem(folder + "rec.m2p", 0, MLIB_STATUS_RECORDING);
    // Deliberately meaningless values: the insert must overwrite both with the counter and the row
    // it assigned, here 0 and 0.
    rec.AssistIndex = 77;
    rec.LvIndex = -5;
    ASSERT_EQ(0, MLib_InsertMedia(&rec, TRUE));
    EXPECT_EQ(0, rec.AssistIndex);
    EXPECT_EQ(0, rec.LvIndex);
    ASSERT_EQ(1, Rows());
    EXPECT_EQ(1u, StoreDword("20040229102000-000", "Status"));

    MLIB_ITEM second = MakeItem(folder + "second.m2p", 0, MLIB_STATUS_RECORDING);
    ASSERT_EQ(0, MLib_InsertMedia(&second, TRUE));
    EXPECT_EQ(1, second.AssistIndex) << "same second: next counter";
    EXPECT_EQ(1, second.LvIndex);
    EXPECT_EQ(1, ListView_GetNextItem(MLib_GetListView(), -1, LVNI_SELECTED))
        << "the new row is selected";

    rec.Status = MLIB_STATUS_NOT_PLAYED;
    rec.Length = 123000;
    ASSERT_EQ(0, MLib_InsertMedia(&rec, FALSE));
    EXPECT_EQ(0, rec.LvIndex);
    ASSERT_NE(nullptr, RowItem(0));
    EXPECT_EQ(123000, RowItem(0)->Length);
    // Unlike the cleared marks of a first load, an update is in the registry as soon as the call
    // returns.
    EXPECT_EQ(123000u, StoreDword("20040229102000-000", "Length"));
    EXPECT_EQ(1, MLib_DeleteMediaInRec(&rec)) << "no longer recording";
    EXPECT_EQ(2, Rows());

    EXPECT_EQ(0, MLib_DeleteMediaInRec(&second));
    EXPECT_EQ(1, Rows());
    EXPECT_FALSE(KeyExists("20040229102000-001"));
    // The row and its key are already gone, so a repeated delete reports failure.
    EXPECT_EQ(1, MLib_DeleteMediaInRec(&second));
}

TEST_F(FrelikWindow, FirstLoadDropsRecordingMarksAndStoresThemCleared)
{
    MLIB_ADDITEM rec = {};
    rec.Filename = "C:\\crashed.m2p";
    rec.RecTime = Time(2005, 5, 5, 4, 5, 5, 5);
    // Both status bits, 1 for recording and 2 for not played. The first load takes away the
    // recording bit, since no recording can have survived the restart, and 3 becomes 2.
    rec.Status = 3;
    ASSERT_EQ(0, MLib_AddItem(&rec));
    Start();
    ASSERT_EQ(1, Rows());
    EXPECT_EQ(2u, RowItem(0)->Status);
    EXPECT_EQ(3u, StoreDword("20050505050505-000", "Status")) << "not stored before the next store";

    rec.Filename = "C:\\later.m2p";
    rec.RecTime.wSecond = 6;
    ASSERT_EQ(0, MLib_AddItem(&rec));  // posts the reload to the library window
    ASSERT_TRUE(PumpUntil([] { return Rows() == 2; }, 5000));
    bool found = false;
    // The rows are searched by file name, so the test does not depend on their order after the
    // reload.
    for (int r = 0; r < 2; ++r)
        if (strcmp(RowItem(r)->Filename, "C:\\later.m2p") == 0) found = RowItem(r)->Status == 3;
    EXPECT_TRUE(found) << "later reloads keep the recording mark";
    // Ends the library early to see what it stores. The second call in TearDown then finds no
    // window, a case that returns 0.
    MLib_Terminate();
    EXPECT_EQ(2u, StoreDword("20050505050505-000", "Status"));
}

TEST_F(FrelikWindow, DamagedKeysAreSkippedAndLongTextsReadBackWhole)
{
    // 3 + 252 + 4 = 259 characters, the longest path that fits the 260-byte field with its
    // terminator.
    std::string path259 = "C:\\" + std::string(252, 'p') + ".mpg";
    ASSERT_EQ(259u, path259.size());
    std::string comment300(300, 'c'), comment600(600, 'd');
    // Has no AssistIndex and still loads: the missing value reads as 0, which agrees with the
    // counter 000 in the key name.
    WriteSubKey("20060101120000-000",
                {{"Filename", path259}, {"Comment", comment300}, {"Type", "Drama"}},
                {{"RecDate", 20060101}, {"RecTime", 120000}, {"DayOfWeek", 0}});
    WriteSubKey("20060101120000-001", {{"Filename", "C:\\long.mpg"}, {"Comment", comment600}},
                {{"RecDate", 20060101}, {"RecTime", 120000}, {"AssistIndex", 1}, {"Channel", 9}});
    // Skipped because the key name is not a time with a counter.
    WriteSubKey("garbage", {{"Filename", "C:\\g.mpg"}}, {{"RecDate", 20060101}});
    // Skipped because the stored date, 2 January, contradicts the 1 January of the key name.
    WriteSubKey("20060101120000-002", {{"Filename", "C:\\wrongdate.mpg"}},
                {{"RecDate", 20060102}, {"RecTime", 120000}, {"AssistIndex", 2}});
    // Skipped because the missing AssistIndex reads as 0 while the key name says 003.
    WriteSubKey("20060101120000-003", {{"Filename", "C:\\noindex.mpg"}},
                {{"RecDate", 20060101}, {"RecTime", 120000}});
    Start();
    ASSERT_EQ(2, Rows());
    const MLIB_ITEM *a = nullptr;
    const MLIB_ITEM *b = nullptr;
    // Sorts the two rows by counter, whatever their order in the list. If both had the same kind
    // of counter, one pointer would stay null and the assertion below would stop the test.
    for (int r = 0; r < 2; ++r) (RowItem(r)->AssistIndex == 0 ? a : b) = RowItem(r);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(path259, a->Filename);
    EXPECT_EQ(comment300, a->Comment);
    EXPECT_EQ(1, a->Channel) << "a missing channel reads as the store's default, 1";
    EXPECT_EQ(9, b->Channel);
    EXPECT_EQ(std::string(511, 'd'), b->Comment) << "bounded by the field";
}

// Pins the 1320 bytes that a viewer receives. Four texts of 260, 256, 512 and 256 bytes start at
// 0, 260, 516 and 1028. Channel follows at 1284, CATV at 1288, the 16-byte time at 1292, the
// length at 1308 and the status at 1316. A change to any field size moves everything behind it.
TEST_F(FrelikWindow, PlayRequestReachesTheViewerWithItsBytesAndBoundedTexts)
{
    Receiver viewer;
    ASSERT_TRUE(viewer.Start(folder, 1));
    Start();
    MLIB_ITEM it = MakeItem(folder + "play.m2p", 1, MLIB_STATUS_NOT_PLAYED);
    Touch(it.Filename);
    // Fills all 256 bytes; the request must carry 255 of them and a terminator.
    memset(it.TvStation, 'b', sizeof it.TvStation);  // not terminated by the caller
    memset(it.Comment, 'c', 511);
    it.CATV = 1;
    ASSERT_EQ(0, MLib_InsertMedia(&it, TRUE));
    // Needs no selection step, because inserting a row selects it.
    ASSERT_EQ(0, MLib_PlaySelectedFile());
    std::string got = viewer.Received();
    ASSERT_EQ(1320u, got.size());
    EXPECT_EQ(std::string(it.Filename), std::string(got.c_str()));
    // The last byte of the file name field is 0.
    EXPECT_EQ(std::string(1320 - 260, 0).substr(0, 1), got.substr(260 - 1, 1));
    EXPECT_EQ(std::string(255, 'b') + '\0', got.substr(260, 256));
    EXPECT_EQ(std::string(511, 'c') + '\0', got.substr(516, 512));
    EXPECT_EQ(std::string(256, '\0'), got.substr(1028, 256));
    auto i32 = [&](size_t off) {
        int v;
        // Copied out byte by byte, since the string's buffer holds plain characters and not
        // integers.
        memcpy(&v, got.data() + off, 4);
        return v;
    };
    EXPECT_EQ(6, i32(1284));
    EXPECT_EQ(1, i32(1288));
    SYSTEMTIME t;
    memcpy(&t, got.data() + 1292, 16);
    EXPECT_EQ(2004, t.wYear);
    EXPECT_EQ(29, t.wDay);
    EXPECT_EQ(1, t.wSecond);
    EXPECT_EQ(61000, i32(1308));
    EXPECT_EQ(0, i32(1312));
    // The request still says not played; the bit is cleared in the row only after the viewer has
    // answered 1.
    EXPECT_EQ(2, i32(1316));
    EXPECT_EQ(0u, RowItem(0)->Status) << "played: bit 1 cleared";
}

TEST_F(FrelikWindow, RefusedPlayKeepsNotPlayedAndMissingFileIsNotSent)
{
    Receiver viewer;
    ASSERT_TRUE(viewer.Start(folder, 0));
    Start();
    MLIB_ITEM it = MakeItem(folder + "refused.m2p", 1, MLIB_STATUS_NOT_PLAYED);
    Touch(it.Filename);
    ASSERT_EQ(0, MLib_InsertMedia(&it, TRUE));
    // No Touch for this one, so the row points to a file that does not exist.
    MLIB_ITEM gone = MakeItem(folder + "missing.m2p", 2, MLIB_STATUS_NOT_PLAYED);
    ASSERT_EQ(0, MLib_InsertMedia(&gone, TRUE));
    // Index -1 applies the change to all rows. Without it the row selected by the last insert
    // would stay selected beside row 0.
    ListView_SetItemState(MLib_GetListView(), -1, 0, LVIS_SELECTED);
    ListView_SetItemState(MLib_GetListView(), 0, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_EQ(0, MLib_PlaySelectedFile());
    // The request did reach the viewer; only its answer 0 kept the row marked as not played.
    EXPECT_EQ(1320u, viewer.Received().size());
    EXPECT_EQ(MLIB_STATUS_NOT_PLAYED, RowItem(0)->Status);
    ListView_SetItemState(MLib_GetListView(), -1, 0, LVIS_SELECTED);
    ListView_SetItemState(MLib_GetListView(), 1, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    // The call still returns 0, so success alone does not tell that something was played. Received
    // above removed the first request, which makes the empty result below conclusive.
    ASSERT_EQ(0, MLib_PlaySelectedFile());
    EXPECT_EQ(0u, viewer.Received().size()) << "a missing file is not played";
}

TEST_F(FrelikWindow, PlayNextAndPreviousCycleAndStartAgainAfterReload)
{
    Receiver viewer;
    ASSERT_TRUE(viewer.Start(folder, 1));
    Start();
    EXPECT_EQ(0, MLib_PlayNextFile()) << "empty list: nothing happens";
    EXPECT_EQ(0, MLib_PlayPrevFile());
    EXPECT_TRUE(viewer.Received().empty());
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        MLIB_ITEM it = MakeItem(folder + "f" + std::to_string(i) + ".m2p", i, 0);
        Touch(it.Filename);
        paths.push_back(it.Filename);
        ASSERT_EQ(0, MLib_InsertMedia(&it, TRUE));
    }
    auto played = [&] {
        std::string got = viewer.Received();
        return got.size() == 1320 ? std::string(got.c_str()) : std::string("(none)");
    };
    // The walk through three rows: with nothing played yet, next starts at row 0 and then goes to
    // 1; previous goes back to 0 and wraps to 2; next wraps from 2 to 0.
    struct Step {
        int (*call)();
        int expected;
    } steps[] = {{MLib_PlayNextFile, 0},
                 {MLib_PlayNextFile, 1},
                 {MLib_PlayPrevFile, 0},
                 {MLib_PlayPrevFile, 2},
                 {MLib_PlayNextFile, 0}};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        ASSERT_EQ(0, steps[i].call());
        EXPECT_EQ(paths[steps[i].expected], played()) << "step " << i;
    }
    // Moves on to row 1 so that the reload can be told apart: with the position kept, the next
    // call would play row 2, and with it forgotten, row 0.
    ASSERT_EQ(0, MLib_PlayNextFile());
    EXPECT_EQ(paths[1], played());
    ASSERT_EQ(0, MLib_Update());
    ASSERT_EQ(3, Rows());
    ASSERT_EQ(0, MLib_PlayNextFile());
    EXPECT_EQ(std::string(RowItem(0)->Filename), played()) << "after a reload the first row plays";

    // MLib_Initialize serves here to get the handle of the window that is already open.
    SendMessageA(MLib_Initialize(), WM_COMMAND, 40022, 0);  // Ctrl+Q: close the viewer
    EXPECT_TRUE(WaitPumping(viewer.process, 20000)) << "the viewer window was closed";
    // The window no longer exists, so the destructor must not post WM_CLOSE to its old handle. It
    // still waits for the process and closes that handle.
    viewer.window = nullptr;
}

int main(int argc, char **argv)
{
    // The same program is also the viewer process. This comes before the test framework starts, so
    // the child runs no tests and its exit code is that of RunReceiver.
    if (argc >= 4 && strcmp(argv[1], "--receiver") == 0) return RunReceiver(argv[2], atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
