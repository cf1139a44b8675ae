/*
 * Runs one client's session with the driver, from board choice to shutdown. Open selects and
 * attaches a board, loads microcode, starts the codec and sends defaults, and Close undoes as much
 * of that as its level says. The Set methods convert client records into stored driver blocks such
 * as video_, audio_ and videoEncode_ and write them out, while the matching Get methods convert
 * the stored blocks back. Monitor calls start and stop the live streams. A separate thread watches
 * codec events and leaves errors in pendingError_, which is changed only by interlocked operations
 * because several threads reach it.
 */
#include "ZunSession.h"
#include "ClientTable.h"
#include "ZunEncode.h"
#include "ZunOverlay.h"
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

template <typename T> T Clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
// Unsigned clamp: negative values become the maximum.
int ClampUnsigned(int v, int hi)
{
    // Read as unsigned, -1 is 4294967295, so with hi 255 the result is 255 and not 0.
    return static_cast<uint32_t>(v) > static_cast<uint32_t>(hi) ? hi : v;
}

}  // namespace

// Waits a limited time for c and returns its result. On a timeout it cancels, and a nonzero answer
// to the cancel earns one more wait of the same length, because the caller frees c soon
// afterwards. The outcome is then kCancelled, even if the event arrived during that second wait.
int WaitCompletion(DrvSession s, CompletionObject *c)
{
    if (WaitForSingleObject(c->event, kDriverWaitMs) == WAIT_OBJECT_0) return c->result;
    if (Driver().CancelCompletion(s, c) != 0) WaitForSingleObject(c->event, kDriverWaitMs);
    return zorbin::kCancelled;
}

CZunSession::CZunSession(uint32_t handle) : handle_(handle)
{
    // These events are manual-reset and start unsignalled: once set, they stay set for later
    // waiters until ResetEvent.
    writersStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    eventStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    muxStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    eventReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&freeListLock);
}

// The overlay and the engine go first because they were built with a reference to this session.
// The event thread is joined before the handles are closed, since it waits on eventStop. Ending
// the driver session is the job of Close, not of this destructor.
CZunSession::~CZunSession()
{
    overlay_.reset();
    engine_.reset();
    CloseEventThread();
    CloseHandle(writersStop);
    CloseHandle(eventStop);
    CloseHandle(muxStop);
    CloseHandle(eventReady);
    DeleteCriticalSection(&freeListLock);
}

void CZunSession::SetOverlay(std::unique_ptr<CZunOverlay> o)
{
    overlay_ = std::move(o);
}

// Fills the stored blocks only; the driver sees nothing until ApplyAll sends them. It depends on
// media_, IsEncoder() and Reduced(), so Open calls it after the board is settled.
void CZunSession::SetDefaults()
{
    bool reduced = Reduced();
    video_ = DrvVideoSettings{
        0x37FF, 1, 5, reduced ? 0 : 128, reduced ? 0 : 68, 0, reduced ? 16 : 64, 1, 124, 62, 72, 0,
        0,      0, 0};
    bool enc = IsEncoder();
    audio_ = AudioInputSettings{enc ? 255u : 30u, 48000, 1, 0, 255, 255, 1, 1, 100};
    videoEncode_ = VideoEncodeBlock{};
    videoEncode_.mask = enc ? 0x1BFF : 0;
    videoEncode_.mpegType = 2;
    videoEncode_.codingWord = 72;
    videoEncode_.width = 720;
    videoEncode_.height = 480;
    // Counted in units of 400 bit/s, the factor the getters multiply by: 15000 is 6,000,000 bit/s.
    videoEncode_.bitRate = 15000;
    videoEncode_.vbvSize = 112;
    videoEncode_.m = 3;
    videoEncode_.n = 15;
    videoEncode_.frameLimit = 1;
    videoEncode_.aspect = 32;
    int dvd = media_ == kMediaDvd ? 1 : 0;
    audioEncode_ = AudioEncodeBlock{enc ? 255u : 0u, 2, uint32_t(dvd), 224000, 0, 0, uint32_t(dvd),
                                    uint32_t(dvd),   0};
    streamFormat_ = StreamFormatBlock{enc ? 1u : 0u, 12};
}

// With a driver session already open, this only resets the settings to defaults and sends them
// again. Otherwise it builds up step by step, and each failure calls Close with the level that
// matches how far it got: 3 without a session, 2 with a session, 1 with a board attached, 0 once
// started.
int CZunSession::Open(uint32_t media, const BSS_Parameter *bss, uint32_t card, uint32_t *status)
{
    *status = 0;
    media_ = media;
    if (!drv_) {
        engine_.reset(new (std::nothrow) CZunEncode(*this, media, bss));
        if (!engine_) {
            *status = kExtCreate;
            return kErrNotPossible;
        }
        DriverLink &d = Driver();
        // A driver that could not attach at load has its own error: no board search behind it.
        int err = App().AttachResult();
        if (!err) err = d.OpenSession(mode_, encoderPresent_ ? 15 : 7, &drv_);
        if (err) {
            drv_ = nullptr;
            Close(3);
            return err;
        }
        err = ChooseBoard(card);
        if (err) {
            Close(2);
            return err;
        }
        // The session had to be opened before the boards could be queried, so its type (15 or 7)
        // rested on the earlier encoderPresent_. When the chosen board's flag disagrees, the
        // session is closed and opened again with the other type.
        bool bit = (boardFlags_ & zorbin::kBoardEncoder) != 0;
        if (bit != encoderPresent_) {
            err = d.CloseSession(drv_);
            drv_ = nullptr;
            if (err) {
                Close(3);
                return err;
            }
            encoderPresent_ = bit;
            // A board without the encoder bit cannot serve encoder mode, so the mode drops before
            // the session is reopened.
            if (mode_ == kSessionEncoder && !bit) mode_ = kSessionNoEncoder;
            err = d.OpenSession(mode_, encoderPresent_ ? 15 : 7, &drv_);
            if (err) {
                drv_ = nullptr;
                Close(3);
                return err;
            }
        }
        if ((err = AttachBoard()) != 0) {
            Close(2);
            return err;
        }
        if ((err = LoadMicrocode()) != 0) {
            Close(2);
            return err;
        }
        if ((err = d.Start(drv_)) != 0) {
            Close(1);
            return err;
        }
    }
    SetDefaults();
    int err = ApplyAll(false, nullptr);
    if (err) {
        Close(0);
        return err;
    }
    if (IsEncoder()) {
        FrameParamBlock frame{};
        // Reads the driver's present values first, so the block written back differs only in the
        // two fields set here.
        Driver().GetEncodeFrameParams(drv_, &frame);
        frame.mask = 0x10;
        frame.underflowNotify = 1;
        Driver().SetEncodeFrameParams(drv_, &frame);
    }
    // Keeps the system awake while the session is open. execSaved_ records that there is a state
    // to give back, and ReleaseExecutionState does so from Close.
    savedExecState_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    execSaved_ = true;
    return 0;
}

