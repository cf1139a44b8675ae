// The test agent: binds Zelmot.dll by name and ordinal as an outside guide agent does, and
// checks what the exports do against the Task Scheduler and the parameter files read from outside.
#include <gtest/gtest.h>
#include <windows.h>
#include <initguid.h>
#include <mstask.h>
#include <wincrypt.h>
#include <shlwapi.h>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#include "TestKit.h"
#include "account.h"
#include "brakel.h"
#include "channeltable.h"
#include "zelmot.h"

namespace {

// Settings key of the module under HKEY_LOCAL_MACHINE. The fixture deletes it whole and writes its
// own values before a test loads the library, so a value that a test does not set is absent and
// the module falls back on its default.
const char kKey[] = "Software\\Quorvex\\Zelquist\\KOV";
// Unlike the key above, this one is not deleted by the fixture. It just loses ResultPath and
// ResultPathOrg, so that a test begins with no result folder configured.
const char kBrakel[] = "Software\\Quorvex\\KOV7200\\BRAKEL";

// Converts through the system's ANSI code page, because the records, the registry texts and the
// parameter files hold station names as ANSI bytes and the tests compare them byte for byte. The
// size passed is one less than the zeroed buffer, so the text ends in a NUL.
std::string Ansi(const wchar_t *w)
{
    char buf[1024] = {0};
    WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof buf - 1, nullptr, nullptr);
    return buf;
}
const std::string kNhk1 = Ansi(L"\xFF2E\xFF28\xFF2B\x7DCF\x5408");            // NHK general
const std::string kNhk2 = Ansi(L"\xFF2E\xFF28\xFF2B\x6559\x80B2");            // NHK education
const std::string kKanagawa = Ansi(L"\x30C6\x30EC\x30D3\x795E\x5948\x5DDD");  // long name
const std::string kTvk = Ansi(L"\xFF34\xFF36\xFF2B\x30C6\x30EC\x30D3");       // its short name

// Searches raw bytes for the text without its terminating NUL, so it also works on binary data
// with zeros in it. The account test uses it to show that a stored blob does not hold the plain
// name or password.
bool Contains(const BYTE *data, DWORD size, const char *text)
{
    const BYTE *end = data + size;
    return std::search(data, end, text, text + strlen(text)) != end;
}

std::string MachineText(const char *key, const char *value)
{
    HKEY k;
    char buf[1024] = {0};
    DWORD size = sizeof buf - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<none>";
    LONG r = RegQueryValueExA(k, value, nullptr, nullptr, (BYTE *)buf, &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::string(buf) : "<none>";
}

// An empty vector stands for a missing key, a missing value or data of more than 4096 bytes.
// Callers check the size before they use the bytes.
std::vector<BYTE> MachineBinary(const char *key, const char *value)
{
    HKEY k;
    std::vector<BYTE> out(4096);
    DWORD size = (DWORD)out.size();
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
    LONG r = RegQueryValueExA(k, value, nullptr, nullptr, out.data(), &size);
    RegCloseKey(k);
    // RegQueryValueExA has put the stored length into size, so the vector shrinks from 4096 to
    // exactly the value, for example 4 bytes for a DWORD.
    out.resize(r == ERROR_SUCCESS ? size : 0);
    return out;
}

// Zelmot.dll's exports, bound by ordinal.
struct Agent {
    // Null until the fixture's Load fills it. A test that frees the library itself loads it again
    // or sets this back to null, since TearDown frees what is not null.
    HMODULE m = nullptr;
    // Looks the export up on each call, so the wrappers follow a library that was freed and loaded
    // again. F must match the export's parameters and its __stdcall convention, because nothing
    // checks the cast. The pointer is called without a null test, so the ordinal has to exist; the
    // AgentRecord test checks all fifteen.
    template <class F> F At(int ordinal)
    {
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
    }
    int ClearModuleData() { return At<int(__stdcall *)()>(1)(); }
    // The export takes an integer before the record; the tests pass 0 for it throughout.
    int Delete(const AgentProgram &p) { return At<int(__stdcall *)(int, const AgentProgram *)>(2)(0, &p); }
    int ChannelCount() { return At<int(__stdcall *)()>(3)(); }
    int ChannelName(int i, char *b) { return At<int(__stdcall *)(int, char *)>(4)(i, b); }
    int DeviceStatus() { return At<int(__stdcall *)()>(5)(); }
    int PrefArea(char *p, char *a) { return At<int(__stdcall *)(char *, char *)>(6)(p, a); }
    int Recordable(int slot) { return At<int(__stdcall *)(int)>(7)(slot); }
    int Count() { return At<int(__stdcall *)()>(8)(); }
    int Flag() { return At<int(__stdcall *)()>(9)(); }
    int Info(int i, AgentProgram *p) { return At<int(__stdcall *)(int, AgentProgram *)>(10)(i, p); }
    int Result(const AgentProgram &p) { return At<int(__stdcall *)(const AgentProgram *)>(11)(&p); }
    int Version(char *b, int *n) { return At<int(__stdcall *)(char *, int *)>(12)(b, n); }
    int Insert(AgentProgram *p) { return At<int(__stdcall *)(AgentProgram *)>(13)(p); }
    // Ordinal 14 has no wrapper here. It does not return until the dialog is closed, so DialogRun
    // calls it through At on a second thread.
    int RunMode(int mode) { return At<int(__stdcall *)(int)>(15)(mode); }
};

// The Task Scheduler's schedule jobs with the parameter files they name.
struct Job {
    // The name as the scheduler enumerates it, with its four-character extension. ItemNumber reads
    // the item's number from the parentheses in it.
    std::wstring name;
    // Taken from the job's work item data. It stays empty when the job cannot be opened or carries
    // no data.
    std::string paramFile;
    std::wstring parameters, application;
};
// Needs COM initialised on the calling thread, which the fixture's SetUp does. The strings are
// copied out of the COM allocations, so the result is a snapshot that stays usable after the jobs
// are deleted. Several tests rely on that to look for a parameter file once its job is gone.
std::vector<Job> ScheduleJobs()
{
    std::vector<Job> out;
    ITaskScheduler *ts = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskScheduler, (void **)&ts)))
        return out;
    IEnumWorkItems *e = nullptr;
    if (SUCCEEDED(ts->Enum(&e))) {
        LPWSTR *names;
        ULONG got;
        // One name is asked for at a time, and Next stops returning S_OK at the end of the
        // enumeration. The string and the array that holds it are separate allocations, so both
        // are freed, the string first because it is reached through the array.
        while (e->Next(1, &names, &got) == S_OK && got) {
            std::wstring n = names[0];
            CoTaskMemFree(names[0]);
            CoTaskMemFree(names);
            // Jobs of other programs are skipped. This matters beyond the counts, since
            // DeleteScheduleJobs deletes every job that this function returns.
            if (n.find(L"Grenlo") == std::wstring::npos && n.find(L"HALYARD") == std::wstring::npos)
                continue;
            Job j{n, "", L"", L""};
            ITask *t = nullptr;
            // Activate wants the job's name without its extension, so the last four characters,
            // such as ".job", are cut off.
            std::wstring bare = n.size() > 4 ? n.substr(0, n.size() - 4) : n;
            // A job that cannot be opened is still added below, with empty fields, so that the
            // number of jobs stays right.
            if (SUCCEEDED(ts->Activate(bare.c_str(), IID_ITask, (IUnknown **)&t))) {
                WORD size = 0;
                BYTE *data = nullptr;
                if (SUCCEEDED(t->GetWorkItemData(&size, &data)) && data) {
                    // Work item data is a counted block that need not end in a NUL. strnlen stops
                    // at the first NUL or at the block's size, whichever comes first.
                    j.paramFile.assign((char *)data, strnlen((char *)data, size));
                    CoTaskMemFree(data);
                }
                LPWSTR params = nullptr;
                if (SUCCEEDED(t->GetParameters(&params)) && params) {
                    j.parameters = params;
                    CoTaskMemFree(params);
                }
                LPWSTR application = nullptr;
                if (SUCCEEDED(t->GetApplicationName(&application)) && application) {
                    j.application = application;
                    CoTaskMemFree(application);
                }
                t->Release();
            }
            out.push_back(j);
        }
        e->Release();
    }
    ts->Release();
    return out;
}
// Runs in SetUp as well as in TearDown, so jobs left by an interrupted run do not disturb the
// counts of the next one. It uses COM, so it has to run between CoInitialize and CoUninitialize.
void DeleteScheduleJobs()
{
    ITaskScheduler *ts = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskScheduler, (void **)&ts)))
        return;
    // ScheduleJobs has finished its enumeration and returned a copy before the first deletion, so
    // the list does not change while it is being walked. The job goes before the parameter file it
    // names.
    for (const Job &j : ScheduleJobs()) {
        std::wstring bare = j.name.size() > 4 ? j.name.substr(0, j.name.size() - 4) : j.name;
        ts->Delete(bare.c_str());
        DeleteFileA(j.paramFile.c_str());
    }
    ts->Release();
}

