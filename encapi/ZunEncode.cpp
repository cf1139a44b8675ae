/*
 * Runs one recording: Start hands the settings to the driver and creates a recording thread, which
 * runs either the elementary stream writers or the multiplexer through worker threads. That thread
 * then waits for the session's event thread to end or for the time limit, winds the streams down,
 * frees what it used and reports idle. Stop runs on the caller's thread: it raises stopFlag_, ends
 * the streams in the driver and stops the event thread, and the recording thread does the cleaning
 * up. Thread errors wait in the session as its pending error until idle is reported.
 */
#include "ZunEncode.h"
#include "ClientTable.h"
#include "OutputWriters.h"
#include "ZunSession.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

// Carries a callable through the single pointer argument of CreateThread. The thread uses the
// object in place, so it must outlive the thread; the stream functions keep their workers as
// locals and wait for the threads before they return.
struct CZunEncode::Worker {
    std::function<void()> run;
    static DWORD WINAPI Proc(void *p)
    {
        static_cast<Worker *>(p)->run();
        return 0;
    }
};

namespace {
const uint32_t kPackSize = 2048;
const uint32_t kVcdPackSize = 2324;
const int kVcdDescriptors = 512;
// Descriptors per elementary stream. At the default sizes this commits 128 × 65536 bytes = 8 MiB
// for video and 128 × 4096 = 512 KiB for MPEG audio.
const int kStreamBuffers = 128;
}  // namespace

CZunEncode::CZunEncode(CZunSession &session, uint32_t media, const BSS_Parameter *bss)
    : session_(session), media_(media)
{
    timeLimitEnabled = media != kMediaDvd;
    if (media == kMediaBuffer && bss) {
        bssMux = *bss;
        // Rounds down to whole 2048-byte packs: 5000 becomes 4096, 1000 becomes 0, and a negative
        // size becomes 0 as well. Start raises a zero to one pack when the multiplexed stream is
        // recorded.
        bssMux.bufferSize = bss->bufferSize < 0 ? 0 : bss->bufferSize & ~2047;
    }
    ClientTable::Lock lock(Table());
    // SetState later reads the media from this slot to decide which kind of error number the
    // client gets.
    if (ClientSlot *s = Table().FindOwned(session.Handle())) s->media = media;
}

// Stop is called only while the thread runs and the driver session exists. The wait follows in
// either case, since the recording thread works on this object until it returns.
CZunEncode::~CZunEncode()
{
    if (Running() && session_.Drv()) Stop();
    WaitFinished();
}

// Polls the thread handle without waiting. False before the first Start and once the thread has
// returned, even though the handle stays open until WaitFinished closes it.
bool CZunEncode::Running() const
{
    return recordThread_ && WaitForSingleObject(recordThread_, 0) == WAIT_TIMEOUT;
}

// Must not be reached from the recording thread, which would then wait for itself. That includes
// the client callbacks SetState makes on that thread, so a client cannot start again or destroy
// this object from inside its idle report.
void CZunEncode::WaitFinished()
{
    if (recordThread_) {
        WaitForSingleObject(recordThread_, INFINITE);
        CloseHandle(recordThread_);
        recordThread_ = nullptr;
    }
}

DWORD CZunEncode::TimeLimitMs() const
{
    if (!timeLimitEnabled) return INFINITE;
    // 64-bit product: limits beyond about 49 days become the longest finite wait.
    uint64_t ms = static_cast<uint64_t>(timeLimitSeconds) * 1000u;
    // INFINITE is 0xFFFFFFFF, so a product of that value would switch the limit off. 3600 s gives
    // 3,600,000; 5,000,000 s gives 5,000,000,000, which does not fit a DWORD and is returned as
    // 4,294,967,294.
    return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

bool CZunEncode::ValidSplitFormat(const char *format)
{
    // The multiplexer formats the name with (path, counter): exactly one %s and then exactly one
    // integer conversion, with flags and a width allowed; %% stands for itself.
    int strings = 0, ints = 0;
    size_t n = strnlen(format, MAX_PATH);
    // strnlen returns MAX_PATH when it meets no terminator in that many characters, so names of
    // 260 characters and more are refused without reading further.
    if (n >= MAX_PATH) return false;
    for (size_t i = 0; i < n; ++i) {
        if (format[i] != '%') continue;
        ++i;
        if (format[i] == '%') continue;
        while (format[i] && strchr("-+ #0", format[i])) ++i;
        while (format[i] >= '0' && format[i] <= '9') ++i;
        // For "%s_%03d.mpg" the first round finds 's'; the second skips the 0 flag and the width 3
        // and finds 'd'. A '%' at the very end leaves conv at 0, which is tested before strchr
        // because strchr would find the terminator and count it as a match. Precisions and length
        // prefixes, as in "%.3d" or "%ld", are refused.
        char conv = format[i];
        if (conv == 's') {
            if (strings || ints) return false;
            ++strings;
        } else if (conv && strchr("diuxX", conv)) {
            if (!strings || ints) return false;
            ++ints;
        } else {
            return false;
        }
    }
    return strings == 1 && ints == 1;
}

// Stores the state, then reports: the error first, the status after it. The callbacks are copied
// under the table lock and called after it is released, so a callback runs without the lock held
// by this thread. If the client's slot is gone the copies stay 0 and nothing is called.
void CZunEncode::SetState(uint32_t state, uint32_t code, bool reportError, bool reportStatus)
{
    uint32_t handle = session_.Handle(), statusCb = 0, errorCb = 0, media = 0, status = 0;
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOwned(handle);
        if (s) {
            s->state = state;
            statusCb = s->statusCallback;
            errorCb = s->errorCallback;
            media = s->media;
            status = s->status;
        }
    }
    if (reportError && errorCb && session_.PendingError()) {
        uint32_t value = static_cast<uint32_t>(session_.PendingError());
        // DVD clients get an extended status, others the pending error number itself. A status
        // already in the slot wins over mapping the pending error, and a newly mapped one is
        // stored so that the table and the callback agree.
        if (media == kMediaDvd) {
            // The client's extended status; a recording error without one is mapped first.
            if (!status) {
                status = MapErrorToStatus(session_.PendingError());
                Table().StoreStatus(handle, status);
            }
            value = status;
        }
        reinterpret_cast<EncErrorCallback>(errorCb)(handle, value);
    }
    if (reportStatus && statusCb) reinterpret_cast<EncStatusCallback>(statusCb)(handle, code);
}