// Picks a free board and stores its number and flags. A nonzero card must exist, be unused and
// carry the needed bit or the fallback bit. With card 0 the first free board with the needed bit
// wins, and the first free fallback board is used only if there is none. With board 1 a free
// fallback, 2 in use and 3 free and suitable, the choice is 3; without board 3 it is 1.
int CZunSession::ChooseBoard(uint32_t card)
{
    DriverLink &d = Driver();
    DrvBoardCount count{{7, 1, 8}, 0};
    int err = d.GetBoardCount(&count);
    if (err) return err;
    uint32_t clients;
    {
        // The table lock covers just this read, so it is not held during the driver calls below.
        ClientTable::Lock lock(Table());
        clients = Table().Slot(0)->clientCount;
    }
    if (clients > count.count) return kErrNotPossible;
    uint32_t need = mode_ == kSessionEncoder ? zorbin::kBoardEncoder : zorbin::kBoardMode2;
    auto info = [&](int b, DrvBoardInfo *i) {
        *i = DrvBoardInfo{{3, 1, 20}, 0, 0, 0, 0};
        return d.GetBoardInfo(drv_, b, i);
    };
    DrvBoardInfo bi;
    int chosen = 0;
    uint32_t flags = 0;
    if (card) {
        if (card > count.count) return kErrNotPossible;
        if ((err = info(card, &bi)) != 0) return err;
        if (bi.useCount != 0 || !(bi.flags & (need | zorbin::kBoardFallback))) return kErrState;
        chosen = card;
        flags = bi.flags;
    } else {
        int fallback = 0;
        uint32_t fallbackFlags = 0;
        for (uint32_t b = 1; b <= count.count && !chosen; ++b) {
            // In the search a board that cannot be queried is passed over, while a board the
            // client named returns its query error above.
            if (info(b, &bi) != 0 || bi.useCount != 0) continue;
            if (bi.flags & need) {
                chosen = b;
                flags = bi.flags;
            } else if ((bi.flags & zorbin::kBoardFallback) && !fallback) {
                fallback = b;
                fallbackFlags = bi.flags;
            }
        }
        if (!chosen && fallback) {
            chosen = fallback;
            flags = fallbackFlags;
        }
        if (!chosen) return kErrState;
    }
    // Written only on success, so a failed choice leaves the earlier board and flags in place.
    board_ = chosen;
    boardFlags_ = flags;
    return 0;
}

int CZunSession::AttachBoard()
{
    DriverLink &d = Driver();
    CompletionObject *c = nullptr;
    int err = d.CreateCompletion(drv_, 0, &c);
    if (err) return err;
    err = d.AttachBoard(drv_, board_, 32, c);
    // Attaching may finish later: only kPending needs the wait, and another result is already
    // final. The completion object is freed in both cases.
    if (err == zorbin::kPending) err = WaitCompletion(drv_, c);
    d.FreeCompletion(drv_, c);
    return err;
}

// Looks for the configured microcode file and names it to the driver. Absent registry keys or
// values are no error and return 0 with nothing set; a nonzero result can come only from
// SetMicrocodeFile. If value "3" holds a path ending in Zorbin.dll, then "3.Microcode" gives the
// file name, which is joined to the "Shared" folder.
int CZunSession::LoadMicrocode()
{
    HKEY key;
    char folder[MAX_PATH] = "";
    DWORD size = sizeof folder, type;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\ZUNCompatible", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    LONG r =
        RegQueryValueExA(key, "Shared", nullptr, &type, reinterpret_cast<BYTE *>(folder), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return 0;
    // Registry strings need not be stored with a terminator, so one is forced.
    folder[sizeof folder - 1] = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\ZUNCompatible\\Encoder", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return 0;
    int err = 0;
    for (int n = 0; n <= 9; ++n) {
        char name[16], path[MAX_PATH] = "";
        wsprintfA(name, "%d", n);
        size = sizeof path - 1;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(path), &size) !=
            ERROR_SUCCESS)
            continue;
        path[sizeof path - 1] = 0;
        const char *base = path;
        // Leaves base just behind the last separator, so a folder in front of the name does not
        // matter; the comparison below ignores case as well.
        for (const char *p = path; *p; ++p)
            if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
        if (lstrcmpiA(base, "Zorbin.dll") != 0) continue;
        char micro[MAX_PATH] = "";
        wsprintfA(name, "%d.Microcode", n);
        size = sizeof micro - 1;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(micro), &size) ==
            ERROR_SUCCESS) {
            micro[sizeof micro - 1] = 0;
            std::string full = std::string(folder) + "\\" + micro;
            err = Driver().SetMicrocodeFile(drv_, full.c_str());
        }
        // The first matching entry decides, even when it has no microcode value.
        break;
    }
    RegCloseKey(key);
    return err;
}

// Undoes Open from the given level on: 0 stops, detaches and closes; 1 detaches and closes; 2
// closes; 3 leaves the driver alone because no session exists. Later steps still run after a
// failure, and the code of the last failing step is returned.
int CZunSession::Close(int level)
{
    int result = 0;
    if (IsEncoder() && engine_ && engine_->Running()) {
        result = engine_->Stop();
        // The encode must be finished before the driver session it works with is taken away below.
        engine_->WaitFinished();
    }
    // Has to come before drv_ is cleared, because Hide and StopMonitor refuse to work without a
    // session.
    if (level == 0 && overlay_ && monitor_) overlay_->Hide();
    if (drv_) {
        DriverLink &d = Driver();
        int r;
        if (level == 0) {
            if ((r = d.Stop(drv_)) != 0) result = r;
            if ((r = d.DetachBoard(drv_)) != 0) result = r;
            Sleep(100);
        } else if (level == 1) {
            if ((r = d.DetachBoard(drv_)) != 0) result = r;
            Sleep(100);
        }
        if (level <= 2 && (r = d.CloseSession(drv_)) != 0) result = r;
        drv_ = nullptr;
    }
    overlay_.reset();
    engine_.reset();
    ReleaseExecutionState();
    return result;
}

