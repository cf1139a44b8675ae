// Grenlo.exe started as the Task Scheduler starts it, with the job command line of the recording
// utility library, recording on the simulated card; and the failure paths, which never report 0.
#include <gtest/gtest.h>
#include "ManagerTexts.h"
#include <windows.h>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include "TestKit.h"

namespace {

const char kBrakelKey[] = "SOFTWARE\\Quorvex\\KOV7200\\BRAKEL";
const char kGrenloKey[] = "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO";

void SetRegString(HKEY root, const char *path, const char *name, const std::string &value)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   (DWORD)value.size() + 1);
    RegCloseKey(k);
}

void SetRegDword(const char *name, DWORD v)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kGrenloKey, 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &k, nullptr));
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
    RegCloseKey(k);
}

// A private installation: the program and the libraries beside it, so that the schedule folder,
// the log and the recordings stay in the test's output folder.
std::string Install(const std::string &name)
{
    // Programs the manager starts by name (PAVILO.exe) come from the installation, not bin/.
    static qvtest::ScopedBinOffPath installationOnly;
    std::string dir = qvtest::FreshDirWindows(name);
    std::string bin = qvtest::BinaryDirWindows();
    if (bin.back() != '\\') bin += '\\';
    for (const char *pattern : {"*.dll", "*.DLL", "*.ve3", "*.ini", "Grenlo.exe", "Vantrel.exe",
                                "PAVILO.exe", "HestleControl.exe"}) {
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((bin + pattern).c_str(), &f);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            CopyFileA((bin + f.cFileName).c_str(), (dir + f.cFileName).c_str(), FALSE);
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    CreateDirectoryA((dir + "Schedule").c_str(), nullptr);
    CreateDirectoryA((dir + "results").c_str(), nullptr);
    CreateDirectoryA((dir + "rec").c_str(), nullptr);
    return dir;
}

struct Item {
    SYSTEMTIME start;
    std::string pra, mpeg;
};

// Item 5, starting this minute, one minute long, recording a program stream.
Item WriteItem(const std::string &dir, int id, const std::string &output)
{
    // The rest of the minute is kept long enough for a recording.
    const SYSTEMTIME now = qvtest::LocalTimeByMinuteSecond(45);
    char name[32];
    wsprintfA(name, "Schedule\\_$%06u.pra", id);
    Item it{now, dir + name, output};
    qvtest::ProfileValues values = qvtest::ScheduleMinuteValues(now);
    values.insert(values.end(), {{"TV", "ProgramTitle", "Evening news"},
                                 {"TV", "ChannelName", "12 Kanto"},
                                 {"TV", "ChannelNumber", "12"},
                                 {"TV", "InputSourceType", "2"},
                                 {"VIDEO", "Standard", "0"},
                                 {"MPEG", "Stream", "2"},
                                 {"MPEG", "Kind", "2"},
                                 {"OUTPUT", "mpeg", output},
                                 {"OUTPUT", "mode", "1"}});
    qvtest::WriteProfileValues(it.pra, values);
    return it;
}

std::string ResultFile(const std::string &dir, const SYSTEMTIME &t)
{
    char name[64];
    wsprintfA(name, "results\\%04u%02u%02u-%02u%02u.par", t.wYear, t.wMonth, t.wDay, t.wHour,
              t.wMinute);
    return dir + name;
}

// The dominant frequency of the left channel, from its zero crossings.
double LeftTone(const std::string &unixFile, const std::string &rawName)
{
    std::string raw = qvtest::OutputPath(rawName);
    qvtest::CommandResult r = qvtest::Ffmpeg(
        "-v error -y -i " + qvtest::ShellQuote(unixFile) +
        " -vn -af 'pan=mono|c0=c0' -ar 48000 -ss 1 -t 2 -f s16le " + qvtest::ShellQuote(raw));
    if (!r.Ok()) return -1;
    std::vector<unsigned char> b = qvtest::ReadFileBytes(qvtest::OutputPathWindows(rawName));
    size_t n = b.size() / 2;
    if (n < 4800) return -1;
    int crossings = 0;
    int16_t prev = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t s = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
        if (i && ((prev < 0) != (s < 0))) ++crossings;
        prev = s;
    }
    return crossings / 2.0 / (n / 48000.0);
}

class GrenloJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetRegDword("RecStartMargin", 0);
        SetRegDword("RetryCount", 0);
        SetRegDword("StandbyMargin", 0);
        SetRegDword("SplashScreen", 0);
    }
    qvtest::ProgramResult Run(const std::string &dir, const std::string &args, unsigned ms = 150000)
    {
        return qvtest::RunProgram("\"" + dir + "Grenlo.exe\" " + args, ms);
    }
};

}  // namespace

