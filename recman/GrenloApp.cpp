// Grenlo.exe: start-up, the single-instance rule and the hand-over of a command line.
#include <windows.h>
#include <shellapi.h>
#include <objbase.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "BoardProbe.h"
#include "CommandLine.h"
#include "MainFrame.h"
#include "SplashWnd.h"
#include "ManagerStrings.h"
#include "TextHelpers.h"

namespace {

std::string ProgramFolder()
{
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path without a backslash is returned as it is.
    if (FindChar(path, '\\')) {
        SplitAtLastBackslash(path, nullptr, path);
        AddTrailingBackslash(path, sizeof path);
    }
    return path;
}

// An iEPG file goes to the window as WM_COPYDATA 1; false when the command line names none.
bool HandOverIepg(HWND target, const CManagerCommandLineInfo &info)
{
    if (info.fileName.empty()) return false;
    HANDLE f = CreateFileA(info.fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // The user sees the system's reason, and the false result lets the caller go on to treat the
    // command line as a job.
    if (f == INVALID_HANDLE_VALUE) {
        char *text = nullptr;
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), 0, reinterpret_cast<char *>(&text), 0, nullptr);
        // The format adds five characters and a terminator, so 8 extra bytes are enough. The later
        // resize cuts the string at its real end.
        std::string message(strlen(text ? text : "") + info.fileName.size() + 8, '\0');
        snprintf(&message[0], message.size(), "%s [ %s ]", text ? text : "", info.fileName.c_str());
        message.resize(strlen(message.c_str()));
        if (text) LocalFree(text);
        MessageBoxA(nullptr, message.c_str(), ManagerString(IDS_TITLE), MB_OK | MB_TOPMOST);
        return false;
    }
    static const char kHeader[] = "Content-type: application/x-tv-program-info";
    char head[sizeof kHeader] = {0};
    DWORD got = 0;
    // The file must start with the header in any letter case; one shorter than the header fails on
    // the byte count.
    bool match = ReadFile(f, head, sizeof kHeader - 1, &got, nullptr) &&
                 got == sizeof kHeader - 1 && _strnicmp(head, kHeader, sizeof kHeader - 1) == 0;
    CloseHandle(f);
    if (!match) return false;
    // The size includes the terminator. SendMessage returns only after the window has dealt with
    // the data, so info may own the name.
    COPYDATASTRUCT cds = {1, static_cast<DWORD>(info.fileName.size() + 1),
                          const_cast<char *>(info.fileName.c_str())};
    SendMessageA(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    return true;
}

// True when the job is done by the media suite.
bool StartMediaSuite(const CManagerCommandLineInfo &info)
{
    std::string params = info.MediaSuiteParameters();
    // ShellExecute reports success with a value above 32. The bare name is tried first, then the
    // copy in this program's own folder.
    if (reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, nullptr, "PAVILO.exe", params.c_str(), nullptr, SW_SHOW)) > 32)
        return true;
    std::string own = ProgramFolder() + "PAVILO.exe";
    return reinterpret_cast<INT_PTR>(
               ShellExecuteA(nullptr, nullptr, own.c_str(), params.c_str(), nullptr, SW_SHOW)) > 32;
}

// False when nothing was sent (no job id).
bool SendManagerStartCommand(HWND target, const CManagerCommandLineInfo &info)
{
    // -1 is the default id, so a command line without a valid id switch stops here.
    if (info.jobId == -1) return false;
    typedef BOOL(WINAPI * ResumeAutomatic)();
    ResumeAutomatic resuming = reinterpret_cast<ResumeAutomatic>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsSystemResumeAutomatic")));
    // The entry is looked up at run time and skipped if absent. While the system is awake from an
    // automatic resume without a user, the job is held back for at most ten waits of 500 ms, 5
    // seconds.
    for (int i = 0; resuming && i < 10 && resuming(); ++i) Sleep(500);
    // If the media suite cannot be started, the job goes to the manager after all.
    if (info.mediaSuite && StartMediaSuite(info)) return true;
    ManagerStartCommand c = info.StartCommand();
    COPYDATASTRUCT cds = {3, sizeof c, &c};
    // The manager takes job requests only from a window of the suite's programs: this one's.
    HWND sender = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    SendMessageA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&cds));
    // The window has to live until SendMessage returns, since its handle travels with the message.
    if (sender) DestroyWindow(sender);
    return true;
}

}  // namespace

// The application: the single-instance mutex and the main frame, from the start-up checks to
// the end of the message loop.
class CGrenloApp {
public:
    // Start-up; false when the program ends at once, with *exitCode its result.
    bool InitInstance(HINSTANCE instance, int *exitCode);
    // The message loop; its result is the program's.
    int Run();
    // Deletes the main frame and gives up the mutex.
    void ExitInstance();

private:
    CManagerCommandLineInfo info_;
    HANDLE mutex_ = nullptr;
    CMainFrame *frame_ = nullptr;
};

