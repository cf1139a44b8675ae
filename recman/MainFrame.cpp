/*
 * Runs the recording manager: a frame window with a tray icon that takes recording jobs, works
 * them off one at a time and shows the card's picture on demand. A job request is checked and
 * queued with its own copy of the parameter file, and a start delay then sets the start event. A
 * worker thread waits for the start, end and exit events and sends start and stop back to the
 * window, so jobs change state on the window's thread. The recording library reports through a
 * callback, which notes the first error and sets the end event; the stop then writes the result
 * and chooses between a retry, the next job, a power countdown and the end of the manager. The
 * worker, the window and the callback share the running, error and cancel values, which are
 * written with interlocked calls. An exit during a recording first ends the job, and the worker's
 * last message closes the window.
 */
#include "MainFrame.h"
#include <shellapi.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "AboutBox.h"
#include "AlbumEdit.h"
#include "SettingsSheet.h"
#include "SplashWnd.h"
#include "channeltable.h"
using brakel::ChannelRecord;
#include "ManagerStrings.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include "PowerSeam.h"
#include "JobOwner.h"
#include "../scheduler/ItemTimes.h"
#include <commdlg.h>

namespace {

const char kViewerWindowClass[] = "Halyard_VideoWindowClass";
const char kSchedulerWindowClass[] = "Halyard_ScheduleWindowClass";
const char kTipIdle[] = "Quorvex GRENLO";
const char kTipRecording[] = "GRENLO Recording now ....";

#pragma pack(push, 1)
// The viewer's recording request (WM_COPYDATA 3), 296 bytes.
struct ViewerRecordingRequest {
    int32_t jobId, input, band;
    uint32_t channel;
    int32_t audioMode, overlay, capture, mute;
    char paramFile[260];
    int32_t taskType;
};
// Body of the WM_COPYDATA 301 that StopJob sends to the scheduler: an action numbered as in
// CarryOutPowerAction and the seconds to wait before it.
struct PowerActionRequest {
    int32_t action;
    int32_t seconds;
};
// Argument of MLib_AddItem. The strings are borrowed from the frame's members, so these must not
// change before the call has returned.
struct MediaLibraryAddItem {
    const char *fileName;
    const char *tvStation;
    const char *comment;
    const char *type;
    int32_t channel;
    int32_t catv;
    SYSTEMTIME time;
    int32_t length;
    uint32_t status;
};
#pragma pack(pop)
// Eight 4-byte fields (32), the path (260) and the task type (4) make 296. The record goes to
// another program as raw bytes, so a field moved or resized here would be misread there.
static_assert(sizeof(ViewerRecordingRequest) == 296, "ViewerRecordingRequest is 296 bytes");

bool IsNtFamily()
{
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    // When the version cannot be read, the system counts as NT.
    return !GetVersionExA(&v) || v.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// An empty result stands alike for a missing key, a missing value, a value that is not text and
// one too long for the buffer; callers read it as "not set". A REG_EXPAND_SZ value comes back with
// its variables unexpanded.
std::string RegString(HKEY root, const char *path, const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
    char buf[MAX_PATH + 1] = {0};
    // One byte less than the zeroed buffer is offered, so the text is terminated even when the
    // value was stored without its NUL.
    DWORD size = MAX_PATH, type = 0;
    std::string s;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
        s = buf;
    RegCloseKey(k);
    return s;
}

std::string SystemErrorText(DWORD error)
{
    char *text = nullptr;
    // The system allocates the text, which is why it goes back through LocalFree. An error number
    // without a text leaves the pointer null and gives an empty string.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string s = text ? text : "";
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Posts the stop as soon as the viewer's recording event is no longer signalled.
DWORD WINAPI ViewerRecordingWatchThread(void *window)
{
    HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    if (!e) return 0;
    while (WaitForSingleObject(e, 100) == WAIT_OBJECT_0) Sleep(200);
    CloseHandle(e);
    // A wParam of 0 means stop. Posting lets this thread end at once while StopJob runs on the
    // window's thread.
    PostMessageA(static_cast<HWND>(window), WM_GRENLO_STARTSTOP, 0, 0);
    return 0;
}


// The folder part of a path (multi-byte-safe), its long form, without a final backslash.
std::string LongFolderOf(const std::string &path, bool isFolder)
{
    // Sized for the whole path, since the split writes into it as a character buffer. After that
    // the string still has its old length with NULs at the end, so below it is read through
    // c_str().
    std::string folder(path.size() + 1, '\0');
    if (isFolder)
        folder = path;
    else
        SplitAtLastBackslash(path.c_str(), nullptr, &folder[0]);
    char buffer[MAX_PATH] = {0};
    // The long form cannot be had for a path that does not exist; the path is then used as given.
    // An empty path gives an empty folder.
    if (!GetLongPathNameA(folder.c_str(), buffer, MAX_PATH)) CopyText(buffer, MAX_PATH, folder.c_str());
    RemoveTrailingBackslash(buffer);
    return buffer;
}

// Job requests are taken from windows of programs in the manager's, the card software's or the
// viewer's folder: a filter against naive senders, not proof (the sender chooses wParam).
bool SenderIsSuiteProgram(HWND sender)
{
    char program[MAX_PATH] = {0}, own[MAX_PATH] = {0};
    if (!GetWindowProgramPath(sender, program, MAX_PATH)) return false;
    // Both sides are brought to the long form, so a program started through a short name such as
    // PROGRA~1 still matches its folder.
    const std::string folder = LongFolderOf(program, false);
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string known[] = {
        LongFolderOf(own, false),
        LongFolderOf(RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200", "Path"), true),
        LongFolderOf(RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", "Path"), true)};
    // A registry path that is not set gives an empty entry, which is skipped so that it can match
    // nothing.
    for (const std::string &k : known)
        if (!k.empty() && EqualNoCase(k.c_str(), folder.c_str())) return true;
    return false;
}

}  // namespace

// ------------------------------------------------------------------ power

bool CarryOutPowerAction(CRecordingLog &log, int action, bool ntFamily)
{
    // Both tables are indexed by the action: 0 hibernate, 1 suspend, 2 reboot, 3 shut down, 4
    // power off, 5 log off. The first two entries of kEnd are fillers, because those actions go
    // through SetSystemPower.
    static const unsigned kLines[] = {IDS_HIBERNATE, IDS_SUSPEND,  IDS_REBOOT,
                                      IDS_SHUTDOWN,  IDS_POWEROFF, IDS_LOGOFF};
    static const UINT kEnd[] = {0, 0, EWX_REBOOT, EWX_SHUTDOWN, EWX_POWEROFF, EWX_LOGOFF};
    if (action < 0 || action > 5) return false;
    IPowerSeam &power = PowerSeam();
    // Windows NT refuses these actions to a process whose shutdown privilege is not enabled, so
    // this comes before either branch.
    if (ntFamily) power.EnableShutdownPrivilege(true);
    log.WriteMessage(kLines[action]);
    if (action <= 1) {
        // The argument is true for suspend and false for hibernate.
        if (!power.SetSystemPower(action == 1)) {
            // The privilege stays enabled, as the system left it.
            log.WriteResult(SystemErrorText(GetLastError()).c_str(), false);
            return false;
        }
    } else {
        power.EndSession(kEnd[action]);
    }
    if (ntFamily) power.EnableShutdownPrivilege(false);
    return true;
}

// ------------------------------------------------------------------ names

std::string RecordingEventName()
{
    std::string name = "Global_KOV7200 Grenlo Recording Event ";
    // Index 6 is the character after "Global": on NT "Global_KOV7200" becomes "Global\KOV7200", a
    // name seen from all sessions. Elsewhere the underscore stays, as there is no such name space.
    if (IsNtFamily()) name[6] = '\\';
    return name;
}

std::string InstanceMutexName(const char *title)
{
    // As with the recording event, the prefix makes the name one for all sessions on NT; other
    // systems get the bare name.
    return std::string(IsNtFamily() ? "Global\\KOV7200 " : "KOV7200 ") + title;
}

ManagerJob::~ManagerJob()
{
    // Without a temporary copy paramFile is the requester's own file, which must stay.
    if (temporaryCopy) DeleteFileA(paramFile.c_str());
}

// ------------------------------------------------------------------ window

CMainFrame::CMainFrame(const std::string &programFolder, uint32_t cardFlags)
    : log_(programFolder), programFolder_(programFolder)
{
    session_.SetCardFlags(cardFlags);
    // Start and end reset themselves, so each setting wakes the worker once. The exit event is
    // reset by hand and stays set, because the worker, the timers and OnClose all look at it.
    startEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    endEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    exitEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CMainFrame::~CMainFrame()
{
    // Deleting a job also deletes its temporary parameter file.
    for (ManagerJob *j : queue_) delete j;
    queue_.clear();
    // Gives up the handle only; making the thread end is the work of OnClose.
    if (worker_) CloseHandle(worker_);
    CloseHandle(startEvent_);
    CloseHandle(endEvent_);
    CloseHandle(exitEvent_);
    CloseRecordingEvent();
}

bool CMainFrame::CreateFrame(HINSTANCE instance, bool extendedMenu)
{
    extendedMenu_ = extendedMenu;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CBaseWnd::StaticWindowProc;
    wc.hInstance = instance;
    wc.hIcon = ManagerIcon((session_.CardFlags() & 4) ? 156 : 158, 32);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "GrenloMainFrame";
    ::RegisterClassA(&wc);
    // The style lacks WS_VISIBLE, so creating the frame does not show it. WM_CREATE is handled
    // inside this call, and its -1, given when there is no worker thread, makes the creation fail.
    return CreateEx(0, "GrenloMainFrame", ManagerString(IDS_TITLE), WS_OVERLAPPEDWINDOW,
                    CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance) != nullptr;
}

void CMainFrame::UpdateTray()
{
    NOTIFYICONDATAA n = {};
    n.cbSize = sizeof n;
    n.hWnd = Window();
    n.uID = 0;
    n.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    n.uCallbackMessage = WM_GRENLO_TRAY;
    const bool tuner = (session_.CardFlags() & 4) != 0;
    // The queue decides, not the recording: the icon and the tip change as soon as the first job
    // is queued, before its start delay has passed. Card flag 4, the tuner, selects between the
    // two icon pairs.
    n.hIcon = ManagerIcon(queue_.empty() ? (tuner ? 156 : 158) : (tuner ? 154 : 155), 16);
    lstrcpynA(n.szTip, queue_.empty() ? kTipIdle : kTipRecording, sizeof n.szTip);
    // A failed add leaves trayAdded_ false, so the next update tries to add the icon again instead
    // of changing one that is not there.
    if (!trayAdded_)
        trayAdded_ = Shell_NotifyIconA(NIM_ADD, &n) != 0;
    else
        Shell_NotifyIconA(NIM_MODIFY, &n);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        // Opened first, because the steps below may already write to the log.
        log_.Open();
        monitor_ = new (std::nothrow) CChildView(session_, Window());
        if (monitor_) {
            monitor_->onDigit = [this](int digit, bool ctrl) { OnDigit(digit, ctrl); };
            monitor_->onHiddenClose = [this] {
                // A running job needs the card session, so a closing hidden monitor gives nothing
                // up then.
                if (recordingJob_ || viewerRecording_) return;
                while (session_.IsOpen()) session_.CloseCaptureCard();
                if (monitor_->Window()) DestroyWindow(monitor_->Window());
            };
        }
        int band = 0, kind = 2, input = 2, audio = 1;
        number_ = favorite_ = 1;
        ReadViewSettings(&band, &kind, &number_, &favorite_, &input, nullptr, &audio);
        // Stored values are brought into range: a band other than 1 becomes 0, and a list other
        // than 1 becomes 2, the presets.
        band_ = band == 1 ? 1 : 0;
        kind_ = kind == 1 ? 1 : 2;
        session_.SelectInput(input);
        session_.SetAudioMode(audio);
        session_.closed = [this] {
            if (monitor_) monitor_->DestroyOverlay();
        };
        UpdateTray();
        options_ = ReadManagerOptions();
        session_.SetCardNumber(options_.cardNumber);
        retriesLeft_ = options_.retryCount;
        // A manager before this one died during its job: its item gets the failed result.
        if (jobowner::CollectDeadOwner())
            log_.WriteLine(" the last job's manager ended during the job: its result is a failure");
        // Started after the options and the retry count are set, because the worker can make this
        // window start a job, which uses both.
        worker_ = CreateThread(nullptr, 0, RecordingWorkerThread, this, 0, nullptr);
        std::string event = RecordingEventName();
        // The named event exists while a manager has a job under way; the check of the task items
        // is left out then.
        HANDLE other = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
        if (other) {
            CloseHandle(other);
        } else {
            char path[MAX_PATH] = {0};
            GetModuleFileNameA(nullptr, path, MAX_PATH);
            BRAKEL_CheckTaskItem(path);
        }
        // Without its worker the manager could never start a job, so -1 makes the window creation
        // fail.
        return worker_ ? 0 : -1;
    }
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<HWND>(wParam),
                          reinterpret_cast<const COPYDATASTRUCT *>(lParam));
    case WM_GRENLO_STARTSTOP:
        if (lParam != 0) return 1;
        // Sent by the worker, and posted with 0 by the thread that watches the viewer.
        return wParam == 1 ? StartQueuedJob() : StopJob();
    case WM_GRENLO_IEPG: {
        // Carries a string of this process: taken only while this process has one pending.
        std::string *file = reinterpret_cast<std::string *>(lParam);
        // The pointer is only compared with the pending ones until it is found there, so a value
        // that came from elsewhere is never dereferenced.
        auto at = std::find(pendingIepg_.begin(), pendingIepg_.end(), file);
        if (InSendMessage() || at == pendingIepg_.end()) return 0;
        // One sheet at a time: a file handed over meanwhile is shown after it.
        if (showingIepg_) return 0;
        // Taken off the list before the sheet opens: the sheet runs its own message loop, in which
        // further files can arrive and change the list.
        pendingIepg_.erase(at);
        showingIepg_ = true;
        busy_ = true;
        BRAKEL_iEPG_RecordingDialog(0, Window(), file->c_str(), nullptr);
        busy_ = false;
        showingIepg_ = false;
        delete file;
        // The files that came in meanwhile were passed over above and stay pending; the oldest is
        // posted again, and each sheet that ends brings up the next.
        if (!pendingIepg_.empty())
            PostMessageA(Window(), WM_GRENLO_IEPG, 1, reinterpret_cast<LPARAM>(pendingIepg_.front()));
        return 0;
    }
    case WM_GRENLO_POWER:
        // Only the countdown sets pendingPower_, and the exchange clears it. A message of this
        // number without a finished countdown, or a second one, therefore does nothing.
        if (InSendMessage() || InterlockedExchange(&pendingPower_, 0) == 0) return 0;
        DoPowerAction(static_cast<int>(lParam));
        return 0;
    case WM_GRENLO_PLAY:
        if (InSendMessage() || InterlockedExchange(&pendingPlay_, 0) == 0) return 0;
        return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_GRENLO_TRAY:
        // The shell passes the icon's own id here, which is 0, so 1 is free for the monitor.
        if (wParam == 1)  // the monitor's middle button
            ShowTrayMenu(false, true);
        else
            OnTrayNotify(static_cast<UINT>(lParam));
        return 0;
    // Notifications of controls carry a window handle in lParam and are passed over.
    case WM_COMMAND:
        // Menus, keys and other programs alike: a command its rule disables is ignored.
        if (lParam == 0) OnCommand(LOWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessageA(Window(), WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        if (recordingJob_ || viewerRecording_) {
            SetForegroundWindow(Window());
            return FALSE;
        }
        OnClose();  // the session ends: the manager exits and agrees
        return TRUE;
    case WM_POWERBROADCAST:
        // Standby is refused while a job runs or waits, a dialog is open or the monitor is in
        // view. A waiting job counts too, since its start delay would not run out in standby.
        if ((wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMQUERYSTANDBY) &&
            (recordingJob_ || viewerRecording_ || busy_ || !queue_.empty() ||
             (monitor_ && monitor_->IsVisible())))
            return BROADCAST_QUERY_DENY;
        return TRUE;
    case WM_CLOSE: OnClose(); return 0;
    case WM_DESTROY:
        DeleteOldSettingsRoots();
        PostQuitMessage(0);
        return 0;
    default: break;
    }
    // The registered messages of other programs: the schedule list, the add sheet, the guide
    // site, and whether the manager is in a dialog mode.
    const ManagerMessages &m = ManagerMessages::Get();
    // Registered message numbers are known only at run time, so they cannot be case labels and are
    // compared here.
    if (message == m.scheduleList || message == m.scheduleAdd || message == m.openIepgUrl) {
        OnCommand(message == m.scheduleList  ? ID_SCHEDULE_LIST
                  : message == m.scheduleAdd ? ID_SCHEDULE_ADD
                                             : ID_IEPG_SITE);
        return 0;
    }
    // Reads as (guide site ready or busy) ? 1 : 0.
    if (message == m.queryDialogMode) return GuideSiteReady() || busy_ ? 1 : 0;
    return CBaseWnd::WindowProc(message, wParam, lParam);
}

bool CMainFrame::GuideSiteReady() const
{
    // The guide site is offered only when an address is set and the card has a tuner.
    return !options_.tvSite.empty() && (session_.CardFlags() & 4);
}

// ------------------------------------------------------------------ requests

LRESULT CMainFrame::OnCopyData(HWND sender, const COPYDATASTRUCT *cds)
{
    // Any request ends a running power countdown, also one that is turned down below: somebody is
    // using the manager.
    CloseCountdown();
    if (!cds || !cds->lpData) return 0;
    const char *text = static_cast<const char *>(cds->lpData);
    switch (cds->dwData) {
    case 1: {
        // A path bounded by cbData; the NUL must be inside the record.
        if (cds->cbData == 0 || cds->cbData > 32768 || !memchr(text, 0, cds->cbData)) return 1;
        std::string *copy = new (std::nothrow) std::string(text);
        if (copy) {
            // Listed before it is posted, because the message is honoured only for a pointer on
            // the list. When the post fails the last entry is still this one, so it can be taken
            // back.
            pendingIepg_.push_back(copy);
            if (!PostMessageA(Window(), WM_GRENLO_IEPG, 1, reinterpret_cast<LPARAM>(copy))) {
                pendingIepg_.pop_back();
                delete copy;
            }
        }
        return 1;
    }
    case 3: {
        // The size must match exactly, so the copy below fills every field from the request.
        if (cds->cbData != sizeof(ManagerStartCommand) || !SenderIsSuiteProgram(sender)) return 0;
        ManagerStartCommand c;
        // Copied out because the sender's bytes need not be aligned for the structure.
        memcpy(&c, cds->lpData, sizeof c);
        char path[MAX_PATH + 1] = {0};
        // The parameter file is found through the job id; the request names no path.
        if (BRAKEL_GetParamFileName(c.jobId, path, MAX_PATH) <= 0 || !path[0]) return 0;
        QueueJob(c, path);
        return 0;
    }
    case 4: {
        if (cds->cbData == 0 || cds->cbData > 65536) return 0;
        // The text need not contain a NUL: the length stops at the first one or at the end of the
        // record.
        std::string line(text, strnlen(text, cds->cbData));
        log_.WriteLine(line.c_str());
        return 0;
    }
    case 101:
    case 102:
    case 103: {
        // Posted: the list, the add sheet or the guide site opens once this request returned.
        const ManagerMessages &m = ManagerMessages::Get();
        PostMessageA(Window(),
                     cds->dwData == 101   ? m.scheduleList
                     : cds->dwData == 102 ? m.scheduleAdd
                                          : m.openIepgUrl,
                     0, 0);
        return 0;
    }
    case 104: return GuideSiteReady() ? 1 : 0;
    case 105: return busy_ ? 1 : 0;
    default: return 0;
    }
}

void CMainFrame::QueueJob(const ManagerStartCommand &command, const std::string &named)
{
    ManagerJob *job = new (std::nothrow) ManagerJob;
    if (!job) return;
    job->command = command;
    job->namedFile = named;
    // Used as it stands when no copy can be made below.
    job->paramFile = named;
    std::string folder(named.size() + 1, '\0');
    SplitAtLastBackslash(named.c_str(), nullptr, &folder[0]);
    folder = FindChar(named.c_str(), '\\') ? std::string(folder.c_str()) + "\\" : std::string();
    char temp[MAX_PATH] = {0};
    // The job works on a copy in the same folder, so later changes to the named file do not reach
    // a waiting job and result codes are written into the copy. GetTempFileName already creates
    // the file; the copy therefore has to overwrite it, and a failed copy has to delete it.
    if (GetTempFileNameA(folder.c_str(), "~tm", 0, temp)) {
        if (CopyFileA(named.c_str(), temp, FALSE)) {
            job->paramFile = temp;
            job->temporaryCopy = true;
        } else {
            DeleteFileA(temp);
        }
    }
    queue_.push_back(job);
    UpdateTray();
    // Only the first job arms the start. Jobs that join later are started by StopJob when the one
    // before them has ended.
    if (queue_.size() == 1) {
        // Remembered for the end of the queue: a viewer that was not there now was started for the
        // jobs and is closed after them.
        noViewerAtFirstJob_ = FindWindowA(kViewerWindowClass, nullptr) == nullptr;
        // The margin is in seconds: 5 arms a timer of 5000 ms, and 0 or less starts at once
        // through the same timer code.
        if (options_.recStartMargin <= 0)
            OnTimer(kTimerStartDelay);
        else
            SetTimer(Window(), kTimerStartDelay, static_cast<UINT>(options_.recStartMargin) * 1000,
                     nullptr);
    }
}

// ------------------------------------------------------------------ worker

DWORD WINAPI CMainFrame::RecordingWorkerThread(void *self)
{
    static_cast<CMainFrame *>(self)->RunWorker();
    return 0;
}

void CMainFrame::RunWorker()
{
    // When several events are set the lowest index is reported, so a start or an end is handled
    // before an exit.
    HANDLE events[3] = {startEvent_, endEvent_, exitEvent_};
    // The worker sleeps without limit while it has no job, and wakes every 500 ms during one to
    // look for a cancel.
    DWORD timeout = INFINITE;
    bool exitSeen = false;
    // An exit does not end the loop while a recording runs; StopJob clears jobRunning_ and lets it
    // go.
    while (!exitSeen || jobRunning_) {
        DWORD w = WaitForMultipleObjects(3, events, FALSE, timeout);
        if (w == WAIT_OBJECT_0) {
            // An end left over from the last job would stop the new one right after its start.
            ResetEvent(endEvent_);
            // Returns when the start has been tried. A failed start has set the end event by then,
            // so the next round goes into StopJob, which carries on with the next job.
            SendMessageA(Window(), WM_GRENLO_STARTSTOP, 1, 0);
            timeout = 500;
        } else if (w == WAIT_OBJECT_0 + 1) {
            SendMessageA(Window(), WM_GRENLO_STARTSTOP, 0, 0);
            timeout = INFINITE;
        } else if (w == WAIT_OBJECT_0 + 2) {
            exitSeen = true;
            // The exit event stays set, so from now on the wait returns at once. Giving up the
            // time slice leaves the processor to the threads that are ending the job.
            Sleep(0);
            CancelCheck();
            if (!jobRunning_) break;
            timeout = 500;
        } else if (w == WAIT_TIMEOUT) {
            CancelCheck();
        } else {
            break;
        }
    }
    // Brings the window into OnClose again, this time with the worker about to end.
    PostMessageA(Window(), WM_CLOSE, 0, 0);
}

// While a card recording runs: a set recording event (another program, or the Cancel command)
// stops it with the "canceled" code and no retry.
void CMainFrame::CancelCheck()
{
    // jobRunning_ is set only for jobs made through the recording library, so jobs handed to the
    // viewer are passed over.
    if (!jobRunning_ || !recordingEvent_) return;
    if (WaitForSingleObject(recordingEvent_, 0) == WAIT_OBJECT_0 || cancelRequested_) {
        // The code is in place before the end event is set, because StopJob reads it as soon as
        // the worker passes the end on.
        InterlockedExchange(&errorCode_, 14);
        // Also set when the event was the cause, since StopJob looks at this value to leave out
        // the retries.
        InterlockedExchange(&cancelRequested_, 1);
        SetEvent(endEvent_);
    }
}

int CMainFrame::RecordingCallback(int kind, intptr_t data, int value, void *user)
{
    CMainFrame *self = static_cast<CMainFrame *>(user);
    // Read once, so that one report is judged by one state even if the job is stopped meanwhile.
    bool running = self->jobRunning_ != 0;
    switch (kind) {
    // Starts a new count for the bitrate note and answers 0 when no job is running any more.
    case 0: InterlockedExchange(&self->bitrateNoted_, 0); return running ? 1 : 0;
    case 1:
    case 7:
        if (!running) return 0;  // a late report of a job already stopped
        SetEvent(self->endEvent_);
        return 1;
    // The summary is logged for the first attempt only; a retry would repeat the same lines.
    case 2:
        if (data && self->retriesLeft_ == self->options_.retryCount)
            self->log_.WriteSummary(*reinterpret_cast<const ScheduleItemSummary *>(data), false);
        return 1;
    case 4: {
        unsigned id = 0;
        // The value picks the general line for the log; values not listed add none. The text or
        // the system's own message follows below.
        switch (value) {
        case 0: id = IDS_ERR_RECORDING; break;
        case 1: id = IDS_ERR_TIMER; break;
        case 2:
        case 3:
        case 4:
        case 5: id = IDS_ERR_INIT; break;
        case 6: id = IDS_ERR_FILE_NAME; break;
        case 7:
        case 8: id = IDS_ERR_REC_INIT; break;
        case 9: id = IDS_ERR_ELAPSED; break;
        case 10: id = IDS_ERR_CREATE_FILE; break;
        case 11: id = IDS_ERR_NAME_CONFIG; break;
        default: break;
        }
        if (id) self->log_.WriteResult(ManagerString(id), false);
        // Kinds 6 and 12 carry a text (the library's), not an error number.
        bool textual = value == 6 || value == 12;
        // The text is read up to its NUL or 1024 characters, whichever comes first.
        if (textual && data) {
            const char *t = reinterpret_cast<const char *>(data);
            self->log_.WriteResult(std::string(t, strnlen(t, 1024)).c_str(), value == 6);
        } else if (value == 10) {
            self->log_.WriteResult(SystemErrorText(static_cast<DWORD>(data)).c_str(), true);
        }
        // An error without a number of its own still fails the recording.
        if (!running) return 0;
        // Texts and a zero count as error 50, so that the job cannot end with code 0. For example
        // data 0 gives 50, and data 23 with value 3 gives 23.
        LONG code = textual || !data ? 50 : static_cast<LONG>(data);
        // Only the first error is kept: errors that follow from it find a code other than 0 and
        // leave it alone.
        InterlockedCompareExchange(&self->errorCode_, code, 0);
        SetEvent(self->endEvent_);
        return 1;
    }
    case 5:
        // The exchange lets the note through once; it can appear again after the next report of
        // kind 0.
        if (data == 51 && InterlockedExchange(&self->bitrateNoted_, 1) == 0)
            self->log_.WriteMessage(IDS_BITRATE_NOTE);
        return 1;
    case 6:
        if (value == 1) self->log_.WriteMessage(data == 1 ? IDS_VANTREL_INFO : IDS_NO_VANTREL_INFO);
        return 1;
    default: return 1;
    }
}

// ------------------------------------------------------------------ start

LRESULT CMainFrame::StartQueuedJob()
{
    viewerRecording_ = false;
    // A job under way is not disturbed; the queue is looked at again when it ends.
    if (recordingJob_) return 0;
    // Codes left by the attempt before would make this one look failed or cancelled.
    InterlockedExchange(&errorCode_, 0);
    InterlockedExchange(&cancelRequested_, 0);
    log_.RetryOpen();
    log_.Rotate();
    log_.WriteStart(retriesLeft_, options_.retryCount);
    if (queue_.empty()) {  // nothing to remove: only the failure line
        log_.WriteResult(ManagerString(IDS_COULD_NOT_START), false);
        // Leads the worker into StopJob, which goes on to the countdown or the exit although
        // nothing ran.
        SetEvent(endEvent_);
        return 0;
    }
    ManagerJob &job = *queue_.front();
    // Each attempt writes its own result.
    WritePrivateProfileStringA("RESULT", "KOVCODE", nullptr, job.paramFile.c_str());
    // With all names null the call writes out the cached copy of the file, so that other readers
    // and file copies see the change.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, job.paramFile.c_str());
    bool started = false;
    const char *refused = nullptr;
    if (!job.command.disabled) {
        // Times the item file cannot hold (passed, no length, beyond the longest, out of range)
        // fail it before the card is touched.
        const char *f = job.paramFile.c_str();
        // Keys missing from the file count as a start at 0:00, a length of 60 and no end margin.
        // The answer is the line for the log, or null when the times can be used.
        SYSTEMTIME now;
        GetLocalTime(&now);
        refused = itemtimes::Refused(GetPrivateProfileIntA("TV", "StartHour", 0, f),
                                     GetPrivateProfileIntA("TV", "StartMinute", 0, f),
                                     GetPrivateProfileIntA("TV", "Duration", 60, f),
                                     static_cast<int>(GetPrivateProfileIntA("TV", "EndMargin", 0, f)),
                                     now);
    }
    // The first case that fits decides, so a disabled job is only logged, and a job with both
    // dvdvr and viewer set goes to StartDvdVrJob.
    if (job.command.disabled) {
        log_.WriteMessage(IDS_DISABLED);
    } else if (refused) {
        log_.WriteLine(refused);
    } else if (job.command.dvdvr) {
        started = StartDvdVrJob(job);
    } else if (job.command.viewer) {
        started = StartViewerJob(job);
    } else {
        started = PrepareCardJob(job) && StartCardRecordingJob(job);
    }
    if (started) {
        // A manager killed during the job leaves this note: whoever finds it writes the failure.
        const std::string result = ResultFileOf(job);
        if (!result.empty()) jobowner::Note(result);
        return 1;
    }
    FailStart();
    return 0;
}

void CMainFrame::FailStart()
{
    log_.WriteResult(ManagerString(IDS_COULD_NOT_START), false);
    // A job that was disabled is logged but gets no failed result file.
    if (!queue_.empty() && !queue_.front()->command.disabled)
        WriteFailureResult(*queue_.front(), -1);
    // The worker is still inside the message that led here and sees the event only after the job
    // has left the queue. It then calls StopJob, which starts the next job or finishes.
    SetEvent(endEvent_);
    RemoveFirstJob();
    // The item is over, also when this was one of its retries: the next job starts afresh.
    retriesLeft_ = options_.retryCount;
}

void CMainFrame::RemoveFirstJob()
{
    if (queue_.empty()) return;
    // The owner note belongs to the job and goes with it. Left behind, it would have a failure
    // written for a job that is over.
    jobowner::Clear();
    // The job's destructor also deletes its temporary parameter file, so nothing may read that
    // file afterwards.
    delete queue_.front();
    queue_.pop_front();
    if (queue_.empty()) UpdateTray();
}

// A reader of the result folder (the scheduler polling for its item) may hold the result file
// open for a moment: the copy is tried again for a while instead of being lost.
static bool CopyResultFile(const std::string &from, const std::string &to)
{
    // A hundred tries 20 ms apart wait about 2 seconds at most; the calling thread handles no
    // messages meanwhile.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (CopyFileA(from.c_str(), to.c_str(), FALSE)) return true;
        DWORD e = GetLastError();
        // Other errors, such as a missing folder, do not pass with time and end the attempt at
        // once.
        if (e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION && e != ERROR_ACCESS_DENIED)
            return false;
        Sleep(20);
    }
    return false;
}

// A job that never reached the recording library still gets a failed result file, so a
// scheduler reading it never takes the item for recorded.
void CMainFrame::WriteFailureResult(const ManagerJob &job, int code)
{
    const std::string result = ResultFileOf(job);
    if (result.empty()) return;
    const char *f = job.paramFile.c_str();
    char value[16];
    // A code of 0 would read as a recorded item, so it is written as -1.
    snprintf(value, sizeof value, "%d", code == 0 ? -1 : code);
    WritePrivateProfileStringA("RESULT", "KOVCODE", value, f);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, f);
    // The last 17 characters are the file name, so the folder is what comes before them:
    // "D:\Res\yyyymmdd-hhmm.par" has 24, which leaves the 7 of "D:\Res\". Only the last folder
    // level is created, and one that exists already does no harm.
    CreateDirectoryA(result.substr(0, result.size() - 17).c_str(), nullptr);
    // The whole parameter file becomes the result file, with the code written into it above.
    CopyResultFile(f, result);
}

// The result file of a job: the result folder and the item's start, "yyyymmdd-hhmm.par"
// (17 characters); empty when no result folder is set.
std::string CMainFrame::ResultFileOf(const ManagerJob &job)
{
    std::string folder =
        RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\BRAKEL", "ResultPath");
    if (folder.empty()) return "";
    if (folder.back() != '\\') folder += '\\';
    const char *f = job.paramFile.c_str();
    SYSTEMTIME now;
    GetLocalTime(&now);
    // A start missing from the file is taken as the current hour or minute.
    UINT hour = GetPrivateProfileIntA("TV", "StartHour", now.wHour, f);
    UINT minute = GetPrivateProfileIntA("TV", "StartMinute", now.wMinute, f);
    SYSTEMTIME day = now;
    // Only the hours are compared: at 0:10 an item that started at 23:50 has the later hour and
    // gets the day before.
    if (now.wHour < hour) {  // the item began yesterday
        FILETIME ft;
        SystemTimeToFileTime(&now, &ft);
        ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
        // One day in units of 100 ns (24 * 3600 * 10,000,000). Subtracting it as a file time gives
        // the right date at the start of a month or year too.
        t.QuadPart -= 864000000000ull;
        ft.dwLowDateTime = t.LowPart;
        ft.dwHighDateTime = t.HighPart;
        FileTimeToSystemTime(&ft, &day);
    }
    char name[64];
    snprintf(name, sizeof name, "%04u%02u%02u-%02u%02u.par", day.wYear, day.wMonth, day.wDay, hour,
             minute);
    return folder + name;
}

void CMainFrame::RestoreMonitorState()
{
    // A savedKind_ of 3 means that nothing is saved: audio mode 1 and sound on are set then,
    // otherwise the saved values. The state goes back to 3 below, so each saved set is used once.
    session_.SetAudioMode(savedKind_ == 3 ? 1 : savedAudioMode_);
    session_.SetMute(savedKind_ == 3 ? false : savedMute_);
    savedMute_ = false;
    savedKind_ = 3;
    savedAudioMode_ = 1;
}

// Prepares a card job: the input checked, the monitor set to the job's input, channel and
// audio, and the card session opened; false (the monitor restored) when it cannot be.
bool CMainFrame::PrepareCardJob(ManagerJob &job)
{
    const ManagerStartCommand &c = job.command;
    BRAKEL_MultiScreenOff(0);
    uint32_t flags = session_.CardFlags();
    // An input outside 0 to 2 is treated as 0, composite.
    int input = c.input >= 0 && c.input <= 2 ? c.input : 0;
    // The card flags have one bit per input: 1 composite, 2 S-Video, 4 tuner.
    unsigned missing = 0;
    if (c.input == 0 && !(flags & 1))
        missing = IDS_NO_COMPOSITE;
    else if (c.input == 1 && !(flags & 2))
        missing = IDS_NO_SVIDEO;
    else if (c.input == 2 && !(flags & 4))
        missing = IDS_NO_TUNER;
    if (missing) {
        log_.WriteResult(ManagerString(missing), false);
        RestoreMonitorState();
        return false;
    }
    // Saved before the job's own values are set, so that StopJob can put the monitor's state back.
    savedMute_ = session_.Mute();
    savedKind_ = 1;
    savedAudioMode_ = session_.AudioMode();
    session_.SelectInput(input);
    session_.SetMute(c.mute != 0);
    // Channel 0 means that the job names none; the tuner then stays where it is.
    if (input == 2 && c.channel) session_.Tune(c.band, c.channel);
    session_.SetAudioMode(c.audioMode);
    if (!c.capture) {
        // Only the channel is shown: no recording.
        if (!session_.OpenCaptureCard(true)) {
            RestoreMonitorState();
            return false;
        }
        return true;
    }
    // The viewer and the streaming server are asked before the card is opened, because they may be
    // holding it.
    RequestViewerReleaseCard(Window(), [this] { CloseViewer(); });
    NotifyStreamServer();
    // Three attempts, each after closing more: first as things are, then with the media suite
    // closed, last with DVDVRL_CloseVantrel called. The comma runs CloseMediaSuite only when the
    // first attempt has failed, so a suite that is not in the way stays open.
    if (!session_.OpenCaptureCard(true) && (CloseMediaSuite(), !session_.OpenCaptureCard(true))) {
        DVDVRL_CloseVantrel();
        if (!session_.OpenCaptureCard(true)) {
            const char *text = EncoderErrorText(session_.LastError());
            // An error without a text of its own gives an empty line; the general line follows in
            // any case.
            log_.WriteResult(text ? text : "", false);
            log_.WriteResult(ManagerString(IDS_DEVICE_FAILED), false);
            RestoreMonitorState();
            return false;
        }
    }
    return true;
}

// Starts a prepared card job: a job without the capture flag only shows its channel; else the
// recording job of the utility library is created and the recording information window opened.
bool CMainFrame::StartCardRecordingJob(ManagerJob &job)
{
    const ManagerStartCommand &c = job.command;
    if (!c.capture) {
        RemoveFirstJob();
        CreateRecordingEvent();
        if (startedForJob_) SetTimer(Window(), kTimerChannelOnly, 1000, nullptr);
        if (c.overlay && !(monitor_ && monitor_->IsVisible())) ScheduleOverlay(nullptr);
        return true;
    }
    // Bit 1 marks a repeated attempt and bit 2 the pre-write option: a retry with pre-write gives
    // 3.
    int jobFlags = (retriesLeft_ != options_.retryCount ? 1 : 0) | (options_.preWrite ? 2 : 0);
    // Set before the library is called: the callback drops errors while no job is running, and one
    // reported during the creation must be kept.
    InterlockedExchange(&jobRunning_, 1);
    recordingJob_ = BRAKEL_CreateRecordingJob(session_.Client(), jobFlags, job.paramFile.c_str(),
                                              &CMainFrame::RecordingCallback, this);
    if (!recordingJob_) {
        // Taken back, or the worker would go on checking for a cancel and could not leave its loop
        // at exit.
        InterlockedExchange(&jobRunning_, 0);
        // The library's own result, when it wrote one, is the recording's error code.
        int code = static_cast<int>(errorCode_);
        session_.CloseCaptureCard();
        RestoreMonitorState();
        if (code) WriteFailureResult(job, code);
        return false;
    }
    jobIsCardRecording_ = true;
    // From here on other programs can see the recording by the event's name and cancel it by
    // setting the event.
    CreateRecordingEvent();
    ScheduleItemSummary summary;
    memset(&summary, 0, sizeof summary);
    summary.size = sizeof summary;
    if (BRAKEL_GetRecordingInfo(recordingJob_, 0, &summary)) {
        WriteRecordingInfo(&summary, sizeof summary);
        // Logged for the first attempt only, as in the callback.
        if (retriesLeft_ == options_.retryCount) log_.WriteSummary(summary, true);
        // The character array may be filled to its end without a NUL, so its size bounds the
        // length. The library entry itself is made after the job has been closed.
        mlibFile_.assign(summary.mpeg, strnlen(summary.mpeg, sizeof summary.mpeg));
        std::string name(summary.channelName,
                         strnlen(summary.channelName, sizeof summary.channelName));
        // The station is what follows the first blank: "4 News" gives "News", and a name without a
        // blank gives none.
        size_t blank = name.find(' ');
        mlibStation_ = blank == std::string::npos ? "" : name.substr(blank + 1);
        char title[257] = {0};
        GetPrivateProfileStringA("TV", "ProgramTitle", "", title, sizeof title,
                                 job.paramFile.c_str());
        mlibComment_ = title;
        mlibChannel_ = summary.channel;
        mlibCatv_ = summary.inputSourceType == 3 ? 1 : 0;
        OpenRecordingInfo(summary);
        // A monitor that is already in view needs no timer and stays open after the job, as
        // monitorForJob_ is set only by ScheduleOverlay.
        if (c.overlay && !(monitor_ && monitor_->IsVisible())) ScheduleOverlay(&summary);
    } else if (c.overlay && !(monitor_ && monitor_->IsVisible())) {
        ScheduleOverlay(nullptr);
    }
    return true;
}

bool CMainFrame::StartDvdVrJob(ManagerJob &job)
{
    // These jobs are not repeated. StopJob or FailStart puts the full count back for the next one.
    retriesLeft_ = 0;
    log_.WriteMessage(IDS_USE_VANTREL);
    if (IsNtFamily()) {
        // Opening the input desktop fails for a process that has no access to the one in use, for
        // instance while the workstation is locked. Only the success matters, so the handle is
        // closed right away.
        HDESK desk = OpenInputDesktop(
            0, FALSE, DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS | DESKTOP_SWITCHDESKTOP);
        if (!desk) {
            log_.WriteMessage(IDS_BAD_DESKTOP);
            return false;
        }
        CloseDesktop(desk);
    }
    CloseMediaSuite();
    NotifyStreamServer();
    RequestViewerReleaseCard(Window(), [this] { CloseViewer(); });
    // Called without a mute request too, when it switches the speakers on. Either way the earlier
    // values are remembered and come back through Restore.
    speakers_.Set(job.command.mute != 0);
    InterlockedExchange(&jobRunning_, 1);
    // The client is 0 because this kind of job opens no card session of the manager's own.
    recordingJob_ = BRAKEL_CreateRecordingJob(0, 0, job.paramFile.c_str(),
                                              &CMainFrame::RecordingCallback, this);
    if (!recordingJob_) {
        InterlockedExchange(&jobRunning_, 0);
        log_.WriteMessage(IDS_VANTREL_ERROR);
        // The job never began, so StopJob will not reach its own restore for it.
        speakers_.Restore();
        return false;
    }
    // Tells StopJob that nothing is to be added to the media library.
    jobIsCardRecording_ = false;
    CreateRecordingEvent();
    ScheduleItemSummary summary;
    memset(&summary, 0, sizeof summary);
    summary.size = sizeof summary;
    if (BRAKEL_GetRecordingInfo(recordingJob_, 0, &summary)) {
        WriteRecordingInfo(&summary, sizeof summary);
        OpenRecordingInfo(summary);
    }
    return true;
}

bool CMainFrame::StartViewerJob(ManagerJob &job)
{
    CloseMediaSuite();
    DVDVRL_CloseVantrel();
    HWND viewer = FindWindowA(kViewerWindowClass, nullptr);
    if (!viewer) {
        std::string folder = RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", "Path");
        if (folder.empty()) return false;
        std::string program = folder + "\\orvane.exe";
        // ShellExecute reports success by a value above 32.
        if (reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, program.c_str(),
                                                    " /monitor:off", nullptr, SW_SHOW)) <= 32)
            return false;
        HANDLE ready = nullptr;
        // The event does not exist before the viewer has created it, so opening is tried 21 times
        // a second apart. Once it is there the viewer gets another 30 seconds to signal it.
        for (int i = 0; i < 21 && !ready; ++i) {
            ready = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_INITIALIZED");
            if (!ready) SleepPumping(1000);
        }
        if (!ready) return false;
        bool ok = WaitPumping(ready, 30000);
        CloseHandle(ready);
        if (!ok) return false;
        SleepPumping(300);
        viewer = FindWindowA(kViewerWindowClass, nullptr);
    }
    // Opened before the request goes out, because this event tells whether the viewer has begun to
    // record.
    HANDLE recording = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_RECORDING");
    if (!viewer || !recording) {
        if (recording) CloseHandle(recording);
        return false;
    }
    ViewerRecordingRequest r;
    memset(&r, 0, sizeof r);
    r.jobId = job.command.jobId;
    r.input = job.command.input;
    r.band = job.command.band;
    r.channel = job.command.channel;
    r.audioMode = job.command.audioMode;
    r.overlay = job.command.overlay;
    r.capture = job.command.capture;
    r.mute = job.command.mute;
    // Cut to 259 characters and always terminated, so the viewer never reads past the field.
    lstrcpynA(r.paramFile, job.paramFile.c_str(), sizeof r.paramFile);
    r.taskType = 4;
    COPYDATASTRUCT cds = {3, sizeof r, &r};
    DWORD_PTR answer = 0;
    // The answer is not looked at: the start counts only when the viewer signals its recording
    // event within 15 seconds after this call.
    SendMessageTimeoutA(viewer, WM_COPYDATA, reinterpret_cast<WPARAM>(Window()),
                        reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 15000, &answer);
    // The start handler keeps the manager responsive while it waits for the viewer.
    bool acknowledged = WaitPumping(recording, 15000);
    CloseHandle(recording);
    if (!acknowledged) return false;
    // Set before the watch thread exists, so the stop it posts finds the viewer's job. jobRunning_
    // stays 0 for this kind.
    viewerRecording_ = true;
    // The viewer's end is seen when its recording event drops.
    HWND self = Window();
    HANDLE watch = CreateThread(nullptr, 0, ViewerRecordingWatchThread, self, 0, nullptr);
    // Closing the handle does not end the thread; it runs until it has posted the stop.
    if (watch) CloseHandle(watch);
    return true;
}

// ------------------------------------------------------------------ stop

LRESULT CMainFrame::StopJob()
{
    // Only a monitor that was armed for the job is closed here; one opened by the user stays. The
    // timer goes too, as the job may end before the overlay was due.
    if (monitorForJob_) {
        KillTimer(Window(), kTimerOverlay);
        if (monitor_ && monitor_->IsVisible()) ToggleMonitor();
        monitorForJob_ = false;
    }
    if (recordingJob_) {
        int code = static_cast<int>(errorCode_);
        const char *text = EncoderErrorText(code);
        char number[32];
        // A code without a text is shown as its number.
        if (!text) {
            snprintf(number, sizeof number, "%d", code);
            text = number;
        }
        log_.WriteResult(text, false);
        log_.Flush();
        // The window was given the address of recordingJob_, so it is taken down before the job
        // behind it is closed.
        CloseRecordingInfo(text);
        WriteRecordingInfo(nullptr, 0);
        // A failure that ends the item goes into the parameter file before the library copies
        // it to the result folder, so that copy already carries it.
        bool retry = retriesLeft_ > 0 && code != 0 && !cancelRequested_;
        // The same condition as the removal below: a retry leaves the file without a code, since
        // the next attempt writes its own.
        if (!queue_.empty() && code != 0 && !retry) {
            const char *f = queue_.front()->paramFile.c_str();
            WritePrivateProfileStringA("RESULT", "KOVCODE", std::to_string(code).c_str(), f);
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, f);
        }
        char name[MAX_PATH] = {0};
        void *job = recordingJob_;
        // Cleared before the close, so that a report made by the library while it closes is
        // treated as late and does not set the end event again.
        InterlockedExchange(&jobRunning_, 0);
        BRAKEL_CloseRecordingJob(job, name, sizeof name);
        recordingJob_ = nullptr;
        // Once the last handle is closed the name is gone, and other programs no longer see a
        // recording.
        CloseRecordingEvent();
        // Does nothing after a card job, because no controls are remembered then.
        speakers_.Restore();
        // Only a card job has a session here. Messages are handled for another half second before
        // the card is given back.
        if (session_.IsOpen()) {
            SleepPumping(500);
            session_.CloseCaptureCard();
            RestoreMonitorState();
        }
        bool card = jobIsCardRecording_;
        jobIsCardRecording_ = false;
        if (!queue_.empty()) {
            // A retry keeps the job at the front, and the start event set below runs it again.
            // With a retry count of 2 a job has up to three attempts: after the first two failures
            // the count goes to 1 and 0, and the third failure ends it.
            if (retry) {
                --retriesLeft_;
            } else {
                // A failure the library did not record still gives a failed result, never 0.
                if (code != 0) WriteFailureResult(*queue_.front(), code);
                RemoveFirstJob();
                // The next job gets the full number of retries.
                retriesLeft_ = options_.retryCount;
            }
        }
        if (card) AddToMediaLibrary();
    }
    bool viewerRecorded = viewerRecording_;
    // The viewer does the recording and its result itself, so only the queue entry is removed.
    if (viewerRecording_) {
        RemoveFirstJob();
        viewerRecording_ = false;
    }
    if (!queue_.empty()) {
        // The worker answers by sending the start, so neither the countdown nor the exit is
        // reached while jobs are waiting.
        SetEvent(startEvent_);
        return 0;
    }
    // A viewer started for the jobs goes again.
    if (viewerRecorded && noViewerAtFirstJob_) CloseViewer();
    noViewerAtFirstJob_ = false;
    // A manager opened by the user stays and may count down to a power action itself. One started
    // for a job leaves, so it hands the power action to the scheduler.
    if (!startedForJob_) {
        StartPowerCountdown();
    } else {
        // The manager stays 15 seconds for another job; the timer lets it exit only if the queue
        // is still empty.
        SetTimer(Window(), kTimerJobEnd, 15000, nullptr);
        log_.Close();
        HWND scheduler = FindWindowA(kSchedulerWindowClass, nullptr);
        if (scheduler && options_.standbyMargin != 0 && options_.powerState >= 0 &&
            options_.powerState <= 4) {
            // The 15 seconds of the end timer are added, so the action does not come before the
            // manager has had its time to leave: a margin of 60 is sent as 75.
            PowerActionRequest r = {options_.powerState, options_.standbyMargin + 15};
            COPYDATASTRUCT cds = {301, sizeof r, &r};
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(scheduler, WM_COPYDATA, reinterpret_cast<WPARAM>(Window()),
                                reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 5000, &answer);
        }
    }
    return 0;
}

