// Schedule items through the exports: own jobs in the prefix's Task Scheduler, library items
// handed to the recording utility library, and the defaults from the simulated card.
#include <gtest/gtest.h>
#include <mstask.h>
#include <cstring>
#include <vector>
#include "../../recutil/brakel.h"
#include "TestKit.h"
#include "items.h"
#include "jobstore.h"
#include "record.h"

using namespace halvik;

namespace {

// Plain copy of one Task Scheduler job, so a test can compare its values after the COM objects are
// released. When the job can't be activated, found stays false and the other fields keep their
// empty or zero defaults.
struct JobFacts {
    bool found = false;
    std::string application, parameters, data;
    DWORD flags = 0;
    TASK_TRIGGER trigger = {};
};

// Expects the job's file name with its ".job" ending and COM already initialised on the calling
// thread, which the fixture's SetUp does.
JobFacts ReadJob(const std::wstring &name)
{
    JobFacts f;
    ITaskScheduler *s = nullptr;
    CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                     (void **)&s);
    ITask *t = nullptr;
    // The ending is cut by length, not checked: "HALVOR Test Task.job" gives "HALVOR Test Task",
    // but a name passed without ".job" would lose four real characters and not be found.
    std::wstring bare = name.size() > 4 ? name.substr(0, name.size() - 4) : name;  // without ".job"
    if (s && SUCCEEDED(s->Activate(bare.c_str(), IID_ITask, (IUnknown **)&t))) {
        f.found = true;
        LPWSTR text = nullptr;
        // The comma keeps the copy and the release under the one condition. The scheduler
        // allocates these strings, and the caller has to free them with CoTaskMemFree.
        if (SUCCEEDED(t->GetApplicationName(&text)))
            f.application = CJobStore::Narrow(text), CoTaskMemFree(text);
        if (SUCCEEDED(t->GetParameters(&text)))
            f.parameters = CJobStore::Narrow(text), CoTaskMemFree(text);
        t->GetFlags(&f.flags);
        WORD size = 0;
        BYTE *data = nullptr;
        // Copied with its explicit size, because the data is raw bytes: the terminating zero stays
        // in the string, and the tests compare it too.
        if (SUCCEEDED(t->GetWorkItemData(&size, &data)) && data)
            f.data.assign((char *)data, size), CoTaskMemFree(data);
        ITaskTrigger *tr = nullptr;
        // Reads just the trigger at index 0; further triggers of a job would go unnoticed.
        if (SUCCEEDED(t->GetTrigger(0, &tr))) {
            // GetTrigger needs the structure's size filled in beforehand.
            f.trigger.cbTriggerSize = sizeof f.trigger;
            tr->GetTrigger(&f.trigger);
            tr->Release();
        }
        t->Release();
    }
    if (s) s->Release();
    return f;
}

