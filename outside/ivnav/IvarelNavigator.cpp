// "Ivarel Navigator", a stand-in DVD navigator filter: it reads a DVD-Video folder's information
// files, keeps the playback location (domain, title, chapter, time, streams) and answers
// IDvdControl2 and IDvdInfo2 for what the DVD plug-in calls, posting the DVD events to the graph.
#include "BaseFilter.h"
#include "ComServer.h"
#include "DvdIfo.h"
#include <dvdevcod.h>
#include <dvdmedia.h>
#include <vfwmsgs.h>
#include <cstdio>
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
    {}
    ~CIvarelNavigator() override { StopClock(); }

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IDvdControl2)
            return GetInterface(
                static_cast<IDvdControl2 *>(static_cast<CDvdControlStopBridge *>(this)), out);
        if (iid == IID_IDvdInfo2) return GetInterface(static_cast<IDvdInfo2 *>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }
    int GetPinCount() override { return 0; }
    CBasePin *GetPin(int) override { return nullptr; }

    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override
    {
        HRESULT hr = CBaseFilter::Run(start);
        if (FAILED(hr)) return hr;
        CAutoLock hold(&lock_);
        if (domain_ == DVD_DOMAIN_Stop && loaded_) {
            // From the start of the disc: First Play, then the first title.
            SetDomain(DVD_DOMAIN_FirstPlay);
            EnterTitle(1, 1, 0);
        }
        StartClock();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Pause() override
    {
        StopClock();
        return CBaseFilter::Pause();
    }
    HRESULT FilterStop() override
    {
        StopClock();
        return CBaseFilter::Stop();
    }

    // ---- IDvdControl2 ----
    HRESULT STDMETHODCALLTYPE PlayTitle(ULONG title, DWORD, IDvdCmd **cmd) override
    {
        return PlayChapterInTitle(title, 1, 0, cmd);
    }
    HRESULT STDMETHODCALLTYPE PlayChapterInTitle(ULONG title, ULONG chapter, DWORD,
                                                 IDvdCmd **cmd) override
    {
        CAutoLock hold(&lock_);
        NoCommand(cmd);
        if (!loaded_) return VFW_E_DVD_INVALIDDOMAIN;
        if (title < 1 || title > disc_.titles.size() || chapter < 1 ||
            chapter > Title(title).chapters.size())
            return E_INVALIDARG;
        EnterTitle(int(title), int(chapter), Title(title).chapters[chapter - 1].startMs);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE *t, DWORD,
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
        EnterTitle(int(title), chapter, ms);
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
        SetDomain(id == DVD_MENU_Title ? DVD_DOMAIN_VideoManagerMenu
                                       : DVD_DOMAIN_VideoTitleSetMenu);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Resume(DWORD, IDvdCmd **cmd) override
    {
        CAutoLock hold(&lock_);
        NoCommand(cmd);
        if (domain_ != DVD_DOMAIN_VideoManagerMenu && domain_ != DVD_DOMAIN_VideoTitleSetMenu)
            return VFW_E_DVD_INVALIDDOMAIN;
        EnterTitle(title_ ? title_ : 1, chapter_ ? chapter_ : 1, resumeMs_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SelectRelativeButton(DVD_RELATIVE_BUTTON) override
    {
        return MenuOnly();
    }
    HRESULT STDMETHODCALLTYPE ActivateButton() override { return MenuOnly(); }
    HRESULT STDMETHODCALLTYPE SelectButton(ULONG) override { return MenuOnly(); }
    HRESULT STDMETHODCALLTYPE SelectAndActivateButton(ULONG) override { return MenuOnly(); }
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
    HRESULT STDMETHODCALLTYPE ActivateAtPosition(POINT) override { return MenuOnly(); }
    HRESULT STDMETHODCALLTYPE SelectAtPosition(POINT) override { return MenuOnly(); }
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
    HRESULT STDMETHODCALLTYPE GetCurrentButton(ULONG *, ULONG *) NOT_DONE;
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
    HRESULT STDMETHODCALLTYPE GetButtonAtPosition(POINT, ULONG *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetCmdFromEvent(LONG_PTR, IDvdCmd **) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDefaultMenuLanguage(LCID *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDefaultAudioLanguage(LCID *, DVD_AUDIO_LANG_EXT *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDefaultSubpictureLanguage(LCID *,
                                                           DVD_SUBPICTURE_LANG_EXT *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetDecoderCaps(DVD_DECODER_CAPS *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE GetButtonRect(ULONG, RECT *) NOT_DONE;
    HRESULT STDMETHODCALLTYPE IsSubpictureStreamEnabled(ULONG, WINBOOL *) NOT_DONE;

private:
    static void NoCommand(IDvdCmd **cmd)
    {
        if (cmd) *cmd = nullptr;  // every command has ended when the call returns
    }
    HRESULT MenuOnly() const
    {
        return domain_ == DVD_DOMAIN_VideoManagerMenu || domain_ == DVD_DOMAIN_VideoTitleSetMenu
                   ? VFW_E_DVD_NO_BUTTON  // the stand-in's menus have no buttons
                   : VFW_E_DVD_INVALIDDOMAIN;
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
        NotifyEvent(EC_DVD_DOMAIN_CHANGE, d, 0);
    }
    void EnterTitle(int title, int chapter, int64_t ms)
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
        PostTime();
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
};

}  // namespace

const ClassTemplate g_classTemplates[] = {
    {L"Ivarel Navigator", &CLSID_IvarelNavigatorStandIn, CIvarelNavigator::Create},
};
const int g_classTemplateCount = 1;