// Quality is 0 for high, 1 for standard and 2 for low, as the tests use it. The whole record is
// zeroed first, so the bitrate and the bytes behind the texts are defined. Title and station are
// copied without a length check and must fit their fields.
AgentProgram Program(int quality, time_t start, int minutes, const char *title, const std::string &station)
{
    AgentProgram p;
    memset(&p, 0, sizeof p);
    p.quality = quality;
    p.start = (int32_t)start;
    // With 30 minutes the end lies 1800 seconds after the start. Seconds in the start carry over
    // into the end.
    p.end = (int32_t)(start + minutes * 60);
    strcpy(p.title, title);
    strcpy(p.station, station.c_str());
    return p;
}

// CHANNEL.DAT for the library copy: TV presets 1..3 for the two NHK stations and the long name,
// with the area (prefecture, area).
void WriteChannelFile(const std::string &folder, const std::string &prefecture, const std::string &area)
{
    using namespace brakel;
    // These tables belong to the test program and outlive the call, while the loop below appends
    // to them. The dialog test calls this function once per row, so they are emptied first.
    TvTable().Clear();
    CatvTable().Clear();
    TvTable().name = "Test";
    TvTable().prefecture = prefecture;
    TvTable().receive = area;
    const std::string names[3] = {kNhk1, kNhk2, kKanagawa};
    for (int i = 0; i < 3; ++i) {
        ChannelRecord r;
        memset(&r, 0, sizeof r);
        r.size = 176;
        // For i = 2 the record gets channel 3, label "013", second label "13" and 102000 kHz, and
        // the preset at index 2 holds 3. Later tests expect these labels again as "[013] " before
        // the station name and as ChDisp.
        r.channel = i + 1;
        r.enabled = 1;
        sprintf(r.label, "0%d", 11 + i);
        sprintf(r.label2, "%d", 11 + i);
        r.frequencyKHz = 90000 + i * 6000;
        strcpy(r.name, names[i].c_str());
        TvTable().records.push_back(r);
        TvTable().presets[i] = (uint8_t)(i + 1);
    }
    SaveChannelFile(folder + "CHANNEL.DAT");
}

// A whole local hour some days ahead, plus 45 seconds.
time_t DaysAhead(int days, int hour)
{
    // A negative number of days goes back; the result test uses -2 for a programme that is over.
    time_t now = time(nullptr) + days * 86400;
    struct tm lt = *localtime(&now);
    // The 45 seconds make the time an uneven minute, which lets a test see that Insert cuts it.
    // Tests that need an exact minute subtract 45 themselves: DaysAhead(2, 0) - 45 + 300 is 00:05.
    lt.tm_hour = hour, lt.tm_min = 0, lt.tm_sec = 45;
    return mktime(&lt);
}