namespace {

// Top-level dialogs (window class "#32770") of a process (any when pid is 0) that hold control id.
HWND DialogWithControl(int id, DWORD pid = 0)
{
    for (HWND w = FindWindowA("#32770", nullptr); w; w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (GetDlgItem(w, id) && (!pid || owner == pid)) return w;
    }
    return nullptr;
}

// The manager's Yes/No question box; its recording information window (the dialog with the
// progress bar 1003).
HWND QuestionBox(DWORD pid = 0)
{
    return DialogWithControl(IDYES, pid);
}
HWND RecordingInfoWindow()
{
    return DialogWithControl(1003);
}

// "comment|station|channel" of the media library's entry for file; "" when it has none.
std::string MediaLibraryEntry(const std::string &file)
{
    HKEY list;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\PlayList", 0, KEY_READ,
                      &list) != ERROR_SUCCESS)
        return "";
    std::string found;
    char name[256];
    for (DWORD i = 0; found.empty() && RegEnumKeyA(list, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        HKEY item;
        if (RegOpenKeyExA(list, name, 0, KEY_READ, &item) != ERROR_SUCCESS) continue;
        auto text = [&](const char *value) {
            char t[600] = {0};
            DWORD size = sizeof t - 1;
            RegQueryValueExA(item, value, nullptr, nullptr, reinterpret_cast<BYTE *>(t), &size);
            return std::string(t);
        };
        if (text("Filename") == file) {
            DWORD channel = 0, size = sizeof channel;
            RegQueryValueExA(item, "Channel", nullptr, nullptr, reinterpret_cast<BYTE *>(&channel),
                             &size);
            found = text("Comment") + "|" + text("TvStation") + "|" + std::to_string(channel);
        }
        RegCloseKey(item);
    }
    RegCloseKey(list);
    return found;
}

}  // namespace