void CZunSession::ReleaseExecutionState()
{
    if (execSaved_) {
        // ES_CONTINUOUS alone drops the present requirements, then the saved state is set. The
        // flag makes a second call do nothing. Like Open's request, this acts on the calling
        // thread only.
        SetThreadExecutionState(ES_CONTINUOUS);
        SetThreadExecutionState(savedExecState_);
        execSaved_ = false;
    }
}

// Reports the number of boards and, for a nonzero cfg->board, that board's flags and use count. A
// zero cfg->board is filled with the session's own board instead. Without an open session a
// temporary one is opened for the query and closed again, and its close error is returned only if
// nothing failed earlier.
int CZunSession::GetCodecConfig(Codec_Config *cfg)
{
    DriverLink &d = Driver();
    cfg->boardCount = 0;
    cfg->flags = 0;
    cfg->useCount = 0;
    DrvSession s = drv_;
    bool query = false;
    int err = 0;
    if (!s) {
        if ((err = d.OpenSession(kSessionEncoder, 15, &s)) != 0) return err;
        query = true;
    }
    DrvBoardCount count{{7, 1, 8}, 0};
    err = d.GetBoardCount(&count);
    if (!err) {
        cfg->boardCount = count.count;
        if (cfg->board) {
            if (static_cast<uint32_t>(cfg->board) > count.count) {
                err = kErrNotPossible;
            } else {
                DrvBoardInfo bi{{3, 1, 20}, 0, 0, 0, 0};
                err = d.GetBoardInfo(s, cfg->board, &bi);
                if (!err) {
                    cfg->flags = bi.flags;
                    cfg->useCount = bi.useCount;
                }
            }
        } else {
            cfg->board = board_;
        }
    }
    if (query) {
        int r = d.CloseSession(s);
        if (!err) err = r;
    }
    return err;
}

// Sends the stored blocks to the driver in one go. A failing write does not stop the following
// ones, and the first error is returned. Without an encoder it returns 0 and sends nothing.
int CZunSession::ApplyAll(bool forRecording, int *streams)
{
    if (!IsEncoder()) return 0;
    DriverLink &d = Driver();
    // Video CD fixes the format, so these values overwrite the stored blocks and remain there
    // after the recording. Mode 3, mono, is turned into stereo, and *streams is set to 16.
    if (forRecording && engine_ && engine_->videoCd) {
        if (streams) *streams = 16;
        engine_->vbr = false;
        videoEncode_.mpegType = 1;
        videoEncode_.pictureSwitch = 1;
        videoEncode_.width = 352;
        videoEncode_.height = Pal() ? 288 : 240;
        videoEncode_.bitRate = 2875;  // 1150000 bit/s
        videoEncode_.maxBitRate = 0;
        videoEncode_.index51High = 0;
        audio_.sampleRate = 44100;
        audioEncode_.layer = 2;
        audioEncode_.bitRate = 224000;
        if (audioEncode_.mode == 3) audioEncode_.mode = 0;
        if (audioEncode_.emphasis == 3) audioEncode_.emphasis = 0;
    }
    if (forRecording && streams && *streams == 16) streamFormat_.format = 12;
    int first = 0;
    auto keep = [&first](int r) {
        // Keeps the first error and ignores later ones.
        if (r && !first) first = r;
    };
    keep(d.SetAudioSettings(drv_, &audio_));
    keep(d.SetVideoSettings(drv_, &video_));
    keep(d.SetStreamFormat(drv_, 12, &streamFormat_));
    if (streamFormat_.format == 12) keep(d.SetAudioEncodeParams(drv_, &audioEncode_));
    // Here only the one-picture limit is sent and the full encode block is held back.
    // pictureLimit_ remembers this so that the next ordinary call lifts the limit first.
    if (forRecording && engine_ && engine_->svob && media_ == kMediaDvd) {
        VideoEncodeBlock svob{};
        svob.mask = 0x400;
        svob.frameLimit = 1;
        keep(d.SetVideoEncodeParams(drv_, &svob));
        pictureLimit_ = true;
    } else {
        if (pictureLimit_) {
            // The driver keeps the SVOB's one-picture limit: the full block does not carry it.
            VideoEncodeBlock unlimited{};
            unlimited.mask = 0x400;
            keep(d.SetVideoEncodeParams(drv_, &unlimited));
            pictureLimit_ = false;
        }
        keep(d.SetVideoEncodeParams(drv_, &videoEncode_));
    }
    return first;
}

// Sends the video and audio settings before it starts streams 9, 8, 15 and 14, and gives up at the
// first error. Returns 0 at once if the monitor already runs.
int CZunSession::StartMonitor()
{
    if (!drv_) return kErrNotPossible;
    if (monitor_) return 0;
    DriverLink &d = Driver();
    int err = d.SetVideoSettings(drv_, &video_);
    if (!err) err = d.SetAudioSettings(drv_, &audio_);
    for (int stream : {9, 8, 15, 14})
        if (!err) err = d.StreamControl(drv_, stream, 2, 0);
    if (err) return err;
    // Set before ReapplyShow, because the overlay's window calls do nothing while the monitor
    // counts as stopped.
    monitor_ = audioMonitor_ = true;
    if (overlay_) overlay_->ReapplyShow();
    return 0;
}

namespace {
DWORD WINAPI RunWork(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return 0;
}
}  // namespace

// Runs work on a helper thread and returns when it has ended, while this thread keeps answering
// messages sent to its windows. Waiting without answering could lock up if work, or a thread it
// waits for, sends such a message. The function object is passed by address, which is valid
// because the caller stays here until the end.
void RunAnswering(const std::function<void()> &work)
{
    HANDLE t = CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()> *>(&work), 0,
                            nullptr);
    if (!t) {
        // Without a helper thread the work still gets done, on this thread and with no messages
        // answered meanwhile.
        work();
        return;
    }
    // Only sent messages are answered: nothing posted runs in between.
    while (MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG m;
        // The result is not needed: the call itself delivers waiting sent messages, and
        // PM_NOREMOVE leaves the queue as it is.
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(t);
}