// Gives each test a fresh folder with its own copies of the libraries, a channel file and known
// registry values. SetUp does not load the module, so a test can still change the settings first.
// Tests that change the station list, the area or MiscFlag later free the library and load it
// again.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the next call already talks to the Task Scheduler through COM.
        CoInitialize(nullptr);
        DeleteScheduleJobs();
        dir = qvtest::FreshDirWindows("zelmot_agent");
        ASSERT_TRUE(qvtest::CopyFromBin({"Zelmot.dll", "Brakel.dll"}, dir));
        // Written after the folder was made, beside the library copies. The empty prefecture and
        // area stand for a card without an area.
        WriteChannelFile(dir, "", "");
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard");
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBrakel, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
            RegDeleteValueA(k, "ResultPath");
            RegDeleteValueA(k, "ResultPathOrg");
            RegCloseKey(k);
        }
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "DLLName", dir + "Zelmot.dll");
        // Station names joined by underscores. Their order sets the index for GetChannelName, so
        // index 2 gives the third name.
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "SyncChannels", kNhk1 + "_" + kNhk2 + "_" + kKanagawa);
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "RecordingPath", dir + "rec");
        // Preset numbers count from 1. The dialog's list counts from 0 and therefore shows this
        // one at index 4.
        qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kKey, "StdQ", 5);
        // The account test looks for exactly these two strings in the values the module stores.
        ASSERT_TRUE(brakel::WriteSchedulerAccount("agentuser", "agentpass"));
    }
    void Load()
    {
        // With a full path, this flag makes Windows look for dependent libraries in the folder of
        // Zelmot.dll instead of the test program's. So the copy of Brakel.dll in the test folder
        // is bound.
        agent.m = LoadLibraryExA((dir + "Zelmot.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_NE(nullptr, agent.m);
    }
    void TearDown() override
    {
        // Jobs go while COM is still up, and the library is freed before COM is shut down.
        DeleteScheduleJobs();
        if (agent.m) FreeLibrary(agent.m);
        CoUninitialize();
    }
    std::string dir;
    Agent agent;
};

// Callers outside this program rely on the record's byte layout and on the export numbers, so both
// are pinned here. The test needs no fixture and loads the library from the build folder.
TEST(AgentRecord, LayoutAndExportsAtTheirOrdinals)
{
    static_assert(sizeof(AgentProgram) == 1324, "record size");
    EXPECT_EQ(0u, offsetof(AgentProgram, quality));
    EXPECT_EQ(12u, offsetof(AgentProgram, title));
    EXPECT_EQ(532u, offsetof(AgentProgram, station));
    // The last field, four bytes at offset 1320, ends at 1324, which is the size asserted above.
    EXPECT_EQ(1320u, offsetof(AgentProgram, bitrate));
    HMODULE m = LoadLibraryA((qvtest::BinaryDirWindows() + "Zelmot.dll").c_str());
    ASSERT_NE(nullptr, m);
    const char *names[15] = {"ClearModuleData", "DeleteTvProgram", "GetChannelCount",
                             "GetChannelName", "GetDeviceStatus", "GetPrefArea",
                             "GetRecordableLength", "GetTvProgramCount", "GetTvProgramFlag",
                             "GetTvProgramInfo", "GetTvProgramResult", "GetVersionInfo",
                             "InsertTvProgram", "OpenDialog", "SetRunMode"};
    for (int i = 0; i < 15; ++i) {
        FARPROC byName = GetProcAddress(m, names[i]);
        EXPECT_NE(nullptr, byName) << names[i];
        // Ordinals start at 1 and follow the order of the names: index 0 is ordinal 1, and
        // OpenDialog at index 13 is ordinal 14.
        EXPECT_EQ(byName, GetProcAddress(m, MAKEINTRESOURCEA(i + 1))) << names[i];
    }
    FreeLibrary(m);
}

// Inserts one programme per quality and compares three views of it: the caller's record, the
// scheduler's jobs with their parameter files, and the module's own list. Deleting is then checked
// against the same three views.
TEST_F(AgentTest, InsertListAndDeleteAgreeWithTheTaskScheduler)
{
    Load();
    ASSERT_EQ(3, agent.ChannelCount());
    time_t base = DaysAhead(2, 20);
    AgentProgram high = Program(0, base, 30, "Drama: part/1", kNhk1);
    AgentProgram standard = Program(1, base + 3600, 60, "News", kNhk2);
    AgentProgram low = Program(2, base + 7200, 45, "Sports", kTvk);  // by its short name
    // Insert writes into the record it is given. The checks below compare the list with these
    // altered records, not with what Program built.
    for (AgentProgram *p : {&high, &standard, &low}) ASSERT_EQ(zelmot::kInserted, agent.Insert(p)) << p->title;
    EXPECT_EQ(0, high.start % 60);  // cut to the minute in the caller's record
    EXPECT_EQ(base - 45, (time_t)high.start);
    EXPECT_EQ(kKanagawa, low.station);

    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(3u, jobs.size());
    struct Want {
        const AgentProgram *p;
        // ParamType is the preset behind each quality. Quality 1 gives "5" because SetUp stored
        // StdQ as 5, while "1" and "6" are what comes out when HighQ and LowQ are not set.
        const char *paramType, *kind, *mpegExt;
    } wants[] = {{&high, "1", "2", ".m2p"}, {&standard, "5", "0", ".mpg"}, {&low, "6", "4", ".mpg"}};
    for (const Want &w : wants) {
        bool found = false;
        for (const Job &j : jobs) {
            // The scheduler promises no order for its jobs, so each one is recognised by the title
            // in its parameter file.
            if (qvtest::WineProfileString(j.paramFile, "TV", "ProgramTitle") != w.p->title) continue;
            found = true;
            // A recording by the recording manager, not a viewing.
            EXPECT_NE(std::wstring::npos, j.parameters.find(L"/capture")) << Ansi(j.parameters.c_str());
            EXPECT_EQ(w.paramType, qvtest::WineProfileString(j.paramFile, "TV", "ParamType"));
            EXPECT_EQ(w.kind, qvtest::WineProfileString(j.paramFile, "MPEG", "Kind"));
            std::string mpeg = qvtest::WineProfileString(j.paramFile, "OUTPUT", "MPEG");
            EXPECT_EQ(w.mpegExt, mpeg.substr(mpeg.size() - 4)) << mpeg;
            // The labels are those of WriteChannelFile: "011" for high, "012" for standard and
            // "013" for low, whose station came in by its short name.
            std::string label = "0" + std::to_string(11 + (w.p == &high ? 0 : w.p == &standard ? 1 : 2));
            EXPECT_EQ("[" + label + "] " + w.p->station, qvtest::WineProfileString(j.paramFile, "TV", "ChannelName"));
            EXPECT_EQ(label, qvtest::WineProfileString(j.paramFile, "TV", "ChDisp"));
            // Both times are whole minutes by now, so the division leaves no rest: 30, 60 and 45.
            EXPECT_EQ(std::to_string((w.p->end - w.p->start) / 60),
                      qvtest::WineProfileString(j.paramFile, "TV", "Duration"));
        }
        EXPECT_TRUE(found) << w.p->title;
    }
    std::string drama;
    for (const Job &j : jobs)
        if (qvtest::WineProfileString(j.paramFile, "TV", "ProgramTitle") == high.title)
            drama = qvtest::WineProfileString(j.paramFile, "OUTPUT", "MPEG");
    EXPECT_EQ(dir + "rec\\Drama  part 1.m2p", drama);  // colon and slash become blanks

    // The count comes before the entries are read; valid indexes run from 0 to 2, and index 3 is
    // answered with 0.
    ASSERT_EQ(3, agent.Count());
    std::vector<AgentProgram> listed(3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(1, agent.Info(i, &listed[i]));
    EXPECT_EQ(0, agent.Info(3, &listed[0]));
    for (const AgentProgram *p : {&high, &standard, &low}) {
        bool found = false;
        for (const AgentProgram &l : listed)
            if (l.start == p->start && l.end == p->end) {
                found = true;
                EXPECT_STREQ(p->title, l.title);
                EXPECT_EQ(p->quality, l.quality);
                EXPECT_STREQ(p->station, l.station);
                if (p == &high) EXPECT_EQ(8000000 + 224000, l.bitrate);  // MPEG on the recording drive
            }
        EXPECT_TRUE(found) << p->title;
    }
    // Kept now, while the three programmes are reserved, and compared at the end with the value
    // for an empty list.
    const int booked = agent.Recordable(1);
    // Slot 3 lies past the three qualities 0 to 2 and gives 0.
    EXPECT_EQ(0, agent.Recordable(3));

    // Deleting: by the short name too; each delete removes its job and its file.
    AgentProgram byShort = low;
    strcpy(byShort.station, kTvk.c_str());
    EXPECT_EQ(zelmot::kDeleted, agent.Delete(byShort));
    EXPECT_EQ(2u, ScheduleJobs().size());
    EXPECT_EQ(zelmot::kDeleted, agent.Delete(high));
    EXPECT_EQ(zelmot::kDeleted, agent.Delete(standard));
    EXPECT_TRUE(ScheduleJobs().empty());
    for (const Job &j : jobs) EXPECT_FALSE(qvtest::FileExists(j.paramFile)) << j.paramFile;
    EXPECT_EQ(0, agent.Count());
    EXPECT_EQ(zelmot::kDeleteRefused, agent.Delete(high));  // an empty list

    // With nothing booked: the free space of the recording drive at the standard preset's rate
    // (preset 5: 1744000 + 200000 bits per second); the three bookings took their share.
    ULARGE_INTEGER avail{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(dir.substr(0, 3).c_str(), &avail, &total, &free));
    // The result is in seconds: 1944000 bits are 243000 bytes per second, so 243 GB free would
    // give 1000000 seconds.
    const double expected = double(avail.QuadPart) / ((1744000 + 200000) / 8);
    const int none = agent.Recordable(1);
    // Two percent and ten seconds of tolerance, because other programs can change the free space
    // between the two readings.
    EXPECT_NEAR(expected, none, expected / 50 + 10);
    // Seconds times bytes per second for each booking: 1800 x 1028000, 3600 x 215500 and 2700 x
    // 171750, together 3089925000 bytes. At 243000 bytes per second that is about 12716 seconds
    // less to record.
    const double bookedBytes = 1800.0 * (8000000 + 224000) / 8 + 3600.0 * (1500000 + 224000) / 8 +
                               2700.0 * (1150000 + 224000) / 8;
    // The exact difference can be expected only when the drive has clearly more room than the
    // bookings need. On a fuller drive the test just asks that bookings do not raise the value.
    if (double(avail.QuadPart) > bookedBytes * 1.1)
        EXPECT_NEAR(none - bookedBytes / ((1744000 + 200000) / 8), booked, expected / 50 + 10);
    else
        EXPECT_LE(booked, none);
}

// Each refused call is followed by a look at what it must leave alone: the caller's record, the
// scheduler's jobs or the caller's buffer.
TEST_F(AgentTest, BadInputsAreRefusedAndChangeNothing)
{
    Load();
    time_t base = DaysAhead(1, 21);
    AgentProgram unknown = Program(1, base, 30, "Unknown", "No such station");
    EXPECT_EQ(zelmot::kInsertFailed, agent.Insert(&unknown));
    EXPECT_STREQ("No such station", unknown.station);
    // The 45 seconds are still there, so a refused insert has not cut the time in the caller's
    // record.
    EXPECT_EQ(base, (time_t)unknown.start);
    // Listed, but the card has no channel of that name.
    std::string tbs = Ansi(L"\xFF34\xFF22\xFF33\x30C6\x30EC\x30D3");
    // The library is unloaded before the station list changes, so that the new list is in place
    // when it loads again.
    FreeLibrary(agent.m);
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "SyncChannels", kNhk1 + "_" + kNhk2 + "_" + kKanagawa + "_" + tbs);
    Load();
    AgentProgram noChannel = Program(1, base, 30, "No channel", tbs);
    EXPECT_EQ(zelmot::kInsertFailed, agent.Insert(&noChannel));
    AgentProgram past = Program(1, time(nullptr) - 3600, 59, "Past", kNhk1);
    // Program set the end one minute ago; this moves it to one second ago, so the case lies just
    // past the limit.
    past.end = (int32_t)(time(nullptr) - 1);
    EXPECT_EQ(zelmot::kInsertFailed, agent.Insert(&past));
    EXPECT_TRUE(ScheduleJobs().empty());

    char buf[zelmot::kNameBufferBytes];
    EXPECT_EQ(1, agent.ChannelName(2, buf));
    EXPECT_EQ(kKanagawa, buf);
    // The list was extended to four names, so 3 is the last valid index and 4 the first one past
    // it.
    EXPECT_EQ(0, agent.ChannelName(4, buf));
    EXPECT_EQ(0, agent.ChannelName(-1, buf));

    // The length goes in as the buffer's size and comes back as the number of characters without
    // the NUL. With 0 nothing is written. With 7 the text is cut to the six letters "Zelmot" plus
    // the NUL, and 6 is returned.
    int length = 0;
    char version[64] = "untouched";
    EXPECT_EQ(0, agent.Version(version, &length));
    EXPECT_STREQ("untouched", version);
    length = 7;
    EXPECT_EQ(1, agent.Version(version, &length));
    EXPECT_EQ(6, length);
    EXPECT_STREQ("Zelmot", version);
}

TEST_F(AgentTest, LongNamesAreRefusedInsteadOfOverrunningTheBuffer)
{
    std::string longName(300, 'A'), longArea(300, 'B');
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "SyncChannels", kNhk1 + "_" + longName);
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "PrefArea", "Osaka_" + longArea);
    Load();
    // The buffer gets 64 extra bytes filled with '#'. If the module wrote past kNameBufferBytes,
    // the first of them would change, and the write would still land inside the test's own memory.
    std::vector<char> guard(zelmot::kNameBufferBytes + 64, '#');
    EXPECT_EQ(0, agent.ChannelName(1, guard.data()));
    EXPECT_EQ('#', guard[zelmot::kNameBufferBytes]);
    std::vector<char> p(guard), a(guard);
    EXPECT_EQ(1, agent.PrefArea(p.data(), a.data()));
    // One part that is too long discards the whole setting: the prefecture is not "Osaka" either.
    EXPECT_EQ(Ansi(L"\x5175\x5EAB"), p.data());  // the default area instead
    EXPECT_EQ('#', a[zelmot::kNameBufferBytes]);
}