// Gives each test a card folder holding the launcher and its libraries, with the Path values of
// both products pointing there. Jobs live in the Task Scheduler and not in this folder, so a test
// has to delete those it makes, or their ids stay taken for the tests after it.
class Items : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        // File names are appended straight to folder_, so the path has to end in a backslash.
        folder_ = qvtest::FreshDirWindows("card");
        for (const char *f : {"Halvik.dll", "Halvor.exe", "Brakel.dll", "Mirrow.dll", "Yarnel.dll",
                              "Zorbin.dll", "Wendal.dll"})
            ASSERT_TRUE(
                CopyFileA(qvtest::BinaryPathWindows(f).c_str(), (folder_ + f).c_str(), FALSE))
                << f;
        card_.reset(new qvtest::ScopedRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", folder_));
        app_.reset(new qvtest::ScopedRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", folder_));
    }
    void TearDown() override
    {
        card_.reset();
        app_.reset();
        CoUninitialize();
    }
    // Writes a minimal item file for a programme at 21:00 lasting 30 minutes. In these tests the
    // format decides the route: 3 becomes an own job, 2 goes to the recording utility library, and
    // 1 is an AVI item with a preset.
    std::string MakeFile(const char *name, int format, int task)
    {
        std::string path = qvtest::FreshDirWindows("source") + name;
        std::string text = "[TV]\r\nStartHour=21\r\nStartMinute=0\r\nDuration=30\r\nProgramTitle="
                           "Item\r\n[OUTPUT]\r\nFormatType=" +
                           std::to_string(format) +
                           "\r\n[GENERAL]\r\nTaskType=" + std::to_string(task) + "\r\n";
        EXPECT_TRUE(qvtest::WriteFileText(path, text));
        return path;
    }
    // The trigger deliberately differs from MakeFile's programme: 20:55 plus 36 minutes ends at
    // 21:31, around a programme from 21:00 to 21:30. A test can therefore tell which of the two a
    // job's time came from.
    ScheduleItemBlock Block(const std::string &path)
    {
        ScheduleItemBlock b;
        memset(&b, 0, sizeof b);
        b.size = sizeof b;
        strcpy(b.paramFile, path.c_str());
        b.trigger.cbTriggerSize = sizeof b.trigger;
        // A date far ahead keeps the one-time trigger from firing while the tests run.
        b.trigger.wBeginYear = 2037, b.trigger.wBeginMonth = 6, b.trigger.wBeginDay = 1;
        b.trigger.wStartHour = 20, b.trigger.wStartMinute = 55;
        b.trigger.MinutesDuration = 36;
        b.trigger.TriggerType = TASK_TIME_TRIGGER_ONCE;
        // These point into the fixture, so a block must not outlive the test that built it.
        b.account = account_, b.password = password_;
        return b;
    }
    std::string folder_;
    std::unique_ptr<qvtest::ScopedRegistryText> card_, app_;
    char account_[4] = "", password_[4] = "";
};

TEST_F(Items, OwnItemBecomesAJobOfTheLauncher)
{
    std::string source = MakeFile("own.pra", 3, 4);
    ScheduleItemBlock b = Block(source);
    ASSERT_EQ(0, HALVOR_ScheduleItemAdd(&b, nullptr, 0));
    // The item's file names its job; the job runs the launcher with the item's id.
    int id = -1;
    std::string file;
    // The add is given no buffer here, so the id is found by search: for each id from 0 to 99, the
    // job_name in that id's file is compared with the name the id should have. A missing file
    // reads as an empty name and doesn't match.
    for (int i = 0; i < 100 && id < 0; ++i) {
        std::string candidate = CJobStore::GetItemFileName(i);
        char name[MAX_PATH] = {};
        GetPrivateProfileStringA("TV", "job_name", "", name, MAX_PATH, candidate.c_str());
        if (CJobStore::JobNameA(1, i) == name) id = i, file = candidate;
    }
    ASSERT_GE(id, 0);
    // The 9 is the length of "Schedule" plus its backslash.
    EXPECT_EQ(folder_ + "Schedule\\", file.substr(0, folder_.size() + 9));
    JobFacts job = ReadJob(CJobStore::JobName(1, id));
    ASSERT_TRUE(job.found);
    // "/halvor" marks an own item's job; the library's job for a card item carries "/halyard"
    // without it.
    EXPECT_EQ("/id:" + std::to_string(id) + " /halvor /halyard", job.parameters);
    EXPECT_EQ(0x1802u, job.flags);
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(0, lstrcmpiA((folder_ + "Halvor.exe").c_str(), job.application.c_str()))
        << job.application;
    EXPECT_EQ(file + std::string(1, '\0'), job.data);
    // 20:55 comes from the block's trigger; the item file's 21:00 would show up here as hour 21.
    EXPECT_EQ(20, job.trigger.wStartHour);
    EXPECT_EQ(55, job.trigger.wStartMinute);
    // A second item takes the next id.
    ScheduleItemBlock b2 = Block(MakeFile("own2.pra", 3, 4));
    ASSERT_EQ(0, HALVOR_ScheduleItemAdd(&b2, nullptr, 0));
    // Deleted: job and file are gone.
    EXPECT_EQ(0, HALVOR_ScheduleItemDel(file.c_str()));
    EXPECT_FALSE(ReadJob(CJobStore::JobName(1, id)).found);
    EXPECT_FALSE(qvtest::FileExists(file));
    // Sweeps up the second item, whose id was never looked up. Going through the export removes
    // its job along with its file.
    for (int i = 0; i < 100; ++i) {
        std::string f = CJobStore::GetItemFileName(i);
        if (qvtest::FileExists(f)) HALVOR_ScheduleItemDel(f.c_str());
    }
}