// The two masks use opposite bits: in svobStreams bit 0 is video and bit 1 audio, in prepStreams_
// bit 0 is audio and bit 1 video. With neither low bit set in prepStreams_ the program stream
// carries both, so 0 and 16 answer true here, 2 true and 1 false.
bool CZunEncode::VideoRecorded() const
{
    if (svob) return (svobStreams & 1) != 0;
    return !(prepStreams_ & 3) || (prepStreams_ & 2);
}

bool CZunEncode::AudioRecorded() const
{
    if (svob) return (svobStreams & 2) != 0;
    return !(prepStreams_ & 3) || (prepStreams_ & 1);
}

// Fills the options from the session and this object. They hold pointers into splitFormat,
// muxDvd_, vobTable and vobBlock rather than copies, so those members must not change while the
// multiplexer may still read them.
int CZunEncode::BuildMuxOptions(MuxOptions *o)
{
    const VideoEncodeBlock &v = session_.VideoEncode();
    bool dvd = media_ == kMediaDvd || dvdStructured;
    *o = MuxOptions{};
    // Video CD comes before DVD: with both set the system is 1 and no DVD block is attached below.
    o->system = videoCd ? 1 : (dvd ? 2 : static_cast<uint32_t>(v.mpegType));
    o->fixedRate = (!vbr && !videoCd && !dvd) ? 1 : 0;
    o->constrained = videoCd ? 1 : 0;
    o->audioLock = o->videoLock = 1;
    o->videoCd = videoCd ? 1 : 0;
    o->audioBufferSize = 4096;
    // The last branch takes the larger of bitRate × 400 / 1000 and 6144, plus 2048 for each unit
    // of Vbv(). A bitRate of 8000 gives 3200, which is raised to 6144; with a Vbv() of 112 the
    // size is 6144 + 229376 = 235520.
    if (o->system == 1 && !dvd)
        o->videoBufferSize = 0xB800;
    else if (dvd)
        o->videoBufferSize = v.mpegType == 1 ? 0xB800 : 0x3A000;
    else
        o->videoBufferSize =
            static_cast<uint32_t>(std::max(v.bitRate * 400 / 1000, 6144u) + session_.Vbv() * 2048);
    o->packSize = videoCd ? kVcdPackSize : kPackSize;
    o->muxRate = videoCd ? 1394400 : 0;
    o->splitSize = splitSize;
    o->nameFormat = hasSplitFormat ? splitFormat.c_str() : nullptr;
    if (dvd && !videoCd) {
        muxDvd_ = MuxDvdBlock{};
        // 3 for an SVOB, 2 for DVD structure written to another medium, 1 for a DVD recording.
        // Kind 2 is the one that clears copyFlag below.
        muxDvd_.kind = svob ? 3 : (dvdStructured && media_ != kMediaDvd ? 2 : 1);
        // The SVOB stream bits move up by one place to leave bit 0 for vobWord: svobStreams 3 with
        // vobWord 1 gives 2 + 4 + 1 = 7.
        muxDvd_.flags = (vob.vobWord == 1 ? 1 : 0) |
                        (svob ? ((svobStreams & 1) ? 2 : 0) | ((svobStreams & 2) ? 4 : 0) : 0);
        muxDvd_.gopsPerVobu = 1;
        muxDvd_.copyFlag = muxDvd_.kind == 2 ? 0 : 1;
        muxDvd_.startCallback = RelayMuxQuery;
        // The object travels as a 32-bit number and the relay functions cast it back. It stays
        // valid because the recording thread destroys the multiplexer and the destructor waits for
        // that thread.
        muxDvd_.startUser = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
        muxDvd_.vobuCallback = RelayMuxNotify;
        muxDvd_.vobuUser = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
        muxDvd_.subPicturePacks = vobTable.empty() ? 0 : static_cast<uint32_t>(vob.tableCount);
        muxDvd_.subPictures = vobTable.empty() ? nullptr : vobTable.data();
        muxDvd_.rdiTemplate = vobBlock.empty() ? nullptr : vobBlock.data();
        o->dvd = &muxDvd_;
    }
    return 0;
}

void __stdcall CZunEncode::RelayMuxQuery(uint32_t a, uint32_t b, uint32_t user)
{
    CZunEncode *e = reinterpret_cast<CZunEncode *>(uintptr_t(user));
    if (!e->queryCb_) return;
    // The record lives on this stack frame, so the client has to copy what it needs before its
    // callback returns.
    struct {
        int32_t a;
        uint16_t b, zero;
    } rec{static_cast<int32_t>(a), static_cast<uint16_t>(b), 0};
    reinterpret_cast<EncQueryCallback>(e->queryCb_)(e->session_.Handle(),
                                                    &rec);  // the multiplexer ignores it
}

