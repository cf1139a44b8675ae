// A stand-in for the system's DVD graph builder, for the tests of the plug-in's system-navigator
// path: it builds a filter graph around the Ivarel navigator stand-in and hands out that
// navigator's IDvdControl2 through a proxy that notes the name of every call, in order, for the
// test to read (FakeDvdCalls).
#include "ComBase.h"
#include "ComServer.h"
#include <dshow.h>
#include <mutex>
#include <new>
#include <string>

namespace {

// {E801F8C8-9BE5-4D68-8FFD-AEDD0993ABEF}: the Ivarel navigator stand-in.
const CLSID kNavigatorStandIn = {
    0xe801f8c8, 0x9be5, 0x4d68, {0x8f, 0xfd, 0xae, 0xdd, 0x09, 0x93, 0xab, 0xef}};

// Guards g_log. The proxy's methods can be called on any thread, and FakeDvdCalls reads and
// empties the text under the same lock.
std::mutex g_logLock;
// One log for the whole module, shared by every builder and proxy. It outlives them, so a test
// that wants only the calls of one step must empty it with FakeDvdCalls before that step.
std::string g_log;  // call names, each followed by '\n'

// Appends one name to the shared log.
void Log(const char *name)
{
    // Held over both appends, so that a call on another thread can't put its name between this one
    // and its line end.
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log += name;
    g_log += '\n';
}

// Each navigator method here writes its own name to the log first and then forwards to the target.
// The log thus keeps the order in which calls arrived, and a call that the navigator refuses is
// noted too. The target's result goes back unchanged: choosing sub-picture stream 0 on the fixture
// disc fails, yet leaves "SetSubpictureState" and "SelectSubpictureStream" in the log.
class CControlProxy : public IDvdControl2 {
public:
    // Takes a reference of its own, so the caller still has to release the one it holds. The
    // target must not be null.
    explicit CControlProxy(IDvdControl2 *target) : target_(target) { target_->AddRef(); }
    virtual ~CControlProxy() { target_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        // Only these two interfaces are answered. A request for another interface of the navigator
        // is not passed on, since the pointer returned would lead round the log.
        if (iid == IID_IUnknown || iid == IID_IDvdControl2) {
            *out = static_cast<IDvdControl2 *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because the object, and refs_ with it, is gone after
        // the delete.
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    // Like the other forwarders, this passes its arguments through untouched, the out pointer for
    // the command object included, so a command object the caller gets comes from the navigator
    // itself.
    HRESULT STDMETHODCALLTYPE PlayTitle(ULONG a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("PlayTitle");
        return target_->PlayTitle(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE PlayChapterInTitle(ULONG a0, ULONG a1, DWORD a2,
                                                 IDvdCmd **a3) override
    {
        Log("PlayChapterInTitle");
        return target_->PlayChapterInTitle(a0, a1, a2, a3);
    }
    HRESULT STDMETHODCALLTYPE PlayAtTimeInTitle(ULONG a0, DVD_HMSF_TIMECODE *a1, DWORD a2,
                                                IDvdCmd **a3) override
    {
        Log("PlayAtTimeInTitle");
        return target_->PlayAtTimeInTitle(a0, a1, a2, a3);
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        Log("Stop");
        return target_->Stop();
    }
    HRESULT STDMETHODCALLTYPE ReturnFromSubmenu(DWORD a0, IDvdCmd **a1) override
    {
        Log("ReturnFromSubmenu");
        return target_->ReturnFromSubmenu(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE PlayAtTime(DVD_HMSF_TIMECODE *a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("PlayAtTime");
        return target_->PlayAtTime(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE PlayChapter(ULONG a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("PlayChapter");
        return target_->PlayChapter(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE PlayPrevChapter(DWORD a0, IDvdCmd **a1) override
    {
        Log("PlayPrevChapter");
        return target_->PlayPrevChapter(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE ReplayChapter(DWORD a0, IDvdCmd **a1) override
    {
        Log("ReplayChapter");
        return target_->ReplayChapter(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE PlayNextChapter(DWORD a0, IDvdCmd **a1) override
    {
        Log("PlayNextChapter");
        return target_->PlayNextChapter(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE PlayForwards(double a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("PlayForwards");
        return target_->PlayForwards(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE PlayBackwards(double a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("PlayBackwards");
        return target_->PlayBackwards(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE ShowMenu(DVD_MENU_ID a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("ShowMenu");
        return target_->ShowMenu(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE Resume(DWORD a0, IDvdCmd **a1) override
    {
        Log("Resume");
        return target_->Resume(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE SelectRelativeButton(DVD_RELATIVE_BUTTON a0) override
    {
        Log("SelectRelativeButton");
        return target_->SelectRelativeButton(a0);
    }
    HRESULT STDMETHODCALLTYPE ActivateButton() override
    {
        Log("ActivateButton");
        return target_->ActivateButton();
    }
    HRESULT STDMETHODCALLTYPE SelectButton(ULONG a0) override
    {
        Log("SelectButton");
        return target_->SelectButton(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectAndActivateButton(ULONG a0) override
    {
        Log("SelectAndActivateButton");
        return target_->SelectAndActivateButton(a0);
    }
    HRESULT STDMETHODCALLTYPE StillOff() override
    {
        Log("StillOff");
        return target_->StillOff();
    }
    HRESULT STDMETHODCALLTYPE Pause(WINBOOL a0) override
    {
        Log("Pause");
        return target_->Pause(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectAudioStream(ULONG a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("SelectAudioStream");
        return target_->SelectAudioStream(a0, a1, a2);
    }
    // Noted even if the navigator has no such stream, which lets a test check that the state was
    // set before the choice was tried.
    HRESULT STDMETHODCALLTYPE SelectSubpictureStream(ULONG a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("SelectSubpictureStream");
        return target_->SelectSubpictureStream(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE SetSubpictureState(WINBOOL a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("SetSubpictureState");
        return target_->SetSubpictureState(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE SelectAngle(ULONG a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("SelectAngle");
        return target_->SelectAngle(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE SelectParentalLevel(ULONG a0) override
    {
        Log("SelectParentalLevel");
        return target_->SelectParentalLevel(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectParentalCountry(BYTE *a0) override
    {
        Log("SelectParentalCountry");
        return target_->SelectParentalCountry(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectKaraokeAudioPresentationMode(ULONG a0) override
    {
        Log("SelectKaraokeAudioPresentationMode");
        return target_->SelectKaraokeAudioPresentationMode(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectVideoModePreference(ULONG a0) override
    {
        Log("SelectVideoModePreference");
        return target_->SelectVideoModePreference(a0);
    }
    // Appears in the log only when a client calls it through the proxy. The builder's own call in
    // RenderDvdVideoVolume goes straight to the navigator.
    HRESULT STDMETHODCALLTYPE SetDVDDirectory(LPCWSTR a0) override
    {
        Log("SetDVDDirectory");
        return target_->SetDVDDirectory(a0);
    }
    HRESULT STDMETHODCALLTYPE ActivateAtPosition(POINT a0) override
    {
        Log("ActivateAtPosition");
        return target_->ActivateAtPosition(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectAtPosition(POINT a0) override
    {
        Log("SelectAtPosition");
        return target_->SelectAtPosition(a0);
    }
    HRESULT STDMETHODCALLTYPE PlayChaptersAutoStop(ULONG a0, ULONG a1, ULONG a2, DWORD a3,
                                                   IDvdCmd **a4) override
    {
        Log("PlayChaptersAutoStop");
        return target_->PlayChaptersAutoStop(a0, a1, a2, a3, a4);
    }
    HRESULT STDMETHODCALLTYPE AcceptParentalLevelChange(WINBOOL a0) override
    {
        Log("AcceptParentalLevelChange");
        return target_->AcceptParentalLevelChange(a0);
    }
    HRESULT STDMETHODCALLTYPE SetOption(DVD_OPTION_FLAG a0, WINBOOL a1) override
    {
        Log("SetOption");
        return target_->SetOption(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE SetState(IDvdState *a0, DWORD a1, IDvdCmd **a2) override
    {
        Log("SetState");
        return target_->SetState(a0, a1, a2);
    }
    HRESULT STDMETHODCALLTYPE PlayPeriodInTitleAutoStop(ULONG a0, DVD_HMSF_TIMECODE *a1,
                                                        DVD_HMSF_TIMECODE *a2, DWORD a3,
                                                        IDvdCmd **a4) override
    {
        Log("PlayPeriodInTitleAutoStop");
        return target_->PlayPeriodInTitleAutoStop(a0, a1, a2, a3, a4);
    }
    HRESULT STDMETHODCALLTYPE SetGPRM(ULONG a0, WORD a1, DWORD a2, IDvdCmd **a3) override
    {
        Log("SetGPRM");
        return target_->SetGPRM(a0, a1, a2, a3);
    }
    HRESULT STDMETHODCALLTYPE SelectDefaultMenuLanguage(LCID a0) override
    {
        Log("SelectDefaultMenuLanguage");
        return target_->SelectDefaultMenuLanguage(a0);
    }
    HRESULT STDMETHODCALLTYPE SelectDefaultAudioLanguage(LCID a0, DVD_AUDIO_LANG_EXT a1) override
    {
        Log("SelectDefaultAudioLanguage");
        return target_->SelectDefaultAudioLanguage(a0, a1);
    }
    HRESULT STDMETHODCALLTYPE SelectDefaultSubpictureLanguage(LCID a0,
                                                              DVD_SUBPICTURE_LANG_EXT a1) override
    {
        Log("SelectDefaultSubpictureLanguage");
        return target_->SelectDefaultSubpictureLanguage(a0, a1);
    }

private:
    // Counted reference, held from constructor to destructor.
    IDvdControl2 *target_;
    // Starts at 1, the creator's reference. RenderDvdVideoVolume therefore stores a new proxy in
    // control_ without AddRef, and one Release there ends it.
    LONG refs_ = 1;
};

// Empty until RenderDvdVideoVolume has built the graph; before that, the two getters answer
// E_UNEXPECTED. Afterwards GetFiltergraph gives the graph and GetDvdInterface gives the control,
// information and window interfaces. Only the control goes through the logging proxy.
class CFakeDvdGraphBuilder : public CUnknown, public IDvdGraphBuilder {
public:
    static CUnknown *Create(IUnknown *outer, HRESULT *hr)
    {
        *hr = S_OK;
        return new (std::nothrow) CFakeDvdGraphBuilder(outer);
    }
    explicit CFakeDvdGraphBuilder(IUnknown *outer) : CUnknown("Fake DVD graph builder", outer) {}
    // Each pointer is tested because a builder may be dropped before rendering, or after a render
    // that stopped half way. A client that still holds the proxy keeps it, and through it the
    // navigator, alive beyond this point.
    ~CFakeDvdGraphBuilder() override
    {
        if (control_) control_->Release();
        if (info_) info_->Release();
        if (navigator_) navigator_->Release();
        if (graph_) graph_->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override
    {
        // The builder adds just this interface; other requests, IUnknown among them, are left to
        // the base class.
        if (iid == IID_IDvdGraphBuilder)
            return GetInterface(static_cast<IDvdGraphBuilder *>(this), out);
        return CUnknown::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder **out) override
    {
        if (!out) return E_POINTER;
        *out = graph_;
        // Before rendering the caller gets a null pointer together with the error, as graph_ has
        // already been copied out.
        if (!graph_) return E_UNEXPECTED;
        graph_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDvdInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!graph_) return E_UNEXPECTED;
        // The proxy answers this one, so what the client does with the control is logged.
        if (iid == IID_IDvdControl2) return control_->QueryInterface(iid, out);
        // This is the navigator's own interface, so queries for title, chapter or stream leave no
        // trace in the log.
        if (iid == IID_IDvdInfo2) return info_->QueryInterface(iid, out);
        // The window interface belongs to the filter graph, not to the navigator.
        if (iid == IID_IVideoWindow) return graph_->QueryInterface(iid, out);
        return E_NOINTERFACE;
    }
    // The navigator alone in a filter graph, on the folder named.
    HRESULT STDMETHODCALLTYPE RenderDvdVideoVolume(LPCWSTR path, DWORD,
                                                   AM_DVD_RENDERSTATUS *status) override
    {
        // Noted before any check, so a render that is refused or fails shows up as well.
        Log("RenderDvdVideoVolume");
        // The caller's status is optional. It is cleared whatever the outcome; the result code
        // alone tells of a failure.
        if (status) *status = AM_DVD_RENDERSTATUS{};
        // One graph per builder. Building again would overwrite the pointers held and leak their
        // references.
        if (graph_) return VFW_E_DVD_RENDERFAIL;
        IDvdControl2 *control = nullptr;
        // From here on each step runs only if the ones before it succeeded, and the first failure
        // is what the caller gets. Members already set are not undone here; the destructor
        // releases them.
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, reinterpret_cast<void **>(&graph_));
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(kNavigatorStandIn, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(&navigator_));
        // The graph takes its own reference to the filter, so navigator_ still has to be released
        // separately.
        if (SUCCEEDED(hr)) hr = graph_->AddFilter(navigator_, L"DVD Navigator");
        if (SUCCEEDED(hr))
            hr = navigator_->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void **>(&info_));
        if (SUCCEEDED(hr))
            hr = navigator_->QueryInterface(IID_IDvdControl2, reinterpret_cast<void **>(&control));
        // Called on the navigator directly, not through a proxy, so after a render the log holds
        // "RenderDvdVideoVolume" without a "SetDVDDirectory" behind it.
        if (SUCCEEDED(hr)) hr = control->SetDVDDirectory(path);
        // The control may have been obtained even though setting the folder failed, so its release
        // must not depend on hr. The proxy is made first and adds its own reference; then the
        // local one is given back.
        if (control) {
            if (SUCCEEDED(hr)) control_ = new CControlProxy(control);
            control->Release();
        }
        return hr;
    }

private:
    // The four pointers below are owned references, null until RenderDvdVideoVolume fills them.
    IGraphBuilder *graph_ = nullptr;
    IBaseFilter *navigator_ = nullptr;
    IDvdInfo2 *info_ = nullptr;
    // Holds the proxy, never the navigator's own control.
    IDvdControl2 *control_ = nullptr;
};

}  // namespace

// The fake is listed under the class id of the system's DVD graph builder. Once the registry names
// this DLL as that class's server, code that creates the builder in the usual way gets the fake
// without knowing it.
const ClassTemplate g_classTemplates[] = {
    {L"Fake DVD graph builder", &CLSID_DvdGraphBuilder, CFakeDvdGraphBuilder::Create},
};
// Has to equal the number of rows in the table above.
const int g_classTemplateCount = 1;
DWORD g_platformId = VER_PLATFORM_WIN32_NT;

// COM calls this after loading the DLL that the registry names for the class.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    return ServerGetClassObject(clsid, iid, out);
}
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // Never agrees to be unloaded by COM, so the log and a FakeDvdCalls pointer fetched by a test
    // don't vanish once the last object is released.
    return S_FALSE;
}
// The calls noted so far, one name a line, copied into buffer (cut to size); the note is cleared.
extern "C" int WINAPI FakeDvdCalls(char *buffer, int size)
{
    // Copying and clearing happen under one lock; otherwise a name added between the two would be
    // lost unread.
    std::lock_guard<std::mutex> hold(g_logLock);
    // The result is the length of the whole text, not of what fitted. With "Stop\n" noted and a
    // size of 4, the buffer gets "Sto" and the result is 5. A result of size or more means that
    // the text was cut, and the rest is gone after the clear.
    int n = snprintf(buffer, size_t(size), "%s", g_log.c_str());
    g_log.clear();
    return n;
}