TEST_F(AgentTest, PrefAreaSplitsAtItsFirstSeparator)
{
    struct Row {
        const char *stored;
        const char *prefecture, *area;  // null: the default area
    } rows[] = {{"Tokyo_Tama", "Tokyo", "Tama"}, {"_Tama", nullptr, nullptr}, {"Tokyo", nullptr, nullptr},
                {"Tokyo_Tama_West", "Tokyo", "Tama_West"}};
    for (const Row &r : rows) {
        // Stored before Load, and the library is loaded afresh for each row, so no row sees the
        // area of the one before.
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "PrefArea", r.stored);
        Load();
        char p[zelmot::kNameBufferBytes], a[zelmot::kNameBufferBytes];
        EXPECT_EQ(1, agent.PrefArea(p, a));
        // Both halves must be present for the setting to count. "Tokyo_Tama_West" is cut at the
        // first underscore, so the rest keeps its own; "_Tama" and "Tokyo" each lack a half and
        // give the default. The conditional yields a std::string, so texts are compared and not
        // pointers.
        EXPECT_EQ(r.prefecture ? r.prefecture : Ansi(L"\x5175\x5EAB"), p) << r.stored;
        EXPECT_EQ(r.area ? r.area : Ansi(L"\x795E\x6238"), a) << r.stored;
        FreeLibrary(agent.m);
        // Set to null so that TearDown does not free the library a second time after the last row.
        agent.m = nullptr;
    }
}

TEST_F(AgentTest, QualityPresetsOutOfRangeAreRefused)
{
    // 99 lies above the presets, and 0xFFFFFFFF is -1 when read as a signed number, so both ends
    // of the range are covered.
    qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kKey, "HighQ", 99);
    qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kKey, "LowQ", 0xFFFFFFFF);
    Load();
    AgentProgram p = Program(0, DaysAhead(1, 22), 30, "Clamped", kNhk1);
    ASSERT_EQ(zelmot::kInserted, agent.Insert(&p));
    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ("1", qvtest::WineProfileString(jobs[0].paramFile, "TV", "ParamType"));  // default
    // The low quality slot still has a usable data rate, although its stored preset was out of
    // range.
    EXPECT_GT(agent.Recordable(2), 0);
}

TEST_F(AgentTest, TemporaryFileIsUniqueAndNotTheFixedName)
{
    Load();
    char tmp[MAX_PATH] = {0};
    GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
    // Removed beforehand, so that its absence after the insert says something about this insert.
    DeleteFileA("c:\\scheudle.pra");
    // A temporary folder that does not exist: the reservation still gets a file of its own.
    SetEnvironmentVariableA("TMP", (dir + "missing\\").c_str());
    // Windows looks at TMP and then at TEMP for the temporary folder, so both have to point to the
    // missing one. The library runs in this process and sees the change.
    SetEnvironmentVariableA("TEMP", (dir + "missing\\").c_str());
    AgentProgram p = Program(1, DaysAhead(3, 19), 30, "Fallback", kNhk1);
    int r = agent.Insert(&p);
    // The environment is put back before the first check, so a failed check cannot leave the
    // changed values behind for later tests.
    SetEnvironmentVariableA("TMP", tmp);
    SetEnvironmentVariableA("TEMP", tmp);
    EXPECT_EQ(zelmot::kInserted, r);
    EXPECT_FALSE(qvtest::FileExists("c:\\scheudle.pra"));
    EXPECT_TRUE(qvtest::FilesIn(dir + "Schedule\\", "Zlq*").empty());  // removed after use
    EXPECT_EQ(1u, ScheduleJobs().size());
}

TEST_F(AgentTest, ResultsAreReadWithoutConsumingThem)
{
    Load();
    AgentProgram p = Program(1, DaysAhead(-2, 20), 30, "Yesterday", kNhk1);
    // No Insert has cut this record, so the test cuts it to the minute itself. The result file's
    // name is made from the start minute.
    p.start -= p.start % 60, p.end -= p.end % 60;
    // No result folder: failure, not success.
    EXPECT_EQ(zelmot::kResultFailed, agent.Result(p));
    // An empty path counts like a missing one: the result is a failure.
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kBrakel, "ResultPath", "");
    EXPECT_EQ(zelmot::kResultFailed, agent.Result(p));
    std::string results = dir + "Result";
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kBrakel, "ResultPath", results);
    CreateDirectoryA(results.c_str(), nullptr);
    time_t t = p.start;
    struct tm lt = *localtime(&t);
    char name[64];
    // The name holds the local date and the start minute, so a start at 20:00 ends in "-2000.par".
    strftime(name, sizeof name, "\\%Y%m%d-%H%M.par", &lt);
    std::string file = results + name;
    ASSERT_TRUE(qvtest::WriteFileText(file, "[RESULT]\r\nKOVCODE=0\r\n"));
    EXPECT_EQ(zelmot::kResultRecorded, agent.Result(p));
    EXPECT_EQ(zelmot::kResultRecorded, agent.Result(p));  // still readable
    // The file stays the same and only the code changes: 0 means recorded, while 5 is reported as
    // failed.
    ASSERT_TRUE(qvtest::WriteFileText(file, "[RESULT]\r\nKOVCODE=5\r\n"));
    EXPECT_EQ(zelmot::kResultFailed, agent.Result(p));
    // It started 590 seconds ago and ran 9 minutes, or 540 seconds. There is no result file for
    // it, but so soon after the end that is not yet a failure.
    AgentProgram now = Program(1, time(nullptr) - 590, 9, "Just ended", kNhk1);
    EXPECT_EQ(zelmot::kResultPending, agent.Result(now));  // 50 s after the end

    // Old result files go, recent ones stay.
    ASSERT_TRUE(qvtest::WriteFileText(results + "\\20000101-0000.par", "x"));
    // The file was written a moment ago, so its file time is new. It is expected to go because of
    // the date in its name.
    EXPECT_EQ(1, agent.ClearModuleData());
    EXPECT_FALSE(qvtest::FileExists(results + "\\20000101-0000.par"));
}

TEST_F(AgentTest, EmptyResultPathDeletesNothing)
{
    Load();
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kBrakel, "ResultPath", "");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA("C:\\windows");
    ASSERT_TRUE(qvtest::WriteFileText("C:\\20000101-0000.par", "x"));
    EXPECT_EQ(0, agent.ClearModuleData());
    EXPECT_TRUE(qvtest::FileExists("C:\\20000101-0000.par"));
    DeleteFileA("C:\\20000101-0000.par");
    // The current directory belongs to the whole process, so the later tests need the old one
    // back.
    SetCurrentDirectoryA(previous);
}