void __stdcall CZunEncode::RelayMuxNotify(uint32_t a, uint32_t b, uint32_t c, uint32_t user)
{
    CZunEncode *e = reinterpret_cast<CZunEncode *>(uintptr_t(user));
    if (e->svob) {
        // The 16-bit values are stored low byte first: a = 0x1234, b = 2, c = 0x0102 gives 02 00
        // 34 12 02 01 00 00. An SVOB recording without its own callback reports nothing; it does
        // not fall back to notifyCb_.
        uint8_t rec[8] = {static_cast<uint8_t>(b),
                          0,
                          static_cast<uint8_t>(a),
                          static_cast<uint8_t>(a >> 8),
                          static_cast<uint8_t>(c),
                          static_cast<uint8_t>(c >> 8),
                          0,
                          0};
        if (e->svobNotifyCb_)
            reinterpret_cast<EncSvobNotifyCallback>(e->svobNotifyCb_)(e->session_.Handle(), rec);
    } else if (e->notifyCb_) {
        struct {
            uint16_t b, c;
            int32_t a;
        } rec{static_cast<uint16_t>(b), static_cast<uint16_t>(c), static_cast<int32_t>(a)};
        reinterpret_cast<EncNotifyCallback>(e->notifyCb_)(e->session_.Handle(), &rec, 0);
    }
}

// Applies an optional text file of driver commands. No path or a file that cannot be opened is not
// an error, and lines with unknown names are passed over.
void CZunEncode::RunScript()
{
    if (scriptPath.empty()) return;
    FILE *f = fopen(scriptPath.c_str(), "r");
    if (!f) return;
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    std::vector<EncoderCommand> regs;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\r' || line[0] == 0) continue;
        // Name and up to two numbers; the last token keeps the line end, so a name alone on its
        // line matches nothing.
        char *tokens[3] = {nullptr, nullptr, nullptr};
        int count = 0;
        char *p = line;
        while (count < 3 && *p) {
            while (*p == ' ' || *p == '\t') ++p;
            if (!*p) break;
            tokens[count++] = p;
            while (*p && *p != ' ' && *p != '\t') ++p;
            if (*p) *p++ = 0;
        }
        if (!count) continue;
        bool hasA = count >= 2, hasB = count >= 3;
        // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading zero, so 010 means
        // 8. strtol stops at the line end still attached to the last token, and a missing number
        // counts as 0.
        long a = hasA ? strtol(tokens[1], nullptr, 0) : 0,
             b = hasB ? strtol(tokens[2], nullptr, 0) : 0;
        const char *name = tokens[0];
        if (!lstrcmpiA(name, "COMMAND_VBVSIZE")) {
            VideoEncodeBlock v{};
            v.mask = 0x80;
            v.vbvSize = a;
            // The session's own block is changed too, unlike for the low delay command, which goes
            // to the driver alone.
            session_.VideoEncode().vbvSize = a;
            d.SetVideoEncodeParams(s, &v);
        } else if (!lstrcmpiA(name, "COMMAND_LOWDELAY")) {
            VideoEncodeBlock v{};
            v.mask = 0x1000;
            v.lowDelay = a ? 1 : 0;
            d.SetVideoEncodeParams(s, &v);
        } else if (!lstrcmpiA(name, "COMMAND_UNDERFLOW")) {
            FrameParamBlock fp{};
            fp.mask = 0x10;
            d.GetEncodeFrameParams(s, &fp);
            fp.mask = 0x10;
            fp.underflowNotify = a ? 1 : 0;
            d.SetEncodeFrameParams(s, &fp);
        } else if (!lstrcmpiA(name, "COMMAND_VOFFSET")) {
            if (!hasA) continue;
            FrameParamBlock fp{};
            // The current words are read first so that, with one number given, pictureWord2 goes
            // back as it was. The mask is set again after the read, so the write does not depend
            // on what the driver left in it.
            fp.mask = 1;
            d.GetEncodeFrameParams(s, &fp);
            fp.mask = 1;
            fp.pictureWord1 = static_cast<uint16_t>(a);
            if (hasB) fp.pictureWord2 = static_cast<uint16_t>(b);
            d.SetEncodeFrameParams(s, &fp);
        } else if (!lstrcmpiA(name, "COMMAND_INPUT_GAIN")) {
            AudioInputSettings &au = session_.Audio();
            au.leftFactor = a;
            if (hasB) au.rightFactor = b;
            // Bit 0x20 goes with the left factor and 0x40 with the right one, which is left out
            // when the line has one number.
            session_.WriteAudioSettings(hasB ? 0x60 : 0x20);
        } else {
            static const char *const kPictures[5] = {"COMMAND_PICTURE_S", "COMMAND_PICTURE_G",
                                                     "COMMAND_PICTURE_I", "COMMAND_PICTURE_P",
                                                     "COMMAND_PICTURE_B"};
            // The position in the table gives the register: S 0x50, G 0x51, I 0x52, P 0x53, B
            // 0x54. "COMMAND_PICTURE_P 3 5" becomes register 0x53 with 3 and 5. The entries are
            // collected in file order and sent in one call after the file is closed, thus after
            // the commands that act at once.
            for (int i = 0; i < 5; ++i)
                if (!lstrcmpiA(name, kPictures[i]))
                    regs.push_back(EncoderCommand{0, 0x8002, static_cast<uint16_t>(0x50 + i),
                                                  static_cast<uint16_t>(a),
                                                  static_cast<uint16_t>(b)});
        }
    }
    fclose(f);
    if (!regs.empty()) d.SetEncoderRegisters(s, static_cast<int>(regs.size()), regs.data());
}