// Decides first whether another instance can take the command line; if so, the program ends with
// code 0. Otherwise it takes the mutex, probes the boards, builds the frame and sends the command
// line to its own window. A false result needs no ExitInstance from the caller, because the
// failing path has already called it.
bool CGrenloApp::InitInstance(HINSTANCE instance, int *exitCode)
{
    CManagerCommandLineInfo &info = info_;
    const char *arguments = SkipProgramName(GetCommandLineA());
    info.Parse(arguments);
    ManagerMessages::Get();  // the registered messages exist from program load
    const char *title = ManagerString(IDS_TITLE);
    std::string mutexName = InstanceMutexName(title);

    HANDLE existing = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName.c_str());
    bool otherRuns = existing != nullptr;
    if (existing) {
        // The other instance may still be starting and have no window yet, so it is looked for up
        // to ten times, about 5 seconds in all. After that this start goes on by itself.
        for (int i = 0; i < 10; ++i) {
            HWND other = FindWindowA(nullptr, title);
            if (other) {
                if (info.empty) {
                    NOTIFYICONDATAA n = {};
                    n.cbSize = sizeof n;
                    n.hWnd = other;
                    // No flags are set, so the call changes nothing and only tests whether that
                    // window has a tray icon. Without one, a bare start stops searching and
                    // continues below.
                    if (!Shell_NotifyIconA(NIM_MODIFY, &n)) break;
                }
                if (info.overlay) SetForegroundWindow(other);
                // A program information file goes first; the job command is tried only when none
                // was handed over.
                if (!HandOverIepg(other, info)) SendManagerStartCommand(other, info);
                Sleep(500);
                CloseHandle(existing);
                *exitCode = 0;
                return false;
            }
            // This wait is also the pause between two searches. Getting the mutex, even an
            // abandoned one, means its owner has let go, so it is released again and the search
            // ends.
            DWORD w = WaitForSingleObject(existing, 500);
            if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
                ReleaseMutex(existing);
                break;
            }
        }
        CloseHandle(existing);
    }
    // Opened only to see whether the event exists, which is the sign used here for a recording.
    HANDLE eventProbe = OpenEventA(SYNCHRONIZE, FALSE, RecordingEventName().c_str());
    if (eventProbe) CloseHandle(eventProbe);
    if ((otherRuns || eventProbe) && info.empty) {
        ScheduleItemSummary s;
        // wsprintfA writes at most 1024 characters, so the buffer has that size.
        char text[1024];
        if (ReadRecordingInfo(&s, sizeof s)) {
            // The extra byte ends a name that fills all 128 bytes.
            char channel[129] = {0};
            memcpy(channel, s.channelName, 128);
            wsprintfA(text, ManagerString(IDS_RUNNING_SUMMARY), ManagerString(IDS_RECORDING),
                      s.startHour, s.startMinute, static_cast<unsigned>(s.duration), channel);
        } else {
            lstrcpynA(text, ManagerString(IDS_PROCESSING_EXISTS), sizeof text);
        }
        MessageBoxA(nullptr, text, title, MB_OK | MB_TOPMOST | MB_DEFAULT_DESKTOP_ONLY);
    }
    // Created as owned, so a later start that waits for it times out while this program holds it.
    mutex_ = CreateMutexA(nullptr, TRUE, mutexName.c_str());

    BoardProbeResult probe = ProbeBoards();
    WriteSourceTables(probe.cardFlags, probe.ycNr, probe.ghostReducer, 10);
    int card = ReadCardNumber();
    // ycNr has slots for cards 1 to 9; any other number, such as 0 or 12, takes the entry of card
    // 1.
    BRAKEL_InitValue(probe.cardFlags, "KOV7200", probe.ycNr[card >= 1 && card <= 9 ? card : 1]);

    frame_ = new (std::nothrow) CMainFrame(ProgramFolder(), probe.cardFlags);
    if (frame_) frame_->SetBoards(probe.boards, probe.ycNr);
    if (!frame_ || !frame_->CreateFrame(instance, info.extendedMenu)) {
        ExitInstance();
        *exitCode = 1;
        return false;
    }
    MSG m;
    // Messages left from creating the frame are handled before the command line is delivered.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    // The program's own command line takes the same path as one from a second start, so the window
    // handles both alike. The frame is marked as started for a job also when the media suite took
    // it over.
    if (!HandOverIepg(frame_->Window(), info)) {
        if (SendManagerStartCommand(frame_->Window(), info)) frame_->SetStartedForJob();
    }
    return true;
}

int CGrenloApp::Run()
{
    MSG m;
    // The loop ends on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        // A message the splash window has used up goes no further.
        if (CSplashWnd::PreTranslate(m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}

void CGrenloApp::ExitInstance()
{
    // The frame goes first, while the mutex is still held, so a new start cannot take the mutex
    // before the frame is gone. It also works when no frame was made, as deleting null does
    // nothing.
    delete frame_;
    frame_ = nullptr;
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    CoInitialize(nullptr);
    int result = 0;
    {
        // The inner block destroys the application object before COM is shut down.
        CGrenloApp app;
        if (app.InitInstance(instance, &result)) {
            result = app.Run();
            app.ExitInstance();
        }
    }
    CoUninitialize();
    return result;
}