TEST_F(Items, CardItemGoesToTheLibraryWithTheLauncherForTheViewer)
{
    std::string source = MakeFile("card.pra", 2, 4);
    ScheduleItemBlock b = Block(source);
    ASSERT_EQ(0, HALVOR_ScheduleItemAdd(&b, nullptr, 0));
    // The library's store holds the item; no staging file of ours is left beside it.
    int items = 0;
    std::string stored;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder_ + "Schedule\\*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    do {
        // The search also returns "." and "..", which must not count as items.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++items;
        stored = folder_ + "Schedule\\" + fd.cFileName;
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    ASSERT_EQ(1, items) << stored;
    char jobName[MAX_PATH] = {};
    // The library chooses the job's name, so it is read from the stored file and not computed from
    // an id as for own items.
    GetPrivateProfileStringA("TV", "job_name", "", jobName, MAX_PATH, stored.c_str());
    ASSERT_TRUE(*jobName);
    JobFacts job = ReadJob(CJobStore::Wide(jobName));
    ASSERT_TRUE(job.found) << jobName;
    EXPECT_EQ(0, lstrcmpiA((folder_ + "Halvor.exe").c_str(), job.application.c_str()))
        << job.application;
    EXPECT_EQ(std::string::npos, job.parameters.find("/halvor")) << job.parameters;
    EXPECT_NE(std::string::npos, job.parameters.find("/halyard")) << job.parameters;
    // Deleting the item through the scheduler removes the library's job and file.
    EXPECT_GE(HALVOR_ScheduleItemDel(stored.c_str()), 0);
    EXPECT_FALSE(ReadJob(CJobStore::Wide(jobName)).found);
    EXPECT_FALSE(qvtest::FileExists(stored));
}

// The account test job: made anew each time, the launcher with "/test", waking the computer, as
// long as its trigger lasts.
TEST_F(Items, AccountTestJobIsMadeAnew)
{
    CJobStore store;
    // Only the trigger is wanted from the block, so its file path can stay empty.
    TASK_TRIGGER t = Block("").trigger;
    t.MinutesDuration = 1;
    const std::string launcher = folder_ + "Halvor.exe";
    // The second round runs while the first round's job still exists, which shows that a job of
    // the same name doesn't make the creation fail.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(S_OK, store.CreateTestJob(t, launcher.c_str(), "", "/test", "", ""));
        JobFacts job = ReadJob(L"HALVOR Test Task.job");
        ASSERT_TRUE(job.found);
        EXPECT_EQ("/test", job.parameters);
        EXPECT_EQ(0, lstrcmpiA(launcher.c_str(), job.application.c_str())) << job.application;
        // Masked, so further flags are allowed here; the own item's job is compared exactly.
        EXPECT_EQ(0x1802u, job.flags & 0x1802u);
        EXPECT_EQ(20, job.trigger.wStartHour);
    }
    ITaskScheduler *s = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskScheduler, (void **)&s));
    // Takes the name without ".job". The job has a fixed name and no item file, so the sweeps by
    // id would not remove it.
    EXPECT_EQ(S_OK, s->Delete(L"HALVOR Test Task"));
    s->Release();
}

// Entry points of a library that is missing give their fixed results.
TEST_F(Items, BindingsWithoutTheirLibraries)
{
    CUtilityBinding utility;
    ASSERT_TRUE(utility.Load());
    EXPECT_EQ(0, utility.KovCheckModule());  // the library's own answer
    const std::string empty = qvtest::FreshDirWindows("no libraries");
    // The folder holds no libraries, so Load fails, yet the methods stay callable. KovCheckModule
    // shows the difference: 0 from the loaded library, -1 from the fallback.
    CUtilityBinding none(empty.c_str());
    EXPECT_FALSE(none.Load());
    EXPECT_EQ(-1, none.KovCheckModule());
    EXPECT_EQ(-1, none.CloseVantrel());
    EXPECT_EQ(0, none.GetParamFileName(1, nullptr, 0));
    CDriveBinding drives(empty.c_str());
    EXPECT_FALSE(drives.Load());
    char record[512] = {};
    EXPECT_EQ(0, drives.GetSelectDrive());
    EXPECT_EQ(0, drives.GetFirstDrive(record));
    EXPECT_EQ(0, drives.GetNextDrive(record));
}

