// The job store and the schedule item exports against the real Task Scheduler interfaces.
#include <gtest/gtest.h>
#include <initguid.h>
#include <mstask.h>
#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>
#include "account.h"
#include "brakel.h"
#include "inifile.h"
#include "libstate.h"
#include "overlap.h"
#include "paramfile.h"
#include "strings.h"
#include "taskstore.h"
#include "dialog_driver.h"
#include "test_util.h"
#include "userio.h"

using namespace brakel;
using namespace brakel_test;

namespace {

// Independent view of the scheduler's jobs, straight through ITaskScheduler.
struct Scheduler {
    // Only the destructor tolerates a null pointer here. Names, Open and Create dereference it
    // directly, so they need the Task Scheduler's COM class to be registered on the machine that
    // runs the tests.
    ITaskScheduler *ts = nullptr;
    Scheduler()
    {
        CoInitialize(nullptr);
        CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                         (void **)&ts);
    }
    ~Scheduler()
    {
        // The interface has to be released before CoUninitialize, because COM may unload the
        // server's DLL there and a later Release would call into code that is gone.
        if (ts) ts->Release();
        CoUninitialize();
    }
    // Returns a finished snapshot and releases the enumerator before handing it out, so RemoveOurs
    // can delete jobs while it walks the list. A failed Enum yields an empty list, the same as a
    // scheduler without jobs.
    std::vector<std::wstring> Names()
    {
        std::vector<std::wstring> out;
        IEnumWorkItems *e = nullptr;
        if (FAILED(ts->Enum(&e))) return out;
        LPWSTR *names;
        ULONG got;
        while (e->Next(1, &names, &got) == S_OK && got) {
            out.push_back(names[0]);
            // Next allocates both the string and the array that points to it, and the caller owns
            // both. The string goes first, since its address is read from the array.
            CoTaskMemFree(names[0]);
            CoTaskMemFree(names);
        }
        e->Release();
        return out;
    }
    // Compares without regard to case, as Windows does for the file names behind the jobs. The
    // listed names carry the .job ending, so callers pass a JobName made with true as its last
    // argument.
    bool Has(const std::wstring &name)
    {
        for (auto &n : Names())
            if (_wcsicmp(n.c_str(), name.c_str()) == 0) return true;
        return false;
    }
    // Hands out a reference the caller must release. When Activate fails, t keeps its initial
    // null, which is how the callers recognise a missing job.
    ITask *Open(const std::wstring &jobName)
    {
        ITask *t = nullptr;
        ts->Activate(SchedulerName(jobName).c_str(), IID_ITask, (IUnknown **)&t);
        return t;
    }
    // A missing job reads as an empty string, so a comparison with the expected command line fails
    // as a normal test failure instead of a crash.
    std::wstring Parameters(const std::wstring &jobName)
    {
        std::wstring s;
        if (ITask *t = Open(jobName)) {
            LPWSTR p = nullptr;
            t->GetParameters(&p);
            s = p ? p : L"";
            CoTaskMemFree(p);
            t->Release();
        }
        return s;
    }
    DWORD Flags(const std::wstring &jobName)
    {
        DWORD f = 0;
        if (ITask *t = Open(jobName)) {
            t->GetFlags(&f);
            t->Release();
        }
        return f;
    }
    // Writes a job straight through the scheduler, with no parameter file, so that a test can
    // occupy an id or a time slot. A failing ASSERT leaves just this function; the calling test
    // goes on.
    void Create(const std::wstring &name, const TASK_TRIGGER *trigger = nullptr,
                const wchar_t *params = L"")
    {
        ITask *t = nullptr;
        ASSERT_EQ(S_OK, ts->NewWorkItem(SchedulerName(name).c_str(), CLSID_CTask, IID_ITask,
                                        (IUnknown **)&t));
        t->SetApplicationName(L"C:\\windows\\notepad.exe");
        t->SetParameters(params);
        if (trigger) {
            WORD i;
            ITaskTrigger *tr;
            t->CreateTrigger(&i, &tr);
            // SetTrigger takes a non-const pointer, so the caller's trigger is copied first.
            TASK_TRIGGER copy = *trigger;
            tr->SetTrigger(&copy);
            tr->Release();
        }
        IPersistFile *pf;
        t->QueryInterface(IID_IPersistFile, (void **)&pf);
        // NewWorkItem creates the job in memory. Save puts it on disk, and until then neither
        // Names nor Open can find it.
        ASSERT_EQ(S_OK, pf->Save(nullptr, TRUE));
        pf->Release();
        t->Release();
    }
    // Cleans up by name pattern, not by id. For kinds 1 to 3 it takes the name for id 0 and cuts
    // it just after the opening parenthesis, so a job of that kind matches whatever its number.
    // The patterns must contain that parenthesis: without it find gives npos, npos + 1 wraps to 0,
    // and the empty prefix would match every job on the machine.
    void RemoveOurs(CTaskStore &store)
    {
        for (auto &n : Names())
            for (int p = 1; p <= 3; ++p) {
                std::wstring prefix = store.JobName(p, 0, false);
                prefix = prefix.substr(0, prefix.find(L'(') + 1);
                if (n.compare(0, prefix.size(), prefix) == 0) ts->Delete(SchedulerName(n).c_str());
            }
    }
};