TEST_F(AgentTest, RunModeSwitchesTheResultFolder)
{
    Load();
    EXPECT_EQ(1, agent.RunMode(1));
    // Mode 1 with no ResultPathOrg stored gives the folder beside the module.
    EXPECT_EQ(dir + "Result", MachineText(kBrakel, "ResultPath"));
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kBrakel, "ResultPathOrg", "C:\\orig");
    EXPECT_EQ(1, agent.RunMode(0));
    EXPECT_EQ("", MachineText(kBrakel, "ResultPath"));
    EXPECT_EQ(1, agent.RunMode(1));
    // With ResultPathOrg stored, mode 1 takes that path in place of the default, while mode 0 has
    // left ResultPath empty but present.
    EXPECT_EQ("C:\\orig", MachineText(kBrakel, "ResultPath"));
}

// The account is protected for this user (no machine scope); the prefix's data protection keeps
// no scope mark in its blobs, so what is checked is protection and the round trip.
TEST_F(AgentTest, AccountIsProtectedPerUser)
{
    Load();
    char version[64];
    // The length must hold the buffer's size before the call; here the whole text fits.
    int length = sizeof version;
    ASSERT_EQ(1, agent.Version(version, &length));
    EXPECT_STREQ("Zelmot.DLL version 2.00", version);
    std::vector<BYTE> la = MachineBinary(kKey, "LA"), lp = MachineBinary(kKey, "LP");
    ASSERT_GT(la.size(), 44u);
    ASSERT_FALSE(lp.empty());
    EXPECT_FALSE(Contains(la.data(), (DWORD)la.size(), "agentuser"));
    EXPECT_FALSE(Contains(lp.data(), (DWORD)lp.size(), "agentpass"));
    DATA_BLOB in{(DWORD)la.size(), la.data()}, out{0, nullptr};
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    // The comparison uses the blob's exact length, so the module has to store the nine letters
    // without a NUL.
    EXPECT_EQ("agentuser", std::string((char *)out.pbData, out.cbData));
    // CryptUnprotectData allocates its output with LocalAlloc, and the caller has to free it.
    LocalFree(out.pbData);
}

// The viewer's input picture values reach the module's key; the input volume goes into the
// reservations that carry their own encoder settings.
TEST_F(AgentTest, InputPictureValuesAreCopiedAndTheVolumeReserved)
{
    const char user[] = "SOFTWARE\\QUORVEX\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV";
    // The fixture resets machine keys but not this user key, so the test clears it before and
    // after. Values it does not set are then certain to be missing.
    SHDeleteKeyA(HKEY_CURRENT_USER, user);
    qvtest::SetRegistryDword(HKEY_CURRENT_USER, user, "InputVolume", 7);
    qvtest::SetRegistryDword(HKEY_CURRENT_USER, user, "InputHue", 3);
    qvtest::SetRegistryDword(HKEY_CURRENT_USER, user, "fGR", 1);
    Load();
    char version[64];
    int length = sizeof version;
    ASSERT_EQ(1, agent.Version(version, &length));
    const std::string video = std::string(kKey) + "\\Video";
    struct Row {
        const char *name;
        DWORD value;
    } rows[] = {{"InputVolume", 7}, {"InputHue", 3}, {"fGR", 1}, {"InputBrightness", 0xFFFFFFFF}};
    // InputBrightness is not set above and is still expected, as 0xFFFFFFFF. InputContrast,
    // missing in the same way, must not appear at all.
    for (const Row &r : rows) {
        std::vector<BYTE> v = MachineBinary(video.c_str(), r.name);
        // Four bytes are required before the next line reads them as a DWORD.
        ASSERT_EQ(4u, v.size()) << r.name;
        EXPECT_EQ(r.value, *(const DWORD *)v.data()) << r.name;
    }
    EXPECT_TRUE(MachineBinary(video.c_str(), "InputContrast").empty()) << "missing stays missing";
    FreeLibrary(agent.m);
    Load();
    AgentProgram p = Program(1, DaysAhead(2, 18), 30, "With volume", kNhk1);
    ASSERT_EQ(zelmot::kInserted, agent.Insert(&p));
    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ("7", qvtest::WineProfileString(jobs[0].paramFile, "INPUT", "Volume"));
    SHDeleteKeyA(HKEY_CURRENT_USER, user);
}

// The recording utility library that the agent's copy of Zelmot.dll bound.
struct Library {
    // Finds the copy that is already loaded and does not add a reference to it. A Library must
    // therefore be made after Load and not be used once the agent's module is freed.
    HMODULE m = GetModuleHandleA("Brakel.dll");
    template <class F> F Fn(const char *name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
    }
    int Get(int id, ScheduleItemBlock *b) { return Fn<int (*)(int, ScheduleItemBlock *)>("BRAKEL_ScheduleItemGet")(id, b); }
    int Change(int id, ScheduleItemBlock *b)
    {
        // Sends the changed block back with no text and a 0 as the last two arguments. The tests
        // take a return of 0 as success, here and in Get.
        return Fn<int (*)(int, ScheduleItemBlock *, const char *, int)>("BRAKEL_ScheduleItemChange")(id, b, nullptr, 0);
    }
};

// Reads the digits after the first parenthesis, so "(12)" gives 12; _wtoi stops at the first
// character that is not a digit. A name without a parenthesis gives -1.
int ItemNumber(const Job &j)
{
    size_t open = j.name.find(L'(');
    return open == std::wstring::npos ? -1 : _wtoi(j.name.c_str() + open + 1);
}

// tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1, hence the two
// additions. Seconds and milliseconds stay 0.
SYSTEMTIME LocalSt(time_t t)
{
    struct tm lt = *localtime(&t);
    SYSTEMTIME st{};
    st.wYear = (WORD)(lt.tm_year + 1900), st.wMonth = (WORD)(lt.tm_mon + 1), st.wDay = (WORD)lt.tm_mday;
    st.wHour = (WORD)lt.tm_hour, st.wMinute = (WORD)lt.tm_min, st.wDayOfWeek = (WORD)lt.tm_wday;
    return st;
}

// Shifts a start over midnight, so that the date has to move along with the time.
TEST_F(AgentTest, PreparationTimeMovesTheTriggerAndTheListUndoesIt)
{
    qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kKey, "PrepareTime", 10);
    Load();
    time_t start = DaysAhead(2, 0) - 45 + 5 * 60;  // 00:05
    AgentProgram p = Program(1, start, 30, "Midnight", kNhk1);
    ASSERT_EQ(zelmot::kInserted, agent.Insert(&p));
    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(1u, jobs.size());
    ScheduleItemBlock item;
    memset(&item, 0, sizeof item);
    // The block carries its own size, which is set before the library is asked to fill it.
    item.size = sizeof item;
    ASSERT_EQ(0, Library().Get(ItemNumber(jobs[0]), &item));
    SYSTEMTIME before = LocalSt(start - 600);
    EXPECT_EQ(23, item.trigger.wStartHour);
    EXPECT_EQ(55, item.trigger.wStartMinute);
    EXPECT_EQ(before.wDay, item.trigger.wBeginDay);
    // The start moves from 00:05 back to 23:55 of the day before and the end stays, so 30 minutes
    // become 40.
    EXPECT_EQ(40u, item.trigger.MinutesDuration);
    ASSERT_EQ(1, agent.Count());
    AgentProgram listed;
    ASSERT_EQ(1, agent.Info(0, &listed));
    EXPECT_EQ(start, (time_t)listed.start);
    // The list takes the ten minutes off again and reports 00:05 to 00:35, as reserved.
    EXPECT_EQ(start + 1800, (time_t)listed.end);
}