void CMainFrame::AddToMediaLibrary()
{
    // The name is set when a recording's information was read and is cleared on each way out, so
    // one recording is not added twice.
    if (mlibFile_.empty()) return;
    std::string folder = RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", "Path");
    // Without the viewer's folder the library is looked for along the system's usual search path.
    HMODULE lib = LoadLibraryA(
        (folder.empty() ? std::string("Frelik.dll") : folder + "\\Frelik.dll").c_str());
    if (!lib) {
        mlibFile_.clear();
        return;
    }
    typedef int(__cdecl * AddItem)(const MediaLibraryAddItem *);
    AddItem add =
        reinterpret_cast<AddItem>(reinterpret_cast<void *>(GetProcAddress(lib, "MLib_AddItem")));
    if (add) {
        MediaLibraryAddItem r;
        // Fields not set below stay 0, the type string among them null.
        memset(&r, 0, sizeof r);
        r.fileName = mlibFile_.c_str();
        r.tvStation = mlibStation_.c_str();
        r.comment = mlibComment_.c_str();
        r.channel = mlibChannel_;
        r.catv = mlibCatv_;
        GetLocalTime(&r.time);
        r.length = -1;
        r.status = 2;
        add(&r);
    }
    FreeLibrary(lib);
    mlibFile_.clear();
}