// Drive cluster size for the video file, or an error for a path without a drive.
static int ClusterSize(const std::string &path, uint32_t *cluster)
{
    char full[MAX_PATH];
    if (!GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr)) return kErrNotPossible;
    // Setting bit 0x20 folds an ASCII letter to lower case, so C: and c: both pass. A network path
    // begins with a backslash after expansion and is refused, while a relative path has taken on
    // the current drive.
    if (!((full[0] | 0x20) >= 'a' && (full[0] | 0x20) <= 'z' && full[1] == ':'))
        return kErrNotPossible;
    char root[4] = {full[0], ':', '\\', 0};
    DWORD spc, bps, freeC, total;
    if (!GetDiskFreeSpaceA(root, &spc, &bps, &freeC, &total))
        return FileError(GetLastError(), false);
    *cluster = spc * bps;
    return 0;
}

// Prepares everything that can be refused at once and returns such errors directly. After the
// thread exists, failures reach the client through the error callback instead.
int CZunEncode::Start(int streams)
{
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    streams_ = streams;
    prepStreams_ = streams;
    bool one = ((streams & 3) == 1 || (streams & 3) == 2) ||
               (svob && (svobStreams == 1 || svobStreams == 2));
    int mode = 0, ctx = 0;
    d.GetSessionContext(s, &mode, &ctx);
    // Bit 0x40 is set when two streams are recorded and cleared for one; the other bits keep the
    // value just read. A context of 0x41 becomes 0x01 for a single stream.
    ctx = one ? (ctx & ~0x40) : (ctx | 0x40);
    d.SetSessionContext(s, mode, ctx);
    bool dvd = media_ == kMediaDvd || dvdStructured;
    // These values have to be in the session before ApplyAll sends its settings to the driver.
    if (!videoCd && dvd) {
        session_.AudioEncode().layer = 2;
        session_.Audio().sampleRate = 48000;
        if (media_ == kMediaDvd) {
            session_.AudioEncode().protection = 1;
            session_.AudioEncode().emphasis = 0;
        }
    }
    // prepStreams_ goes in by address and can come back changed. Later code asks it what is really
    // recorded, while streams_ keeps what the caller asked for and chooses the thread function.
    if (int err = session_.ApplyAll(true, &prepStreams_)) return err;
    mpegAudio_ = session_.StreamFormat().format == 12;
    if (media_ == kMediaBuffer) {
        auto norm = [](BSS_Parameter &b) {
            // Rounds down to whole packs with at least one pack and one buffer: 5000 becomes 4096,
            // 1000 first becomes 0 and then 2048.
            b.bufferSize -= b.bufferSize % static_cast<int32_t>(kPackSize);
            if (b.bufferSize < static_cast<int32_t>(kPackSize)) b.bufferSize = kPackSize;
            if (b.bufferCount < 1) b.bufferCount = 1;
        };
        if (prepStreams_ & 1) norm(bssAudio);
        if (prepStreams_ & 2) norm(bssVideo);
        if (!(prepStreams_ & 3) || (prepStreams_ & 16)) norm(bssMux);
    }
    // Runs after ApplyAll, which would otherwise overwrite the script's values.
    RunScript();

    // Buffer sizes. In buffer streaming each elementary stream takes its own record's size when
    // that is set; a stream whose record is empty keeps the default size.
    audioBufferSize_ = 4096;
    videoBufferSize_ = 65536;
    if (media_ == kMediaBuffer && bssMux.bufferSize) {
        if (bssAudio.bufferSize > 0) audioBufferSize_ = bssAudio.bufferSize;
        if (bssVideo.bufferSize > 0) videoBufferSize_ = bssVideo.bufferSize;
    } else if (media_ == kMediaFiles && (streams & 2)) {
        uint32_t cluster = 0;
        if (int err = ClusterSize(videoPath, &cluster)) return err;
        // The cluster size only ever raises the buffer: 4096 leaves it at 65536, 131072 replaces
        // it.
        if (cluster > videoBufferSize_) videoBufferSize_ = cluster;
    }
    {
        ClientTable::Lock lock(Table());
        if (ClientSlot *sl = Table().FindOwned(session_.Handle())) {
            // The multiplexer's relays use these copies without taking the table lock. A callback
            // changed during a recording therefore counts from the next Start, whereas SetState
            // looks up its two callbacks each time.
            notifyCb_ = sl->notifyCallback;
            queryCb_ = sl->queryCallback;
            svobNotifyCb_ = sl->svobNotifyCallback;
        }
    }
    // The former thread must be gone before the flag and events are reset, or it could miss the
    // stop that was meant for it.
    WaitFinished();
    InterlockedExchange(&stopFlag_, 0);
    session_.ClearPendingError();
    ResetEvent(session_.writersStop);
    ResetEvent(session_.muxStop);
    if (svob)
        SetState(kStateSvobRecording, kStatusSvobRecording, false, true);
    else
        SetState(kStateRecording, kStatusRecording, false, true);
    startTick_ = GetTickCount();
    // Created suspended so that recordThread_ and the priority are set before the thread does its
    // first work.
    recordThread_ = CreateThread(nullptr, 0, RecordThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!recordThread_) return kErrNotPossible;
    SetThreadPriority(recordThread_, THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(recordThread_);
    return 0;
}

DWORD WINAPI CZunEncode::RecordThreadProc(void *self)
{
    static_cast<CZunEncode *>(self)->RecordThread();
    return 0;
}

void CZunEncode::RecordThread()
{
    // Either low bit selects elementary streams; without them the streams are multiplexed.
    if (streams_ & 3)
        ElementaryThread();
    else
        ProgramStreamThread(media_ == kMediaDvd);
    session_.CloseEventThread();
    SetState(kStateIdle, kStatusIdle, true, true);
}

HANDLE CZunEncode::StartWorker(Worker *w)
{
    HANDLE t = CreateThread(nullptr, 0, Worker::Proc, w, CREATE_SUSPENDED, nullptr);
    if (t) {
        SetThreadPriority(t, THREAD_PRIORITY_ABOVE_NORMAL);
        ResumeThread(t);
    }
    return t;
}

// A worker still busy after kDriverWaitMs is recorded as a timeout and woken through writersStop.
// The second wait has no limit because the worker uses locals of the calling stream function,
// which must not return before it. A null handle means that no thread was started.
void CZunEncode::WaitWorker(HANDLE &t)
{
    if (!t) return;
    if (WaitForSingleObject(t, kDriverWaitMs) == WAIT_TIMEOUT) {
        session_.SetPendingError(kErrTimeout, false);
        SetEvent(session_.writersStop);
        WaitForSingleObject(t, INFINITE);
    }
    CloseHandle(t);
    t = nullptr;
}

// Finds a bad path or a locked file before the encoder starts. CREATE_ALWAYS empties a file that
// already exists.
int CZunEncode::TestCreate(const std::string &path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return FileError(GetLastError(), false);
    CloseHandle(f);
    return 0;
}

// Asks the driver to end each recorded stream and returns once each request that was sent has
// finished or been cancelled. Both Stop and the recording thread, at the time limit, use it.
void CZunEncode::EndStreamsInOrder()
{
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    struct End {
        int stream, control;
        CompletionObject *c = nullptr;
        RequestBlock *r = nullptr;
        uint32_t serial = 0;
        bool sent = false, done = false;
    };
    std::vector<End> ends;
    if (VideoRecorded()) ends.push_back(End{6, 7});
    if (AudioRecorded()) ends.push_back(End{12, 13});
    for (End &e : ends) {
        // On failure the entry stays unsent; whatever was created for it is still freed at the
        // end.
        if (d.CreateCompletion(s, 0, &e.c) || d.CreateRequest(s, e.control, &e.r, nullptr))
            continue;
        // The driver ends a data stream through its control stream: the request addresses that.
        e.r->type = 8;
        e.r->args[0] = e.control;
        e.r->args[1] = 1;
        e.r->args[2] = (e.stream == 6 && svob && media_ == kMediaDvd) ? 128 : 0;
        e.serial = e.r->serial;
        int r = d.SubmitRequest(s, e.r, e.c);
        // 0 means that the request finished at once, 1 that its completion will be signalled
        // later. With another result there is nothing to wait for.
        e.sent = r == 0 || r == 1;
        e.done = r == 0;
    }
    auto cancel = [&](End &e) {
        // If the driver still gives the request up, its completion is cancelled and the control
        // stream stopped. Otherwise the request is already being finished, and its event is
        // awaited so that the request is not freed too early.
        int r = d.CancelRequest(s, e.control, e.serial);
        if (r == 0) {
            d.CancelCompletion(s, e.c);
            d.StreamControl(s, e.control, 1, 128);
        } else if (WaitForSingleObject(e.c->event, kDriverWaitMs) != WAIT_OBJECT_0) {
            session_.SetPendingError(kErrTimeout, false);
        }
        e.done = true;
    };
    std::vector<HANDLE> waits;
    for (End &e : ends)
        if (e.sent && !e.done) waits.push_back(e.c->event);
    if (!waits.empty()) {
        // The stop event goes last, so its index is size - 1: with two streams pending, 0 and 1
        // are streams and 2 is the stop.
        waits.push_back(session_.writersStop);
        DWORD w = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                         kDriverWaitMs);
        if (w == WAIT_TIMEOUT || w == WAIT_OBJECT_0 + waits.size() - 1) {
            for (End &e : ends)
                if (e.sent && !e.done) cancel(e);
        } else {
            // The completion events reset themselves when a wait takes them: the result word,
            // pending until the driver finishes the request, tells which ones are done.
            for (End &e : ends)
                if (e.sent && !e.done &&
                    (e.c->event == waits[w - WAIT_OBJECT_0] || e.c->result != zorbin::kPending))
                    e.done = true;
            // One event ended the first wait, so a stream still pending gets a full wait of its
            // own before it is cancelled.
            for (End &e : ends)
                if (e.sent && !e.done &&
                    WaitForSingleObject(e.c->event, kDriverWaitMs) != WAIT_OBJECT_0)
                    cancel(e);
        }
    }
    for (End &e : ends) {
        if (e.r) d.FreeRequest(s, e.r);
        if (e.c) d.FreeCompletion(s, e.c);
    }
}