TEST_F(AgentTest, DailyAndWeeklyItemsExpandOverTheWeek)
{
    Load();
    time_t start = DaysAhead(1, 20) - 45;
    AgentProgram p = Program(1, start, 30, "Serial", kNhk1);
    ASSERT_EQ(zelmot::kInserted, agent.Insert(&p));
    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(1u, jobs.size());
    int id = ItemNumber(jobs[0]);
    Library lib;
    ScheduleItemBlock item;
    memset(&item, 0, sizeof item);
    item.size = sizeof item;
    ASSERT_EQ(0, lib.Get(id, &item));

    // Daily, begun last week: today (when still ahead) and the next seven days.
    SYSTEMTIME lastWeek = LocalSt(start - 8 * 86400);
    item.trigger.wBeginYear = lastWeek.wYear, item.trigger.wBeginMonth = lastWeek.wMonth;
    item.trigger.wBeginDay = lastWeek.wDay;
    // Clears the flag for an end date as well, so the daily item runs on without end.
    item.trigger.rgFlags = 0;
    item.trigger.TriggerType = TASK_TIME_TRIGGER_DAILY;
    item.trigger.Type.Daily.DaysInterval = 1;
    ASSERT_EQ(0, lib.Change(id, &item));
    int n = agent.Count();
    // At 15:00 the span up to the same time next week holds today's 20:00 and those of six more
    // days, which makes seven. An eighth fits only when both ends of the span fall on a start.
    EXPECT_GE(n, 7);
    EXPECT_LE(n, 8);
    time_t now = time(nullptr), previous = 0;
    for (int i = 0; i < n; ++i) {
        AgentProgram l;
        ASSERT_EQ(1, agent.Info(i, &l));
        EXPECT_GE((time_t)l.start, now);
        EXPECT_LE((time_t)l.start, now + 7 * 86400);
        SYSTEMTIME st = LocalSt(l.start);
        EXPECT_EQ(20, st.wHour);
        EXPECT_EQ(0, st.wMinute);
        // Checks the order and the spacing at once: the entries rise by exactly one day, with none
        // missing and none twice.
        if (previous) EXPECT_EQ(86400, (time_t)l.start - previous);
        previous = l.start;
    }
    // A repeating item is not deleted by the agent unless the settings allow it.
    EXPECT_EQ(zelmot::kDeleteRefused, agent.Delete(p));
    EXPECT_EQ(1u, ScheduleJobs().size());

    // Weekly on Monday and Thursday: only those days.
    item.trigger.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
    item.trigger.Type.Weekly.WeeksInterval = 1;
    // The days are bit flags here, whereas wDayOfWeek below is a number from Sunday as 0, so
    // Monday is 1 and Thursday 4.
    item.trigger.Type.Weekly.rgfDaysOfTheWeek = TASK_MONDAY | TASK_THURSDAY;
    ASSERT_EQ(0, lib.Change(id, &item));
    n = agent.Count();
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 3);
    for (int i = 0; i < n; ++i) {
        AgentProgram l;
        ASSERT_EQ(1, agent.Info(i, &l));
        WORD day = LocalSt(l.start).wDayOfWeek;
        EXPECT_TRUE(day == 1 || day == 4) << day;
    }

    FreeLibrary(agent.m);
    agent.m = nullptr;
    // Allows the agent to delete repeating items. It is stored while the library is unloaded, so
    // the next Load finds it.
    qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kKey, "MiscFlag", 1);
    Load();
    ASSERT_GE(agent.Count(), 2);
    AgentProgram first;
    ASSERT_EQ(1, agent.Info(0, &first));
    // The record names a single date, but the item has one job, so deleting it removes every other
    // date from the list too.
    EXPECT_EQ(zelmot::kDeleted, agent.Delete(first));
    EXPECT_TRUE(ScheduleJobs().empty());
    EXPECT_EQ(0, agent.Count());
}

// Window procedure for the window class that the next test registers; default handling is enough,
// since just the window's existence counts.
LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(w, m, wp, lp);
}

// Builds the states one after another out of plain windows and an event. Each window is destroyed
// before it could blur a later state, and the last check shows that idle returns.
TEST_F(AgentTest, DeviceStatusFindsTheManagerAndTheMediaSuite)
{
    Load();
    EXPECT_EQ(zelmot::kDeviceIdle, agent.DeviceStatus());
    qvtest::RegisterWindowClass("PAVILO_MOVIE_CLASS", PlainProc);
    HWND movie = CreateWindowExA(0, "PAVILO_MOVIE_CLASS", "Movie", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // A window of this class is enough by itself; it needs no child and no event.
    EXPECT_EQ(zelmot::kDeviceHeld, agent.DeviceStatus());
    DestroyWindow(movie);
    HWND manager = CreateWindowExA(0, "STATIC", "Grenlo MainWindow", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(zelmot::kDeviceIdle, agent.DeviceStatus());  // no monitor child
    HWND monitor = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, manager, nullptr, nullptr, nullptr);
    EXPECT_EQ(zelmot::kDeviceHeld, agent.DeviceStatus());
    // The event is created unsignalled, so its mere existence marks a recording. The blank at the
    // end is part of its name. It takes precedence over the windows, which are still there.
    HANDLE recording = CreateEventA(nullptr, TRUE, FALSE, "Global\\KOV7200 Grenlo Recording Event ");
    EXPECT_EQ(zelmot::kDeviceManagerRecords, agent.DeviceStatus());
    // This was the last handle the test held; once no handle is left, Windows removes the named
    // event.
    CloseHandle(recording);
    DestroyWindow(monitor);
    DestroyWindow(manager);
    EXPECT_EQ(zelmot::kDeviceIdle, agent.DeviceStatus());
}

// The scheduled-recording service installed beside the agent's module: its template decides
// that reservations become its items; the list and the delete find them too.
class ServiceOwner : public AgentTest {
protected:
    void SetUp() override
    {
        // Has to run first: it deletes the Halyard key, so a Path stored before it would be lost.
        AgentTest::SetUp();
        ASSERT_TRUE(qvtest::CopyFromBin({"Halvik.dll"}, dir));
        // This value lies outside the keys that the base fixture resets, so it is kept here for
        // TearDown to put back.
        previousCardPath = MachineText("Software\\Quorvex\\KOV7200", "Path");
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", dir);
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path", dir);
    }
    void TearDown() override
    {
        // Unloads the module before the paths it was working with are taken away.
        AgentTest::TearDown();
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard");
        if (previousCardPath == "<none>") {
            HKEY k;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
                RegDeleteValueA(k, "Path");
                RegCloseKey(k);
            }
        } else {
            qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", previousCardPath);
        }
    }
    std::string previousCardPath;
};

TEST_F(ServiceOwner, ReservationsGoToTheServiceWhenItsTemplateExists)
{
    Load();
    AgentProgram p = Program(1, DaysAhead(2, 21), 30, "Service item", kNhk2);
    ASSERT_EQ(zelmot::kInserted, agent.Insert(&p));
    EXPECT_TRUE(qvtest::FileExists(dir + "Schedule\\Zelmot.pra"));
    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(1u, jobs.size());
    // Refers into the snapshot in jobs, so the name is still valid after the job has been deleted.
    const std::string &file = jobs[0].paramFile;
    EXPECT_EQ("Service item", qvtest::WineProfileString(file, "TV", "ProgramTitle"));
    EXPECT_EQ("[012] " + kNhk2, qvtest::WineProfileString(file, "TV", "ChannelName"));
    EXPECT_EQ("<missing>", qvtest::WineProfileString(file, "TV", "ParamType"));  // the template's encoder
    ASSERT_EQ(1, agent.Count());
    AgentProgram listed;
    ASSERT_EQ(1, agent.Info(0, &listed));
    EXPECT_EQ(p.start, listed.start);
    // The parameter file holds "[012] " before the station, and the list must give the name
    // without it.
    EXPECT_EQ(kNhk2, listed.station);
    EXPECT_EQ(zelmot::kDeleted, agent.Delete(p));
    EXPECT_TRUE(ScheduleJobs().empty());
    EXPECT_FALSE(qvtest::FileExists(file));
}