// ------------------------------------------------------------------ recording event

void CMainFrame::CreateRecordingEvent()
{
    // A held event is kept, so the handle is not lost when the call is repeated.
    if (recordingEvent_) return;
    // Everyone may wait on it and set it; only its creator has full access.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    SECURITY_DESCRIPTOR sd;
    // The descriptor only points to this list, so both have to live until the event has been
    // created; after that the system has its own copy.
    BYTE aclBuffer[512];
    BYTE userBuffer[256];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    HANDLE token = nullptr;
    bool described = false;
    if (InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
        InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
        AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | EVENT_MODIFY_STATE, everyone)) {
        DWORD size = 0;
        // When the user cannot be found out, the entry for everyone remains and only the full
        // access is left out.
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
            GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &size))
            AddAccessAllowedAce(acl, ACL_REVISION, EVENT_ALL_ACCESS,
                                reinterpret_cast<TOKEN_USER *>(userBuffer)->User.Sid);
        described = SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) != 0;
    }
    // If the list could not be built the pointer stays null, and the event gets the default access
    // of the process.
    if (described) sa.lpSecurityDescriptor = &sd;
    // Reset by hand and not set at first: a cancel stays visible to everyone who looks, however
    // often it is tested.
    recordingEvent_ = CreateEventA(&sa, TRUE, FALSE, RecordingEventName().c_str());
    // Reached on success and failure alike, hence the two checks for what was really obtained.
    if (token) CloseHandle(token);
    if (everyone) FreeSid(everyone);
}