TEST_F(GrenloJob, ScheduledCardJobRecordsTheTunedChannel)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6");
    std::string dir = Install("card");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    Item it = WriteItem(dir, 5, dir + "rec\\news.m2p");
    // The command line the recording utility library writes into a manager job.
    qvtest::ProgramResult p = Run(dir, "/id:5 /capture /ch:12 /tuner:tv /at:main");
    ASSERT_TRUE(p.started);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(0u, p.exitCode);
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find(Text(IDS_START) + "\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find(SummaryEnd("12 Kanto"))) << log;
    EXPECT_NE(std::string::npos, log.find(TextOf(IDS_FILE, it.mpeg.c_str()))) << log;
    EXPECT_NE(std::string::npos, log.find(TextOf(IDS_OUTPUT_FILE, it.mpeg.c_str()))) << log;
    EXPECT_NE(std::string::npos, log.find(Text(IDS_RESULT) + ErrorText(0))) << log;
    EXPECT_EQ(std::string::npos, log.find("could not start")) << log;
    EXPECT_EQ("0", qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE"));
    // The job's temporary copy is gone; the item's own file stays.
    EXPECT_TRUE(qvtest::FileExists(it.pra));
    std::string unix = qvtest::WindowsToUnixPath(it.mpeg);
    EXPECT_EQ("", qvtest::Ffmpeg("-v error -i " + qvtest::ShellQuote(unix) + " -f null -").Text());
    // TV channel 12: picture carrier 217.25 MHz, so 3000 Hz + 2 Hz per MHz.
    EXPECT_NEAR(3000 + 217.25 * 2, LeftTone(unix, "card_tone.raw"), 15);
    // The media library holds the recording with its title, station and channel.
    EXPECT_EQ("Evening news|Kanto|12", MediaLibraryEntry(it.mpeg));
}

TEST_F(GrenloJob, FailuresEndWithTheirLineAndAFailedResult)
{
    struct Case {
        const char *name;
        const char *card;  // nullptr: no card at all
        const char *args;
        const char *line;
        bool fullDisk;
    } cases[] = {
        {"nocard", "0", "/id:6 /capture /tuner:com /at:main", "Device failed to be initialized.",
         false},
        {"notuner", "boards=1;flags=0x8000001", "/id:6 /capture /ch:12 /tuner:tv /at:main",
         "Tuner not supported.", false},
        {"badfile", "boards=1;flags=0x8001001;speed=6", "/id:6 /capture /tuner:com /at:main",
         "Failed to create the specified file.", true},
        // The viewer cannot be started: the request is never taken.
        {"noviewer", "boards=1;flags=0x8001001;speed=6",
         "/id:6 /overlay /halyard /tuner:com /at:main", "Recording process could not start.",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::SimulatedCardEnv card(c.card);
        std::string dir = Install(std::string("fail_") + c.name);
        SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
        SetRegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", "Path", dir + "rec");
        // An output the system refuses to create stands for a full or unwritable disk.
        Item it = WriteItem(dir, 6,
                            c.fullDisk ? dir + "rec\\no\\such\\folder\\x.m2p" : dir + "rec\\x.m2p");
        qvtest::ProgramResult p = Run(dir, c.args);
        ASSERT_TRUE(p.ended);
        std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
        EXPECT_NE(std::string::npos, log.find(c.line)) << log;
        std::string code =
            qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE");
        EXPECT_NE("0", code) << log;
        EXPECT_NE("<missing>", code) << log;
    }
}

// Item files whose times cannot be recorded fail at once, before the card is touched: the reason
// in the log, the failed result, no recording.
TEST_F(GrenloJob, ItemsThatCannotBeRecordedFailAtOnce)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6");
    std::string dir = Install("refused");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    struct Case {
        const char *what;
        int minutesAgo;
        const char *duration, *endMargin;
    } cases[] = {{"ended", 3, "1", "0"}, {"cut off by its end margin", 0, "1", "-60"},
                 {"35792 minutes", 0, "35792", "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA((dir + "GRENLORC.LOG").c_str());
        Item it = WriteItem(dir, 6, dir + "rec\\refused.m2p");
        FILETIME ft;
        SystemTimeToFileTime(&it.start, &ft);
        ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
        t.QuadPart -= 600000000ull * c.minutesAgo;
        ft = {t.LowPart, t.HighPart};
        SYSTEMTIME start;
        FileTimeToSystemTime(&ft, &start);
        qvtest::WriteProfileValues(it.pra, {{"TV", "StartHour", std::to_string(start.wHour)},
                                            {"TV", "StartMinute", std::to_string(start.wMinute)},
                                            {"TV", "Duration", c.duration},
                                            {"TV", "EndMargin", c.endMargin}});
        const std::string par = ResultFile(dir, start);
        DeleteFileA(par.c_str());
        qvtest::ProgramResult p = Run(dir, "/id:6 /capture /tuner:com /at:main", 60000);
        ASSERT_TRUE(p.ended);
        const std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
        EXPECT_NE(std::string::npos, log.find(" the item's")) << log;
        EXPECT_EQ("-1", qvtest::WineProfileString(par, "RESULT", "KOVCODE")) << log;
        EXPECT_FALSE(qvtest::FileExists(dir + "rec\\refused.m2p"));
    }
}

// A card error in the middle of the recording: tried again RetryCount times, each attempt logged,
// and the item's result is a failure.
TEST_F(GrenloJob, CardErrorIsRetriedAndFails)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6;fault=chiperror");
    SetRegDword("RetryCount", 2);
    std::string dir = Install("retry");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    Item it = WriteItem(dir, 8, dir + "rec\\retried.m2p");
    qvtest::ProgramResult p = Run(dir, "/id:8 /capture /tuner:com /at:main");
    ASSERT_TRUE(p.ended);
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find(Text(IDS_START) + "\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find(TextOf(IDS_RETRY_START, 1u))) << log;
    EXPECT_NE(std::string::npos, log.find(TextOf(IDS_RETRY_START, 2u))) << log;
    EXPECT_EQ(std::string::npos, log.find(TextOf(IDS_RETRY_START, 3u))) << log;
    // The summary appears once, for the first attempt only.
    size_t first = log.find(SummaryEnd("12 Kanto"));
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_EQ(std::string::npos, log.find(SummaryEnd("12 Kanto"), first + 1)) << log;
    std::string code = qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE");
    EXPECT_NE("0", code) << log;
    EXPECT_NE("<missing>", code) << log;
}

namespace {

struct Process {
    PROCESS_INFORMATION pi = {};
    bool Start(const std::string &commandLine)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = commandLine;
        return CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                              &pi) != 0;
    }
    bool WaitEnd(DWORD ms)
    {
        return pi.hProcess && WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0;
    }
    ~Process()
    {
        if (!pi.hProcess) return;
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

LRESULT CopyData(HWND w, ULONG_PTR code, const void *data, DWORD size)
{
    COPYDATASTRUCT cds = {code, size, const_cast<void *>(data)};
    return SendMessageA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

}  // namespace

// A manager started by hand stays resident; a second start with a job forwards it and ends; the
// running job holds the recording event, which another program may set to cancel it.
TEST_F(GrenloJob, ResidentInstanceTakesForwardedJobsAndChecksRequests)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8005001;speed=6");
    std::string dir = Install("resident");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    Item it = WriteItem(dir, 9, dir + "rec\\forwarded.m2p");
    Process hestle, manager;
    ASSERT_TRUE(hestle.Start("\"" + dir + "HestleControl.exe\" 120"));
    ASSERT_TRUE(qvtest::WaitUntil(
        [] {
            HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "HESTLE_EXCLUSIVE");
            if (m) CloseHandle(m);
            return m != nullptr;
        },
        20000, 50));
    ASSERT_TRUE(manager.Start("\"" + dir + "Grenlo.exe\""));
    HWND w = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (w = FindWindowA(nullptr, "Grenlo MainWindow")) != nullptr; }, 30000, 50));
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo MainWindow");
    EXPECT_NE(nullptr, mutex);
    if (mutex) CloseHandle(mutex);

    // Requests without data, or whose size does not fit their record, do nothing.
    int32_t word = 0;
    EXPECT_EQ(0, CopyData(w, 104, nullptr, 0));
    EXPECT_EQ(0, CopyData(w, 105, nullptr, 0));
    EXPECT_EQ(0, CopyData(w, 105, &word, sizeof word));
    char command[200] = {0};
    int32_t id = 9;
    memcpy(command, &id, 4);
    command[21] = 1;  // capture
    EXPECT_EQ(0, CopyData(w, 3, command, 163));
    EXPECT_EQ(0, CopyData(w, 3, command, 200));
    // A whole job request from a program outside the suite's folders (none named, or this
    // test's own window) queues nothing.
    EXPECT_EQ(0, CopyData(w, 3, command, 164));
    HWND outsider = qvtest::MakeMessageWindow("GrenloJobTestSender", DefWindowProcA);
    COPYDATASTRUCT job = {3, 164, command};
    SendMessageA(w, WM_COPYDATA, reinterpret_cast<WPARAM>(outsider), reinterpret_cast<LPARAM>(&job));
    DestroyWindow(outsider);
    const char unterminated[] = "FOREIGN-LINE-TAIL";
    EXPECT_EQ(0, CopyData(w, 4, unterminated, 12));  // "FOREIGN-LINE" without its NUL
    EXPECT_EQ(1, CopyData(w, 1, "no-nul", 6));
    // Messages that carry this process's pointers or a power action are refused from outside.
    EXPECT_EQ(0, SendMessageA(w, 0x472, 30, 1));
    EXPECT_EQ(0, SendMessageA(w, 0x471, 1, 0x1234));
    PostMessageA(w, 0x472, 30, 1);
    PostMessageA(w, 0x471, 1, 0x1234);
    EXPECT_EQ(0, CopyData(w, 105, &word, sizeof word));  // still answering
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find("FOREIGN-LINE\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("TAIL")) << log;
    EXPECT_EQ(std::string::npos, log.find(Text(IDS_START))) << log;
    EXPECT_EQ(std::string::npos, log.find(TextOf(IDS_RETRY_START, 1u))) << log;
    EXPECT_EQ(std::string::npos, log.find("now")) << log;

    // The media suite's job starts the suite and queues nothing.
    qvtest::ProgramResult suite = Run(dir, "/id:3 /pavilo /tuner:catv /ch:27 /mute", 30000);
    EXPECT_TRUE(suite.ended);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !qvtest::ReadFileText(dir + "PAVILO.log").empty(); },
                                  20000, 50));
    EXPECT_EQ("/VT /TUNER:CATV /CH:27 /MUTE\r\n", qvtest::ReadFileText(dir + "PAVILO.log"));

    // A second start with a job hands it over and ends.
    qvtest::ProgramResult second = Run(dir, "/id:9 /capture /tuner:com /at:main", 30000);
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(0u, second.exitCode);
    HANDLE event = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                               "Global\\KOV7200 Grenlo Recording Event ");
            return event != nullptr;
        },
        30000, 50));
    // The scheduled job took the external tuner unit without asking anyone.
    EXPECT_TRUE(hestle.WaitEnd(20000));
    EXPECT_NE(std::string::npos,
              qvtest::ReadFileText(dir + "HestleControl.log").find("exit requested"));
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            return qvtest::ReadFileText(dir + "GRENLORC.LOG").find(TextBefore(IDS_OUTPUT_FILE)) !=
                   std::string::npos;
        },
        30000, 50));
    SetEvent(event);
    CloseHandle(event);
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            return qvtest::ReadFileText(dir + "GRENLORC.LOG")
                       .find(Text(IDS_RESULT) + ErrorText(14)) != std::string::npos;
        },
        30000, 50))
        << qvtest::ReadFileText(dir + "GRENLORC.LOG");
    // Cancelled: not retried, the event is gone with the job, and the result is not a success.
    std::string par = ResultFile(dir, it.start);
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return qvtest::WineProfileString(par, "RESULT", "KOVCODE") == "14"; }, 30000, 100))
        << qvtest::WineProfileString(par, "RESULT", "KOVCODE");
    // The event goes with the job, just after the result is written.
    EXPECT_TRUE(qvtest::WaitUntil(
        [] {
            HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo Recording Event ");
            if (e) CloseHandle(e);
            return e == nullptr;
        },
        10000, 50));
    EXPECT_EQ(std::string::npos, qvtest::ReadFileText(dir + "GRENLORC.LOG").find(TextBefore(IDS_RETRY_START)));
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(manager.WaitEnd(30000));
}