// Builds a trigger that fires once on a day of June 2027; OnceAt(21, 0, 60) covers 21:00 to 22:00
// on June 10. The fixed date keeps overlap results independent of the day the tests run. The
// structure's size must be filled in for the scheduler, and the end date counts because its flag
// is set.
TASK_TRIGGER OnceAt(int hour, int minute, int duration, int day = 10)
{
    TASK_TRIGGER t;
    memset(&t, 0, sizeof t);
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = 2027, t.wBeginMonth = 6, t.wBeginDay = (WORD)day;
    t.wEndYear = 2027, t.wEndMonth = 6, t.wEndDay = (WORD)day;
    t.rgFlags = TASK_TRIGGER_FLAG_HAS_END_DATE;
    t.wStartHour = (WORD)hour, t.wStartMinute = (WORD)minute;
    t.MinutesDuration = (DWORD)duration;
    t.TriggerType = TASK_TIME_TRIGGER_ONCE;
    return t;
}

// Starts and ends each test without jobs of the library's three name kinds, so the first item
// added gets id 0 and the tests can work out its job name and file in advance. The sched member is
// constructed before SetUp and destroyed after TearDown, so COM stays initialised for the whole
// test.
class Items : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTaskStore store(nullptr);
        // Needed here as well as in TearDown, because a run that crashed or was stopped leaves its
        // jobs in the scheduler.
        sched.RemoveOurs(store);
        dir = qvtest::FreshDirWindows("brakel_items");
        source = dir + "item.pra";
        qvtest::WriteFileText(
            source, "[TV]\r\nProgramTitle=News at nine\r\nChannelNumber=12\r\nInputSourceType=2\r\n"
                    "Margin=30\r\nEndMargin=60\r\n[GENERAL]\r\nTaskType=0\r\n");
        // Zeroing also leaves the account and password pointers null, so the items are added
        // without an account.
        memset(&block, 0, sizeof block);
        block.size = sizeof block;
        strcpy(block.paramFile, source.c_str());
        block.trigger = OnceAt(21, 0, 60);
        block.audio = 0;
        block.target = 0;
        block.wake = 1;
        // With -1 a target of 0 stays as it is even when the viewer owns scheduling, while 0 lets
        // the library redirect it. IdsAndRedirection checks both.
        block.redirection = -1;
    }
    void TearDown() override
    {
        CTaskStore store(nullptr);
        sched.RemoveOurs(store);
    }
    Scheduler sched;
    std::string dir, source;
    ScheduleItemBlock block;
};

TEST(CommandLine, BuildAndParseTable)
{
    // Kind of recording, channel, tuner and audio each become a switch: target 0 gives /capture,
    // input 2 gives /tuner:tv and audio 0 gives /at:main. An enabled item gets no switch of its
    // own.
    TaskItem t;
    t.id = 7, t.target = 0, t.channel = 12, t.input = 2, t.audio = 0, t.enabled = 1;
    EXPECT_EQ("/id:7 /capture /ch:12 /tuner:tv /at:main", BuildCommandLine(t));
    // Values without a switch are left out: channel 0 writes no /ch and input 9 no /tuner.
    // Building and parsing are not exact inverses, since target 5 is written as /halyard here and
    // the table below reads /halyard as target 4.
    t.overlay = 1, t.mute = 1, t.target = 5, t.channel = 0, t.input = 9, t.audio = 3, t.enabled = 0;
    EXPECT_EQ("/id:7 /overlay /halyard /mute /at:mono /disable", BuildCommandLine(t));
    // Expected results after parsing. A channel without digits and one too large for 32 bits both
    // give 0, while 2147483647, the largest int, is taken as it stands. A line without a target
    // switch ends with target 1. In the third row /capture follows /halyard and the target remains
    // 4.
    struct Row {
        const char *text;
        int input, channel, audio, target, overlay, mute, enabled;
    } rows[] = {
        {"/id:1 /tuner:catv /ch:5", 3, 5, 9, 1, 0, 0, 1},
        {"/id:1 /ch: /at:sub", 9, 0, 1, 1, 0, 0, 1},
        {"/id:1 /halyard /capture /mute", 9, 0, 9, 4, 0, 1, 1},
        {"/id:1 /ch:99999999999 /dvdvr /disable /overlay", 9, 0, 9, 3, 1, 0, 0},
        {"/id:1 /ch:2147483647 /pavilo /at:mix /tuner:com", 0, 2147483647, 2, 2, 0, 0, 1},
    };
    for (const Row &r : rows) {
        TaskItem p;
        // 9 is a marker that no switch in the table produces. Where a row still expects 9, the
        // parser must have left the field alone; the last row expects input 0, so /tuner:com
        // really writes its value.
        p.input = 9, p.audio = 9;
        ParseCommandLine(&p, r.text);
        EXPECT_EQ(r.input, p.input) << r.text;
        EXPECT_EQ(r.channel, p.channel) << r.text;
        EXPECT_EQ(r.audio, p.audio) << r.text;
        EXPECT_EQ(r.target, p.target) << r.text;
        EXPECT_EQ(r.overlay, p.overlay) << r.text;
        EXPECT_EQ(r.mute, p.mute) << r.text;
        EXPECT_EQ(r.enabled, p.enabled) << r.text;
    }
}