TEST_F(Items, DefaultsFollowTheCardsEncoder)
{
    struct Case {
        const char *sim;
        int format;
    } cases[] = {
        {"boards=1;flags=0x8000001", 2}, {"0", 3},  // no card
    };
    for (const auto &c : cases) {
        qvtest::SimulatedCardEnv sim(c.sim);
        std::string path = qvtest::FreshDirWindows("defaults") + "d.pra";
        // The title is there beforehand to prove that the defaults are merged into an existing
        // file and don't replace it.
        ASSERT_TRUE(qvtest::WriteFileText(path, "[TV]\r\nProgramTitle=Keep\r\n"));
        ASSERT_EQ(0, HALVOR_GetDefaultParam(path.c_str())) << c.sim;
        EXPECT_EQ(std::to_string(c.format), qvtest::WineProfileString(path, "OUTPUT", "FormatType"))
            << c.sim;
        EXPECT_EQ("4", qvtest::WineProfileString(path, "GENERAL", "TaskType"));
        // Both sections are written whichever format is chosen, and in different units: [VIDEO] in
        // bit/s, the Ivarel sections in kbit/s.
        EXPECT_EQ("5000000", qvtest::WineProfileString(path, "VIDEO", "Bitrate"));
        EXPECT_EQ("3000",
                  qvtest::WineProfileString(path, "Ivarel MPEG Video Encoder", "VideoBitRate"));
        EXPECT_EQ("Keep", qvtest::WineProfileString(path, "TV", "ProgramTitle"));
    }
    // The target folder doesn't exist, so the file can't be written and the call reports 1.
    EXPECT_EQ(1, HALVOR_GetDefaultParam((folder_ + "no such folder\\x.pra").c_str()));
}

// Rates come from an outside file: sums at or below -200000 bit/s (the divisor's zero) give -1.
TEST_F(Items, RecordableTimeOfOddRates)
{
    // The sums in order: 3000 + 224 kbit/s is 3224000 bit/s and usable; 0 - 200 kbit/s is exactly
    // -200000; -1000 + 24 kbit/s is -976000; -400000 + 200000 bit/s is again -200000. The last
    // row, an AVI item, gives no rates.
    struct Case {
        const char *text;
        bool known;
    } cases[] = {
        {"[OUTPUT]\r\nFormatType=3\r\n[Ivarel MPEG Video Encoder]\r\nVideoBitRate=3000\r\n"
         "[Ivarel MPEG Audio Encoder]\r\nMPEGAudioBitRate=224\r\n", true},
        {"[OUTPUT]\r\nFormatType=3\r\n[Ivarel MPEG Video Encoder]\r\nVideoBitRate=0\r\n"
         "[Ivarel MPEG Audio Encoder]\r\nMPEGAudioBitRate=-200\r\n", false},
        {"[OUTPUT]\r\nFormatType=3\r\n[Ivarel MPEG Video Encoder]\r\nVideoBitRate=-1000\r\n"
         "[Ivarel MPEG Audio Encoder]\r\nMPEGAudioBitRate=24\r\n", false},
        {"[OUTPUT]\r\nFormatType=2\r\n[VIDEO]\r\nBitrate=-400000\r\n[AUDIO]\r\nBitrate=200000\r\n",
         false},
        {"[OUTPUT]\r\nFormatType=1\r\n", false},
    };
    const std::string path = qvtest::FreshDirWindows("rates") + "r.pra";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(qvtest::WriteFileText(path, c.text));
        // Neither -1 nor a multiple of 60, so an output left untouched fails in both branches.
        int seconds = 12345;
        // The call itself returns 0 even when the time is unknown; only the output value tells the
        // two apart.
        EXPECT_EQ(0, HALVOR_GetRecordableTime(path.c_str(), folder_.c_str(), &seconds));
        if (c.known) {
            EXPECT_GT(seconds, 0);
            EXPECT_EQ(0, seconds % 60);
        } else {
            EXPECT_EQ(-1, seconds);
        }
    }
}