// A manager killed during its job leaves no result of its own: the next manager finds the note
// of the dead owner and writes the failure.
TEST_F(GrenloJob, KilledManagersJobGetsAFailedResult)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001");
    std::string dir = Install("killed");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    Item it = WriteItem(dir, 7, dir + "rec\\killed.m2p");
    const std::string par = ResultFile(dir, it.start);
    {
        Process manager;
        ASSERT_TRUE(manager.Start("\"" + dir + "Grenlo.exe\" /id:7 /capture /tuner:com /at:main"));
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                return qvtest::ReadFileText(dir + "GRENLORC.LOG").find(TextBefore(IDS_OUTPUT_FILE)) !=
                       std::string::npos;
            },
            60000, 50))
            << qvtest::ReadFileText(dir + "GRENLORC.LOG");
        // Started for the job, the manager still asks before a close ends the recording; No
        // keeps it recording.
        HWND w = FindWindowA(nullptr, "Grenlo MainWindow");
        ASSERT_NE(nullptr, w);
        PostMessageA(w, WM_CLOSE, 0, 0);
        HWND box = nullptr;
        EXPECT_TRUE(qvtest::WaitUntil(
            [&] {
                box = QuestionBox(manager.pi.dwProcessId);
                return box != nullptr;
            },
            10000, 50));
        if (box) PostMessageA(box, WM_COMMAND, IDNO, 0);
        qvtest::PumpMessagesFor(500);
        HANDLE recording = OpenEventA(SYNCHRONIZE, FALSE, "Global\\KOV7200 Grenlo Recording Event ");
        EXPECT_NE(nullptr, recording);
        if (recording) CloseHandle(recording);
        ASSERT_TRUE(TerminateProcess(manager.pi.hProcess, 9));
        ASSERT_TRUE(manager.WaitEnd(20000));
    }
    EXPECT_EQ("<missing>", qvtest::WineProfileString(par, "RESULT", "KOVCODE"));
    Process next;
    ASSERT_TRUE(next.Start("\"" + dir + "Grenlo.exe\""));
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return qvtest::WineProfileString(par, "RESULT", "KOVCODE") == "-1"; }, 30000, 100))
        << qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, qvtest::ReadFileText(dir + "GRENLORC.LOG")
                                     .find(" the last job's manager ended during the job"));
    // The manager is only asked to go; one left running ends with the test's process handle.
    if (HWND w = FindWindowA(nullptr, "Grenlo MainWindow")) PostMessageA(w, WM_CLOSE, 0, 0);
    next.WaitEnd(10000);
}