void CMainFrame::CloseRecordingEvent()
{
    if (recordingEvent_) CloseHandle(recordingEvent_);
    recordingEvent_ = nullptr;
}

// ------------------------------------------------------------------ timers and power

void CMainFrame::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerStartDelay:
        // Once the manager is leaving, no further job is started.
        if (WaitForSingleObject(exitEvent_, 0) == WAIT_OBJECT_0) return;
        // Windows repeats a timer until it is killed. QueueJob also calls here without one, which
        // does no harm.
        KillTimer(Window(), kTimerStartDelay);
        SetEvent(startEvent_);
        break;
    case kTimerOverlay:
        if (WaitForSingleObject(exitEvent_, 0) == WAIT_OBJECT_0) return;
        KillTimer(Window(), kTimerOverlay);
        // The monitor for a job that asked for it; the job's own session is shared.
        if (monitorForJob_ && monitor_ && !monitor_->IsVisible()) ToggleMonitor(true);
        break;
    case kTimerChannelDigit: {
        KillTimer(Window(), kTimerChannelDigit);
        int position = digits_.Expire();
        // Asked again, because a job may have begun in the 1.5 seconds since the digit. A position
        // of 0 means that no digit was waiting.
        if (position && DigitsAccepted()) SelectChannel(position);
        break;
    }
    case kTimerJobEnd:
        KillTimer(Window(), kTimerJobEnd);
        // A job that came in during the 15 seconds keeps the manager alive.
        if (queue_.empty()) SetEvent(exitEvent_);
        break;
    case kTimerChannelOnly:
        // Looks once a second whether the shown channel is over: the session was closed, or the
        // event has gone or was set by a cancel.
        if (session_.IsOpen() && recordingEvent_ &&
            WaitForSingleObject(recordingEvent_, 0) != WAIT_OBJECT_0)
            break;
        CloseRecordingEvent();
        KillTimer(Window(), kTimerChannelOnly);
        session_.CloseCaptureCard();
        PostMessageA(Window(), WM_CLOSE, 0, 0);
        break;
    case kTimerCountdown:
        if (!countdown_) {
            KillTimer(Window(), kTimerCountdown);
            break;
        }
        countdown_->Tick();
        // A cancel in the dialog or a new job ends the countdown without a power action.
        if (countdown_->TakeCancel() || !queue_.empty()) {
            CloseCountdown();
            break;
        }
        // Counted in ticks of the one-second timer, so a margin of 30 ends at the thirtieth.
        if (++countdownElapsed_ >= options_.standbyMargin) {
            CloseCountdown();
            CloseViewer();
            // Set just before the post: the handler carries out the action only when it finds this
            // flag.
            InterlockedExchange(&pendingPower_, 1);
            PostMessageA(Window(), WM_GRENLO_POWER, static_cast<WPARAM>(options_.standbyMargin),
                         options_.powerState);
        }
        break;
    default: break;
    }
}