TEST_F(Items, WithEveryIdTakenAnAddIsRefused)
{
    CJobStore store;
    TASK_TRIGGER t = Block("").trigger;
    JobIdBlock ids;
    std::vector<int> made;
    // Remembers just the ids this test could create, so the clean-up leaves alone any job that was
    // there before.
    for (int id = 0; id < 100; ++id) {
        ids.id = id;
        if (SUCCEEDED(store.CreateJob(t, "", "", "filler", ids, false, "C:\\none.pra")))
            made.push_back(id);
    }
    int free = -1;
    // S_FALSE passes SUCCEEDED, so callers must compare with S_OK to learn that an id was found.
    EXPECT_EQ(S_FALSE, store.FindFreeJobId(&free));
    EXPECT_EQ(-1, free);
    ScheduleItemBlock b = Block(MakeFile("full.pra", 3, 4));
    const int result = HALVOR_ScheduleItemAdd(&b, nullptr, 0);
    EXPECT_NE(0, result);
    EXPECT_NE(1, result);
    // Nothing named after an id of -1.
    EXPECT_FALSE(qvtest::FileExists(folder_ + "Schedule\\_$4294967295.pra"));
    // Both spellings of -1 are covered: 4294967295 is its unsigned 32-bit value, and -00001 is the
    // signed number padded to six characters.
    EXPECT_FALSE(qvtest::FileExists(folder_ + "Schedule\\_$-00001.pra"));
    for (int id : made) store.DeleteJob(CJobStore::JobNameA(1, id).c_str());
    // With the fillers gone an id is found again, so the refusal did come from the full range.
    EXPECT_EQ(S_OK, store.FindFreeJobId(&free));
}

// The files in the schedule folder.
std::vector<std::string> StoredFiles(const std::string &folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + "Schedule\\*").c_str(), &fd);
    // A schedule folder that doesn't exist counts as empty, so tests can use this to show that
    // nothing was made.
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder + "Schedule\\" + fd.cFileName);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    return files;
}

// Gives an empty string when the file or its job_name entry is missing.
std::string JobNameIn(const std::string &file)
{
    char name[MAX_PATH] = {};
    GetPrivateProfileStringA("TV", "job_name", "", name, MAX_PATH, file.c_str());
    return name;
}

// The editor names a new item after its own id; with the card software in the application folder
// that is also the library's file for the id, which must not be copied onto itself.
TEST_F(Items, CardItemNamedAfterItsOwnIdIsAdded)
{
    CJobStore store;
    int id = -1;
    ASSERT_EQ(S_OK, store.FindFreeJobId(&id));
    ScheduleRecord r;
    ReadParameterFile(&r, MakeFile("editor.pra", 2, 0).c_str());
    // Makes the record's own path the same as the file name belonging to the id, which is the
    // collision under test.
    strcpy(r.path, CJobStore::GetItemFileName(id).c_str());
    CUtilityBinding utility;
    ASSERT_TRUE(utility.Load());
    ASSERT_EQ(S_OK, SaveItem(&store, &utility, id, &r, Block("").trigger, "", "", false));
    std::vector<std::string> files = StoredFiles(folder_);
    ASSERT_EQ(1u, files.size());
    const std::string job = JobNameIn(files[0]);
    EXPECT_TRUE(ReadJob(CJobStore::Wide(job)).found) << job;
    // The format is still readable, so the file's content came through the save intact.
    EXPECT_EQ("2", qvtest::WineProfileString(files[0], "OUTPUT", "FormatType"));
    EXPECT_GE(HALVOR_ScheduleItemDel(files[0].c_str()), 0);
    EXPECT_TRUE(StoredFiles(folder_).empty());
}