TEST(JobNames, PatternsFilesAndStringsInBothLanguages)
{
    CTaskStore store(nullptr);
    // The id is padded with zeros to six digits, so 7 becomes _$000007.pra.
    EXPECT_EQ(LibraryFolder() + "Schedule\\_$000007.pra", CTaskStore::GetItemFileName(7));
    std::wstring en = LoadLibStringW(IDS_JOB_NAME, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    std::wstring ja = LoadLibStringW(IDS_JOB_NAME, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    EXPECT_EQ(L"Recording appointment (%d)", en);
    // The Japanese pattern itself begins with a blank, and the finished names of kinds 1 and 2
    // hold exactly one blank after the program name. Kind 3 has no blanks at all.
    EXPECT_EQ(L" \x9332\x753b\x4e88\x7d04 (%d)", ja);
    // Japanese system (the test prefix runs code page 932): the Japanese copy is chosen.
    EXPECT_EQ(L"Grenlo \x9332\x753b\x4e88\x7d04 (3).job", store.JobName(1, 3, true));
    EXPECT_EQ(L"KOV7200 \x9332\x753b\x4e88\x7d04 (3)", store.JobName(2, 3, false));
    EXPECT_EQ(L"HALYARD\x9332\x753b\x4e88\x7d04(3)", store.JobName(3, 3, false));
    // The same name in code page 932, two bytes for each Japanese character. The third character
    // ends in byte 0x5C, which is also the backslash, so code that searches such a name byte by
    // byte for path separators would split it in the wrong place.
    EXPECT_EQ("Grenlo \x98\x5e\x89\xe6\x97\x5c\x96\xf1 (3).job", store.JobNameA(1, 3, true));
    // Every Japanese text of the tables is representable in code page 932.
    for (UINT id :
         {32789u, 32818u, 32819u, 32915u, 32934u, 32951u, 32952u, 32953u, 32955u, 32961u, 32970u}) {
        std::wstring text = LoadLibStringW(id, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
        ASSERT_FALSE(text.empty()) << id;
        // WideCharToMultiByte sets this to TRUE when it had to replace a character by the default
        // one, which is how an unrepresentable character shows up.
        BOOL lossy = FALSE;
        char buf[512];
        WideCharToMultiByte(932, 0, text.c_str(), -1, buf, sizeof buf, nullptr, &lossy);
        EXPECT_FALSE(lossy) << id;
        EXPECT_FALSE(LoadLibStringW(id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)).empty())
            << id;
    }
}

TEST_F(Items, AddListChangeDeleteKeepFileAndJobTogether)
{
    // The counts are compared with this starting value instead of with 0, so the test does not
    // depend on what the scheduler held before.
    int before = BRAKEL_ScheduleItemNum_Grenlo();
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, nullptr, 0));
    CTaskStore store(nullptr);
    std::string file = CTaskStore::GetItemFileName(0);
    std::wstring job = store.JobName(1, 0, true);
    EXPECT_TRUE(qvtest::FileExists(file));
    ASSERT_TRUE(sched.Has(job));
    // Channel and tuner come from the parameter file (ChannelNumber=12, InputSourceType=2), the
    // audio switch from the block. The stored text ends in a quotation mark that BuildCommandLine
    // does not produce.
    EXPECT_EQ(L"/id:0 /capture /ch:12 /tuner:tv /at:main\"", sched.Parameters(job));
    // 0x1802 includes TASK_FLAG_SYSTEM_REQUIRED (0x1000), which wakes the computer for the job.
    // After the change to wake = 0 the same job must show 0x802, with the other bits kept.
    EXPECT_EQ(0x1802u, sched.Flags(job));
    // BRAKEL_ScheduleItemDel receives just the file's path, so the file has to carry the name of
    // its job.
    EXPECT_EQ(store.JobNameA(1, 0, true), qvtest::WineProfileString(file, "TV", "job_name"));
    EXPECT_EQ("0", qvtest::WineProfileString(file, "GENERAL",
                                             "TaskType"));  // other programs' keys travel along
    {
        ITask *t = sched.Open(job);
        ASSERT_NE(nullptr, t);
        LPWSTR text = nullptr;
        t->GetComment(&text);
        EXPECT_STREQ(L"News at nine", text);
        CoTaskMemFree(text);
        t->GetApplicationName(&text);
        // The item was added with a null program path, and the job then starts Grenlo.exe in the
        // library's own folder.
        EXPECT_EQ(store.ToWide(LibraryFolder() + "Grenlo.exe"), text);
        CoTaskMemFree(text);
        WORD size = 0;
        BYTE *data = nullptr;
        t->GetWorkItemData(&size, &data);
        // The job's data is the path of its parameter file with the terminating zero, hence size()
        // + 1 below. That zero also lets the bytes be read as a C string here.
        EXPECT_EQ(file, std::string((char *)data));
        EXPECT_EQ(file.size() + 1, size);
        CoTaskMemFree(data);
        t->Release();
    }
    EXPECT_EQ(before + 1, BRAKEL_ScheduleItemNum_Grenlo());
    EXPECT_EQ(before + 1, BRAKEL_ScheduleItemNum());

    // Read it back, change it in place (the block names the stored file itself) and read again.
    ScheduleItemBlock got;
    // Filling the block with 0x5A first proves that the values checked below were written by the
    // call. The size is an input and must be set after the fill.
    memset(&got, 0x5A, sizeof got);
    got.size = sizeof got;
    ASSERT_EQ(0, BRAKEL_ScheduleItemGet(0, &got));
    EXPECT_EQ(file, got.paramFile);
    EXPECT_EQ(21, got.trigger.wStartHour);
    EXPECT_EQ(60u, got.trigger.MinutesDuration);
    EXPECT_EQ(0, got.target);
    EXPECT_EQ(1, got.wake);
    EXPECT_EQ(0, got.audio);
    EXPECT_EQ(30, got.startMargin);
    EXPECT_EQ(60, got.endMargin);
    // The item was added with -1, but a read reports 0, so a caller that wants -1 on a change has
    // to set it again.
    EXPECT_EQ(0, got.redirection);
    got.trigger = OnceAt(22, 15, 45);
    got.wake = 0;
    got.mute = 1;
    got.audio = 7;  // no audio switch
    // The edit goes into the stored file itself, so source and destination of the following change
    // are one file. The title check after the change shows that its contents survive this.
    IniSetString(got.paramFile, "TV", "ProgramTitle", "Late news");
    IniFlush(got.paramFile);
    ASSERT_EQ(0, BRAKEL_ScheduleItemChange(0, &got, nullptr, 0));
    EXPECT_EQ(L"/id:0 /capture /mute /ch:12 /tuner:tv\"", sched.Parameters(job));
    EXPECT_EQ(0x802u, sched.Flags(job));
    ScheduleItemBlock again;
    memset(&again, 0, sizeof again);
    ASSERT_EQ(0, BRAKEL_ScheduleItemGet_Grenlo(0, &again));
    EXPECT_EQ(22, again.trigger.wStartHour);
    EXPECT_EQ(15, again.trigger.wStartMinute);
    EXPECT_EQ("Late news", qvtest::WineProfileString(file, "TV", "ProgramTitle"));

    ASSERT_EQ(0, BRAKEL_ScheduleItemDel(file.c_str()));
    EXPECT_FALSE(sched.Has(job));
    EXPECT_FALSE(qvtest::FileExists(file));
    EXPECT_EQ(before, BRAKEL_ScheduleItemNum_Grenlo());
    memset(&again, 0, sizeof again);
    // A missing item gives 1, not a negative error code. The block's size is still 0 from the
    // memset, and the path is filled in all the same.
    EXPECT_EQ(1, BRAKEL_ScheduleItemGet(0, &again));
    EXPECT_EQ(file, again.paramFile);  // the path is reported even without an item
}