// Stops the streams in the reverse of StartMonitor's order: 14, 15, 8, then 9. Each stop is tried
// even if an earlier one failed, the first error is returned, and the running flags are cleared in
// either case.
int CZunSession::StopMonitor()
{
    if (!drv_) return kErrNotPossible;
    if (!monitor_) return 0;
    DriverLink &d = Driver();
    // The streams the codec thread stops are waited for while this thread answers; the overlay
    // window (stream 9) goes on this thread, which owns it.
    int err = 0;
    RunAnswering([&] {
        err = d.StreamControl(drv_, 14, 1, 0);
        int r;
        if ((r = d.StreamControl(drv_, 15, 1, 128)) != 0 && !err) err = r;
        if ((r = d.StreamControl(drv_, 8, 1, 0)) != 0 && !err) err = r;
    });
    int r;
    if ((r = d.StreamControl(drv_, 9, 1, 128)) != 0 && !err) err = r;
    monitor_ = audioMonitor_ = false;
    return err;
}

// Starts just streams 15 and 14. StartMonitor sets audioMonitor_ too, so with the full monitor
// running this returns 0 and changes nothing.
int CZunSession::StartAudioMonitor()
{
    if (!drv_) return kErrNotPossible;
    if (audioMonitor_) return 0;
    DriverLink &d = Driver();
    int err = d.SetAudioSettings(drv_, &audio_);
    if (!err) err = d.StreamControl(drv_, 15, 2, 0);
    if (!err) err = d.StreamControl(drv_, 14, 2, 0);
    if (!err) audioMonitor_ = true;
    return err;
}

// Tries both stops whatever the first returns. monitor_ stays as it was, so a live picture
// continues and StopMonitor can still end it later.
int CZunSession::StopAudioMonitor()
{
    if (!drv_) return kErrNotPossible;
    DriverLink &d = Driver();
    int err = d.StreamControl(drv_, 14, 1, 0);
    int r = d.StreamControl(drv_, 15, 1, 128);
    audioMonitor_ = false;
    return err ? err : r;
}

// Records an error unless one is already waiting: the exchange succeeds only from 0, so the first
// cause is kept. An error of 0 asks for the one that belongs to the last codec event, so event 5
// gives 47; outside 2 to 10 nothing is recorded. With stop set, it also stops the engine.
int CZunSession::SetPendingError(int error, bool stop)
{
    if (error == 0) {
        LONG ev = lastEvent_;
        if (ev >= 2 && ev <= 10) error = 42 + ev;
    }
    if (error) InterlockedCompareExchange(&pendingError_, error, 0);
    if (stop && IsEncoder() && engine_) return engine_->Stop();
    return 0;
}

// A file error may replace an empty slot or an event error, 44 to 52, but no other error. A
// waiting 47 gives way, while a 60 would stay. The loop starts over when another thread changed
// the value between the read and the swap.
void CZunSession::SetFileError(int error)
{
    for (;;) {
        LONG was = pendingError_;
        if (was != 0 && (was < 44 || was > 52)) return;
        if (InterlockedCompareExchange(&pendingError_, error, was) == was) return;
    }
}

void CZunSession::ClearPendingError()
{
    InterlockedExchange(&pendingError_, 0);
    // The event is cleared as well, or a later SetPendingError(0, ...) would turn an old event
    // into a new error.
    InterlockedExchange(&lastEvent_, 0);
}

int CZunSession::TakePendingError()
{
    // Reading and clearing in one step means an error stored by another thread at this moment is
    // not wiped unseen.
    return InterlockedExchange(&pendingError_, 0);
}

int CZunSession::GetFrameCount(int *out)
{
    DrvCounterRecord rec{{6, 1, 16}, static_cast<uint32_t>(IsEncoder() ? 1 : 0), 0, 0};
    int err = Driver().GetCounters(drv_, &rec, 1);
    if (!err) *out = static_cast<int>(rec.value);
    return err;
}

// --- codec event watch ---