// Start times out of range in the block's trigger or in the item file, and lengths beyond the
// longest, are refused before anything is made.
TEST_F(Items, AddRefusesTimesOutOfRange)
{
    // Each row breaks one limit and keeps the other values valid. The duration goes into the item
    // file only; the trigger keeps Block's 36 minutes.
    struct Case {
        const char *what;
        int triggerHour, triggerMinute, fileHour, fileMinute, duration;
    } cases[] = {
        {"trigger hour 24", 24, 0, 21, 0, 30},     {"trigger minute 60", 20, 60, 21, 0, 30},
        {"trigger hour 65535", 65535, 0, 21, 0, 30}, {"file hour 25", 20, 55, 25, 0, 30},
        {"file minute 75", 20, 55, 21, 75, 30},    {"35792 minutes", 20, 55, 21, 0, 35792},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = qvtest::FreshDirWindows("range") + "r.pra";
        ASSERT_TRUE(qvtest::WriteFileText(
            path, "[TV]\r\nStartHour=" + std::to_string(c.fileHour) + "\r\nStartMinute=" +
                      std::to_string(c.fileMinute) + "\r\nDuration=" + std::to_string(c.duration) +
                      "\r\n[OUTPUT]\r\nFormatType=3\r\n[GENERAL]\r\nTaskType=4\r\n"));
        ScheduleItemBlock b = Block(path);
        b.trigger.wStartHour = (WORD)c.triggerHour, b.trigger.wStartMinute = (WORD)c.triggerMinute;
        const int result = HALVOR_ScheduleItemAdd(&b, nullptr, 0);
        // Only a non-zero result is required, not a particular code.
        EXPECT_NE(0, result);
        EXPECT_TRUE(StoredFiles(folder_).empty());
    }
}