void CMainFrame::StartPowerCountdown()
{
    // Without a margin there is no power action. A monitor in view means that somebody is
    // watching, so the machine is left on.
    if (options_.standbyMargin <= 0 || countdown_ || (monitor_ && monitor_->IsVisible())) return;
    SetForegroundWindow(Window());
    countdown_ = new (std::nothrow) CStandbyCountdownDlg;
    // Covers a failed allocation as well, as deleting a null pointer does nothing.
    if (!countdown_ || !countdown_->Create(options_.powerState, Window())) {
        delete countdown_;
        countdown_ = nullptr;
        return;
    }
    countdown_->SetRange(0, options_.standbyMargin);
    countdownElapsed_ = 0;
    SetTimer(Window(), kTimerCountdown, 1000, nullptr);
}

void CMainFrame::OpenRecordingInfo(const ScheduleItemSummary &summary)
{
    if (recInfo_) return;
    recInfo_ = new (std::nothrow) CRecordingInfoWnd;
    if (!recInfo_) return;
    recInfo_->SetSummary(summary);
    // Only the flag is set here. The worker sees it within half a second and ends the job with the
    // cancel code.
    recInfo_->onCancel = [this] { InterlockedExchange(&cancelRequested_, 1); };
    recInfo_->onPlay = [this](const char *path) { PlayRecordingFile(path); };
    // The address is passed, not the value, so the window can see when the job is gone.
    if (!recInfo_->Create(Window(), &recordingJob_, options_.recInfoTopmost != 0)) {
        delete recInfo_;
        recInfo_ = nullptr;
        return;
    }
    // The duration is in minutes and the window counts seconds: 90 becomes 5400.
    recInfo_->Start(static_cast<long>(summary.duration) * 60);
}