bool CZunSession::StartEventThread()
{
    // Joins an earlier thread before the events are reset. Both are manual-reset, so an eventStop
    // left set would end the new loop at its first wait.
    CloseEventThread();
    ResetEvent(eventStop);
    ResetEvent(eventReady);
    // Created suspended so that the priority is in place before the loop runs.
    eventThread_ = CreateThread(nullptr, 0, EventThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!eventThread_) return false;
    SetThreadPriority(eventThread_, THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(eventThread_);
    HANDLE both[2] = {eventReady, eventThread_};
    // Waits for the ready signal or the thread's end, whichever is first. True means only that the
    // thread was started; an error in its setup shows up through pendingError_.
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    return true;
}

// Only signals and does not wait; CloseEventThread joins the thread and closes its handle.
void CZunSession::StopEventThread()
{
    SetEvent(eventStop);
}

// Must not be called on the event thread, which would then wait for its own end.
void CZunSession::CloseEventThread()
{
    if (eventThread_) {
        SetEvent(eventStop);
        WaitForSingleObject(eventThread_, INFINITE);
        CloseHandle(eventThread_);
        eventThread_ = nullptr;
    }
}

DWORD WINAPI CZunSession::EventThreadProc(void *self)
{
    static_cast<CZunSession *>(self)->EventLoop();
    return 0;
}

// Keeps one request waiting in the driver for each watched stream; a completed request carries an
// event code, and a new one is posted in its place. The loop ends on eventStop, on an ending event
// or when a request cannot be posted, and then takes back whatever is left.
void CZunSession::EventLoop()
{
    DriverLink &d = Driver();
    std::vector<int> streams =
        IsEncoder() ? std::vector<int>{1, 2, 4} : std::vector<int>{1, 2, 3, 4};
    size_t n = streams.size();
    std::vector<CompletionObject *> comp(n, nullptr);
    std::vector<RequestBlock *> req(n, nullptr);
    std::vector<uint32_t> serial(n, 0);
    int err = 0;
    auto post = [&](size_t i) {
        RequestBlock *r = nullptr;
        int e = d.CreateRequest(drv_, streams[i], &r, nullptr);
        if (e) return e;
        r->type = 4;
        r->args[0] = -1;
        // Stored before posting, so the cleanup at the end also frees a request that could not be
        // posted.
        req[i] = r;
        RequestBlock *link = nullptr;
        e = d.PostRequest(drv_, r, &link, comp[i]);
        // Only kPending means the request is waiting. An immediate 0 is no success here and
        // becomes kSystemFailure.
        if (e != zorbin::kPending) return e ? e : zorbin::kSystemFailure;
        // The cleanup needs this number to cancel the request.
        d.GetLastRequestSerial(drv_, &serial[i]);
        return 0;
    };
    for (size_t i = 0; i < n && !err; ++i) {
        err = d.SetStreamEvent(drv_, streams[i], -1);
        if (!err) err = d.CreateCompletion(drv_, 0, &comp[i]);
        if (!err) err = post(i);
    }
    // Signalled after a failed setup too, so that StartEventThread does not wait longer than
    // needed.
    SetEvent(eventReady);
    while (!err) {
        // eventStop has index 0, so it wins when several handles are signalled together, and
        // stream i sits at index i + 1. A wait result of WAIT_OBJECT_0 + 2 therefore means i = 1.
        std::vector<HANDLE> waits{eventStop};
        for (size_t i = 0; i < n; ++i) waits.push_back(comp[i]->event);
        DWORD w =
            WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
        if (w == WAIT_OBJECT_0 || w >= WAIT_OBJECT_0 + waits.size()) break;
        size_t i = w - WAIT_OBJECT_0 - 1;
        int result = comp[i]->result;
        bool end = false;
        // A cancelled request carries no event, so its data is not read.
        if (result != zorbin::kCancelled) {
            int code;
            memcpy(&code, req[i]->data, 4);
            InterlockedExchange(&lastEvent_, code);
            if (code == 9) {
                uint32_t cb = 0;
                {
                    // The callback is copied under the lock and called after its release, so
                    // client code does not run with the table locked.
                    ClientTable::Lock lock(Table());
                    if (ClientSlot *s = Table().FindOwned(handle_)) cb = s->statusCallback;
                }
                if (cb) reinterpret_cast<EncStatusCallback>(cb)(handle_, kStatusCodecEvent9);
            } else if ((code >= 2 && code <= 7) || code == 10) {
                // Codes 2 to 7 and 10 end the watch and become errors 44 to 49 and 52. The error
                // is stored before writersStop is set, so a thread woken by that event can already
                // find the reason.
                SetPendingError(42 + code, false);
                SetEvent(writersStop);
                end = true;
            }
        }
        d.FreeRequest(drv_, req[i]);
        // Cleared so that the cleanup does not free this request a second time if the loop ends
        // here.
        req[i] = nullptr;
        if (end) break;
        err = post(i);
    }
    if (err) SetPendingError(err, false);
    // A request still in the array was not freed by the loop. The requests are cancelled first,
    // and only then are they and their completion objects freed below.
    for (size_t i = 0; i < n; ++i)
        if (req[i]) d.CancelRequest(drv_, streams[i], serial[i]);
    for (size_t i = 0; i < n; ++i) {
        if (comp[i]) d.CancelCompletion(drv_, comp[i]);
        if (req[i]) d.FreeRequest(drv_, req[i]);
        if (comp[i]) d.FreeCompletion(drv_, comp[i]);
        d.ClearStreamEvent(drv_, streams[i], -1);
    }
}

// --- record conversions ---

int CZunSession::SetVideoParameter(const Video_Parameter &p)
{
    if (!drv_) return kErrNotPossible;
    video_.standard = p.standard == 1 ? 3 : 1;
    // Client inputs 0, 1 and 2 become driver values 5, 6 and 8; another number counts as 0.
    // GetVideoParameter maps them back.
    video_.input = p.input == 2 ? 8 : (p.input == 1 ? 6 : 5);
    video_.stored28 = p.extra;
    // With Reduced() true only hue and saturation are taken, in narrower ranges; the stored
    // brightness and contrast stay as they are.
    if (Reduced()) {
        video_.hue = Clamp(p.hue, -32, 31);
        video_.saturation = Clamp(p.saturation, 0, 31);
    } else {
        video_.brightness = ClampUnsigned(p.brightness, 255);
        video_.contrast = Clamp(p.contrast, -128, 127);
        video_.hue = Clamp(p.hue, -128, 127);
        video_.saturation = Clamp(p.saturation, -128, 127);
    }
    return Driver().SetVideoSettings(drv_, &video_);
}

void CZunSession::GetVideoParameter(Video_Parameter *p) const
{
    p->standard = video_.standard == 3 ? 1 : 0;
    p->input = video_.input == 5 ? 0 : (video_.input == 6 ? 1 : 2);
    p->brightness = video_.brightness;
    p->contrast = video_.contrast;
    p->hue = video_.hue;
    p->saturation = video_.saturation;
    p->extra = video_.stored28;
}

// The caller fills in standard and input, and the remaining fields are the answer. No open session
// is needed, and for a reduced board the values are fixed and the driver is not asked.
int CZunSession::GetVideoDefaultParameter(Video_Parameter *p)
{
    if ((p->standard != 0 && p->standard != 1) || p->input < 0 || p->input > 2) return kErrParam;
    if (Reduced()) {
        p->brightness = p->contrast = p->hue = p->extra = 0;
        p->saturation = 16;
        return 0;
    }
    DrvVideoSettings b{};
    b.mask = 63;
    b.standard = p->standard == 1 ? 3 : 1;
    b.input = p->input == 2 ? 8 : (p->input == 1 ? 6 : 5);
    int err = Driver().GetDefaultPictureParams(&b);
    if (err) return err;
    p->brightness = b.brightness;
    p->contrast = b.contrast;
    p->hue = b.hue;
    p->saturation = b.saturation;
    p->extra = 0;
    return 0;
}

// item is a set of bits, and the one value is limited to each chosen field's own range. Item 5
// with value 300 sets brightness to 255 and contrast to 127, with mask 4 + 8 = 12 if both changed.
// If no field changes, the driver is not called.
int CZunSession::SetVideoItem(int item, int value)
{
    if (!drv_) return kErrNotPossible;
    DrvVideoSettings b = video_;
    b.mask = 0;
    auto set = [&](int bit, int32_t &field, int v, uint32_t maskBit) {
        if ((item & bit) && field != v) {
            field = v;
            b.mask |= maskBit;
        }
    };
    set(1, b.brightness, ClampUnsigned(value, 255), 4);
    set(4, b.contrast, Clamp(value, -128, 127), 8);
    set(2, b.hue, Clamp(value, -128, 127), 0x10);
    set(8, b.saturation, Clamp(value, -128, 127), 0x20);
    set(16, b.aperture, Clamp(value, -8, 7), 0x1000);
    set(256, b.step, Clamp(value, 0, 3), 0x2000);
    if (!b.mask) return 0;
    // The stored block keeps its own mask, since ApplyAll sends video_ whole; the narrow mask is
    // for this write only.
    uint32_t mask = video_.mask;
    video_ = b;
    video_.mask = mask;
    return Driver().SetVideoSettings(drv_, &b);
}

// Unlike SetVideoItem, this takes exactly one item: a combination such as 5 gives 0 and kErrParam.
int CZunSession::GetVideoItem(int item, int *out) const
{
    switch (item) {
    case 1: *out = video_.brightness; return 0;
    case 2: *out = video_.hue; return 0;
    case 4: *out = video_.contrast; return 0;
    case 8: *out = video_.saturation; return 0;
    case 16: *out = video_.aperture; return 0;
    case 256: *out = video_.step; return 0;
    default: *out = 0; return kErrParam;
    }
}

// Items outside the lists leave the record all zero, which tells them from supported ones, whose
// first field is 1.
void CZunSession::GetVideoRange(int item, Video_Parameter_Range_Ex *r) const
{
    *r = Video_Parameter_Range_Ex{0, 0, 0, 0};
    if (Reduced()) {
        if (item == 2)
            *r = {1, -32, 31, 0};
        else if (item == 8)
            *r = {1, 0, 31, 16};
        return;
    }
    switch (item) {
    case 1: *r = {1, 0, 255, 128}; break;
    case 2: *r = {1, -128, 127, 0}; break;
    case 4: *r = {1, -128, 127, 68}; break;
    case 8: *r = {1, -128, 127, 64}; break;
    case 16: *r = {1, -8, 7, 0}; break;
    case 256: *r = {1, 0, 3, 0}; break;
    default: break;
    }
}

int CZunSession::SetOverlayParameter(const Overlay_Parameter &p)
{
    if (!drv_) return kErrNotPossible;
    video_.overlayBrightness = ClampUnsigned(p.brightness, 255);
    video_.overlayContrast = ClampUnsigned(p.contrast, 127);
    video_.overlaySaturation = ClampUnsigned(p.saturation, 127);
    DrvVideoSettings b = video_;
    // Limits this write to the three overlay fields; video_ itself keeps its full mask.
    b.mask = 0x380;
    return Driver().SetVideoSettings(drv_, &b);
}

void CZunSession::GetOverlayParameter(Overlay_Parameter *p) const
{
    *p = Overlay_Parameter{int32_t(video_.overlayBrightness), int32_t(video_.overlayContrast),
                           int32_t(video_.overlaySaturation)};
}

// Writes a copy, so a narrower mask for one call does not end up in audio_.
int CZunSession::WriteAudioSettings(uint32_t mask)
{
    if (!drv_) return kErrNotPossible;
    AudioInputSettings b = audio_;
    b.mask = mask;
    return Driver().SetAudioSettings(drv_, &b);
}

int CZunSession::SetAudioParameter(const Audio_Parameter &p)
{
    if (!drv_) return kErrNotPossible;
    if (IsEncoder()) audio_.sampleRate = p.SamplingFrequency;
    // The names cross over between the two records: second goes to inputSelect, inputSelect to
    // monitor, the levels to the gains and the gains to the factors. GetAudioParameter undoes
    // exactly this.
    audio_.inputSelect = p.second;
    audio_.monitor = p.inputSelect;
    audio_.leftGain = Clamp(p.leftLevel, 0, 255);
    audio_.rightGain = Clamp(p.rightLevel, 0, 255);
    audio_.leftFactor = Clamp(p.leftGain, -256, 256);
    audio_.rightFactor = Clamp(p.rightGain, -256, 256);
    return Driver().SetAudioSettings(drv_, &audio_);
}

void CZunSession::GetAudioParameter(Audio_Parameter *p) const
{
    *p = Audio_Parameter{int32_t(audio_.sampleRate), int32_t(audio_.inputSelect),
                         int32_t(audio_.monitor),    int32_t(audio_.leftGain),
                         int32_t(audio_.rightGain),  audio_.leftFactor,
                         audio_.rightFactor};
}

int CZunSession::SetAudioEncodeParameter(const Audio_Encode_Parameter &p)
{
    if (!drv_) return kErrNotPossible;
    audioEncode_.layer = p.Layer == 1 ? 1 : 2;
    audioEncode_.protection = p.Protection;
    audioEncode_.bitRate = p.AudioBitrate;
    // Interface channel numbers to the driver's modes: 0 stereo, 1 joint, 2 dual, 3 mono.
    static const int kMode[4] = {0, 3, 2, 1};
    // Masking keeps the index within the table, so channel number 5 is treated as 1 and gives mode
    // 3.
    audioEncode_.mode = kMode[p.Channel_Num & 3];
    // A negative ModeEx is large when read as unsigned, so it ends as 3 just like a value above 2.
    audioEncode_.modeExtension = static_cast<uint32_t>(p.ModeEx) > 2 ? 3 : p.ModeEx;
    audioEncode_.copyright = p.Copyright;
    audioEncode_.original = p.Original;
    audioEncode_.emphasis = Clamp(p.Emphasis, 0, 3);
    return Driver().SetAudioEncodeParams(drv_, &audioEncode_);
}

void CZunSession::GetAudioEncodeParameter(Audio_Encode_Parameter *p) const
{
    // The same table as in the setter: it only swaps 1 and 3, so applying it twice gives the first
    // number back.
    static const int kChannel[4] = {0, 3, 2, 1};
    const AudioEncodeBlock &a = audioEncode_;
    *p = Audio_Encode_Parameter{
        a.layer == 1 ? 1 : 2,     int32_t(a.protection), int32_t(a.bitRate),  kChannel[a.mode & 3],
        int32_t(a.modeExtension), int32_t(a.copyright),  int32_t(a.original), int32_t(a.emphasis)};
}

// The highest allowed rate in units of 400 bit/s: 4500 is 1.8 Mbit/s, 24500 is 9.8 and 37500 is
// 15. The first matching test wins, so MPEG-1 comes before DVD. It reads videoEncode_, so callers
// store mpegType, codingWord and pictureSwitch before asking.
int CZunSession::BitRateLimitUnits() const
{
    if (videoEncode_.mpegType == 1) return 4500;
    if (media_ == kMediaDvd) return 24500;
    if (videoEncode_.codingWord == 74) return 10000;
    if (videoEncode_.pictureSwitch != 0) return 20000;
    return 37500;
}

// Sends b as it is and does not store it, so the getters and ApplyAll continue with videoEncode_.
int CZunSession::WriteVideoEncode(const VideoEncodeBlock &b)
{
    if (!drv_) return kErrNotPossible;
    return Driver().SetVideoEncodeParams(drv_, &b);
}

int CZunSession::SetVideoEncodeParameterEx(const Video_Encode_Parameter_Ex &p)
{
    if (!drv_) return kErrNotPossible;
    VideoEncodeBlock &v = videoEncode_;
    v.mpegType = p.V_CodingMode == 1 ? 1 : 2;
    int pl = p.ProfileAndLevel;
    v.codingWord = (pl == 72 || pl == 74 || pl == 88) ? pl : 72;
    int fmt = p.ConvertType > 2 || p.ConvertType < 0 ? 0 : p.ConvertType;
    // MPEG-1 forces the small picture, at most 352 by 288 under PAL or 352 by 240 otherwise. Type
    // 2 halves only the width limit and keeps the full height.
    if (v.mpegType == 1) fmt = 1;
    v.pictureSwitch = fmt;
    bool pal = Pal();
    int maxW = fmt == 0 ? 720 : 352;
    int maxH = fmt == 1 ? (pal ? 288 : 240) : (pal ? 576 : 480);
    v.hOffset = p.ImageLeft;
    v.vOffset = p.ImageTop;
    v.width = static_cast<uint16_t>(std::min<int>(p.Width, maxW));
    v.height = static_cast<uint16_t>(std::min<int>(p.Height, maxH));
    // Asked only now, because the limit depends on the type, coding word and picture switch stored
    // above.
    int limit = BitRateLimitUnits();
    v.bitRate = std::min(RateToUnits(p.Bitrate), limit);
    if (engine_) engine_->vbr = p.EncodeType == 1;
    // 29 also serves as the stored mark for variable rate: the getters report EncodeType or vbr as
    // 1 when they find it.
    v.index51High = p.EncodeType == 1 ? 29 : 0;
    v.maxBitRate = std::min(RateToUnits(p.VbrPeak), limit);
    if (p.GopPattern == 0) {
        v.m = 1;
        v.n = 1;
    } else {
        // The value is narrowed to 16 bits before the limits apply, so an interval of -1 turns
        // into 65535 and ends as 3.
        v.m = Clamp<uint16_t>(p.PictureInterval, 1, 3);
        v.n = Clamp<uint16_t>(p.PicturePerGop, 1, 30);
    }
    v.lowDelay = p.LowDelay ? 1 : 0;
    // Comes after the GOP choice because it overrides the interval set there.
    if (v.codingWord == 88 || v.lowDelay) v.m = 1;
    v.index49 = p.ClosedGop;
    if (engine_) engine_->dvdStructured = p.GopComplete != 0;
    v.aspect = p.AspectRatio == 2 ? 32 : 48;
    v.vbvSize = v.mpegType == 1 ? 20 : (v.codingWord == 74 ? 29 : 112);
    return Driver().SetVideoEncodeParams(drv_, &v);
}

// Takes the shorter client record: the fields listed here get fixed values, LowDelay keeps its
// stored value, and the Ex version does the rest.
int CZunSession::SetVideoEncodeParameter(const Video_Encode_Parameter_Ex &first32)
{
    Video_Encode_Parameter_Ex p = first32;
    p.PictureInterval = 3;
    p.PicturePerGop = 15;
    p.VbrPeak =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(p.Bitrate) * 2, INT32_MAX));
    p.ClosedGop = 0;
    p.GopComplete = 0;
    p.LowDelay = videoEncode_.lowDelay;
    p.AspectRatio = 2;
    return SetVideoEncodeParameterEx(p);
}