TEST_F(Items, FailedStepsLeaveNoHalfItems)
{
    CTaskStore store(nullptr);
    // A parameter file that does not exist: -1 and no job.
    strcpy(block.paramFile, (dir + "missing.pra").c_str());
    EXPECT_EQ(-1, BRAKEL_ScheduleItemAdd(&block, nullptr, 0));
    EXPECT_FALSE(sched.Has(store.JobName(1, 0, true)));
    // A trigger the scheduler refuses: no job and no copied file.
    strcpy(block.paramFile, source.c_str());
    // Month 13 passes through the block unchecked by the test and is refused by the scheduler. By
    // then the source file is readable, so the failure comes later than in the first case and the
    // copy has to be undone.
    block.trigger.wBeginMonth = 13;
    int r = BRAKEL_ScheduleItemAdd(&block, nullptr, 0);
    EXPECT_LT(r, 0);
    EXPECT_FALSE(sched.Has(store.JobName(1, 0, true)));
    EXPECT_FALSE(qvtest::FileExists(CTaskStore::GetItemFileName(0)));
    // A refused change leaves the stored file as it was.
    block.trigger = OnceAt(20, 0, 30);
    // This item gets id 0, which shows that the two failed additions above did not use up an id.
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, nullptr, 0));
    std::string file = CTaskStore::GetItemFileName(0);
    // The whole text is kept, so the comparison after the refused change would also notice an
    // altered key that has no check of its own.
    std::string stored = qvtest::ReadFileText(file);
    std::string changed = dir + "changed.pra";
    qvtest::WriteFileText(changed, "[TV]\r\nProgramTitle=Other\r\n");
    strcpy(block.paramFile, changed.c_str());
    block.trigger.wBeginMonth = 13;
    EXPECT_NE(0, BRAKEL_ScheduleItemChange(0, &block, nullptr, 0));
    EXPECT_EQ(stored, qvtest::ReadFileText(file));
    EXPECT_EQ(L"/id:0 /capture /ch:12 /tuner:tv /at:main\"",
              sched.Parameters(store.JobName(1, 0, true)));
    // Changing an id that has no job: "no such item", and no file is left behind.
    block.trigger = OnceAt(20, 0, 30);
    EXPECT_EQ(1, BRAKEL_ScheduleItemChange(5, &block, nullptr, 0));
    EXPECT_FALSE(qvtest::FileExists(CTaskStore::GetItemFileName(5)));
}