void CMainFrame::CloseRecordingInfo(const char *resultText)
{
    if (!recInfo_) return;
    recInfo_->Finish();
    recInfo_->ShowText(resultText);
    recInfo_->Destroy();  // stores the placement, enables the main window
    delete recInfo_;
    recInfo_ = nullptr;
}

// The file being recorded, played by the media suite (or whatever opens it).
void CMainFrame::PlayRecordingFile(const char *path)
{
    if (!path || !*path) {
        MessageBoxA(Window(), "Cannot specify the recording file name.", ManagerString(IDS_TITLE),
                    MB_OK);
        return;
    }
    // Mutes the live sound before the playback starts; it is not switched on again here.
    session_.SetMute(true);
    std::string quoted = std::string("\"") + path + "\"";
    auto started = [](HINSTANCE h) { return reinterpret_cast<INT_PTR>(h) > 32; };
    // Tried in turn until one starts: the suite where the shell finds it, the suite in the
    // manager's folder, then whatever program is registered for the file.
    if (started(ShellExecuteA(nullptr, nullptr, "PAVILO.exe", quoted.c_str(), nullptr, SW_SHOW)))
        return;
    std::string own = programFolder_ + "PAVILO.exe";
    if (started(ShellExecuteA(nullptr, nullptr, own.c_str(), quoted.c_str(), nullptr, SW_SHOW)))
        return;
    if (started(ShellExecuteA(nullptr, nullptr, path, nullptr, nullptr, SW_SHOW))) return;
    MessageBoxA(Window(), "Application startup error", ManagerString(IDS_TITLE), MB_OK);
}

void CMainFrame::CloseCountdown()
{
    // May be called without a countdown: killing a timer that is not set and deleting null do
    // nothing.
    KillTimer(Window(), kTimerCountdown);
    delete countdown_;  // enables the main window again
    countdown_ = nullptr;
}

// Asks the viewer to exit and waits, messages flowing, until it says it has closed.
void CMainFrame::CloseViewer()
{
    HANDLE exit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_EXIT");
    // No exit event means that no viewer is there to be closed.
    if (!exit) return;
    // Opened before the exit is signalled. The handle keeps the event alive even if the viewer has
    // ended before the wait begins.
    HANDLE closed = OpenEventA(SYNCHRONIZE, FALSE, "HALYARD_EVENT_CLOSED");
    SetEvent(exit);
    CloseHandle(exit);
    if (closed) {
        WaitPumping(closed, 15000);
        CloseHandle(closed);
        SleepPumping(1000);
    } else {
        // Without an event to wait for, a fixed time has to do.
        SleepPumping(3000);
    }
}

void CMainFrame::DoPowerAction(int action)
{
    CarryOutPowerAction(log_, action, IsNtFamily());
}

void CMainFrame::OnClose()
{
    CloseCountdown();
    if (recordingJob_ || viewerRecording_) {
        // Also a manager started for a job asks: a user's close must not end a recording unasked.
        if (exiting_ ||
            MessageBoxA(Window(), "Record processing.  Do you want to cancel? ",
                        ManagerString(IDS_TITLE), MB_YESNO | MB_ICONQUESTION) == IDYES) {
            exiting_ = true;
            InterlockedExchange(&cancelRequested_, 1);
            InterlockedExchange(&errorCode_, 14);
            // Both events are set, and the lower index lets the worker take the end first. The job
            // is stopped in the normal way, then the worker leaves and posts WM_CLOSE, which comes
            // back here without a recording.
            SetEvent(endEvent_);
            SetEvent(exitEvent_);
        }
        return;
    }
    SetEvent(exitEvent_);
    // A worker that is sending a message to this window cannot end while this thread waits. The
    // close is then given up for now; the WM_CLOSE that the worker posts as it ends completes it.
    if (worker_ && WaitForSingleObject(worker_, 10000) != WAIT_OBJECT_0) return;
    for (ManagerJob *j : queue_) delete j;
    queue_.clear();
    if (monitor_ && monitor_->IsVisible()) monitor_->HideMonitor();
    while (session_.IsOpen()) session_.CloseCaptureCard();
    // Deleted after the session is closed, because the session's closed hook calls the monitor.
    delete monitor_;
    monitor_ = nullptr;
    if (trayAdded_) {
        NOTIFYICONDATAA n = {};
        n.cbSize = sizeof n;
        n.hWnd = Window();
        Shell_NotifyIconA(NIM_DELETE, &n);
        trayAdded_ = false;
    }
    KillTimer(Window(), kTimerStartDelay);
    KillTimer(Window(), kTimerOverlay);
    MSG m;
    // Killing a timer does not remove a WM_TIMER already in the queue, so those are taken out
    // before the window goes.
    while (PeekMessageA(&m, Window(), WM_TIMER, WM_TIMER, PM_REMOVE)) {}
    log_.Close();
    DestroyWindow(Window());
}

// ------------------------------------------------------------------ tray and commands

ManagerState CMainFrame::State() const
{
    // Taken afresh for each menu and each command, so no rule is judged by an old state.
    ManagerState s;
    s.hasTuner = (session_.CardFlags() & 4) != 0;
    s.jobRuns = recordingJob_ != nullptr || viewerRecording_;
    if (!s.jobRuns) {
        // Looked for only when this manager has no job of its own, since its own event would be
        // found under the same name.
        HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, RecordingEventName().c_str());
        if (e) {
            s.otherRecording = true;
            CloseHandle(e);
        }
    }
    s.monitorVisible = monitor_ && monitor_->IsVisible();
    s.muted = session_.Mute();
    s.input = session_.Input();
    s.extendedMenu = extendedMenu_;
    s.multiScreen = multiScreen_;
    s.guideSiteSet = !options_.tvSite.empty();
    s.paviloRunning = FindWindowA("PAVILO_MAIN_CLASS", nullptr) != nullptr;
    s.viewerSchedules = BRAKEL_HALYARD_UseAsDefault() == 1;
    s.scheduleEnabled = BRAKEL_HALYARD_EnableSchedule() != 0;
    s.japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
    return s;
}

void CMainFrame::OnTrayNotify(UINT mouseMessage)
{
    switch (mouseMessage) {
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as a message of its own, so both open the menu.
    case WM_LBUTTONDBLCLK: ShowTrayMenu(true, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: ShowTrayMenu(false, false); break;
    // Sent as a command, so the rule for the monitor command applies here too.
    case WM_MBUTTONDOWN: PostMessageA(Window(), WM_COMMAND, ID_MONITOR, 0); break;
    default: break;
    }
}

void CMainFrame::ShowTrayMenu(bool left, bool fromMonitor)
{
    // Without this a tray menu stays open when the user clicks elsewhere; the empty message posted
    // after the menu belongs to the same remedy.
    SetForegroundWindow(Window());
    if (busy_) {
        // A dialog of the manager is open: bring it forward instead.
        HWND open = GetWindow(Window(), GW_ENABLEDPOPUP);
        if (open) SetForegroundWindow(open);
        return;
    }
    ManagerState s = State();
    if (!s.otherRecording) log_.RetryOpen();
    std::vector<TrayChannel> channels;
    // The channels are offered only in the right-button menu, with a tuner, the monitor in view
    // and no job whose channel would be changed.
    if (!left && s.hasTuner && s.monitorVisible && !s.jobRuns) channels = TrayChannels();
    HMENU menu = BuildTrayMenu(s, left, fromMonitor, &channels);
    if (!menu) return;
    POINT p;
    GetCursorPos(&p);
    // TPM_RETURNCMD hands back the chosen id instead of sending a command; 0 means that the menu
    // was left without a choice.
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, Window(), nullptr));
    DestroyMenu(menu);
    PostMessageA(Window(), WM_NULL, 0, 0);
    // Ids 1 to 100 are positions in the channel list, which TrayChannels ends at 100; the ids of
    // commands must stay above that.
    if (chosen && chosen <= 100) {
        // A channel of the list: on the tuner input.
        if (session_.Input() != 2) session_.SelectInput(2);
        SelectChannel(static_cast<int>(chosen));
    } else if (chosen) {
        PostMessageA(Window(), WM_COMMAND, chosen, 0);
    }
}

// A modal piece of the manager: the busy flag set around it.
void CMainFrame::RunModal(const std::function<void()> &dialog)
{
    // A second dialog is dropped, not kept for later. The flag also refuses standby, answers the
    // dialog-mode query and makes the tray bring the open dialog forward.
    if (busy_) return;
    busy_ = true;
    dialog();
    busy_ = false;
}

void CMainFrame::StartShell(const char *file, const char *parameters)
{
    if (reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, nullptr, file, parameters, nullptr, SW_SHOW)) > 32)
        return;
    MessageBoxA(Window(), SystemErrorText(GetLastError()).c_str(), ManagerString(IDS_TITLE),
                MB_OK | MB_ICONEXCLAMATION);
}

void CMainFrame::OpenLogFile()
{
    log_.RetryOpen();  // merges the temporary file when it can
    std::string file = log_.CurrentFileName();
    INT_PTR r = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOW));
    if (r > 32) return;
    // Values up to 32 are errors. Without a program registered for the log's extension Notepad
    // opens it; other values are shown as system errors, whose small numbers agree, such as 2 for
    // a file not found.
    if (r == SE_ERR_NOASSOC) {
        std::string quoted = "\"" + file + "\"";
        StartShell("notepad.exe", quoted.c_str());
        return;
    }
    MessageBoxA(Window(), SystemErrorText(static_cast<DWORD>(r)).c_str(), ManagerString(IDS_TITLE),
                MB_OK | MB_ICONEXCLAMATION);
}

void CMainFrame::EditAlbumCommand()
{
    RunModal([this] {
        char file[MAX_PATH + 1] = {0};
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = Window();
        // Each name and pattern ends with a NUL and the list with two, the last of which is the
        // literal's own.
        ofn.lpstrFilter = "Video Album Files (*.val)\0*.val\0Audio Album Files (*.aal)\0*.aal\0"
                          "All Files (*.*)\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.Flags = OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ofn) || !file[0]) return;
        AlbumEditHooks hooks;
        hooks.askCreate = [this](const char *q) {
            return MessageBoxA(Window(), q, ManagerString(IDS_TITLE), MB_YESNO | MB_ICONQUESTION) ==
                   IDYES;
        };
        hooks.show = [this](unsigned, const char *text) {
            MessageBoxA(Window(), text, ManagerString(IDS_TITLE), MB_OK | MB_ICONEXCLAMATION);
        };
        EditAlbum(file, Window(), hooks);
    });
}

// The recording information window's own check: its progress runs up to 100 unless cancelled.
void CMainFrame::TestRecordingInfo()
{
    // The check makes way for the window of a real recording.
    if (recInfo_) return;
    CRecordingInfoWnd w;
    if (!w.Create(Window(), nullptr, options_.recInfoTopmost != 0)) return;
    w.Start(100);
    // Steps 0 to 100 with 100 ms after each take about 10 seconds, and a cancel is noticed before
    // the next step.
    for (int step = 0; step <= 100 && !w.PollCancel(); ++step) {
        w.Update(step, step == 0);
        SleepPumping(100);
    }
    w.Destroy();
}