void CZunSession::GetVideoEncodeParameterEx(Video_Encode_Parameter_Ex *p) const
{
    const VideoEncodeBlock &v = videoEncode_;
    p->V_CodingMode = v.mpegType == 1 ? 1 : 2;
    p->ProfileAndLevel = v.codingWord;
    p->ConvertType = v.pictureSwitch;
    p->ImageLeft = v.hOffset;
    p->ImageTop = v.vOffset;
    p->Width = v.width;
    p->Height = v.height;
    // Turns stored units back into bit/s, so the client may read a limited or rounded rate instead
    // of the one it passed.
    p->Bitrate = v.bitRate * 400;
    p->EncodeType = v.index51High == 29 ? 1 : 0;
    p->GopPattern = (v.m == 1 && v.n == 1) ? 0 : 1;
    p->PictureInterval = v.m;
    p->PicturePerGop = v.n;
    p->VbrPeak = v.maxBitRate * 400;
    p->ClosedGop = v.index49;
    p->GopComplete = engine_ && engine_->dvdStructured ? 1 : 0;
    p->AspectRatio = v.aspect == 32 ? 2 : 3;
    p->LowDelay = v.lowDelay;
}

int CZunSession::SetVideoParam(const Video_Param &p)
{
    if (!drv_) return kErrNotPossible;
    VideoEncodeBlock &v = videoEncode_;
    v.mpegType = p.mpeg1 ? 1 : 2;
    v.codingWord = (!p.mpeg1 && p.simpleProfile) ? 88 : 72;
    // Stored before Pal() is called, so the heights below are picked with the new standard in
    // place.
    video_.standard = p.standard == 1 ? 3 : 1;
    bool pal = Pal();
    static const int kWidth[7] = {720, 720, 704, 544, 480, 352, 352};
    // Codes outside 1 to 6 fall back to 1, 720 at full height. Code 5 is 352 at full height, and
    // code 6 is 352 at half height.
    int code = p.sizeCode >= 1 && p.sizeCode <= 6 ? p.sizeCode : 1;
    v.width = static_cast<uint16_t>(kWidth[code]);
    v.height = static_cast<uint16_t>(code == 6 ? (pal ? 288 : 240) : (pal ? 576 : 480));
    v.pictureSwitch = code == 5 ? 2 : (code == 6 ? 1 : 0);
    if (v.codingWord == 88) v.m = 1;
    int limit = BitRateLimitUnits();
    v.bitRate = std::min(RateToUnits(p.bitRate), limit);
    v.index51High = p.vbr == 1 ? 29 : 0;
    // With a constant rate the peak equals the rate itself, under the same limit.
    v.maxBitRate = std::min(RateToUnits(p.vbr == 1 ? p.maxBitRate : p.bitRate), limit);
    if (engine_) engine_->vbr = p.vbr == 1;
    v.aspect = p.aspect ? 512 : 32;
    v.vbvSize = v.mpegType == 1 ? 20 : 112;
    // The standard belongs to the video settings and the rest to the encode block, so both are
    // written; the second write is skipped if the first fails.
    int err = Driver().SetVideoSettings(drv_, &video_);
    if (!err) err = Driver().SetVideoEncodeParams(drv_, &v);
    return err;
}