// A job whose start fails ends its item: the next job is a first attempt (its date-stamped start
// line and summary, its full retries), not a retry of the failed one.
TEST_F(GrenloJob, JobAfterAFailedStartIsAFirstAttempt)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6");
    SetRegDword("RetryCount", 2);
    std::string dir = Install("after_failed_start");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    // The DVD-VR job cannot start: its recording program is missing.
    ASSERT_TRUE(DeleteFileA((dir + "Vantrel.exe").c_str()));
    WriteItem(dir, 10, dir + "rec\\dvd.m2p");
    Item it = WriteItem(dir, 11, dir + "rec\\card.m2p");
    Process manager;
    ASSERT_TRUE(manager.Start("\"" + dir + "Grenlo.exe\""));
    HWND w = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (w = FindWindowA(nullptr, "Grenlo MainWindow")) != nullptr; }, 30000, 50));
    EXPECT_TRUE(Run(dir, "/id:10 /dvdvr /tuner:com /at:main", 30000).ended);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            return qvtest::ReadFileText(dir + "GRENLORC.LOG").find("could not start") !=
                   std::string::npos;
        },
        60000, 100))
        << qvtest::ReadFileText(dir + "GRENLORC.LOG");
    const size_t failed = qvtest::ReadFileText(dir + "GRENLORC.LOG").size();
    EXPECT_TRUE(Run(dir, "/id:11 /capture /tuner:com /at:main", 30000).ended);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return qvtest::FileExists(dir + "rec\\card.m2p"); }, 60000, 100))
        << qvtest::ReadFileText(dir + "GRENLORC.LOG");
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return qvtest::ReadFileText(dir + "GRENLORC.LOG").find(SummaryEnd("12 Kanto"), failed) !=
                     std::string::npos; },
        30000, 100));
    const std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG").substr(failed);
    EXPECT_NE(std::string::npos, log.find(Text(IDS_START) + "\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find(TextBefore(IDS_RETRY_START))) << log;
    (void)it;
    PostMessageA(w, WM_CLOSE, 0, 0);
    // A job runs: the close asks first (the manager was started by hand here).
    HWND box = nullptr;
    if (qvtest::WaitUntil([&] { return (box = QuestionBox()) != nullptr; }, 10000, 50))
        PostMessageA(box, WM_COMMAND, IDYES, 0);
    EXPECT_TRUE(manager.WaitEnd(60000));
}

// A DVD-VR job runs the outside DVD recording program's stand-in through the utility library.
TEST_F(GrenloJob, DvdVrJobRunsTheRecordingProgram)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6");
    std::string dir = Install("dvdvr");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    Item it = WriteItem(dir, 10, dir + "rec\\dvd.m2p");
    qvtest::ProgramResult p = Run(dir, "/id:10 /dvdvr /tuner:com /at:main", 200000);
    ASSERT_TRUE(p.ended);
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find("    Use Vantrel.\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("Vantrel exec error.")) << log;
    EXPECT_NE(std::string::npos, log.find(Text(IDS_RESULT))) << log;
    EXPECT_TRUE(qvtest::FileExists(ResultFile(dir, it.start))) << log;
}

// The viewer branch with the real viewer: the manager starts Orvane.exe from the viewer's
// folder, hands it the job's request, follows its recording event and lets it exit afterwards.
TEST_F(GrenloJob, ViewerJobRecordsThroughTheRealViewer)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    ASSERT_EQ(nullptr, FindWindowA("Halyard_VideoWindowClass", nullptr));
    std::string dir = Install("viewer");
    // The viewer is installed beside the manager (they share the schedule folder); its other
    // plug-in places hold the test plug-in, which only answers.
    ASSERT_TRUE(qvtest::CopyFromBin({"Orvane.exe"}, dir));
    ASSERT_TRUE(qvtest::CopyTestModuleAs("viewer_test_plugin.dll", dir,
                                         {"Ostrel.dll", "Ustrel2.dll", "Ketrel.dll"}));
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    std::string folder = dir.substr(0, dir.size() - 1);
    SetRegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", "Path", folder);
    SetRegString(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", folder);
    SetRegString(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings", "CapturePath",
                 dir + "rec");
    qvtest::ScopedEnv viewerLog("QV_VIEWER_LOG", (dir + "viewer.log").c_str());
    // The card plug-in's settings from their defaults: what other programs' runs left there
    // (an input mapping among them) does not decide which input this recording takes.
    HKEY kov;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll", 0,
                      KEY_ALL_ACCESS, &kov) == ERROR_SUCCESS) {
        for (const char *sub : {"KOV\\Composite", "KOV\\S-Video", "KOV\\Tuner", "KOV"})
            RegDeleteKeyA(kov, sub);
        RegCloseKey(kov);
    }

    Item it = WriteItem(dir, 11, dir + "rec\\viewer.m2p");
    // Ending 35 seconds from now (the manager and the viewer start first), in the viewer's
    // encoder settings.
    SYSTEMTIME now;
    GetLocalTime(&now);
    int endSecond = (now.wMinute - it.start.wMinute + 60) % 60 * 60 + now.wSecond + 35;
    qvtest::ProfileValues values = qvtest::ScheduleEncoderValues(true);
    values.push_back({"TV", "EndMargin", std::to_string(endSecond - 60)});
    values.push_back({"OUTPUT", "mode", "0"});
    qvtest::WriteProfileValues(it.pra, values);

    qvtest::ProgramResult p = Run(dir, "/id:11 /capture /halyard /ch:12 /tuner:tv /at:main");
    ASSERT_TRUE(p.ended);
    EXPECT_EQ(0u, p.exitCode);
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find(Text(IDS_START) + "\r\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("could not start")) << log;
    // The viewer's own lines reach the manager's log.
    EXPECT_NE(std::string::npos, log.find("    Output file  -- " + it.mpeg)) << log;
    EXPECT_NE(std::string::npos, log.find("Result -- Recording is done.")) << log;
    EXPECT_EQ("0", qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE"))
        << qvtest::ReadFileText(dir + "viewer.log");
    std::string unix = qvtest::WindowsToUnixPath(it.mpeg);
    EXPECT_EQ("", qvtest::Ffmpeg("-v error -i " + qvtest::ShellQuote(unix) + " -f null -").Text());
    double seconds = atof(qvtest::ProbeCsv(unix, "-show_entries format=duration").c_str());
    EXPECT_GT(seconds, 3.0);
    EXPECT_NEAR(3000 + 217.25 * 2, LeftTone(unix, "viewer_tone.raw"), 15);
    // The viewer the manager started has gone again.
    EXPECT_TRUE(qvtest::WaitUntil(
        [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 20000, 100));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD");
}

// A job with the overlay switch shows the monitor while it records (no overlay margin: at once),
// beside the recording information window, and closes it with the job.
TEST_F(GrenloJob, OverlayJobShowsTheMonitorWhileRecording)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6");
    SetRegDword("OverlayMargin", 0);
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO\\Rec");
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO\\Overlay");
    std::string dir = Install("overlay");
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    Item it = WriteItem(dir, 12, dir + "rec\\overlay.m2p");
    // The item starts next minute; its start margin brings the recording in 8 seconds from now,
    // after the monitor opened at the job's start (the encoder refuses an overlay while it
    // records), and its end margin ends it 20 seconds later.
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SYSTEMTIME next = now;
    next.wSecond = next.wMilliseconds = 0;
    SystemTimeToFileTime(&next, &ft);
    ULARGE_INTEGER u = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    u.QuadPart += 60ull * 10000000;
    ft = {u.LowPart, u.HighPart};
    FileTimeToSystemTime(&ft, &next);
    it.start = next;
    int lead = 60 - now.wSecond, margin = lead > 8 ? lead - 8 : 0;
    qvtest::ProfileValues values = qvtest::ScheduleMinuteValues(next);
    values.push_back({"TV", "Margin", std::to_string(margin)});
    values.push_back({"TV", "EndMargin", std::to_string(20 - 60 - margin)});
    qvtest::WriteProfileValues(it.pra, values);
    Process manager;
    ASSERT_TRUE(
        manager.Start("\"" + dir + "Grenlo.exe\" /id:12 /capture /overlay /tuner:com /at:main"));
    HWND monitor = nullptr, info = nullptr;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            monitor = FindWindowA("GrenloMonitor", nullptr);
            info = RecordingInfoWindow();
            return monitor && IsWindowVisible(monitor) && info && IsWindowVisible(info);
        },
        60000, 50));
    qvtest::PumpMessagesFor(1500);
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("overlay_job.png")));
    EXPECT_TRUE(manager.WaitEnd(150000));
    EXPECT_FALSE(IsWindow(monitor));
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find(Text(IDS_RESULT) + ErrorText(0))) << log;
    EXPECT_EQ("0", qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE"));
    SetRegDword("OverlayMargin", 30);
}