int CZunEncode::Stop()
{
    // Raised before the streams end, so that the recording thread, woken by the end of the event
    // thread, takes this for a wanted stop and does not call AbortStreams.
    InterlockedExchange(&stopFlag_, 1);
    if (!Running()) return 0;  // nothing records: no stream to end
    DWORD elapsed = GetTickCount() - startTick_;
    // Keeps a recording running for at least about a second: a stop after 300 ms sleeps for 700.
    // The unsigned difference stays right when the tick count wraps.
    if (elapsed < 1000) Sleep(1000 - elapsed);
    EndStreamsInOrder();
    // Ending the event thread is what wakes the recording thread, so it comes after the streams
    // have ended. Stop does not wait for the recording thread itself; WaitFinished does.
    session_.StopEventThread();
    return 0;
}

// Starts the data stream before its control stream, 6 before 7 and 12 before 13. The control
// stream's result decides, and audio is not started when video failed.
int CZunEncode::StartDataStreams(bool video, bool audio)
{
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    int err = 0;
    if (video) {
        d.StreamControl(s, 6, 4, 0);
        d.StreamControl(s, 7, 4, 0);
        d.StreamControl(s, 6, 2, 0);
        err = d.StreamControl(s, 7, 2, 0);
    }
    if (audio && !err) {
        d.StreamControl(s, 12, 2, 0);
        err = d.StreamControl(s, 13, 2, 0);
    }
    return err;
}