// Removes the recording manager's "ScheduleApp" value (its key may hold other settings).
void ClearManagerScheduleApp()
{
    HKEY k;
    // The key may be absent, in which case there is nothing to remove. Deleting a value that does
    // not exist is harmless too, so the result is not checked.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO", 0, KEY_SET_VALUE,
                      &k) == ERROR_SUCCESS) {
        RegDeleteValueA(k, "ScheduleApp");
        RegCloseKey(k);
    }
}

TEST_F(Items, IdsAndRedirection)
{
    CTaskStore store(nullptr);
    // Id 0 is taken by a job of kind 1 and id 1 by a job of kind 3. AllocateId returns 2, so the
    // kinds share one range of numbers and two jobs of different kinds do not get the same
    // parameter file.
    sched.Create(store.JobName(1, 0, true));
    sched.Create(store.JobName(3, 1, true));
    int id = -1;
    ASSERT_EQ(S_OK, store.AllocateId(&id));
    EXPECT_EQ(2, id);
    // The viewer owns scheduled recording: target 0 becomes the viewer's unless forbidden (the
    // recording manager's tests may have left it owning scheduling).
    ClearManagerScheduleApp();
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    // The length counts the terminating zero: nine characters and one more. The test needs write
    // access to HKEY_LOCAL_MACHINE.
    RegSetValueExA(k, "Path", 0, REG_SZ, (const BYTE *)"C:\\viewer", 10);
    DWORD one = 1;
    RegSetValueExA(k, "Schedule", 0, REG_DWORD, (const BYTE *)&one, 4);
    RegCloseKey(k);
    EXPECT_EQ(1, BRAKEL_HALYARD_UseAsDefault());
    block.redirection = -1;
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, "C:\\apps\\Halvor.exe", 0));
    EXPECT_EQ(L"/id:2 /capture /ch:12 /tuner:tv /at:main\"",
              sched.Parameters(store.JobName(1, 2, true)));
    block.redirection = 0;
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, "C:\\apps\\Halvor.exe", 0));
    // Redirection replaces /capture by /halyard, and this form has no closing quotation mark. The
    // job's name is still of kind 1, so the item keeps being found under the same pattern.
    EXPECT_EQ(L"/id:3 /halyard /ch:12 /tuner:tv /at:main",
              sched.Parameters(store.JobName(1, 3, true)));
    // The recording manager owning scheduling turns the viewer's ownership off.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    RegSetValueExA(k, "ScheduleApp", 0, REG_SZ, (const BYTE *)"GRENLO", 7);
    RegCloseKey(k);
    // The two queries differ: UseAsDefault gives way to the recording manager, while
    // EnableSchedule still reports the viewer's own setting until its key is deleted below.
    EXPECT_EQ(0, BRAKEL_HALYARD_UseAsDefault());
    EXPECT_EQ(1, BRAKEL_HALYARD_EnableSchedule());
    ClearManagerScheduleApp();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD");
    EXPECT_EQ(0, BRAKEL_HALYARD_EnableSchedule());
}

TEST_F(Items, AddRefusesWhenAllHundredIdsAreTaken)
{
    CTaskStore store(nullptr);
    // The ids 0 to 99 are filled with jobs of kind 3, although the item to be added would be of
    // kind 1. Running out therefore depends on ids across kinds, not on the names of one kind.
    for (int i = 0; i < 100; ++i) sched.Create(store.JobName(3, i, true));
    std::vector<std::string> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(qvtest::ReadFileText(CTaskStore::GetItemFileName(i)));
    int r = BRAKEL_ScheduleItemAdd(&block, nullptr, 0);
    EXPECT_EQ((int)HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), r);
    // A failed allocation must not go on with an id of -1 and create a job under that number.
    EXPECT_FALSE(sched.Has(store.JobName(1, -1, true)));
    // The first few parameter files must read as they did before, since a refused item may not
    // overwrite a file that belongs to another id.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(before[i], qvtest::ReadFileText(CTaskStore::GetItemFileName(i)));
}