void CZunSession::GetVideoParam(Video_Param *p) const
{
    const VideoEncodeBlock &v = videoEncode_;
    p->mpeg1 = v.mpegType == 1 ? 1 : 0;
    p->simpleProfile = v.codingWord != 72 ? 1 : 0;
    p->standard = video_.standard == 3 ? 1 : 0;
    bool pal = Pal();
    int half = pal ? 288 : 240, full = pal ? 576 : 480;
    // Finds the size code from the stored picture: without PAL, 352 by 240 is 6, 352 by 480 is 5
    // and 544 by 480 is 3. A size outside the table is reported as 1.
    int code = 1;
    if (v.width == 352 && v.height == half)
        code = 6;
    else if (v.height == full) {
        static const int kWidth[6] = {0, 720, 704, 544, 480, 352};
        for (int c = 1; c <= 5; ++c)
            if (v.width == kWidth[c]) code = c;
    }
    p->sizeCode = code;
    p->vbr = v.index51High == 29 ? 1 : 0;
    p->aspect = v.aspect != 32 ? 1 : 0;
    p->bitRate = v.bitRate * 400;
    p->maxBitRate = p->vbr ? v.maxBitRate * 400 : p->bitRate;
}

// Allows a new picture size only: the other fields must equal what GetVideoParam reports,
// including rates as multiples of 400. Size 6 is the exception for aspect, which is set to 0 in
// the local copy instead of being compared.
int CZunSession::ChangeVideoParam(Video_Param p)
{
    Video_Param cur{};
    GetVideoParam(&cur);
    if (p.mpeg1 != cur.mpeg1 || p.simpleProfile != cur.simpleProfile ||
        p.standard != cur.standard || p.vbr != cur.vbr || p.bitRate != cur.bitRate ||
        p.maxBitRate != cur.maxBitRate)
        return kErrParam;
    if (p.sizeCode == 6)
        p.aspect = 0;
    else if (p.aspect != cur.aspect)
        return kErrParam;
    return SetVideoParam(p);
}