namespace {

void PutU32(std::string &b, uint32_t v)
{
    b.append(reinterpret_cast<const char *>(&v), 4);
}

// A channel file beside the library: TV channels 1, 3, 5, 8 and 12 in the full list, presets
// 1 to 3 on the first three; no CATV channels.
void WriteChannelFile(const std::string &dir)
{
    std::string b(64, '\0');
    memcpy(&b[0], "CHANNEL TABLE  Version 1.00", 27);
    const int channels[] = {1, 3, 5, 8, 12};
    for (int band = 0; band < 2; ++band) {
        PutU32(b, 0);  // no name
        b += band == 0 ? "TV  " : "CATV";
        for (int i = 0; i < 3; ++i) PutU32(b, 0);
        PutU32(b, 12);
        char presets[12] = {0};
        if (band == 0) presets[0] = 1, presets[1] = 2, presets[2] = 3;
        b.append(presets, 12);
        PutU32(b, 176);
        PutU32(b, band == 0 ? 5 : 0);
        for (int i = 0; band == 0 && i < 5; ++i) {
            char r[176] = {0};
            uint32_t size = 176, enabled = 1;
            int32_t channel = channels[i];
            memcpy(r, &size, 4);
            memcpy(r + 4, &channel, 4);
            memcpy(r + 12, &enabled, 4);
            snprintf(r + 44, 128, "Station %d", channel);
            b.append(r, 176);
        }
    }
    ASSERT_TRUE(qvtest::WriteFileText(dir + "CHANNEL.DAT", b));
}

void SetViewValue(const char *name, const char *value)
{
    SetRegString(HKEY_CURRENT_USER, kGrenloKey, name, value);
}

std::string ViewValue(const char *name)
{
    HKEY k;
    char buf[32] = {0};
    DWORD size = sizeof buf - 1;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kGrenloKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
    RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size);
    RegCloseKey(k);
    return buf;
}

}  // namespace