TEST_F(Items, RepairRepointsJobsButKeepsTheLauncher)
{
    CTaskStore store(nullptr);
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, "C:\\old\\Grenlo.exe", 0));
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, "C:\\apps\\Halvor.exe", 0));
    // Point the first job's parameter file outside the schedule folder.
    std::string outside = dir + "_$000000.pra";
    qvtest::WriteFileText(outside, "[TV]\r\nProgramTitle=moved\r\n");
    ITask *t = sched.Open(store.JobName(1, 0, true));
    ASSERT_NE(nullptr, t);
    // The length includes the terminating zero, the same form the store uses for this data. The
    // change stays in memory until Save below writes the job.
    t->SetWorkItemData((WORD)(outside.size() + 1), (BYTE *)outside.c_str());
    IPersistFile *pf;
    t->QueryInterface(IID_IPersistFile, (void **)&pf);
    pf->Save(nullptr, TRUE);
    pf->Release();
    t->Release();
    // With the copy in the schedule folder gone, the title "moved" can be there afterwards only if
    // the repair brought it in from the outside file.
    DeleteFileA(CTaskStore::GetItemFileName(0).c_str());
    EXPECT_EQ(2, BRAKEL_CheckTaskItem("C:\\new\\Grenlo.exe"));
    // Both jobs get the new working folder, but the program changes just for the job that ran
    // Grenlo.exe. The job started through Halvor.exe keeps its program.
    struct Want {
        int id;
        const wchar_t *app;
        const wchar_t *folder;
    } wants[] = {{0, L"C:\\new\\Grenlo.exe", L"C:\\new\\"},
                 {1, L"C:\\apps\\Halvor.exe", L"C:\\new\\"}};
    for (const Want &w : wants) {
        ITask *task = sched.Open(store.JobName(1, w.id, true));
        ASSERT_NE(nullptr, task);
        LPWSTR text = nullptr;
        task->GetApplicationName(&text);
        EXPECT_STREQ(w.app, text);
        CoTaskMemFree(text);
        task->GetWorkingDirectory(&text);
        EXPECT_STREQ(w.folder, text);
        CoTaskMemFree(text);
        task->Release();
    }
    EXPECT_EQ("moved",
              qvtest::WineProfileString(CTaskStore::GetItemFileName(0), "TV", "ProgramTitle"));
    EXPECT_TRUE(qvtest::FileExists(outside));  // the old file stays
}

TEST_F(Items, OverlapAgainstStoredJobs)
{
    ASSERT_EQ(0, BRAKEL_ScheduleItemAdd(&block, nullptr, 0));  // 21:00 for 60 minutes on June 10
    CTaskStore store(nullptr);
    std::string title = "sentinel";
    // The result is 1 for no overlap and 0 for an overlap. The stored item ends at 22:00, so a
    // start at 22:00 merely touches it and the title stays untouched. A start at 21:59 shares one
    // minute, which is enough.
    EXPECT_EQ(1, FindOverlappingJob(store, OnceAt(22, 0, 30), &title));
    EXPECT_EQ("sentinel", title);
    EXPECT_EQ(0, FindOverlappingJob(store, OnceAt(21, 59, 30), &title));
    EXPECT_EQ("News at nine", title);
    EXPECT_EQ(1, FindOverlappingJob(store, OnceAt(21, 30, 30, 11), &title));
    // The service's own jobs are not compared.
    TASK_TRIGGER other = OnceAt(23, 0, 30);
    // 23:10 to 23:15 lies inside this job's 23:00 to 23:30, so a result of 1 can only mean that
    // jobs of kind 3 are passed over.
    sched.Create(store.JobName(3, 50, true), &other);
    EXPECT_EQ(1, FindOverlappingJob(store, OnceAt(23, 10, 5), &title));
}