void CZunEncode::AbortStreams(bool video, bool audio)
{
    // The event thread ended by itself: the codec reported an event or failed.
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    if (video) {
        d.StreamControl(s, 7, 1, 128);
        d.StreamControl(s, 6, 1, 128);
    }
    if (audio) {
        d.StreamControl(s, 13, 1, 128);
        d.StreamControl(s, 12, 1, 128);
    }
    session_.SetPendingError(kErrState, false);
    // Wakes writers and feeders waiting for buffers that will no longer come.
    SetEvent(session_.writersStop);
}

// Chooses the multiplexer's output, creates the multiplexer and runs its workers until the
// recording ends. A feeder per stream passes filled buffers on. For Video CD a request thread also
// takes free descriptors, asks the multiplexer which stream it needs and queues them there, and
// the feeders give them back.
void CZunEncode::ProgramStreamThread(bool dvd)
{
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    std::unique_ptr<VobWriterBinding> vobWriter;
    std::unique_ptr<CBssBufferQueue> queue;
    MuxChunkSink sink{&session_, nullptr, nullptr};
    MuxOptions o;
    BuildMuxOptions(&o);
    const char *path = nullptr;
    if (dvd) {
        if (psPath.empty()) {
            vobWriter.reset(new VobWriterBinding);
            if (!vobWriter->Load()) {
                // This failure is left as an extended status in the client's slot, which SetState
                // prefers over a mapped error.
                Table().StoreStatus(session_.Handle(), kExtDelivery);
                return;
            }
            sink.vob = vobWriter.get();
            // The callback gets the address of the local sink, which is valid until MuxDestroy has
            // returned further down.
            muxOutput_ =
                MuxCallbackBlock{1, WriteMuxChunkToVobWriter, kPackSize,
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink))};
            o.callback = &muxOutput_;
        } else {
            path = psPath.c_str();
        }
    } else if (media_ == kMediaBuffer) {
        queue.reset(new CBssBufferQueue);
        if (!queue->Create(bssMux.callback, bssMux.user, bssMux.bufferCount, bssMux.bufferSize)) {
            session_.SetPendingError(kErrNoMemory, false);
            return;
        }
        sink.queue = queue.get();
        muxOutput_ =
            MuxCallbackBlock{1, WriteMuxChunkToBss, static_cast<uint32_t>(bssMux.bufferSize),
                             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sink))};
        o.callback = &muxOutput_;
    } else {
        if (int e = TestCreate(psPath)) {
            session_.SetPendingError(e, false);
            return;
        }
        path = psPath.c_str();
    }
    // Video CD: descriptors without data that the request thread hands to the streams.
    std::vector<BufferDescriptor> vcd;
    std::vector<BufferDescriptor *> freeList;
    HANDLE returned = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (videoCd) {
        vcd.resize(kVcdDescriptors);
        for (BufferDescriptor &b : vcd) {
            // Initialised for no particular stream, since the multiplexer's request decides later
            // whether a descriptor carries video or audio.
            d.InitBufferDescriptor(s, 0, &b);
            freeList.push_back(&b);
        }
    }
    DrvMux mux = nullptr;
    uint32_t rejected = 0;
    if (int e = d.MuxCreate(s, path, &o, &mux, &rejected)) {
        session_.SetPendingError(e, false);
        CloseHandle(returned);
        if (vobWriter) vobWriter->Unload();
        return;
    }
    bool wantVideo = VideoRecorded(), wantAudio = AudioRecorded();
    bool videoOnlySvob = svob && wantVideo && !wantAudio;
    // A stream that is not recorded (a single-stream SVOB) has ended before it began.
    if (!wantAudio) d.MuxEndStream(mux, 0xC0);
    if (!wantVideo) d.MuxEndStream(mux, 0xE0);
    // Outside the Video CD form the driver may hand its streams to the multiplexer itself: a
    // feeder that has had no buffer yet waits without a limit until the streams have ended.
    HANDLE streamsEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto feeder = [&](int stream) {
        CompletionObject *c = nullptr;
        if (int e = d.CreateCompletion(s, 0, &c)) {
            session_.SetPendingError(e, true);
            return;
        }
        // fed turns true after the first buffer, and from then on the wait has a time limit.
        for (bool fed = false;; fed = true) {
            void *p;
            // The picture of a video-only SVOB ends by itself, in the driver.
            int r = fed || videoCd || !streamsEnded
                        ? TakeFilledBuffer(session_, stream, c, &p)
                        : TakeFilledBufferOrIdle(session_, stream, c, &p, streamsEnded,
                                                 videoOnlySvob && stream == 6);
            if (r) {
                // Cancelled is the normal way out when the writers are stopped, so it is not
                // recorded as an error.
                if (r != zorbin::kCancelled) session_.SetPendingError(r, true);
                break;
            }
            BufferDescriptor *b = static_cast<BufferDescriptor *>(p);
            // Read before the hand-off, because the descriptor may be gone once the multiplexer
            // has it.
            bool end = (b->flags & zorbin::kBufferEndOfStream) != 0;
            // Only our own descriptors go back; the driver's may be gone after the hand-off.
            bool ours = videoCd && b >= vcd.data() && b < vcd.data() + vcd.size();
            r = d.MuxPutData(mux, b);
            if (ours) {
                EnterCriticalSection(&session_.freeListLock);
                freeList.push_back(b);
                LeaveCriticalSection(&session_.freeListLock);
                // The event resets itself, so two quick returns may leave a single wake-up. That
                // is enough, because the request thread looks at the list again before each wait.
                SetEvent(returned);
            }
            if (r) {
                session_.SetPendingError(r, true);
                break;
            }
            if (end) break;
        }
        if (int e = d.FreeCompletion(s, c)) session_.SetPendingError(e, false);
    };
    auto requester = [&]() {
        for (;;) {
            BufferDescriptor *b = nullptr;
            for (;;) {
                EnterCriticalSection(&session_.freeListLock);
                if (!freeList.empty()) {
                    b = freeList.back();
                    freeList.pop_back();
                }
                LeaveCriticalSection(&session_.freeListLock);
                if (b) break;
                HANDLE w[2] = {returned, session_.muxStop};
                if (WaitForMultipleObjects(2, w, FALSE, INFINITE) != WAIT_OBJECT_0) return;
            }
            MuxRequest req{};
            int r = d.MuxWaitRequestEx(mux, &req, b, session_.muxStop);
            if (r == zorbin::kCancelled) return;
            // 0xE0 asks for video, stream 6; another id is served from audio, stream 12.
            if (!r) r = d.ReadStream(s, req.streamId == 0xE0 ? 6 : 12, b);
            if (r) {
                session_.SetPendingError(r, true);
                return;
            }
        }
    };
    Worker videoWorker{[&] { feeder(6); }}, audioWorker{[&] { feeder(12); }},
        requestWorker{requester};
    HANDLE tv = nullptr, ta = nullptr, tr = nullptr;
    ResetEvent(session_.eventStop);
    ResetEvent(session_.eventReady);
    if (!session_.StartEventThread()) {
        session_.SetPendingError(kErrNotPossible, false);
    } else {
        // The workers are started before the data streams, so that they are there to take the
        // first buffers.
        if (videoCd) tr = StartWorker(&requestWorker);
        if (wantAudio) ta = StartWorker(&audioWorker);
        if (wantVideo) tv = StartWorker(&videoWorker);
        int notStarted = StartDataStreams(wantVideo, wantAudio);
        DWORD limit = TimeLimitMs();
        DWORD w = WAIT_OBJECT_0;
        bool feederFirst = false;
        if (notStarted) {
            // The encoder never ran: the recording ends at once with the driver's error.
            session_.SetPendingError(notStarted, false);
            AbortStreams(wantVideo, wantAudio);
            session_.StopEventThread();
        } else if (videoOnlySvob) {
            // The picture of a video-only SVOB can end without the event thread ending, so its
            // feeder is watched too. Index 1 means that the feeder finished first.
            HANDLE both[2] = {session_.EventThread(), tv};
            w = WaitForMultipleObjects(2, both, FALSE, limit);
            feederFirst = w == WAIT_OBJECT_0 + 1;
        } else {
            w = WaitForSingleObject(session_.EventThread(), limit);
        }
        // After Stop the streams have already been ended. Otherwise there are three endings: the
        // feeder finished, so the control stream is stopped; the time limit passed, so the streams
        // end in order; or the event thread ended by itself, so they are aborted.
        if (!stopFlag_ && !notStarted) {
            if (feederFirst) {
                d.StreamControl(s, 7, 1, 128);
                session_.StopEventThread();
            } else if (w == WAIT_TIMEOUT) {
                EndStreamsInOrder();
                session_.StopEventThread();
            } else {
                AbortStreams(wantVideo, wantAudio);
            }
        }
        if (svob) {
            // The new state is stored in either case; only the status callback is left out when a
            // stop was asked for and the feeder had already finished.
            bool quiet = stopFlag_ && videoOnlySvob && feederFirst;
            SetState(kStateWindingDown, kStatusSvobWindingDown, false, !quiet);
        } else {
            SetState(kStateWindingDown, 0, false, false);
        }
        // Releases a feeder that never had a buffer and so waits without a limit. It must be set
        // before the waits for the workers.
        SetEvent(streamsEnded);
        WaitWorker(ta);
        WaitWorker(tv);
        // The request thread is told first, so that it queues nothing on the stopping streams.
        if (tr) SetEvent(session_.muxStop);
        if (wantVideo) d.StreamControl(s, 6, 1, 128);
        if (wantAudio) d.StreamControl(s, 12, 1, 128);
        if (tr) {
            WaitForSingleObject(tr, INFINITE);
            CloseHandle(tr);
        }
    }
    d.MuxEndStream(mux, 0xC0);
    d.MuxEndStream(mux, 0xE0);
    // A write the multiplexer could not make ends the recording through the codec's overrun
    // event; the file's own error is what the caller learns.
    int muxError = d.MuxDestroy(mux);
    // Only these two results replace the error the client would see; others from the multiplexer
    // are dropped.
    if (muxError == kErrDiskFull || muxError == kErrAccess) session_.SetFileError(muxError);
    // The multiplexer may put chunks into the queue until MuxDestroy returns, so the queue goes
    // after it and still delivers what it holds.
    if (queue) queue->Destroy();
    if (vobWriter) vobWriter->Unload();
    if (streamsEnded) CloseHandle(streamsEnded);
    CloseHandle(returned);
}