// Coding 0 accepts two exact rates and turns others into 768000; the rest are limited to a range.
// A rate of 500000 becomes 768000 with coding 0, 448000 with coding 3 and 384000 otherwise.
static int AudioRateRule(int coding, int rate)
{
    if (coding == 0) return (rate == 768000 || rate == 1536000) ? rate : 768000;
    if (coding == 3) return Clamp(rate, 64000, 448000);
    return Clamp(rate, 64000, 384000);
}

int CZunSession::SetAudioParam(const Audio_Param &p)
{
    if (!drv_) return kErrNotPossible;
    if (engine_) engine_->audioCoding = p.coding;
    // p.channels must be 0, 1 or 2, which select the driver's mono, stereo and dual modes.
    static const int kMode[3] = {3, 0, 2};
    audioEncode_.mode = kMode[p.channels];
    audioEncode_.bitRate = AudioRateRule(p.coding, p.bitRate);
    audioEncode_.layer = 2;
    audioEncode_.protection = 1;
    audioEncode_.emphasis = 0;
    return Driver().SetAudioEncodeParams(drv_, &audioEncode_);
}

void CZunSession::GetAudioParam(Audio_Param *p) const
{
    p->coding = engine_ ? engine_->audioCoding : 2;
    // Modes other than stereo and dual, joint included, are reported as 0.
    p->channels = audioEncode_.mode == 0 ? 1 : (audioEncode_.mode == 2 ? 2 : 0);
    p->bitRate = audioEncode_.bitRate;
}

// Only the channel choice may differ. The rate is compared after AudioRateRule, so 500000 with
// coding 0 counts as 768000 and matches a stored 768000.
int CZunSession::ChangeAudioParam(const Audio_Param &p)
{
    Audio_Param cur{};
    GetAudioParam(&cur);
    if (p.coding != cur.coding || AudioRateRule(p.coding, p.bitRate) != cur.bitRate)
        return kErrParam;
    return SetAudioParam(p);
}

int CZunSession::SetAudioFormat(int format)
{
    static const uint32_t kFormat[3] = {12, 9, 10};
    if (format < 0 || format > 2) return kErrParam;
    if (!drv_) return kErrNotPossible;
    // Stored as well as sent, because ApplyAll sends it again and includes the audio encode
    // parameters only when the format is 12.
    streamFormat_.format = kFormat[format];
    return Driver().SetStreamFormat(drv_, 12, &streamFormat_);
}

int CZunSession::AudioFormat() const
{
    return streamFormat_.format == 9 ? 1 : (streamFormat_.format == 10 ? 2 : 0);
}

int CZunSession::SetVolume(int volume)
{
    // An unchanged volume returns 0 without a driver call, even when no session is open.
    if (audio_.percentage == static_cast<uint32_t>(volume)) return 0;
    audio_.percentage = volume;
    return WriteAudioSettings(audio_.mask);
}