// The settings dialog, run by OpenDialog on a thread of its own as the agent calls it.
struct DialogRun {
    // The thread works on this object and on the agent it points to, so both must live until
    // Finish has returned.
    Agent *agent;
    int result = -1;
    HANDLE thread = nullptr;
    static DWORD WINAPI Main(void *p)
    {
        auto *r = (DialogRun *)p;
        // The result is stored as the thread's last act. Finish reads it after waiting for the
        // thread to end; until then it is -1.
        r->result = r->agent->At<int(__stdcall *)()>(14)();
        return 0;
    }
    // Returns null when no visible window with the dialog's caption appears within 20 seconds. The
    // thread exists even then, so Finish has to be called in that case too.
    HWND Start()
    {
        thread = CreateThread(nullptr, 0, Main, this, 0, nullptr);
        HWND w = nullptr;
        std::string caption = Ansi(L"\xFF2B\xFF2F\xFF36\x8A2D\x5B9A");
        // Shown once its initialisation has run.
        qvtest::WaitUntil([&] { return (w = FindWindowA(nullptr, caption.c_str())) != nullptr && IsWindowVisible(w); },
                          20000, 20);
        return w;
    }
    int Finish()
    {
        // Waits for the dialog to be closed, so the caller must first send the command that closes
        // it.
        WaitForSingleObject(thread, 20000);
        CloseHandle(thread);
        return result;
    }
};

std::vector<std::string> ListItems(HWND list)
{
    std::vector<std::string> out;
    int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char buf[512] = {0};
        SendMessageA(list, LB_GETTEXT, i, (LPARAM)buf);
        out.push_back(buf);
    }
    return out;
}

std::string Text(HWND dlg, int id)
{
    char buf[512] = {0};
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

// Each row sets the area stored on the card and the area stored in the settings, and expects the
// area and the station list the dialog opens with.
TEST_F(AgentTest, SettingsDialogTakesTheAreaFromTheCard)
{
    const std::string hyogo = Ansi(L"\x5175\x5EAB"), nagata = Ansi(L"\x9577\x7530");
    const std::string kanagawa = Ansi(L"\x795E\x5948\x5DDD"), yokohama = Ansi(L"\x6A2A\x6D5C");
    const std::string okinawa = Ansi(L"\x6C96\x7E04"), naha = Ansi(L"\x90A3\x8987");
    const std::string kobe = Ansi(L"\x795E\x6238"), kakogawa = Ansi(L"\x52A0\x53E4\x5DDD");
    struct Row {
        std::string cardPrefecture, cardArea, prefArea, wantPrefecture, wantArea;
        std::vector<std::string> stations;
    } rows[] = {
        // An area of the table; the stored area has three parts and counts as none.
        {hyogo, nagata, "a_b_c", hyogo, nagata, {kNhk1, kNhk2}},
        // An area the table does not have: the prefecture's first area.
        {hyogo, kakogawa, "", hyogo, kobe, {kNhk1, kNhk2}},
        // The short name of the table finds the preset of the long name.
        {kanagawa, yokohama, "", kanagawa, yokohama, {kNhk1, kNhk2, kKanagawa}},
        // No area on the card: the NHK presets match every area alike; the last one wins.
        {"", "", "", okinawa, naha, {kNhk1, kNhk2}},
    };
    for (const Row &r : rows) {
        // Channel file and setting are written before the load, and the library is freed at the
        // end of the row, so each dialog starts from its own row.
        WriteChannelFile(dir, r.cardPrefecture, r.cardArea);
        qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "PrefArea", r.prefArea);
        Load();
        DialogRun run{&agent};
        HWND dlg = run.Start();
        if (!dlg) {
            // FAIL leaves the function and destroys run, which the thread uses, so the thread is
            // waited for first.
            run.Finish();
            FAIL() << "no dialog, result " << run.result;
        }
        EXPECT_EQ(r.wantPrefecture, Text(dlg, 4000)) << r.cardArea;
        EXPECT_EQ(r.wantArea, Text(dlg, 4001)) << r.cardArea;
        EXPECT_EQ(r.stations, ListItems(GetDlgItem(dlg, 4003))) << r.cardArea;
        EXPECT_EQ(4, SendDlgItemMessageA(dlg, 4005, CB_GETCURSEL, 0, 0));  // StdQ 5
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 4020)));              // MPEG-1: no import
        if (r.cardArea == nagata) {
            SendDlgItemMessageA(dlg, 4005, CB_SETCURSEL, 2, 0);  // "1/2"
            // CB_SETCURSEL changes the selection without notifying the dialog. The notification a
            // user's choice would cause is therefore sent by hand.
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(4005, CBN_SELCHANGE), (LPARAM)GetDlgItem(dlg, 4005));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 4020)));
            EXPECT_NE(std::string::npos, Text(dlg, 4011).find(Ansi(L"\x5206")));  // minutes shown
            // Gives the windows time to paint before the screenshot is taken.
            qvtest::PumpMessagesFor(200);
            EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("settings_dialog.png")));
        }
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        // Cancel ends the dialog with 0; the next test expects 1 for OK.
        EXPECT_EQ(0, run.Finish());
        EXPECT_EQ(r.prefArea, MachineText(kKey, "PrefArea"));  // Cancel keeps the settings
        FreeLibrary(agent.m);
        agent.m = nullptr;
    }
}

}  // namespace

namespace {

BOOL CALLBACK FindMessageBox(HWND w, LPARAM l)
{
    char cls[16] = {0};
    GetClassNameA(w, cls, sizeof cls);
    // The settings dialog and a message box share the window class "#32770". Control 4005 exists
    // in the settings dialog, so a window without it is taken for the message box.
    if (strcmp(cls, "#32770") == 0 && IsWindowVisible(w) && GetDlgItem(w, 4005) == nullptr) {
        *(HWND *)l = w;
        // Returning FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// A message box of the dialog's thread (caption of the settings dialog), answered with button id.
bool Answer(HWND owner, int button)
{
    // Looks only at windows of the dialog's own thread. It returns false when no box appears
    // within ten seconds or when the box does not close after the answer.
    HWND box = nullptr;
    DWORD thread = GetWindowThreadProcessId(owner, nullptr);
    qvtest::WaitUntil([&] {
        // Cleared on each round, so a handle from an earlier round cannot be mistaken for a box
        // found now.
        box = nullptr;
        EnumThreadWindows(thread, FindMessageBox, (LPARAM)&box);
        return box != nullptr;
    }, 10000, 20);
    if (!box) return false;
    PostMessageA(box, WM_COMMAND, button, 0);
    // Waits until the box is gone, so that the next call cannot find the same one again.
    return qvtest::WaitUntil([&] { return !IsWindow(box); }, 10000, 20);
}

TEST_F(ServiceOwner, SettingsDialogStoresWhatOkConfirms)
{
    WriteChannelFile(dir, Ansi(L"\x795E\x5948\x5DDD"), Ansi(L"\x6A2A\x6D5C"));
    qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, kKey, "PrefArea", "");
    Load();
    DialogRun run{&agent};
    HWND dlg = run.Start();
    ASSERT_NE(nullptr, dlg);
    // A network path is refused; two missing levels are asked for once and both created.
    SetDlgItemTextA(dlg, 4008, "\\\\server\\share");
    // Posted and not sent: OK opens a message box, and SendMessage would not return until that box
    // had been answered, which is this thread's own task.
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Answer(dlg, IDOK));
    // Refusing the path leaves the dialog open for another try.
    EXPECT_TRUE(IsWindow(dlg));
    std::string folder = dir + "new\\deeper";
    SetDlgItemTextA(dlg, 4008, folder.c_str());
    // List index 1 is preset 2, the value read back from StdQ below.
    SendDlgItemMessageA(dlg, 4005, CB_SETCURSEL, 1, 0);  // standard quality preset 2
    CheckDlgButton(dlg, 4018, BST_CHECKED);
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(Answer(dlg, IDYES));
    EXPECT_EQ(1, run.Finish());
    // The name "." exists only inside a folder, so this proves that a folder was made and not a
    // file.
    EXPECT_TRUE(qvtest::FileExists(folder + "\\."));
    EXPECT_EQ(folder, MachineText(kKey, "RecordingPath"));
    EXPECT_EQ(Ansi(L"\x795E\x5948\x5DDD") + "_" + Ansi(L"\x6A2A\x6D5C"), MachineText(kKey, "PrefArea"));
    EXPECT_EQ(kNhk1 + "_" + kNhk2 + "_" + kKanagawa, MachineText(kKey, "SyncChannels"));
    HKEY k;
    // Before each query size holds the room in v, and the query overwrites it, so it is set again
    // before the second one.
    DWORD v = 0, size = sizeof v;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k));
    RegQueryValueExA(k, "StdQ", nullptr, nullptr, (BYTE *)&v, &size);
    EXPECT_EQ(2u, v);
    size = sizeof v;
    RegQueryValueExA(k, "MiscFlag", nullptr, nullptr, (BYTE *)&v, &size);
    EXPECT_EQ(1u, v);
    RegCloseKey(k);
    EXPECT_EQ(3, agent.ChannelCount());  // the station list was dropped and rebuilt
}

}  // namespace