TEST(ItemInfo, SchedulerDefaultsAndProtectedAccount)
{
    WriteSettingString("Scheduler", "AuType", "2");
    WriteSettingString("Scheduler", "Wakeup", "5");
    WriteSettingString("Scheduler", "Margin", "10");
    WriteSettingString("Scheduler", "EndMargin", "20");
    WriteSettingString("Scheduler", "Prepare", "3");
    ASSERT_TRUE(WriteSchedulerAccount("tvuser", "s3cret"));
    ScheduleItemBlock b;
    // The pointers to the account buffers must be set after this fill, because the library writes
    // through them.
    memset(&b, 0x33, sizeof b);
    char account[256] = "x", password[256] = "y";
    b.account = account;
    b.password = password;
    int prepare = -1;
    EXPECT_EQ(0, BRAKEL_ScheduleItemInfo(&b, &prepare));
    EXPECT_EQ(2, b.audio);
    // The stored setting is 5, but the block receives 1: a non-zero value is reduced to a plain
    // yes.
    EXPECT_EQ(1, b.wake);
    EXPECT_EQ(10, b.startMargin);
    EXPECT_EQ(20, b.endMargin);
    EXPECT_EQ(0, b.overlay);
    EXPECT_EQ(0, b.target);
    EXPECT_EQ(3, prepare);
    EXPECT_STREQ("tvuser", account);
    EXPECT_STREQ("s3cret", password);
    // The stored value is not the password in the clear.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, (Lib().settingsRoot + "\\Scheduler").c_str(), 0,
                            KEY_ALL_ACCESS, &k));
    BYTE raw[1024];
    DWORD type = 0, size = sizeof raw;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "uaps", nullptr, &type, raw, &size));
    EXPECT_EQ((DWORD)REG_BINARY, type);
    // The value is binary and may hold zeros, so the search covers its full size instead of
    // stopping at the first zero.
    EXPECT_EQ(std::string::npos, std::string((char *)raw, size).find("s3cret"));
    // The earlier form (every byte plus one) is still read.
    RegSetValueExA(k, "uaps", 0, REG_BINARY, (const BYTE *)"pme", 3);
    RegCloseKey(k);
    std::string acc, pwd;
    ReadSchedulerAccount(&acc, &pwd);
    EXPECT_EQ("old", pwd);
    EXPECT_EQ(-1, BRAKEL_ScheduleItemInfo(nullptr, nullptr));
}

TEST(ScheduleExports, SmallQueries)
{
    char buf[300];
    memset(buf, 'q', sizeof buf);
    std::string file = CTaskStore::GetItemFileName(42);
    // The result is the length without the terminating zero, whether or not the name was copied. A
    // null buffer of size 0 can therefore be used to ask for the length, and the buffer needs one
    // byte more than the result.
    EXPECT_EQ((int)file.size(), BRAKEL_GetParamFileName(42, buf, sizeof buf));
    EXPECT_EQ(file, buf);
    strcpy(buf, "keep");
    // Too small by the terminator: the needed length, the buffer untouched.
    EXPECT_EQ((int)file.size(), BRAKEL_GetParamFileName(42, buf, (int)file.size()));
    EXPECT_STREQ("keep", buf);
    EXPECT_EQ((int)file.size(), BRAKEL_GetParamFileName(42, nullptr, 0));
    int version = 0;
    EXPECT_EQ(0, BRAKEL_Schedule_GetVersion(&version));
    EXPECT_EQ(7536643, version);
    EXPECT_EQ(0, BRAKEL_Schedule_GetVersion(nullptr));
}

TEST(ServiceCheck, ReportsFailureAsFailure)
{
    // The test asks the service manager itself what to expect, so it holds on systems with and
    // without the Schedule service. Each error is read right after the failing call, before
    // closing a handle can overwrite it.
    DWORD expected = 0;
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) {
        expected = GetLastError();
    } else {
        SC_HANDLE svc = OpenServiceA(scm, "Schedule", SERVICE_QUERY_STATUS);
        if (!svc)
            expected = GetLastError();
        else
            CloseServiceHandle(svc);
        CloseServiceHandle(scm);
    }
    DWORD r = CTaskStore::StartTaskSchedulerService();
    if (expected)
        EXPECT_EQ(expected, r);  // no such service here: the error, not 0
    else
        EXPECT_EQ(0u, r);
}

}  // namespace