// Edits between the kinds: the new item stands before the old one goes, and a failure keeps the
// old item with its job and file.
TEST_F(Items, EditsMakeTheNewItemBeforeTheOldGoes)
{
    CJobStore store;
    CUtilityBinding utility;
    ASSERT_TRUE(utility.Load());
    ScheduleItemBlock b = Block(MakeFile("edit.pra", 3, 4));
    ASSERT_EQ(0, HALVOR_ScheduleItemAdd(&b, nullptr, 0));
    std::vector<std::string> files = StoredFiles(folder_);
    ASSERT_EQ(1u, files.size());
    ScheduleRecord own;
    ReadParameterFile(&own, files[0].c_str());
    const std::string ownJob = own.jobName;
    int ownId = -1;
    // EditItem needs the old item's id, which is recovered here by matching its job name.
    for (int i = 0; i < 100; ++i)
        if (CJobStore::JobNameA(1, i) == ownJob) ownId = i;
    ASSERT_GE(ownId, 0);
    TASK_TRIGGER later = b.trigger;
    later.wStartHour = 22;

    // own -> own: the job is rewritten in place with the new trigger.
    ScheduleRecord edited = own;
    strcpy(edited.programTitle, "Edited");
    ASSERT_EQ(S_OK, EditItem(&store, &utility, own, ownId, &edited, later, "", "", false));
    // Looked up under the old job name, so finding hour 22 there shows the job was kept and not
    // replaced under another id.
    EXPECT_EQ(22, ReadJob(CJobStore::Wide(ownJob)).trigger.wStartHour);
    EXPECT_EQ("Edited", qvtest::WineProfileString(files[0], "TV", "ProgramTitle"));

    // An AVI item keeps the rest of its file while its preset stays, and loses it with another.
    ScheduleRecord avi = edited;
    avi.formatType = 1;
    strcpy(avi.aviPreset, "Fine.mvi");
    ASSERT_EQ(S_OK, EditItem(&store, &utility, edited, ownId, &avi, later, "", "", false));
    // Width is planted directly in the file as a marker, to show whether an edit keeps or drops
    // what lies outside the edited values.
    WritePrivateProfileStringA("CAPTURE", "Width", "640", files[0].c_str());
    // With all three names null, the call flushes cached profile data to the file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, files[0].c_str());
    struct AviCase {
        const char *preset;
        const char *width;  // what stays of the preset's section
    } aviCases[] = {{"Fine.mvi", "640"}, {"Other.mvi", "<missing>"}};
    // Both rounds pass avi, with "Fine.mvi", as the old record. The first keeps that preset and
    // the 640 survives; the second changes it and the width goes. The title is set to the preset's
    // name to prove that each edit was written.
    for (const AviCase &c : aviCases) {
        ScheduleRecord next = avi;
        strcpy(next.aviPreset, c.preset);
        strcpy(next.programTitle, c.preset);
        ASSERT_EQ(S_OK, EditItem(&store, &utility, avi, ownId, &next, later, "", "", false));
        EXPECT_EQ(c.width, qvtest::WineProfileString(files[0], "CAPTURE", "Width")) << c.preset;
        EXPECT_EQ(c.preset, qvtest::WineProfileString(files[0], "TV", "ProgramTitle"));
    }
    ASSERT_EQ(S_OK, EditItem(&store, &utility, avi, ownId, &edited, later, "", "", false));

    // own -> library without the library: refused, the own item stays whole.
    CUtilityBinding missing;
    // Never loaded, so it stands for an absent library.
    ScheduleRecord toCard = edited;
    toCard.formatType = 2;
    EXPECT_NE(S_OK, EditItem(&store, &missing, edited, ownId, &toCard, later, "", "", false));
    EXPECT_TRUE(ReadJob(CJobStore::Wide(ownJob)).found);
    EXPECT_TRUE(qvtest::FileExists(files[0]));

    // own -> library: the library's item exists, the own job and file are gone.
    ASSERT_EQ(S_OK, EditItem(&store, &utility, edited, ownId, &toCard, later, "", "", false));
    // This check and the next need the old job name and path, so they come before files is read
    // again.
    EXPECT_FALSE(ReadJob(CJobStore::Wide(ownJob)).found);
    EXPECT_FALSE(qvtest::FileExists(files[0]));
    files = StoredFiles(folder_);
    ASSERT_EQ(1u, files.size()) << "no staging file is left";
    const std::string libraryJob = JobNameIn(files[0]);
    JobFacts job = ReadJob(CJobStore::Wide(libraryJob));
    ASSERT_TRUE(job.found) << libraryJob;
    EXPECT_EQ(22, job.trigger.wStartHour);
    // Read back from the library's stored file, to serve as the old record in the edits below.
    ScheduleRecord library;
    ReadParameterFile(&library, files[0].c_str());
    EXPECT_STREQ("Edited", library.programTitle);

    // library -> own with every own id taken: refused, the library item stays.
    std::vector<int> fillers;
    JobIdBlock ids;
    // The own job went away with the move to the library, so its id has to be filled as well.
    for (int id = 0; id < 100; ++id) {
        ids.id = id;
        if (SUCCEEDED(store.CreateJob(b.trigger, "", "", "filler", ids, false, "C:\\none.pra")))
            fillers.push_back(id);
    }
    ScheduleRecord backToOwn = library;
    backToOwn.formatType = 3;
    // A library item has no own id, so 0 is passed in that place. The same record is used again
    // below once the ids are free.
    EXPECT_NE(S_OK, EditItem(&store, &utility, library, 0, &backToOwn, later, "", "", false));
    EXPECT_TRUE(ReadJob(CJobStore::Wide(libraryJob)).found);
    EXPECT_TRUE(qvtest::FileExists(files[0]));
    for (int id : fillers) store.DeleteJob(CJobStore::JobNameA(1, id).c_str());

    // library -> own: a new own job under a free id; the library's job and file are gone.
    ASSERT_EQ(S_OK, EditItem(&store, &utility, library, 0, &backToOwn, later, "", "", false));
    EXPECT_FALSE(ReadJob(CJobStore::Wide(libraryJob)).found);
    files = StoredFiles(folder_);
    ASSERT_EQ(1u, files.size());
    // EditItem fills in the new record: its path and job name now describe the own item and no
    // longer the library's.
    EXPECT_EQ(0, lstrcmpiA(backToOwn.path, files[0].c_str()));
    job = ReadJob(CJobStore::Wide(backToOwn.jobName));
    EXPECT_TRUE(job.found) << backToOwn.jobName;
    EXPECT_EQ(files[0] + std::string(1, '\0'), job.data);
    EXPECT_EQ(0, HALVOR_ScheduleItemDel(files[0].c_str()));
    EXPECT_TRUE(StoredFiles(folder_).empty());
}

}  // namespace