void CMainFrame::OnCommand(UINT id)
{
    // A command may have been posted some time ago, so it is judged by the state now and not by
    // the one when its menu was built.
    ManagerState s = State();
    if (!CommandEnabled(id, s)) return;
    switch (id) {
    case ID_APP_ABOUT:
        RunModal([this] {
            RunAboutBox(Window(), ManagerString((session_.CardFlags() & 4) ? IDS_PROGRAM_NAME
                                                                           : IDS_PROGRAM_SHORT));
        });
        break;
    case ID_MULTI_SCREEN: MultiScreen(); break;
    case ID_PAVILO_RECORD: RecordByPavilo(); break;
    case ID_APP_EXIT: PostMessageA(Window(), WM_CLOSE, 0, 0); break;
    case ID_SCHEDULE_LIST:
    case ID_SCHEDULE_ADD:
        RunModal([this, id] {
            BRAKEL_TimerRecordingDialog(0, Window(), id == ID_SCHEDULE_LIST ? 1 : 0, nullptr);
        });
        break;
    case ID_IEPG_SITE:
        RunModal([this] { BRAKEL_OpenGuideSite(0, Window(), options_.tvSite.c_str()); });
        break;
    case ID_MUTE: session_.SetMute(!session_.Mute()); break;
    case ID_RECINFO_TEST: TestRecordingInfo(); break;
    case ID_CANCEL_RECORDING: {
        // Opened by name, so the command also cancels a recording of another manager. This one's
        // worker finds the event set at its next check.
        HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, RecordingEventName().c_str());
        if (e) {
            SetEvent(e);
            CloseHandle(e);
        }
        break;
    }
    case ID_PROPERTY: StartShell((programFolder_ + "KovProp.exe").c_str(), nullptr); break;
    case ID_PAVILO_KOV: StartShell("PAVILO.exe", "/VT"); break;
    case ID_PAVILO_PLAYER: StartShell("PAVILO.exe", "/VP"); break;
    case ID_PAVILO_RECORDER: StartShell("PAVILO.exe", "/VR"); break;
    case ID_OPEN_LOG: OpenLogFile(); break;
    case ID_VIEWER_SCHEDULES: SwitchScheduleProgram(); break;
    case ID_TASK_SCHEDULER:
        // The two class ids are My Computer and the Scheduled Tasks folder inside it.
        StartShell("explorer.exe", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{D6277990-4C6A-"
                                   "11CF-8D87-00AA0060F5BF}");
        break;
    case ID_INPUT_COMPOSITE:
    case ID_INPUT_SVIDEO:
    // The three ids must stay consecutive in this order, since their distance from the first is
    // the input number: 0 composite, 1 S-Video, 2 tuner.
    case ID_INPUT_TUNER: session_.SelectInput(static_cast<int>(id - ID_INPUT_COMPOSITE)); break;
    case ID_ALBUM_EDIT: EditAlbumCommand(); break;
    case ID_MANAGER_SETTING: OpenSettingsSheet(); break;
    case ID_MONITOR: ToggleMonitor(); break;
    case ID_CHANNEL_SETTING:
        RunModal([this] {
            // The card is opened for the tuner dialog, so its sound is kept off unless the monitor
            // is already in view. Both ways out put the old setting back.
            bool mute = session_.Mute();
            if (!(monitor_ && monitor_->IsVisible())) session_.SetMute(true);
            if (!session_.OpenCaptureCard(false)) {
                ShowOpenError();
                session_.SetMute(mute);
                return;
            }
            int band = 0;
            ReadViewSettings(&band, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            // Without a tuner the dialog gets band -1, and the check for an empty channel list is
            // left out.
            if (!(session_.CardFlags() & 4)) band = -1;
            if (BRAKEL_TunerSettingDialog(band, session_.Client(), Window()) == 1 && band >= 0 &&
                BRAKEL_GetTunerInfoCount(band, 0) == 0)
                MessageBoxA(Window(), ManagerString(IDS_NO_CHANNELS),
                            ManagerString(IDS_TITLE), MB_OK);
            session_.SetMute(mute);
            // Gives back only the hold taken above; a monitor in view keeps its own.
            session_.CloseCaptureCard();
        });
        break;
    case ID_INPUT_VIDEO_SETTING:
        // A second hold on the monitor's session for the time of the sheet.
        RunModal([this] {
            if (!session_.OpenCaptureCard(false)) {
                ShowOpenError();
                return;
            }
            BRAKEL_ParameterDialog(session_.Client(), Window(), 17);
            session_.CloseCaptureCard();
        });
        break;
    case ID_INPUT_NEXT:
    case ID_INPUT_PREVIOUS: CycleInput(id == ID_INPUT_NEXT); break;
    case ID_CHANNEL_UP:
    case ID_CHANNEL_DOWN: ChannelStep(id == ID_CHANNEL_UP); break;
    default:
        // The preset ids follow one another: the first selects preset 1. With the full list they
        // do nothing.
        if (id >= ID_PRESET_FIRST && id <= ID_PRESET_LAST && kind_ == 2)
            SelectChannel(static_cast<int>(id - ID_PRESET_FIRST) + 1);
        break;
    }
}

void CMainFrame::SetBoards(int count, const uint8_t *ycNr)
{
    boards_ = count;
    // The array passed must be at least as long as ycNr_; null keeps the present values.
    if (ycNr) memcpy(ycNr_, ycNr, sizeof ycNr_);
}

// Hands scheduled recording to the viewer or takes it back (the machine key's ScheduleApp), then
// has the library reload its channel tables.
void CMainFrame::SwitchScheduleProgram()
{
    HKEY k;
    // Without write access to the machine's key nothing is switched.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_READ | KEY_WRITE, &k) != ERROR_SUCCESS)
        return;
    if (BRAKEL_HALYARD_UseAsDefault() == 1)
        RegSetValueExA(k, "ScheduleApp", 0, REG_SZ, reinterpret_cast<const BYTE *>("GRENLO"), 7);
    else
        RegDeleteValueA(k, "ScheduleApp");
    RegCloseKey(k);
    BRAKEL_SerializeTunerInfo(0, 0);
}

void CMainFrame::OpenSettingsSheet()
{
    RunModal([this] {
        SheetValues v;
        // The sheet edits a copy; options_ changes only when it ends with OK.
        v.options = options_;
        ReadGuideSite(&v.siteExtension);
        v.splash = ReadSplashScreen() != 0;
        v.input = session_.Input();
        v.audio = session_.AudioMode();
        // Set before the stored settings are read, so both fields hold a usable value in any case.
        v.band = 0;
        v.kind = 2;
        ReadViewSettings(&v.band, &v.kind, nullptr, nullptr, nullptr, nullptr, nullptr);
        SheetContext c;
        c.cardFlags = session_.CardFlags();
        c.boards = boards_;
        c.jobRuns = recordingJob_ != nullptr || viewerRecording_;
        c.viewerSchedules = BRAKEL_HALYARD_UseAsDefault() == 1;
        char path[MAX_PATH] = {0};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        c.program = path;
        c.ycNr = ycNr_;
        c.presetCount = [] { return BRAKEL_GetTunerInfoCount(0, 2); };
        c.tunerSettings = [this](int band, HWND page) {
            // The same steps as the channel settings command, but owned by the sheet's page, and a
            // band of 255 leaves out the check for an empty list.
            bool mute = session_.Mute();
            session_.SetMute(true);
            if (session_.OpenCaptureCard(false)) {
                if (BRAKEL_TunerSettingDialog(band, session_.Client(), page) == 1 && band != 255 &&
                    BRAKEL_GetTunerInfoCount(band, 0) == 0)
                    MessageBoxA(page, ManagerString(IDS_NO_CHANNELS),
                                ManagerString(IDS_TITLE), MB_OK);
                session_.CloseCaptureCard();
            } else {
                const char *text = EncoderErrorText(session_.LastError());
                MessageBoxA(page, text ? text : ManagerString(IDS_INVALID_ENVIRONMENT),
                            ManagerString(IDS_TITLE), MB_OK | MB_TOPMOST);
            }
            session_.SetMute(mute);
        };
        if (RunSettingsSheet(Window(), c, &v) == IDOK) {
            options_ = v.options;
            // The band and list chosen reach the monitor, which saves them at its close.
            if (!c.viewerSchedules) {
                session_.SelectInput(v.input);
                // The band in the current list first, then the list and the sound.
                if (SetBandKind(v.band, kind_) && SetBandKind(v.band, v.kind))
                    session_.SetAudioMode(v.audio);
            }
        }
        // The options are stored whether the sheet ended with OK or not.
        StoreSheetValues(v);
    });
}

void CMainFrame::ShowOpenError()
{
    int error = session_.LastError();
    std::string system;
    // For error 54 the system's reason is shown when there is one, else the line about the
    // library. The string has to outlive the message box, as text may point into it.
    if (error == 54 && session_.SystemError()) system = SystemErrorText(session_.SystemError());
    const char *text = error == 54 ? (system.empty() ? ManagerString(IDS_NO_LIBRARY) : system.c_str())
                                   : EncoderErrorText(error);
    if (!text || !*text) text = ManagerString(IDS_INVALID_ENVIRONMENT);
    MessageBoxA(Window(), text, ManagerString(IDS_TITLE),
                MB_OK | MB_ICONEXCLAMATION | (IsNtFamily() ? MB_TOPMOST : 0));
}

// The monitor on or off: the card session opened with the splash, or closed again.
void CMainFrame::ToggleMonitor(bool unattended)
{
    if (!monitor_) return;
    if (monitor_->IsVisible()) {
        // Saved while the monitor and the session still hold the values.
        SaveViewValues();
        monitor_->HideMonitor();
        // Gives back the monitor's hold only; a job that also has the card open goes on.
        session_.CloseCaptureCard();
        monitor_->ShowHiddenCursor();
        return;
    }
    // While the viewer takes the scheduled recordings it is the monitor.
    if (!unattended && BRAKEL_HALYARD_UseAsDefault() == 1 && !recordingJob_ && !viewerRecording_) {
        StartViewerMonitor();
        return;
    }
    CSplashWnd::SetEnabled(ReadSplashScreen() != 0);
    CSplashWnd::Show(Window());
    // The session reports its steps to the splash during this one opening. The hook is removed
    // below, so later openings without a splash do not write to it.
    session_.progress = [](const char *text) { CSplashWnd::SetText(text); };
    bool opened = session_.OpenCaptureCard(unattended) != 0;
    if (opened) {
        CSplashWnd::SetText(ManagerString(IDS_SPLASH_WINDOW));
        if (!monitor_->CreateMonitorWindow()) {
            // The hold is returned when there is no window to use it.
            session_.CloseCaptureCard();
            opened = false;
        }
    }
    session_.progress = nullptr;
    if (!opened) {
        CSplashWnd::Hide();
        // A job's monitor has nobody to answer a message box: the recording goes on without it.
        if (!unattended) ShowOpenError();
        return;
    }
    monitor_->ShowMonitor(options_.monitorTopmost != 0, options_.monitorNoFrame != 0);
    // Tunes again to the last position of the current list, a preset or a place in the full list.
    if (session_.Input() == 2) SelectChannel(kind_ == 2 ? favorite_ : number_);
}

// The viewer started as the monitor: with its monitor off when a running viewer says (WM_COPYDATA
// 6) that it shows one already.
void CMainFrame::StartViewerMonitor()
{
    std::string folder = RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\HALYARD", "Path");
    if (folder.empty()) return;
    bool shows = false;
    if (HWND viewer = FindWindowA(kViewerWindowClass, nullptr)) {
        char none = 0;
        COPYDATASTRUCT cds = {6, 0, &none};
        DWORD_PTR answer = 0;
        // A viewer that does not answer in time counts as showing no monitor.
        shows = SendMessageTimeoutA(viewer, WM_COPYDATA, reinterpret_cast<WPARAM>(Window()),
                                    reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 5000,
                                    &answer) &&
                answer != 0;
    }
    std::string program = folder + "\\orvane.exe";
    StartShell(program.c_str(), shows ? " /monitor:off" : " /monitor:on");
}

// The band (0 TV, 1 CATV, 2 the third) and list (1 all channels, 2 the presets) taken when the
// utility library has channels of that kind; otherwise the channel settings open (false).
bool CMainFrame::SetBandKind(int band, int kind)
{
    // Nothing is changed unless the whole pair is accepted, so a false leaves the band and the
    // list as they were.
    if (band < 0 || band > 2 || (kind != 1 && kind != 2)) return false;
    if (!channelCount || channelCount(band, kind) <= 0) {
        // Posted, because the caller may still be inside the settings sheet's RunModal, which
        // would turn a second dialog away. It opens after the sheet has ended.
        PostMessageA(Window(), WM_COMMAND, ID_CHANNEL_SETTING, 0);
        return false;
    }
    band_ = band;
    kind_ = kind;
    return true;
}

void CMainFrame::CycleInput(bool next)
{
    // Forward the inputs go 0, 1, 2, 0 and backward 0, 2, 1, 0. Without a tuner both directions
    // change between 0 and 1.
    bool tuner = (session_.CardFlags() & 4) != 0;
    int input = session_.Input();
    int to;
    if (next)
        to = input == 0 ? 1 : input == 1 ? (tuner ? 2 : 0) : 0;
    else
        to = input == 0 ? (tuner ? 2 : 1) : input == 1 ? 0 : 1;
    session_.SelectInput(to);
}

// Arms the monitor for a job: at once with no overlay margin, else that many seconds before the
// item's start (a second from now when no recording job runs).
void CMainFrame::ScheduleOverlay(const ScheduleItemSummary *summary)
{
    // Marks the monitor as the job's, so that StopJob closes it again.
    monitorForJob_ = true;
    if (options_.overlayMargin <= 0) {
        OnTimer(kTimerOverlay);
        return;
    }
    long seconds = 1;
    if (recordingJob_ && summary) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // In seconds of the day: a start at 21:00 (75600), a margin of 30 and a time of 20:58:00
        // (75480) give 90 seconds. A moment already passed becomes 1 second.
        long start = summary->startHour * 3600L + summary->startMinute * 60L;
        long at = now.wHour * 3600L + now.wMinute * 60L + now.wSecond;
        seconds = start - options_.overlayMargin - at;
        if (seconds < 1) seconds = 1;
    }
    SetTimer(Window(), kTimerOverlay, static_cast<UINT>(seconds) * 1000, nullptr);
}