namespace {

// Collects the texts that would otherwise appear in message boxes. RecordMessage answers IDOK at
// once, so no box waits for a click. The list is global because the hook receives no user
// argument, and each test using it must clear the list and remove the hook.
std::vector<std::string> g_messages;
int RecordMessage(const char *text, UINT)
{
    g_messages.push_back(text);
    return IDOK;
}

// The dialog exports mark a dialog open while theirs runs and clear the mark on every exit:
// the add sheet cancelled (new and iEPG items), the change of an item without a job refused.
TEST(LibraryExports, DialogMarkIsClearedOnEveryExit)
{
    SetUserMessageHook(RecordMessage);
    g_messages.clear();
    std::string missing = qvtest::OutputPathWindows("x.tvpi");
    // The second round shows that a dialog can be opened again after each kind of exit; a mark
    // left at 1 would make the exports refuse at once.
    for (int round = 0; round < 2; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            brakel_test::ModalRun run([kind, missing] {
                return kind == 0 ? BRAKEL_TimerRecordingDialog(0, nullptr, 0, nullptr)
                                 : BRAKEL_iEPG_RecordingDialog(0, nullptr, missing.c_str(), nullptr);
            });
            HWND sheet = run.WaitForDialog();
            ASSERT_NE(nullptr, sheet);
            EXPECT_EQ(1, Lib().dialogOpen);
            // The message is posted, not sent, so the test does not wait inside the sheet's own
            // handling of the button.
            PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            ASSERT_TRUE(run.WaitForEnd());
            EXPECT_EQ(IDCANCEL, run.Result());
            EXPECT_EQ(0, Lib().dialogOpen);
        }
        // No job of id 3: the Task Scheduler's data is missing, no sheet opens.
        EXPECT_EQ(IDCANCEL, BRAKEL_ScheduleItemDialog(nullptr, 3));
        EXPECT_EQ(0, Lib().dialogOpen);
    }
    // The unreadable guide file and the missing job, each round.
    EXPECT_EQ((std::vector<std::string>{SystemErrorText(ERROR_FILE_NOT_FOUND), LoadLibString(32841),
                                        SystemErrorText(ERROR_FILE_NOT_FOUND), LoadLibString(32841)}),
              g_messages);
    EXPECT_EQ(3, BRAKEL_ParameterDialog(0, nullptr, 0));
    EXPECT_EQ(0, BRAKEL_TunerSettingDialog(0, 0, nullptr));
    // While a dialog runs, the others refuse at once.
    Lib().dialogOpen = 1;
    g_messages.clear();
    EXPECT_EQ(0, BRAKEL_TimerRecordingDialog(0, nullptr, 0, nullptr));
    EXPECT_EQ(0, BRAKEL_ParameterDialog(1, nullptr, 0));
    EXPECT_TRUE(g_messages.empty());
    Lib().dialogOpen = 0;
    SetUserMessageHook(nullptr);
}

TEST(LibraryExports, GuideSiteOpensOnlyWebAddresses)
{
    SetUserMessageHook(RecordMessage);
    g_messages.clear();
    for (const char *address : {"C:\\windows\\notepad.exe", "file:///C:/windows/notepad.exe",
                                "cmd /c calc", "javascript:alert(1)", ""}) {
        EXPECT_EQ(0, BRAKEL_OpenGuideSite(0, nullptr, address)) << address;
    }
    EXPECT_EQ(5u, g_messages.size());
    // With a null address, the stored directory is what remains to be opened, and it must meet the
    // same condition as an address passed in.
    WriteSettingString("GuideSite", "directory", "notepad.exe");
    EXPECT_EQ(0, BRAKEL_OpenGuideSite(0, nullptr, nullptr));
    SetUserMessageHook(nullptr);
    RegDeleteKeyA(HKEY_CURRENT_USER, (Lib().settingsRoot + "\\GuideSite").c_str());
}

TEST(LibraryExports, InitValueModelRootAndGhostReducer)
{
    std::string root = Lib().settingsRoot;
    // An empty model name succeeds and leaves the settings root as it was.
    EXPECT_EQ(1, BRAKEL_InitValue(0, "", 0));
    EXPECT_EQ(root, Lib().settingsRoot);
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    DWORD card = 3;
    RegSetValueExA(k, "CardNumber", 0, REG_DWORD, (const BYTE *)&card, 4);
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO\\Source", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    // The value must be 40 bytes long. Further below the same bytes are stored with a length of
    // 39, and the ghost reducer then counts as absent although byte 3 is still 1.
    BYTE ghost[40] = {0};
    ghost[3] = 1;
    RegSetValueExA(k, "GhostReducer", 0, REG_BINARY, ghost, sizeof ghost);
    RegCloseKey(k);
    EXPECT_EQ(1, BRAKEL_InitValue(4, "KOV7400", 1));
    EXPECT_EQ("SOFTWARE\\Quorvex\\KOV7400\\BRAKEL", Lib().settingsRoot);
    EXPECT_EQ("KOV", Lib().appName);
    EXPECT_TRUE(Lib().ghostReducer);
    EXPECT_TRUE(Lib().pictureControl);
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO\\Source", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExA(k, "GhostReducer", 0, REG_BINARY, ghost, 39);  // too short: no ghost reducer
    RegCloseKey(k);
    EXPECT_EQ(1, BRAKEL_InitValue(0, "KOV7200", 0));
    EXPECT_FALSE(Lib().ghostReducer);
    EXPECT_EQ("ZUN", Lib().appName);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO\\Source");
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO");
}

TEST_F(Items, DeleteRefusesJobNamesThatArePaths)
{
    std::string bad = dir + "bad.pra";
    // The job name is read from this file, so one with path parts could lead to a job file in
    // another folder. Such a name is refused, and the parameter file stays as well.
    qvtest::WriteFileText(bad, "[TV]\r\njob_name=..\\..\\Tasks\\other.job\r\n");
    EXPECT_EQ((int)E_INVALIDARG, BRAKEL_ScheduleItemDel(bad.c_str()));
    EXPECT_TRUE(qvtest::FileExists(bad));
}

}  // namespace