namespace {

// The job taken from the prefix's Task Scheduler service, which would start it with its own
// environment; its parameter file stays.
bool TakeJob(const std::wstring &name)
{
    ITaskScheduler *ts = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                (void **)&ts)))
        return false;
    std::wstring bare = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
    // The caller must have copied the job's command first, because it cannot be read from the
    // scheduler afterwards.
    bool ok = SUCCEEDED(ts->Delete(bare.c_str()));
    ts->Release();
    return ok;
}

// The whole road of a reservation: the agent inserts it, the scheduler is started with its job's
// command at its minute, has the viewer record it on the simulated card and writes its result
// file, and the agent reads the result back. The test takes the job from the prefix's Task
// Scheduler service and starts its command itself at its minute, as the service would: the
// service hands its jobs an environment without the simulated card's setting.
class AgentRecording : public ServiceOwner {
protected:
    void SetUp() override
    {
        ServiceOwner::SetUp();
        ASSERT_TRUE(qvtest::CopyFromBin({"Halvor.exe", "Mirrow.dll", "Yarnel.dll", "Zorbin.dll",
                                         "Wendal.dll", "Orvane.exe", "Frelik.dll", "Ustrel.dll",
                                         "Ostrel.dll", "Ustrel2.dll", "Ketrel.dll"},
                                        dir));
        qvtest::PutBinOnPath();
        // With no preparation time and no start margin, the recording begins at the reserved
        // minute, and the result file's name can be worked out from it.
        qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, kKey, "PrepareTime", 0);
        qvtest::SetRegistryText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CapturePath", dir);
        qvtest::SetRegistryDword(HKEY_CURRENT_USER, "Software\\Quorvex\\KOV7200\\GRENLO", "RecStartMargin", 0);
        // Created here and not as a plain member, because dir is known only after the base SetUp.
        // The pointer keeps the setting in force until the fixture is destroyed.
        viewerLog.reset(new qvtest::ScopedEnv("QV_VIEWER_LOG", (dir + "viewer.log").c_str()));
    }
    void TearDown() override
    {
        // The resident scheduler and a viewer it left behind end with the test.
        if (HANDLE exit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALVOR_EVENT_EXIT")) {
            // The event can be opened only while a scheduler is running. It is asked to end by
            // itself, and its window is then given 20 seconds to disappear.
            SetEvent(exit);
            CloseHandle(exit);
        }
        qvtest::WaitUntil([] { return FindWindowA("Halyard_ScheduleWindowClass", nullptr) == nullptr; }, 20000, 100);
        if (HWND video = FindWindowA("Halyard_VideoWindowClass", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(video, &pid);
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                // A viewer that still has its window now is ended by force, through the process
                // that owns the window.
                TerminateProcess(p, 1);
                CloseHandle(p);
            }
        }
        // Comes after the programs have been told to stop, since it removes jobs and registry
        // values that they use.
        ServiceOwner::TearDown();
        if (scheduler) {
            // Gives the started process 15 seconds to end by itself before it is terminated; the
            // handle is closed in either case.
            if (WaitForSingleObject(scheduler, 15000) != WAIT_OBJECT_0) TerminateProcess(scheduler, 1);
            CloseHandle(scheduler);
        }
    }
    // A board with its encoder and tuner, a signal on the tuner input.
    qvtest::SimulatedCardEnv card{"boards=1;flags=0x8003001;inputs=8"};
    std::unique_ptr<qvtest::ScopedEnv> viewerLog;
    HANDLE scheduler = nullptr;
};

TEST_F(AgentRecording, AReservationIsRecordedAndItsResultReported)
{
    CreateDirectoryA((dir + "rec").c_str(), nullptr);  // the recording folder, as the settings made it
    Load();
    EXPECT_EQ(0, agent.Count());  // the agent lists first; the result folder is set up
    const std::string results = dir + "Result\\";
    // The registry holds the folder without its closing backslash, so that character is cut off
    // for the comparison.
    ASSERT_EQ(results.substr(0, results.size() - 1), MachineText(kBrakel, "ResultPath"));

    // A whole minute more than a minute ahead: a later start, not one to run at once.
    time_t now = time(nullptr), start = now - now % 60 + 60;
    // The next full minute is 1 to 60 seconds away, so a minute is added and the start lies 61 to
    // 120 seconds ahead. At 20 seconds past the minute, 40 becomes 100.
    if (start - now < 65) start += 60;
    AgentProgram p = Program(1, start, 1, "Agent recording", kNhk1);
    ASSERT_EQ(zelmot::kInserted, agent.Insert(&p));
    std::vector<Job> jobs = ScheduleJobs();
    ASSERT_EQ(1u, jobs.size());
    const std::string application = Ansi(jobs[0].application.c_str());
    EXPECT_EQ(dir + "Halvor.exe", application);
    EXPECT_NE(std::wstring::npos, jobs[0].parameters.find(L"/halyard")) << Ansi(jobs[0].parameters.c_str());
    ASSERT_EQ(1, agent.Count());
    EXPECT_EQ(zelmot::kResultPending, agent.Result(p));  // still reserved
    // Taken before its minute comes, so the job cannot run twice. Its command is already in jobs,
    // and its parameter file stays for the run below.
    ASSERT_TRUE(TakeJob(jobs[0].name));

    // The job's minute: its command, as the Task Scheduler runs it.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return time(nullptr) >= (time_t)p.start; }, 150000, 100));
    // The program's path is quoted because the folder may contain blanks; the parameters follow as
    // the job holds them.
    scheduler = qvtest::StartProgram("\"" + application + "\" " + Ansi(jobs[0].parameters.c_str()), dir);
    ASSERT_NE(nullptr, scheduler);

    SYSTEMTIME st = LocalSt(p.start);
    char name[64];
    // Built from the reserved start and not from the time the program was launched, in the same
    // form as in the result test above.
    snprintf(name, sizeof name, "%04u%02u%02u-%02u%02u.par", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    const std::string par = results + name;
    // Allows for the one-minute recording and for starting and closing the programs around it.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return qvtest::FileExists(par); }, 260000, 500)) << "no result file " << par;
    EXPECT_EQ("0", qvtest::WineProfileString(par, "RESULT", "KOVCODE"));
    // The recorder names its file after the title and the time it starts.
    std::vector<std::string> recorded = qvtest::FilesIn(dir + "rec\\", "Agent recording*.m2p");
    ASSERT_EQ(1u, recorded.size());
    WIN32_FILE_ATTRIBUTE_DATA recording{};
    ASSERT_TRUE(GetFileAttributesExA((dir + "rec\\" + recorded[0]).c_str(), GetFileExInfoStandard, &recording));
    EXPECT_GT(recording.nFileSizeLow, 0u) << "the recording has its data";

    // A minute after its end the result is read from the list the agent built, as often as the
    // agent asks.
    const unsigned wait = unsigned(std::max<time_t>(0, (time_t)p.end + 61 - time(nullptr)) * 1000 + 5000);
    // A missing result counts as pending for a while after the end, as 50 seconds did above, so
    // the test goes to 61 seconds. The time limit is what remains until then plus five seconds,
    // with the remainder held at 0 if that moment has passed.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return time(nullptr) >= (time_t)p.end + 61; }, wait, 250));
    EXPECT_EQ(0, agent.Count());
    EXPECT_EQ(zelmot::kResultRecorded, agent.Result(p));
    // The second call must give the same answer, so reading a result neither deletes the file nor
    // marks it as used.
    EXPECT_EQ(zelmot::kResultRecorded, agent.Result(p));
    AgentProgram other = p;
    other.start += 3600, other.end += 3600;  // no result file of that minute
    EXPECT_EQ(zelmot::kResultFailed, agent.Result(other));
}

}  // namespace