// Gives the driver buffers for each wanted stream, runs one writer per stream to a file or a
// callback queue, and waits for the end as the program stream function does. PCM audio gets no
// buffers here.
void CZunEncode::ElementaryThread()
{
    DriverLink &d = Driver();
    DrvSession s = session_.Drv();
    bool wantVideo = (prepStreams_ & 2) != 0, wantAudio = (prepStreams_ & 1) != 0;
    if (videoCd) {
        // Video CD picture settings with one elementary stream as asked.
        wantVideo = (streams_ & 2) != 0;
        wantAudio = (streams_ & 1) != 0;
    }
    if (media_ == kMediaFiles) {
        int e = 0;
        // Both files are tried before memory is allocated or the encoder is started.
        if (wantVideo) e = TestCreate(videoPath);
        if (!e && wantAudio) e = TestCreate(audioPath);
        if (e) {
            session_.SetPendingError(e, false);
            return;
        }
    }
    // Each stream's buffers: one block, and how many descriptors pointing into it the driver holds.
    struct Buffers {
        int stream;
        uint8_t *memory = nullptr;
        int queued = 0;
        std::vector<BufferDescriptor> desc{};
    } video{6}, audio{12};
    auto queueBuffers = [&](Buffers &b, uint32_t size) -> int {
        b.memory = static_cast<uint8_t *>(VirtualAlloc(
            nullptr, static_cast<SIZE_T>(size) * kStreamBuffers, MEM_COMMIT, PAGE_READWRITE));
        if (!b.memory) return kErrNoMemory;
        // Sized once, before the driver learns the descriptors' addresses; growing the vector
        // later would move them.
        b.desc.resize(kStreamBuffers);
        for (int i = 0; i < kStreamBuffers; ++i) {
            BufferDescriptor &bd = b.desc[i];
            if (int e = d.InitBufferDescriptor(s, b.stream, &bd)) return e;
            // The block is cut into equal parts: at 65536 bytes, buffer 3 starts at offset 196608.
            bd.data = b.memory + static_cast<size_t>(i) * size;
            bd.capacity = size;
            if (int e = d.ReadStream(s, b.stream, &bd)) return e;
            // Counts only what the driver accepted, so releaseBuffers knows after a failure
            // halfway whether the stream must be stopped first.
            ++b.queued;
        }
        return 0;
    };
    // The stream's stop makes the driver give its queued descriptors up; only then may their
    // memory go. A stop that fails leaves the block to the driver (it is never freed under it).
    auto releaseBuffers = [&](Buffers &b, bool stopped) {
        if (!b.memory) return;
        // The stream is stopped here only if the normal ending did not manage it, for example when
        // setting up failed. With nothing queued the memory is freed directly.
        if (b.queued && !stopped && d.StreamControl(s, b.stream, 1, 128) != 0) {
            new std::vector<BufferDescriptor>(std::move(b.desc));  // the descriptors stay too
            return;
        }
        VirtualFree(b.memory, 0, MEM_RELEASE);
        b.memory = nullptr;
    };
    std::unique_ptr<CBssBufferQueue> videoQueue, audioQueue;
    int err = 0;
    if (wantVideo) err = queueBuffers(video, videoBufferSize_);
    if (!err && wantAudio && mpegAudio_) err = queueBuffers(audio, audioBufferSize_);
    if (!err && media_ == kMediaBuffer) {
        auto make = [&](std::unique_ptr<CBssBufferQueue> &q, const BSS_Parameter &b) {
            q.reset(new CBssBufferQueue);
            return q->Create(b.callback, b.user, b.bufferCount, b.bufferSize);
        };
        if ((wantVideo && !make(videoQueue, bssVideo)) ||
            (wantAudio && !make(audioQueue, bssAudio)))
            err = kErrNoMemory;
    }
    StreamWriter vw, aw;
    vw.session = aw.session = &session_;
    vw.stream = 6;
    vw.video = true;
    vw.path = videoPath;
    vw.queue = videoQueue.get();
    aw.stream = 12;
    aw.video = false;
    aw.path = audioPath;
    aw.queue = audioQueue.get();
    aw.pcm = !mpegAudio_;
    // Format 10 is recorded with two channels and other formats with one.
    aw.channels = session_.StreamFormat().format == 10 ? 2 : 1;
    aw.samplingFrequency = session_.Audio().sampleRate;
    Worker videoWorker{[&] { vw.Run(); }}, audioWorker{[&] { aw.Run(); }};
    HANDLE tv = nullptr, ta = nullptr;
    bool videoStopped = false, audioStopped = false;
    if (err) {
        session_.SetPendingError(err, false);
    } else if (!session_.StartEventThread()) {
        session_.SetPendingError(kErrNotPossible, false);
    } else {
        if (wantVideo) tv = StartWorker(&videoWorker);
        if (wantAudio) ta = StartWorker(&audioWorker);
        int notStarted = StartDataStreams(wantVideo, wantAudio);
        if (notStarted) {
            // The encoder never ran: the recording ends at once with the driver's error.
            session_.SetPendingError(notStarted, false);
            AbortStreams(wantVideo, wantAudio);
            session_.StopEventThread();
        }
        DWORD w = notStarted ? WAIT_OBJECT_0
                             : WaitForSingleObject(session_.EventThread(), TimeLimitMs());
        if (!stopFlag_ && !notStarted) {
            if (w == WAIT_TIMEOUT) {
                EndStreamsInOrder();
                session_.StopEventThread();
            } else {
                AbortStreams(wantVideo, wantAudio);
            }
        }
        SetState(kStateWindingDown, 0, false, false);
        // The writers finish before the data streams are stopped, so that buffers already filled
        // are still written.
        WaitWorker(tv);
        WaitWorker(ta);
        // The results are kept so that releaseBuffers does not stop a stream twice, and tries
        // again where the stop failed.
        if (wantVideo) videoStopped = d.StreamControl(s, 6, 1, 128) == 0;
        if (wantAudio) audioStopped = d.StreamControl(s, 12, 1, 128) == 0;
    }
    if (videoQueue) videoQueue->Destroy();
    if (audioQueue) audioQueue->Destroy();
    releaseBuffers(video, videoStopped);
    releaseBuffers(audio, audioStopped);
}