namespace {

// The monitor of a running manager, opened by its command, with the picture up.
HWND OpenMonitor(HWND manager)
{
    PostMessageA(manager, WM_COMMAND, 32771, 0);
    HWND monitor = nullptr;
    bool up = qvtest::WaitUntil(
        [&] {
            monitor = FindWindowA("GrenloMonitor", nullptr);
            if (!monitor || !IsWindowVisible(monitor)) return false;
            HWND overlay = FindWindowExA(monitor, nullptr, nullptr, nullptr);
            return overlay && IsWindowVisible(overlay);
        },
        30000, 50);
    return up ? monitor : nullptr;
}

bool CloseMonitor(HWND manager, HWND monitor)
{
    PostMessageA(manager, WM_COMMAND, 32771, 0);
    return qvtest::WaitUntil([&] { return !IsWindowVisible(monitor); }, 30000, 50);
}

void Key(HWND monitor, WPARAM key)
{
    PostMessageA(monitor, WM_KEYDOWN, key, 1);
}

// The monitor's values are stored as it closes: waited for, bounded.
bool ViewValueBecomes(const char *name, const char *value)
{
    return qvtest::WaitUntil([&] { return ViewValue(name) == value; }, 10000, 50);
}

}  // namespace

// The monitor's channel keys step through the full list and wrap at its ends; digits select a
// position of one or two digits; the media suite records the current channel; the position is
// kept each time the monitor closes (closing soon after channel changes once hung the manager).
TEST_F(GrenloJob, MonitorChannelKeysDigitsAndTheMediaSuite)
{
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001");
    std::string dir = Install("channels");
    WriteChannelFile(dir);
    SetViewValue("TunerType", "0");
    SetViewValue("ChType", "1");
    SetViewValue("Number", "1");
    SetViewValue("Input", "2");
    Process manager;
    ASSERT_TRUE(manager.Start("\"" + dir + "Grenlo.exe\""));
    HWND w = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return (w = FindWindowA(nullptr, "Grenlo MainWindow")) != nullptr; }, 30000, 50));
    HWND monitor = OpenMonitor(w);
    ASSERT_NE(nullptr, monitor);
    // Down from the first wraps to the last, up from the last to the first, up once more.
    for (UINT command : {32777u, 32776u, 32776u}) PostMessageA(w, WM_COMMAND, command, 0);
    PostMessageA(w, WM_COMMAND, 32806, 0);  // a preset key: not with the full list
    ASSERT_TRUE(CloseMonitor(w, monitor));
    EXPECT_TRUE(ViewValueBecomes("Number", "2")) << ViewValue("Number");
    EXPECT_EQ("1", ViewValue("Favorite"));
    EXPECT_EQ("2", ViewValue("Input"));

    // Two digits select at once: 0 4 is the fourth channel (8); 1 3 is past the list's end.
    ASSERT_EQ(monitor, OpenMonitor(w));
    for (WPARAM key : {WPARAM('0'), WPARAM(VK_NUMPAD4), WPARAM('1'), WPARAM('3')}) Key(monitor, key);
    // Muted, then recorded by the media suite: the monitor closes, the suite gets the channel.
    PostMessageA(w, WM_COMMAND, 32781, 0);
    PostMessageA(w, WM_COMMAND, 32819, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !IsWindowVisible(monitor); }, 30000, 50));
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !qvtest::ReadFileText(dir + "PAVILO.log").empty(); },
                                  20000, 50));
    EXPECT_EQ("/VT /TUNER:TV /CH:8 /AUTOREC  /MUTE\r\n", qvtest::ReadFileText(dir + "PAVILO.log"));
    EXPECT_TRUE(ViewValueBecomes("Number", "4")) << ViewValue("Number");
    PostMessageA(w, WM_COMMAND, 32781, 0);  // sound on again

    // A lone digit is taken when the wait for a second one ends (the timer's message).
    ASSERT_EQ(monitor, OpenMonitor(w));
    Key(monitor, '5');
    PostMessageA(w, WM_TIMER, 101, 0);
    // The multi-screen grid runs over the monitor (it takes over the monitor's window) until it
    // is closed: its close message is posted for a while, ignored by the monitor before the grid
    // runs and after it ended.
    PostMessageA(w, WM_COMMAND, 32773, 0);
    const UINT closeGrid = RegisterWindowMessageA("BrakelMultiScreenClose");
    for (int i = 0; i < 20; ++i) {
        PostMessageA(monitor, closeGrid, 0, 0);
        Sleep(250);
    }
    ASSERT_TRUE(CloseMonitor(w, monitor));
    EXPECT_TRUE(ViewValueBecomes("Number", "5")) << ViewValue("Number");

    // The About box: the program's title and version, and the bitmap's frames going round.
    PostMessageA(w, WM_COMMAND, 57664, 0);
    HWND about = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            static const std::string caption = qvtest::UiText("About Grenlo", "Grenloのバージョン情報");
            return (about = FindWindowA("#32770", caption.c_str())) && IsWindowVisible(about);
        },
        20000, 50));
    char text[64] = {0};
    GetDlgItemTextA(about, 1029, text, sizeof text);
    EXPECT_STREQ("Grenlo", text);
    GetDlgItemTextA(about, 1011, text, sizeof text);
    EXPECT_STREQ("Version 1.0.0.1", text);
    HWND animation = GetDlgItem(about, 1010);
    RECT r = {};
    GetWindowRect(animation, &r);
    EXPECT_EQ(32, r.right - r.left);
    EXPECT_EQ(32, r.bottom - r.top);
    std::set<LONG_PTR> offsets;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            offsets.insert(GetWindowLongPtrA(animation, GWLP_USERDATA));
            return offsets.size() >= 3;
        },
        10000, 20));
    for (LONG_PTR o : offsets) EXPECT_EQ(0, o % 32) << o;
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("about.png")));
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(about); }, 20000, 50));

    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(manager.WaitEnd(30000));
    SetViewValue("ChType", "2");
}