// ------------------------------------------------------------------ channels

void CMainFrame::SaveViewValues()
{
    int aspect = 0;
    if (monitor_)
        aspect = monitor_->Aspect();
    else
        ReadViewSettings(nullptr, nullptr, nullptr, nullptr, nullptr, &aspect, nullptr);
    WriteViewSettings(band_, kind_, number_, favorite_, session_.Input(), aspect,
                      session_.AudioMode());
    // The card the session took when the one asked for could not be used.
    if (session_.CardNumber() > 0 && session_.CardNumber() != options_.cardNumber) {
        options_.cardNumber = session_.CardNumber();
        WriteCardNumber(options_.cardNumber);
    }
}

// The position of a record in the current list (its preset slot, or its place among the
// channels of the full list); 0 when it has none.
int CMainFrame::ChannelPosition(const void *record) const
{
    const ChannelRecord &r = *static_cast<const ChannelRecord *>(record);
    // With the preset list the record itself carries its slot.
    if (kind_ == 2) return r.preset;
    int count = BRAKEL_GetTunerInfoCount(band_, 1);
    for (int i = 1; i <= count && i <= 100; ++i) {
        ChannelRecord at = {};
        // Set before each call, as the library is told the size of the record it fills.
        at.size = sizeof at;
        if (BRAKEL_GetTunerInfoAt(band_, 1, i, &at) == 1 && at.channel == r.channel) return i;
    }
    return 0;
}

bool CMainFrame::SelectChannel(int position)
{
    if (!(session_.CardFlags() & 4) || position <= 0) return false;
    if (position > BRAKEL_GetTunerInfoCount(band_, 0)) return false;
    ChannelRecord r = {};
    r.size = sizeof r;
    if (BRAKEL_GetTunerInfoAt(band_, kind_, position, &r) != 1) return false;
    // The position is remembered only after its record was found, so a failed choice leaves the
    // last good one. Presets end at 12.
    if (kind_ == 2) {
        if (position > 12) return false;
        favorite_ = position;
    } else {
        number_ = position;
    }
    // The session numbers the bands differently: CATV, 1 here, is 2 there, and the others are 1.
    session_.Tune(band_ == 1 ? 2 : 1, static_cast<uint32_t>(r.channel), r.fineTune);
    return true;
}

// The next or previous channel of the current list, wrapping at its ends, on the tuner input.
void CMainFrame::ChannelStep(bool up)
{
    if (!(session_.CardFlags() & 4)) return;
    if (session_.Input() != 2) session_.SelectInput(2);
    ChannelRecord r = {};
    r.size = sizeof r;
    int current = kind_ == 2 ? favorite_ : number_;
    // The current record is the starting point from which the library looks for its neighbour.
    bool have = BRAKEL_GetTunerInfoAt(band_, kind_, current, &r) == 1;
    // Requests 3 and 4 ask for the next and the previous record. When there is none, or the
    // current one has gone, 1 and 2 fetch the first and the last, which makes the step wrap round.
    if (!have || BRAKEL_GetTunerInfo(band_, kind_, up ? 3 : 4, &r) != 1) {
        memset(&r, 0, sizeof r);
        r.size = sizeof r;
        if (BRAKEL_GetTunerInfo(band_, kind_, up ? 1 : 2, &r) != 1) return;
    }
    int position = ChannelPosition(&r);
    if (position) SelectChannel(position);
}

std::vector<TrayChannel> CMainFrame::TrayChannels() const
{
    std::vector<TrayChannel> list;
    // Twelve preset slots, or the channels of the full list, cut at 100 because the menu reserves
    // the ids 1 to 100 for them.
    int count = kind_ == 2 ? 12 : BRAKEL_GetTunerInfoCount(band_, 1);
    for (int i = 1; i <= count && i <= 100; ++i) {
        ChannelRecord r = {};
        r.size = sizeof r;
        // An empty slot is left out, but the others keep their numbers, which SelectChannel needs
        // as positions.
        if (BRAKEL_GetTunerInfoAt(band_, kind_, i, &r) != 1) continue;
        char label[200];
        // The name is cut at 127 characters. A preset shows its slot and the full list its channel
        // number, two places wide: "[ 5] News".
        snprintf(label, sizeof label, "[%2u] %.127s",
                 static_cast<unsigned>(kind_ == 2 ? i : r.channel), r.name);
        list.push_back({static_cast<UINT>(i), label, i == (kind_ == 2 ? favorite_ : number_)});
    }
    return list;
}

// ------------------------------------------------------------------ digits, multi screen, suite

bool CMainFrame::DigitsAccepted() const
{
    // Digits would change the channel under a recording or under the multi screen, so they are
    // refused during both.
    return monitor_ && monitor_->IsVisible() && !multiScreen_ && !recordingJob_ &&
           !viewerRecording_;
}

// A digit key of the monitor: a preset with the preset list (0 is preset 10, Ctrl+1 and Ctrl+2
// presets 11 and 12); with the full list a position of up to two digits, the first one held
// for a second digit for 1.5 s.
void CMainFrame::OnDigit(int digit, bool ctrl)
{
    if (!DigitsAccepted()) return;
    if (kind_ == 2) {
        UINT id = 0;
        // The id is the preset number less one above the first: 0 gives ID_PRESET_FIRST + 9,
        // preset 10, and Ctrl+2 gives + 11, preset 12. Other digits with Ctrl give 0 and do
        // nothing.
        if (ctrl)
            id = digit == 1 ? ID_PRESET_FIRST + 10 : digit == 2 ? ID_PRESET_FIRST + 11 : 0;
        else
            id = digit == 0 ? ID_PRESET_FIRST + 9 : ID_PRESET_FIRST + digit - 1;
        // Passed on as a command, so the rule for presets is applied.
        if (id) OnCommand(id);
        return;
    }
    if (ctrl) return;
    int position = digits_.Type(digit);
    // A 0 means that the digit is held for a second one. If none comes, the timer selects the
    // position that the single digit names.
    if (!position) {
        SetTimer(Window(), kTimerChannelDigit, 1500, nullptr);
        return;
    }
    KillTimer(Window(), kTimerChannelDigit);
    SelectChannel(position);
}

// The record of the current list's current position; when it has gone, the next or else the
// previous record of the list.
bool CMainFrame::CurrentChannel(void *record) const
{
    // The caller must pass a ChannelRecord; it is cleared and given its size here.
    ChannelRecord &r = *static_cast<ChannelRecord *>(record);
    memset(&r, 0, sizeof r);
    r.size = sizeof r;
    int position = kind_ == 2 ? favorite_ : number_;
    if (BRAKEL_GetTunerInfoAt(band_, kind_, position, &r) == 1) return true;
    return BRAKEL_GetTunerInfo(band_, kind_, 3, &r) == 1 ||
           BRAKEL_GetTunerInfo(band_, kind_, 4, &r) == 1;
}

void CMainFrame::MultiScreen()
{
    if (multiScreen_) return;
    if (BRAKEL_GetTunerInfoCount(band_, kind_) == 0) {
        MessageBoxA(Window(), ManagerString(IDS_NO_CHANNELS), ManagerString(IDS_TITLE),
                    MB_OK);
        return;
    }
    ChannelRecord r = {};
    int channel = CurrentChannel(&r) ? r.channel : 0;
    // Set for the whole call, so digit keys are refused and a second multi screen is not opened.
    multiScreen_ = true;
    int chosen = BRAKEL_MultiScreen(band_, kind_, session_.Client(), monitor_->Window(),
                                    monitor_->Overlay(), 4, 4, channel);
    if (chosen) {
        ChannelRecord current = {};
        current.size = sizeof current;
        // After a choice the library's current record is read and turned into a position of the
        // list in use, so the monitor is tuned through the normal way.
        if (BRAKEL_GetTunerInfo(band_, kind_, 0, &current) == 1) {
            int position = ChannelPosition(&current);
            if (position) SelectChannel(position);
        }
    }
    multiScreen_ = false;
}

// The current channel recorded by the media suite: the monitor closes and the suite starts with
// the channel and its list.
void CMainFrame::RecordByPavilo()
{
    // Read before the monitor closes, so the suite starts with the sound as the user had it.
    bool muted = session_.Mute();
    // Closing the monitor gives back its hold on the card, which the suite needs for recording.
    if (monitor_ && monitor_->IsVisible()) ToggleMonitor();
    ChannelRecord r = {};
    if (!CurrentChannel(&r)) return;
    char parameters[96];
    // A muted CATV channel 23 gives "/VT /TUNER:CATV /CH:23 /AUTOREC  /MUTE".
    snprintf(parameters, sizeof parameters, "/VT /TUNER:%s /CH:%u /AUTOREC %s",
             r.band == 1 ? "CATV" : "TV", static_cast<unsigned>(r.channel), muted ? " /MUTE" : "");
    StartShell("PAVILO.exe", parameters);
}
