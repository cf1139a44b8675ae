// "Ivarel Navigator", a stand-in DVD navigator filter: it reads a DVD-Video folder's information
// files, keeps the playback location (domain, title, chapter, time, streams) and answers
// IDvdControl2 and IDvdInfo2 for what the DVD plug-in calls, posting the DVD events to the graph.
// Its three output pins (video, audio, sub-picture) carry the elementary streams of the VOBs of
// the place being played, sent by a streaming thread of its own.
#include "BaseFilter.h"
#include "ComServer.h"
#include "DvdIfo.h"
#include "OutputPin.h"
#include "OutputQueue.h"
#include "VobStream.h"
#include <control.h>
#include <dvdevcod.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// {E801F8C8-9BE5-4D68-8FFD-AEDD0993ABEF}
extern const CLSID CLSID_IvarelNavigatorStandIn;
const CLSID CLSID_IvarelNavigatorStandIn = {
    0xe801f8c8, 0x9be5, 0x4d68, {0x8f, 0xfd, 0xae, 0xdd, 0x09, 0x93, 0xab, 0xef}};

namespace {

#define NOT_DONE                                                                                   \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }

uint8_t ToBcd(int v)
{
    return uint8_t((v / 10) << 4 | (v % 10));
}

LCID LocaleOf(const char *code)
{
    static const struct {
        const char *code;
        LCID lcid;
    } table[] = {{"en", 0x409}, {"fr", 0x40C}, {"de", 0x407},
                 {"ja", 0x411}, {"es", 0x40A}, {"it", 0x410}};
    for (const auto &row : table)
        if (code[0] == row.code[0] && code[1] == row.code[1]) return row.lcid;
    return 0;
}

// MPEG-2 video and its format block, and the DVD sub-picture stream.
const GUID kSubtypeMpeg2Video = {
    0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kFormatMpeg2Video = {
    0xe06d80e3, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID kTypeDvdPack = {
    0xed0b916a, 0x044d, 0x11d1, {0xaa, 0x78, 0x00, 0xc0, 0x4f, 0xc3, 0x1d, 0x60}};
const GUID kSubtypeDvdSubpicture = {
    0xe06d802d, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};

enum PinKind { kVideoPin, kAudioPin, kSubpicturePin, kPinCount };

// Samples carry one PES payload each; the renderers hold the pace. A command with
// DVD_CMD_FLAG_Flush flushes the streams; otherwise the video's buffers (about a quarter of a
// second at DVD rates) and the sound's (about 0.7 s) bound how long a jump waits for what was
// sent before it.
const long kPinBuffers[kPinCount] = {48, 8, 16};
// Samples of a new segment are stamped this far (100 ns) ahead of the graph's stream time, so
// that the decoders have them before they are due.
const REFERENCE_TIME kSegmentLead = 3000000;

// The stream types, fixed when the pins connect: the plug-in connects before it names the disc,
// so the video is described as NTSC DVD-Video MPEG-2 (720x480 at 29.97 Hz) and the audio as
// MPEG-1 layer II at 48 kHz, as the DVD-Video format has them.
bool MakeStreamType(int kind, CMediaType *mt)
{
    mt->Clear();
    if (kind == kSubpicturePin) {
        mt->majortype = kTypeDvdPack;
        mt->subtype = kSubtypeDvdSubpicture;
        mt->formattype = FORMAT_None;
        return true;
    }
    if (kind == kAudioPin) {
        MPEG1WAVEFORMAT w = {};
        w.wfx.wFormatTag = WAVE_FORMAT_MPEG;
        w.wfx.nChannels = 2;
        w.wfx.nSamplesPerSec = 48000;
        w.wfx.nAvgBytesPerSec = 192000 / 8;
        w.wfx.nBlockAlign = WORD(1152 * 192000 / 8 / 48000);
        w.wfx.cbSize = 22;
        w.fwHeadLayer = ACM_MPEG_LAYER2;
        w.dwHeadBitrate = 192000;
        w.fwHeadMode = ACM_MPEG_STEREO;
        w.wHeadEmphasis = 1;
        w.fwHeadFlags = ACM_MPEG_ID_MPEG1;
        mt->majortype = MEDIATYPE_Audio;
        mt->subtype = MEDIASUBTYPE_MPEG1AudioPayload;
        return mt->SetFormat(FORMAT_WaveFormatEx, &w, sizeof w);
    }
    // Sequence header (ISO/IEC 13818-2 6.2.2.1): 720x480, 4:3, frame rate code 4 (29.97),
    // 9.8 Mbit/s, VBV buffer 112 x 16 kbit; then a sequence extension for Main Profile at Main
    // Level, interlaced 4:2:0.
    const int height = 480;
    // clang-format off
    const BYTE header[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x17, 0xED, 0x23, 0x80,
                           0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
    // clang-format on
    size_t size = (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof header + 3) & ~size_t(3);
    std::vector<BYTE> block(size, 0);
    MPEG2VIDEOINFO *m = reinterpret_cast<MPEG2VIDEOINFO *>(block.data());
    RECT rc = {0, 0, 720, height};
    m->hdr.rcSource = rc;
    m->hdr.rcTarget = rc;
    m->hdr.dwBitRate = 9800000;
    m->hdr.AvgTimePerFrame = 333667;
    m->hdr.dwPictAspectRatioX = 4;
    m->hdr.dwPictAspectRatioY = 3;
    m->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m->hdr.bmiHeader.biWidth = 720;
    m->hdr.bmiHeader.biHeight = height;
    m->cbSequenceHeader = sizeof header;
    m->dwProfile = 4;  // Main
    m->dwLevel = 8;    // Main
    memcpy(m->dwSequenceHeader, header, sizeof header);
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = kSubtypeMpeg2Video;
    return mt->SetFormat(kFormatMpeg2Video, block.data(), ULONG(size));
}

// An output pin with one stream type and a queue of its own in front of the downstream pin, so
// that a renderer holding its samples does not stop the other streams.
class CNavigatorPin : public CBaseOutputPin {
public:
    CNavigatorPin(CBaseFilter *filter, CCritSec *lock, int kind)
        : CBaseOutputPin("Ivarel Navigator pin", filter, lock,
                         kind == kVideoPin   ? L"Video"
                         : kind == kAudioPin ? L"Audio"
                                             : L"SubPicture"),
          kind_(kind)
    {}
    ~CNavigatorPin() override { delete queue_; }

    HRESULT CheckMediaType(const CMediaType *mt) override
    {
        CMediaType mine;
        if (!MakeStreamType(kind_, &mine)) return E_OUTOFMEMORY;
        return mt->majortype == mine.majortype && mt->subtype == mine.subtype ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int n, CMediaType *mt) override
    {
        if (n < 0) return E_INVALIDARG;
        if (n > 0) return VFW_S_NO_MORE_ITEMS;
        return MakeStreamType(kind_, mt) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override
    {
        props->cBuffers = kPinBuffers[kind_];
        props->cbBuffer = long(kVobSector);
        if (props->cbAlign < 1) props->cbAlign = 1;
        ALLOCATOR_PROPERTIES got;
        HRESULT hr = alloc->SetProperties(props, &got);
        if (FAILED(hr)) return hr;
        return got.cbBuffer >= long(kVobSector) ? S_OK : E_FAIL;
    }
    HRESULT Active() override
    {
        HRESULT hr = CBaseOutputPin::Active();
        if (FAILED(hr)) return hr;
        delete queue_;
        queue_ = new (std::nothrow) COutputQueue(connected_, &hr, 1, THREAD_PRIORITY_NORMAL);
        if (!queue_) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete queue_;
            queue_ = nullptr;
        }
        discontinuity_ = true;
        return hr;
    }
    HRESULT Inactive() override
    {
        HRESULT hr = CBaseOutputPin::Inactive();
        delete queue_;
        queue_ = nullptr;
        return hr;
    }
    // One packet's payload; t is its stream time (100 ns) when the packet has a time stamp.
    // The sample is queued only while *current still equals generation (checked under the
    // filter's lock, which a flush holds): nothing of a place left follows a flush.
    HRESULT Send(const uint8_t *data, size_t size, const REFERENCE_TIME *t,
                 const long *current, long generation)
    {
        if (!IsConnected() || !queue_ || size > kVobSector) return S_FALSE;
        IMediaSample *sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample);
        if (FAILED(hr)) return hr;
        BYTE *buffer = nullptr;
        if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < long(size)) {
            sample->Release();
            return E_FAIL;
        }
        memcpy(buffer, data, size);
        sample->SetActualDataLength(long(size));
        if (t) {
            REFERENCE_TIME t0 = *t, t1 = *t + 1;
            sample->SetTime(&t0, &t1);
        } else {
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint(t != nullptr);
        CAutoLock hold(lock_);
        if (*current != generation || !queue_) {
            sample->Release();
            return S_FALSE;
        }
        sample->SetDiscontinuity(discontinuity_);
        discontinuity_ = false;
        queue_->Receive(sample);
        return S_OK;
    }
    // Drops what is queued here and downstream (the filter's lock held, the pin active).
    void Flush()
    {
        if (!queue_) return;
        queue_->BeginFlush();
        queue_->EndFlush();
        discontinuity_ = true;
    }
    // The next sample starts a new run of times.
    void NewSegment() { discontinuity_ = true; }
    // Lets a streaming thread that waits for a buffer go: the filter is stopping.
    void Unblock()
    {
        if (allocator_) allocator_->Decommit();
    }

private:
    const int kind_;
    bool discontinuity_ = true;
    COutputQueue *queue_ = nullptr;  // while active
};

// IBaseFilter and IDvdControl2 both have Stop(): each is routed to a method of its own.
class CFilterStopBridge : public CBaseFilter {
public:
    using CBaseFilter::CBaseFilter;
    HRESULT STDMETHODCALLTYPE Stop() override { return FilterStop(); }
    virtual HRESULT FilterStop() { return CBaseFilter::Stop(); }
};
class CDvdControlStopBridge : public IDvdControl2 {
public:
    HRESULT STDMETHODCALLTYPE Stop() override { return DvdStop(); }
    virtual HRESULT DvdStop() = 0;
};

class CIvarelNavigator : public CFilterStopBridge, public CDvdControlStopBridge, public IDvdInfo2 {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr)
    {
        *hr = S_OK;
        return new CIvarelNavigator(outer);
    }
    explicit CIvarelNavigator(IUnknown *outer)
        : CFilterStopBridge("Ivarel Navigator", outer, &lock_, CLSID_IvarelNavigatorStandIn)
    {
        for (int k = 0; k < kPinCount; ++k) pins_[k] = new CNavigatorPin(this, &lock_, k);
        for (Streamer &st : streamers_) st.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    ~CIvarelNavigator() override
    {
        StopClock();
        StopStreaming();
        for (CNavigatorPin *pin : pins_) delete pin;
        for (Streamer &st : streamers_) CloseHandle(st.wake);
    }

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IDvdControl2)
            return GetInterface(
                static_cast<IDvdControl2 *>(static_cast<CDvdControlStopBridge *>(this)), out);
        if (iid == IID_IDvdInfo2) return GetInterface(static_cast<IDvdInfo2 *>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }
    int GetPinCount() override { return kPinCount; }
    CBasePin *GetPin(int n) override { return n >= 0 && n < kPinCount ? pins_[n] : nullptr; }

    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override
    {
        HRESULT hr = CBaseFilter::Run(start);
        if (FAILED(hr)) return hr;
        CAutoLock hold(&lock_);
        StartDisc();
        StartClock();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Pause() override
    {
        StopClock();
        {
            CAutoLock hold(&lock_);
            if (state_ == State_Running) pausedStreamTime_ = StreamTime();
        }
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr)) return hr;
        StartStreaming();
        // Started here already, so that the renderers have their first samples and the pause
        // completes.
        CAutoLock hold(&lock_);
        StartDisc();
        return hr;
    }
    // From the start of the disc: First Play, then the first title.
    void StartDisc()
    {
        if (domain_ != DVD_DOMAIN_Stop || !loaded_) return;
        SetDomain(DVD_DOMAIN_FirstPlay);
        EnterTitle(1, 1, 0, false);
    }
    HRESULT FilterStop() override
    {
        StopClock();
        StopStreaming();
        HRESULT hr = CBaseFilter::Stop();
        pausedStreamTime_ = 0;
        return hr;
    }

    // ---- IDvdControl2 ----
    HRESULT STDMETHODCALLTYPE PlayTitle(ULONG title, DWORD flags, IDvdCmd **cmd) override
    {
        return PlayChapterInTitle(title, 1, flags, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags,
                                                 IDvdCmd **cmd) override
    {
        CAutoLock hold(&lock_);
        NoCommand(cmd);
        if (!loaded_) return VFW_E_DVD_INVALIDDOMAIN;
        if (title < 1 || title > disc_.titles.size() || chapter < 1 ||
            chapter > Title(title).chapters.size())
            return E_INVALIDARG;
        EnterTitle(int(title), int(chapter), Title(title).chapters[chapter - 1].startMs,
                   (flags & DVD_CMD_FLAG_Flush) != 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE *t, DWORD flags,
                                                IDvdCmd **cmd) override
    {
        CAutoLock hold(&lock_);
        NoCommand(cmd);
        if (!loaded_ || !t) return E_POINTER;
        if (title < 1 || title > disc_.titles.size()) return E_INVALIDARG;
        int64_t ms = ((int64_t(t->bHours) * 60 + t->bMinutes) * 60 + t->bSeconds) * 1000;
        const DvdTitle &tt = Title(title);
        if (ms > tt.total.Ms()) return E_INVALIDARG;
        int chapter = 1;
        for (size_t c = 0; c < tt.chapters.size(); ++c)
            if (tt.chapters[c].startMs <= ms) chapter = int(c) + 1;
        EnterTitle(int(title), chapter, ms, (flags & DVD_CMD_FLAG_Flush) != 0);
        return S_OK;
    }
    HRESULT DvdStop() override
    {
        CAutoLock hold(&lock_);
        if (domain_ != DVD_DOMAIN_Stop) SetDomain(DVD_DOMAIN_Stop);
        positionMs_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReturnFromSubmenu(DWORD, IDvdCmd **cmd) override
    {
        return Resume(0, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayAtTime(DVD_HMSF_TIMECODE *t, DWORD f, IDvdCmd **cmd) override
    {
        return PlayAtTimeInTitle(ULONG(title_), t, f, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayChapter(ULONG chapter, DWORD f, IDvdCmd **cmd) override
    {
        return PlayChapterInTitle(ULONG(title_), chapter, f, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayPrevChapter(DWORD f, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        if (chapter_ <= 1) return VFW_E_DVD_OPERATION_INHIBITED;
        return PlayChapter(ULONG(chapter_ - 1), f, cmd);
    }
    HRESULT STDMETHODCALLTYPE ReplayChapter(DWORD f, IDvdCmd **cmd) override
    {
        return PlayChapter(ULONG(chapter_), f, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayNextChapter(DWORD f, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        if (size_t(chapter_) >= Title(ULONG(title_)).chapters.size())
            return VFW_E_DVD_OPERATION_INHIBITED;
        return PlayChapter(ULONG(chapter_ + 1), f, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayForwards(double speed, DWORD, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        rate_ = speed;
        return loaded_ ? S_OK : VFW_E_DVD_INVALIDDOMAIN;
    }
    HRESULT STDMETHODCALLTYPE PlayBackwards(double speed, DWORD, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        rate_ = -speed;
        return domain_ == DVD_DOMAIN_Title ? S_OK : VFW_E_DVD_INVALIDDOMAIN;
    }
    HRESULT STDMETHODCALLTYPE ShowMenu(DVD_MENU_ID id, DWORD, IDvdCmd **cmd) override
    {
        CAutoLock hold(&lock_);
        NoCommand(cmd);
        if (!loaded_) return VFW_E_DVD_INVALIDDOMAIN;
        // The title menu belongs to the video manager, the others to the title set.
        if (domain_ == DVD_DOMAIN_Title) resumeMs_ = positionMs_;
        bool manager = id == DVD_MENU_Title;
        SetDomain(manager ? DVD_DOMAIN_VideoManagerMenu : DVD_DOMAIN_VideoTitleSetMenu);
        EnterMenu(manager ? 0 : Title(ULONG(title_ ? title_ : 1)).titleSet);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Resume(DWORD flags, IDvdCmd **cmd) override
    {
        CAutoLock hold(&lock_);
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_VideoManagerMenu && domain_ != DVD_DOMAIN_VideoTitleSetMenu)
            return VFW_E_DVD_INVALIDDOMAIN;
        EnterTitle(title_ ? title_ : 1, chapter_ ? chapter_ : 1, resumeMs_,
                   (flags & DVD_CMD_FLAG_Flush) != 0);
        return S_OK;
    }
    // ---- menu buttons: those of the menu's first navigation pack with highlight information ----
    HRESULT STDMETHODCALLTYPE SelectRelativeButton(DVD_RELATIVE_BUTTON to) override
    {
        CAutoLock hold(&lock_);
        HRESULT hr = MenuOnly();
        if (FAILED(hr)) return hr;
        const DvdButton &b = buttons_[button_ - 1];
        int next = to == DVD_Relative_Upper   ? b.upper
                   : to == DVD_Relative_Lower ? b.lower
                   : to == DVD_Relative_Left  ? b.toLeft
                                              : b.toRight;
        if (next < 1 || size_t(next) > buttons_.size()) return VFW_E_DVD_NO_BUTTON;
        button_ = ULONG(next);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateButton() override
    {
        CAutoLock hold(&lock_);
        HRESULT hr = MenuOnly();
        return FAILED(hr) ? hr : RunButton(buttons_[button_ - 1]);
    }
    HRESULT STDMETHODCALLTYPE SelectButton(ULONG n) override
    {
        CAutoLock hold(&lock_);
        HRESULT hr = MenuOnly();
        if (FAILED(hr)) return hr;
        if (n < 1 || n > buttons_.size()) return E_INVALIDARG;
        button_ = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SelectAndActivateButton(ULONG n) override
    {
        CAutoLock hold(&lock_);
        HRESULT hr = SelectButton(n);
        return FAILED(hr) ? hr : RunButton(buttons_[button_ - 1]);
    }
    HRESULT STDMETHODCALLTYPE StillOff() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SelectAudioStream(ULONG stream, DWORD, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        if (stream >= Title(ULONG(title_)).audio.size()) return E_INVALIDARG;
        audio_ = stream;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        // 63 asks for no sub-picture: taken as a selection that the state call then turns off.
        if (stream == 63) {
            subpictureOffAsked_ = true;
            return S_OK;
        }
        if (stream >= Title(ULONG(title_)).subpictures.size()) return E_INVALIDARG;
        subpicture_ = stream;
        subpictureOffAsked_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSubpictureState(WINBOOL on, DWORD, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        subpictureOn_ = on != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SelectAngle(ULONG angle, DWORD, IDvdCmd **cmd) override
    {
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        return angle == 1 ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SelectParentalLevel(ULONG) NOT_DONE;
    HRESULT STDMETHODCALLTYPE SelectParentalCountry(BYTE[2]) NOT_DONE;
    HRESULT STDMETHODCALLTYPE SelectKaraokeAudioPresentationMode(ULONG) NOT_DONE;
    HRESULT STDMETHODCALLTYPE SelectVideoModePreference(ULONG mode) override
    {
        return mode <= 2 ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetDVDDirectory(LPCWSTR path) override
    {
        if (!path) return E_POINTER;
        char folder[MAX_PATH * 2];
        if (!WideCharToMultiByte(CP_ACP, 0, path, -1, folder, sizeof folder, nullptr, nullptr))
            return E_INVALIDARG;
        CAutoLock hold(&lock_);
        DvdDisc disc;
        std::string error;
        if (!disc.Read(folder, &error)) {
            NotifyEvent(EC_DVD_ERROR, DVD_ERROR_InvalidDVD1_0Disc, 0);
            return VFW_E_DVD_INVALIDDOMAIN;
        }
        disc_ = disc;
        loaded_ = true;
        if (domain_ != DVD_DOMAIN_Stop) SetDomain(DVD_DOMAIN_Stop);
        title_ = chapter_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ActivateAtPosition(POINT at) override
    {
        ULONG n = 0;
        HRESULT hr = GetButtonAtPosition(at, &n);
        return FAILED(hr) ? hr : SelectAndActivateButton(n);
    }
    HRESULT STDMETHODCALLTYPE SelectAtPosition(POINT at) override
    {
        ULONG n = 0;
        HRESULT hr = GetButtonAtPosition(at, &n);
        return FAILED(hr) ? hr : SelectButton(n);
    }
    HRESULT STDMETHODCALLTYPE PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE AcceptParentalLevelChange(WINBOOL) NOT_DONE;
    HRESULT STDMETHODCALLTYPE SetOption(DVD_OPTION_FLAG flag, WINBOOL on) override
    {
        if (flag == DVD_ResetOnStop) resetOnStop_ = on != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetState(IDvdState *, DWORD, IDvdCmd **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE *,
                                                        DVD_HMSF_TIMECODE *, DWORD,
                                                        IDvdCmd **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE SetGPRM(ULONG, WORD, DWORD, IDvdCmd **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE SelectDefaultMenuLanguage(LCID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SelectDefaultSubpictureLanguage(LCID,
                                                              DVD_SUBPICTURE_LANG_EXT) override
    {
        return S_OK;
    }

    // ---- IDvdInfo2 ----
    HRESULT STDMETHODCALLTYPE GetCurrentDomain(DVD_DOMAIN *d) override
    {
        if (!d) return E_POINTER;
        *d = domain_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentLocation(DVD_PLAYBACK_LOCATION2 *loc) override
    {
        if (!loc) return E_POINTER;
        *loc = DVD_PLAYBACK_LOCATION2{};
        loc->TitleNum = ULONG(title_);
        loc->ChapterNum = ULONG(chapter_);
        loc->TimeCode = Hmsf(positionMs_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTotalTitleTime(DVD_HMSF_TIMECODE *t, ULONG *flags) override
    {
        if (!t) return E_POINTER;
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        const DvdTime &total = Title(ULONG(title_)).total;
        t->bHours = BYTE(total.hours);
        t->bMinutes = BYTE(total.minutes);
        t->bSeconds = BYTE(total.seconds);
        t->bFrames = BYTE(total.frames);
        if (flags) *flags = total.frameRate == 1 ? DVD_TC_FLAG_25fps : DVD_TC_FLAG_30fps;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentButton(ULONG *count, ULONG *current) override
    {
        if (!count || !current) return E_POINTER;
        CAutoLock hold(&lock_);
        HRESULT hr = MenuOnly();
        if (FAILED(hr)) return hr;
        *count = ULONG(buttons_.size());
        *current = button_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentAngle(ULONG *count, ULONG *current) override
    {
        if (!count || !current) return E_POINTER;
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        *count = ULONG(Title(ULONG(title_)).angles);
        *current = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentAudio(ULONG *count, ULONG *current) override
    {
        if (!count || !current) return E_POINTER;
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        *count = ULONG(Title(ULONG(title_)).audio.size());
        *current = audio_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentSubpicture(ULONG *count, ULONG *current,
                                                   WINBOOL *disabled) override
    {
        if (!count || !current || !disabled) return E_POINTER;
        if (domain_ != DVD_DOMAIN_Title) return VFW_E_DVD_INVALIDDOMAIN;
        *count = ULONG(Title(ULONG(title_)).subpictures.size());
        *current = subpicture_;
        *disabled = !subpictureOn_ || subpictureOffAsked_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentUOPS(ULONG *uops) override
    {
        if (!uops) return E_POINTER;
        *uops = 0;  // every operation allowed
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllSPRMs(SPRMARRAY *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetAllGPRMs(GPRMARRAY *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetAudioLanguage(ULONG stream, LCID *lcid) override
    {
        if (!lcid) return E_POINTER;
        if (domain_ != DVD_DOMAIN_Title || stream >= Title(ULONG(title_)).audio.size())
            return E_INVALIDARG;
        *lcid = LocaleOf(Title(ULONG(title_)).audio[stream].language);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSubpictureLanguage(ULONG stream, LCID *lcid) override
    {
        if (!lcid) return E_POINTER;
        if (domain_ != DVD_DOMAIN_Title || stream >= Title(ULONG(title_)).subpictures.size())
            return E_INVALIDARG;
        *lcid = LocaleOf(Title(ULONG(title_)).subpictures[stream].language);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTitleAttributes(ULONG title, DVD_MenuAttributes *menu,
                                                 DVD_TitleAttributes *attr) override
    {
        if (!loaded_) return VFW_E_DVD_INVALIDDOMAIN;
        if (title < 1 || title > disc_.titles.size()) return E_INVALIDARG;
        if (menu) *menu = DVD_MenuAttributes{};
        if (attr) {
            *attr = DVD_TitleAttributes{};
            attr->ulNumberOfAudioStreams = ULONG(Title(title).audio.size());
            attr->ulNumberOfSubpictureStreams = ULONG(Title(title).subpictures.size());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVMGAttributes(DVD_MenuAttributes *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetCurrentVideoAttributes(DVD_VideoAttributes *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetAudioAttributes(ULONG, DVD_AudioAttributes *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDVDVolumeInfo(ULONG *volumes, ULONG *volume, DVD_DISC_SIDE *side,
                                               ULONG *titles) override
    {
        if (!loaded_) return VFW_E_DVD_INVALIDDOMAIN;
        if (volumes) *volumes = 1;
        if (volume) *volume = 1;
        if (side) *side = DVD_SIDE_A;
        if (titles) *titles = ULONG(disc_.titles.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDVDTextNumberOfLanguages(ULONG *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDVDTextLanguageInfo(ULONG, ULONG *, LCID *,
                                                     enum DVD_TextCharSet *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDVDTextStringAsNative(ULONG, ULONG, BYTE *, ULONG, ULONG *,
                                                       enum DVD_TextStringType *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR *, ULONG, ULONG *,
                                                        enum DVD_TextStringType *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetPlayerParentalLevel(ULONG *, BYTE[2]) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetNumberOfChapters(ULONG title, ULONG *count) override
    {
        if (!count) return E_POINTER;
        if (!loaded_ || title < 1 || title > disc_.titles.size()) return E_INVALIDARG;
        *count = ULONG(Title(title).chapters.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTitleParentalLevels(ULONG, ULONG *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDVDDirectory(LPWSTR, ULONG, ULONG *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE IsAudioStreamEnabled(ULONG, WINBOOL *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDiscID(LPCWSTR, ULONGLONG *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetState(IDvdState **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetMenuLanguages(LCID *, ULONG, ULONG *) NOT_DONE;
    // at is in the video window's client area: mapped onto the picture through the renderer's
    // destination rectangle (taken as picture coordinates when the graph has no video window).
    HRESULT STDMETHODCALLTYPE GetButtonAtPosition(POINT at, ULONG *n) override
    {
        if (!n) return E_POINTER;
        POINT p = PictureAt(at);
        CAutoLock hold(&lock_);
        HRESULT hr = MenuOnly();
        if (FAILED(hr)) return hr;
        for (size_t i = 0; i < buttons_.size(); ++i) {
            const DvdButton &b = buttons_[i];
            if (p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom) {
                *n = ULONG(i + 1);
                return S_OK;
            }
        }
        return VFW_E_DVD_NO_BUTTON;
    }
    HRESULT STDMETHODCALLTYPE GetCmdFromEvent(LONG_PTR, IDvdCmd **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDefaultMenuLanguage(LCID *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDefaultAudioLanguage(LCID *, DVD_AUDIO_LANG_EXT *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDefaultSubpictureLanguage(LCID *,
                                                           DVD_SUBPICTURE_LANG_EXT *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDecoderCaps(DVD_DECODER_CAPS *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetButtonRect(ULONG n, RECT *rect) override
    {
        if (!rect) return E_POINTER;
        CAutoLock hold(&lock_);
        HRESULT hr = MenuOnly();
        if (FAILED(hr)) return hr;
        if (n < 1 || n > buttons_.size()) return E_INVALIDARG;
        const DvdButton &b = buttons_[n - 1];
        *rect = RECT{b.left, b.top, b.right + 1, b.bottom + 1};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsSubpictureStreamEnabled(ULONG, WINBOOL *) NOT_DONE;

private:
    static void NoCommand(IDvdCmd **cmd)
    {
        if (cmd) *cmd = nullptr;  // every command has ended when the call returns
    }
    // S_OK in a menu with buttons (button_ is then a valid button number).
    HRESULT MenuOnly() const
    {
        if (domain_ != DVD_DOMAIN_VideoManagerMenu && domain_ != DVD_DOMAIN_VideoTitleSetMenu)
            return VFW_E_DVD_INVALIDDOMAIN;
        return buttons_.empty() ? VFW_E_DVD_NO_BUTTON : S_OK;
    }
    // The menu of the video manager (set 0) or of a title set: its buttons, and its pictures sent
    // to the pins.
    void EnterMenu(int set)
    {
        buttons_.clear();
        button_ = 0;
        VobSet vob;
        std::vector<uint8_t> sector(kVobSector);
        std::vector<PesPacket> packets;
        if (vob.Open(disc_.videoTs, set, true)) {
            // The first navigation pack with buttons, within the menu's first thousand sectors.
            for (uint32_t s = 0; s < vob.Sectors() && s < 1000 && buttons_.empty(); ++s) {
                if (!vob.Read(s, sector.data()) || !SplitPack(sector.data(), &packets)) continue;
                for (const PesPacket &p : packets)
                    if (buttons_.empty()) buttons_ = PciButtons(p);
            }
            RequestStream(-1 - set, 0);
        }
        if (!buttons_.empty()) button_ = 1;
    }
    // A button's command (the DVD virtual machine's jump to a title, in a title set or to one of
    // its chapters); other commands are not carried out by the stand-in.
    HRESULT RunButton(const DvdButton &b)
    {
        const uint8_t *c = b.command;
        if (c[0] != 0x30) return E_NOTIMPL;
        switch (c[1] & 0x0F) {
        case 2:  // JumpTT: a title of the disc
        case 3:  // JumpVTS_TT: a title of this title set, numbered as the disc's here
            return PlayChapterInTitle(c[5], 1, 0, nullptr);
        case 5:  // JumpVTS_PTT: title and chapter
            return PlayChapterInTitle(c[5], ULONG(c[2] << 8 | c[3]), 0, nullptr);
        default: return E_NOTIMPL;
        }
    }
    POINT PictureAt(POINT at)
    {
        IBasicVideo *video = nullptr;
        if (!graph_ ||
            FAILED(graph_->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&video))))
            return at;
        long l = 0, t = 0, w = 0, h = 0, vw = 0, vh = 0;
        if (SUCCEEDED(video->GetDestinationPosition(&l, &t, &w, &h)) &&
            SUCCEEDED(video->GetVideoSize(&vw, &vh)) && w > 0 && h > 0) {
            at.x = (at.x - l) * vw / w;
            at.y = (at.y - t) * vh / h;
        }
        video->Release();
        return at;
    }
    const DvdTitle &Title(ULONG n) const
    {
        return disc_.titles[n >= 1 && n <= disc_.titles.size() ? n - 1 : 0];
    }
    static DVD_HMSF_TIMECODE Hmsf(int64_t ms)
    {
        DVD_HMSF_TIMECODE t = {};
        t.bHours = BYTE(ms / 3600000);
        t.bMinutes = BYTE(ms / 60000 % 60);
        t.bSeconds = BYTE(ms / 1000 % 60);
        return t;
    }
    void SetDomain(DVD_DOMAIN d)
    {
        domain_ = d;
        buttons_.clear();
        button_ = 0;
        if (d != DVD_DOMAIN_Title) RequestStream(0, 0);
        NotifyEvent(EC_DVD_DOMAIN_CHANGE, d, 0);
    }
    // flush: what the pins and the filters downstream hold of the place left is dropped, so
    // that the new place's pictures and sound follow at once.
    void EnterTitle(int title, int chapter, int64_t ms, bool flush)
    {
        if (domain_ != DVD_DOMAIN_Title) SetDomain(DVD_DOMAIN_Title);
        if (title != title_) {
            title_ = title;
            audio_ = 0;
            NotifyEvent(EC_DVD_TITLE_CHANGE, title, 0);
        }
        chapter_ = chapter;
        NotifyEvent(EC_DVD_CHAPTER_START, chapter, 0);
        positionMs_ = ms;
        runStartTick_ = GetTickCount();
        runStartMs_ = ms;
        RequestStream(title, ms);
        if (flush && state_ != State_Stopped)
            for (CNavigatorPin *pin : pins_) pin->Flush();
        PostTime();
    }

    // ---- streaming (lock_ held by the callers of RequestStream) ----
    // Asks the streaming threads for the title's data from ms on (title 0: none; below 0: a
    // menu). What the pins have queued of the place left still plays unless flushed.
    void RequestStream(int title, int64_t ms)
    {
        request_.title = title;
        request_.ms = ms;
        ++request_.generation;
        for (Streamer &st : streamers_) SetEvent(st.wake);
    }
    // The graph's stream time (100 ns): the clock while running, the time paused at otherwise.
    REFERENCE_TIME StreamTime()
    {
        REFERENCE_TIME now = 0;
        if (state_ == State_Running && clock_ && SUCCEEDED(clock_->GetTime(&now)))
            return now - start_ > 0 ? now - start_ : 0;
        return pausedStreamTime_;
    }
    // Two streaming threads read the VOBs, one for the pictures (and sub-pictures), one for the
    // sound, so that neither stream waits while the other's renderer is full.
    enum { kPictureStreamer, kSoundStreamer, kStreamerCount };
    struct Streamer {
        CIvarelNavigator *owner = nullptr;
        int which = 0;
        HANDLE thread = nullptr;
        HANDLE wake = nullptr;  // auto-reset: a new request, or quit_
        long generation = 0;    // the last request taken (lock_)
    };
    void StartStreaming()
    {
        if (streamers_[0].thread) return;
        quit_ = false;
        for (int i = 0; i < kStreamerCount; ++i) {
            Streamer &st = streamers_[i];
            st.owner = this;
            st.which = i;
            SetEvent(st.wake);
            st.thread = CreateThread(nullptr, 0, StreamMain, &st, 0, nullptr);
        }
    }
    void StopStreaming()
    {
        if (!streamers_[0].thread) return;
        quit_ = true;
        for (Streamer &st : streamers_) SetEvent(st.wake);
        for (CNavigatorPin *pin : pins_) pin->Unblock();
        for (Streamer &st : streamers_) {
            if (!st.thread) continue;
            WaitForSingleObject(st.thread, INFINITE);
            CloseHandle(st.thread);
            st.thread = nullptr;
        }
        // A new run sends the place reached again, from stream time 0.
        CAutoLock hold(&lock_);
        for (Streamer &st : streamers_) st.generation = 0;
        segmentGeneration_ = 0;
        if (request_.title) request_.ms = positionMs_;
    }
    static DWORD WINAPI StreamMain(void *param)
    {
        Streamer *st = static_cast<Streamer *>(param);
        st->owner->Stream(st);
        return 0;
    }
    struct StreamRequest {
        long generation = 0;
        int title = 0;  // 0: nothing; below 0: the menu of set -1 - title
        int64_t ms = 0;
    };
    bool Outdated(long generation)
    {
        CAutoLock hold(&lock_);
        return quit_ || request_.generation != generation;
    }
    void Stream(Streamer *st)
    {
        while (WaitForSingleObject(st->wake, INFINITE) == WAIT_OBJECT_0 && !quit_) {
            for (;;) {
                StreamRequest r;
                DvdTitle title;
                std::string folder;
                {
                    CAutoLock hold(&lock_);
                    if (quit_ || request_.generation == st->generation) break;
                    r = request_;
                    st->generation = r.generation;
                    if (r.title > 0) title = Title(ULONG(r.title));
                    folder = disc_.videoTs;
                }
                if (r.title < 0) {
                    // A menu: the whole menu VOB as one cell.
                    title.titleSet = -1 - r.title;
                    title.chapters.assign(1, DvdChapter{0, 0, 1});
                    title.cellSectors.assign(1, {0u, 0xFFFFFFFFu});
                }
                if (r.title != 0) StreamTitle(r, title, folder, st->which);
            }
        }
    }
    // The stream time of the request's first VOBU, the same for both streamers: a little ahead
    // of the graph's stream time. What is still queued of the place left plays first.
    REFERENCE_TIME SegmentBase(long generation)
    {
        CAutoLock hold(&lock_);
        if (segmentGeneration_ != generation) {
            segmentGeneration_ = generation;
            segmentBase_ = StreamTime() + kSegmentLead;
        }
        return segmentBase_;
    }
    // Sends the title's packets of one streamer from the VOBU that holds r.ms to the end of the
    // title, or until another place is asked for. Times follow the presentation time stamps,
    // counted from the first VOBU sent.
    void StreamTitle(const StreamRequest &r, const DvdTitle &title, const std::string &folder,
                     int which)
    {
        if (title.chapters.empty() || title.cellSectors.empty()) return;
        VobSet vob;
        if (!vob.Open(folder, title.titleSet, r.title < 0)) {
            if (which == kPictureStreamer) NotifyEvent(EC_DVD_WARNING, DVD_WARNING_Read, 0);
            return;
        }
        size_t chapter = 0;
        for (size_t c = 0; c < title.chapters.size(); ++c)
            if (title.chapters[c].startMs <= r.ms) chapter = c;
        int64_t intoChapter = r.ms - title.chapters[chapter].startMs;  // ms
        size_t firstCell = size_t(title.chapters[chapter].firstCell);
        if (firstCell < 1 || firstCell > title.cellSectors.size()) firstCell = 1;

        std::vector<uint8_t> sector(kVobSector);
        std::vector<PesPacket> packets;
        int64_t chapterPts = -1, targetPts = 0, segmentPts = 0;  // 90 kHz
        REFERENCE_TIME base = 0;
        bool started = false;
        std::vector<CNavigatorPin *> mine;
        if (which == kPictureStreamer) {
            mine.push_back(pins_[kVideoPin]);
            mine.push_back(pins_[kSubpicturePin]);
        } else {
            mine.push_back(pins_[kAudioPin]);
        }
        for (size_t cell = firstCell - 1; cell < title.cellSectors.size(); ++cell) {
            uint32_t last = title.cellSectors[cell].second;
            if (last >= vob.Sectors()) last = vob.Sectors() - 1;
            for (uint32_t s = title.cellSectors[cell].first; s <= last && vob.Sectors(); ++s) {
                if (Outdated(r.generation)) return;
                if (!vob.Read(s, sector.data()) || !SplitPack(sector.data(), &packets)) continue;
                ULONG audio;
                int subpicture;
                {
                    CAutoLock hold(&lock_);
                    audio = audio_;
                    subpicture = subpictureOn_ && !subpictureOffAsked_ ? int(subpicture_) : -1;
                }
                for (const PesPacket &p : packets) {
                    int64_t vobuStart, vobuEnd;
                    if (VobuTimes(p, &vobuStart, &vobuEnd)) {
                        if (chapterPts < 0) {
                            chapterPts = vobuStart;
                            targetPts = chapterPts + intoChapter * 90;
                        }
                        if (!started && vobuEnd > targetPts) {
                            started = true;
                            segmentPts = vobuStart;
                            base = SegmentBase(r.generation);
                            for (CNavigatorPin *pin : mine) pin->NewSegment();
                        }
                        continue;
                    }
                    if (!started) continue;
                    CNavigatorPin *pin = nullptr;
                    if (which == kPictureStreamer && p.stream == kStreamVideo)
                        pin = pins_[kVideoPin];
                    else if (which == kSoundStreamer && p.stream == kStreamMpegAudio + audio)
                        pin = pins_[kAudioPin];
                    else if (which == kPictureStreamer && p.stream == kStreamPrivate1 &&
                             subpicture >= 0 && p.substream == kSubpictureFirst + subpicture)
                        pin = pins_[kSubpicturePin];
                    if (!pin) continue;
                    // A menu is a still: all its pictures are due at once, so that a title
                    // chosen in it need not wait for them.
                    bool still = r.title < 0 && which == kPictureStreamer;
                    REFERENCE_TIME t = base + (still ? 0 : (p.pts - segmentPts) * 1000 / 9);
                    HRESULT hr = pin->Send(p.payload, p.size, p.hasPts ? &t : nullptr,
                                           &request_.generation, r.generation);
                    if (FAILED(hr) && Outdated(r.generation)) return;
                }
            }
        }
        // No end of stream: the renderers would refuse what a later place sends; the end of a
        // title is told by the Stop domain.
    }
    void PostTime()
    {
        DVD_HMSF_TIMECODE t = Hmsf(positionMs_);
        uint32_t bcd = uint32_t(ToBcd(t.bHours)) | uint32_t(ToBcd(t.bMinutes)) << 8 |
                       uint32_t(ToBcd(t.bSeconds)) << 16;
        NotifyEvent(EC_DVD_CURRENT_TIME, LONG_PTR(bcd), DVD_TC_FLAG_30fps);
    }
    // While running in the Title domain the location moves on with the clock; each second is
    // reported, chapters are entered as they start and the title's end stops playback.
    void StartClock()
    {
        if (clockThread_) return;
        stopClock_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        runStartTick_ = GetTickCount();
        runStartMs_ = positionMs_;
        clockThread_ = CreateThread(nullptr, 0, ClockMain, this, 0, nullptr);
    }
    void StopClock()
    {
        if (!clockThread_) return;
        SetEvent(stopClock_);
        WaitForSingleObject(clockThread_, INFINITE);
        CloseHandle(clockThread_);
        CloseHandle(stopClock_);
        clockThread_ = nullptr;
        stopClock_ = nullptr;
    }
    static DWORD WINAPI ClockMain(void *self)
    {
        auto *n = static_cast<CIvarelNavigator *>(self);
        while (WaitForSingleObject(n->stopClock_, 250) == WAIT_TIMEOUT) {
            CAutoLock hold(&n->lock_);
            if (n->domain_ != DVD_DOMAIN_Title || n->rate_ <= 0) continue;
            int64_t ms = n->runStartMs_ + int64_t((GetTickCount() - n->runStartTick_) * n->rate_);
            const DvdTitle &t = n->Title(ULONG(n->title_));
            if (ms >= t.total.Ms()) {
                n->SetDomain(DVD_DOMAIN_Stop);
                continue;
            }
            bool newSecond = ms / 1000 != n->positionMs_ / 1000;
            n->positionMs_ = ms;
            for (size_t c = size_t(n->chapter_); c < t.chapters.size(); ++c)
                if (t.chapters[c].startMs <= ms) {
                    n->chapter_ = int(c) + 1;
                    n->NotifyEvent(EC_DVD_CHAPTER_START, n->chapter_, 0);
                }
            if (newSecond) n->PostTime();
        }
        return 0;
    }

    CCritSec lock_;
    DvdDisc disc_;
    bool loaded_ = false;
    DVD_DOMAIN domain_ = DVD_DOMAIN_Stop;
    int title_ = 0;
    int chapter_ = 0;
    ULONG audio_ = 0;
    ULONG subpicture_ = 0;
    bool subpictureOn_ = true;
    bool subpictureOffAsked_ = false;
    bool resetOnStop_ = true;
    double rate_ = 1.0;
    int64_t positionMs_ = 0;
    int64_t resumeMs_ = 0;
    int64_t runStartMs_ = 0;
    DWORD runStartTick_ = 0;
    HANDLE clockThread_ = nullptr;
    HANDLE stopClock_ = nullptr;

    CNavigatorPin *pins_[kPinCount] = {};
    Streamer streamers_[kStreamerCount];
    // Guarded by lock_: the place asked for, and the stream time its segment starts at.
    StreamRequest request_;
    long segmentGeneration_ = 0;
    REFERENCE_TIME segmentBase_ = 0;
    volatile bool quit_ = false;
    REFERENCE_TIME pausedStreamTime_ = 0;
    std::vector<DvdButton> buttons_;  // of the menu shown
    ULONG button_ = 0;                // the selected one, 1-based
};

}  // namespace

const ClassTemplate g_classTemplates[] = {
    {L"Ivarel Navigator", &CLSID_IvarelNavigatorStandIn, CIvarelNavigator::Create},
};
const int g_classTemplateCount = 1;
