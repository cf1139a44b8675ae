/*
 * Searches, builds and tears down DirectShow filter graphs, and lists the filters installed in a
 * device category. Pin lookups go through FindFilterPin, which counts or fetches pins by
 * direction, connection state and index; connecting, walking upstream and the overlay mixer setup
 * build on it. Device listing and lookup by friendly name share one enumerator that hands each
 * device to a callback. Interfaces returned through out parameters or as return values carry a
 * reference that the caller releases. Lists from EnumFilterCategory must go back through
 * ReleaseFilterList, because their pointer is not the start of the allocation.
 */
#include "DshowHelpers.h"
#include <control.h>
#include <mmsystem.h>
#include <cstdint>
#include <ocidl.h>
#include <olectl.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
template <typename T> void SafeRelease(T *&p)
{
    if (p) p->Release();
    p = nullptr;
}

// Frees the format block, the attached object and the structure itself, so it fits only structures
// allocated by COM, such as those from IEnumMediaTypes. A structure on the stack needs its members
// freed by hand, as FindVideoSourcePin does.
void FreeMediaType(AM_MEDIA_TYPE *mt)
{
    if (!mt) return;
    if (mt->cbFormat) CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk) mt->pUnk->Release();
    CoTaskMemFree(mt);
}

// With a null out this is a pure existence test: the reference the graph added is dropped again
// and only the BOOL remains.
BOOL FindFilterByName(IGraphBuilder *graph, LPCWSTR name, IBaseFilter **out)
{
    if (out) *out = nullptr;
    if (!graph) return FALSE;
    IBaseFilter *f = nullptr;
    if (FAILED(graph->FindFilterByName(name, &f)) || !f) return FALSE;
    if (out)
        *out = f;
    else
        f->Release();
    return TRUE;
}

// The pin of `unknown`, or its filter's first unconnected pin of the direction; with a reference.
IPin *PinOf(IUnknown *unknown, PIN_DIRECTION dir)
{
    IPin *pin = nullptr;
    // A pin is taken as it is, whatever its direction or connection state; dir matters only when a
    // filter was passed.
    if (SUCCEEDED(unknown->QueryInterface(IID_IPin, reinterpret_cast<void **>(&pin)))) return pin;
    IBaseFilter *filter = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter))))
        return nullptr;
    PinQuery q;
    q.filter = filter;
    q.direction = dir == PINDIR_INPUT ? 0 : 1;
    q.connection = 1;
    q.index = 0;
    q.out = &pin;
    FindFilterPin(q);
    filter->Release();
    return pin;
}

// The copy comes from malloc, which is why ReleaseFilterList releases names with free.
char *HeapCopy(const char *s)
{
    size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(malloc(n));
    if (c) memcpy(c, s, n);
    return c;
}

// Calls f(moniker, friendly name) for every device of the category until it returns false.
template <typename F> BOOL ForEachDevice(const GUID &category, F f)
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return FALSE;
    IEnumMoniker *e = nullptr;
    HRESULT hr = devices->CreateClassEnumerator(category, &e, 0);
    devices->Release();
    // An empty category yields S_FALSE and no enumerator. That is a success code, so FAILED would
    // not catch it.
    if (hr != S_OK || !e) return FALSE;
    IMoniker *m = nullptr;
    bool more = true;
    // Testing more first means that no further moniker is fetched, and left unreleased, once the
    // callback has asked to stop.
    while (more && e->Next(1, &m, nullptr) == S_OK) {
        char name[512] = {};
        IPropertyBag *bag = nullptr;
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                       reinterpret_cast<void **>(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            // The last byte of the zeroed buffer is kept out of the conversion, so name stays
            // terminated. A device without a readable name still reaches the callback.
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, name, sizeof name - 1, nullptr,
                                    nullptr);
            VariantClear(&v);
            bag->Release();
        }
        // The moniker is released right after the callback, so f must not keep it without adding a
        // reference.
        more = f(m, name);
        m->Release();
    }
    e->Release();
    return TRUE;
}

}  // namespace

void ShowMessage(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters and still terminated.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    wchar_t wide[1024];
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024)) wide[0] = 0;
    MessageBoxW(nullptr, wide, L"\u306B\u3087\u3002", MB_OK);
}

// The enumeration ends early only when the wanted index is reached, so a return value above index
// means found. With three matching pins, index 1 returns 2 and fills out; index 5 returns 3 and
// leaves out null.
int FindFilterPin(const PinQuery &q)
{
    if (q.out) *q.out = nullptr;
    if (!q.filter) return 0;
    IEnumPins *e = nullptr;
    if (FAILED(q.filter->EnumPins(&e)) || !e) return 0;
    int matches = 0;
    IPin *pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        bool match =
            SUCCEEDED(pin->QueryDirection(&dir)) && (q.direction < 0 || int(dir) == q.direction);
        if (match && q.connection >= 0) {
            IPin *peer = nullptr;
            HRESULT hr = pin->ConnectedTo(&peer);
            // Only the result code is of interest here; the reference to the peer pin is dropped
            // at once.
            SafeRelease(peer);
            // Only this one code counts as unconnected. Any other result, including a different
            // failure, is treated as connected.
            bool unconnected = hr == VFW_E_NOT_CONNECTED;
            match = q.connection == 1 ? unconnected : !unconnected;
        }
        if (match) {
            // An index of -1 never equals the counter, so the loop runs through all pins and
            // returns the total.
            if (matches == q.index) {
                // The enumerator's reference on the pin passes to the caller here, so the pin is
                // not released on this path.
                if (q.out)
                    *q.out = pin;
                else
                    pin->Release();
                e->Release();
                return matches + 1;
            }
            ++matches;
        }
        pin->Release();
    }
    e->Release();
    return matches;
}

// Despite the name, the result is a yes or no: TRUE when at least one pin of the direction is
// connected.
BOOL CountConnected(IBaseFilter *filter, int direction)
{
    PinQuery q;
    q.filter = filter;
    q.direction = direction;
    q.connection = 0;
    q.index = -1;
    return FindFilterPin(q) > 0;
}

// On success the graph holds its own reference and the caller gets a second one. The result can be
// a success code other than S_OK, for instance when the graph had to alter a duplicate name, so
// test it with FAILED or SUCCEEDED.
HRESULT AddFilterByClsid(IGraphBuilder *graph, REFCLSID clsid, IBaseFilter **out, LPCWSTR name)
{
    *out = nullptr;
    IBaseFilter *f = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(&f));
    if (FAILED(hr)) return hr;
    hr = graph->AddFilter(f, name);
    if (FAILED(hr)) {
        f->Release();
        return hr;
    }
    *out = f;
    return hr;
}

// The search goes by the name the filter bears in the graph, not by its class, so a renderer added
// under another name is not found.
BOOL FindVideoRenderer(IGraphBuilder *graph, IBaseFilter **out)
{
    return FindFilterByName(graph, L"Video Renderer", out);
}

BOOL FindDirectSoundRenderer(IGraphBuilder *graph, IBaseFilter **out)
{
    return FindFilterByName(graph, L"Default DirectSound Device", out);
}

BOOL HasOverlayMixer(IGraphBuilder *graph)
{
    return FindFilterByName(graph, L"Overlay Mixer", nullptr) ||
           FindFilterByName(graph, L"Overlay Mixer2", nullptr);
}

// Walks upstream from the renderer, one connected input at a time, past links that carry the
// overlay subtype. For decoder, Overlay Mixer, renderer with an overlay link at the end, the first
// step reaches the mixer and the second returns the decoder with its output pin. Both results
// carry references; on failure both are null.
BOOL FindVideoSourcePin(IGraphBuilder *graph, IBaseFilter *renderer, IBaseFilter **filterOut,
                        IPin **pinOut)
{
    *filterOut = nullptr;
    *pinOut = nullptr;
    if (!graph || !renderer) return FALSE;
    IBaseFilter *current = renderer;
    // The loop releases current whenever it moves on, so the caller's renderer needs an extra
    // reference to balance that.
    current->AddRef();
    // The limit of 16 steps guarantees an end to the walk whatever the graph looks like.
    for (int depth = 0; depth < 16; ++depth) {
        IPin *input = nullptr;
        PinQuery q;
        q.filter = current;
        q.direction = 0;
        q.connection = 0;
        q.index = 0;
        q.out = &input;
        FindFilterPin(q);
        if (!input) break;
        IPin *output = nullptr;
        input->ConnectedTo(&output);
        input->Release();
        if (!output) break;
        AM_MEDIA_TYPE mt{};
        bool overlay =
            SUCCEEDED(output->ConnectionMediaType(&mt)) && mt.subtype == MEDIASUBTYPE_Overlay;
        // mt starts zeroed, so these two lines have nothing to free when ConnectionMediaType
        // failed and left it untouched.
        if (mt.cbFormat) CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk) mt.pUnk->Release();
        PIN_INFO info{};
        if (FAILED(output->QueryPinInfo(&info)) || !info.pFilter) {
            output->Release();
            break;
        }
        current->Release();
        // QueryPinInfo already added a reference to pFilter; current takes it over, so no AddRef
        // is needed.
        current = info.pFilter;
        if (!overlay) {
            *filterOut = current;
            *pinOut = output;
            return TRUE;
        }
        output->Release();
    }
    current->Release();
    return FALSE;
}

BOOL ConnectFilters(IGraphBuilder *graph, IUnknown *from, IUnknown *to)
{
    if (!graph || !from || !to) return FALSE;
    IPin *out = PinOf(from, PINDIR_OUTPUT);
    IPin *in = PinOf(to, PINDIR_INPUT);
    // Connect, unlike ConnectDirect, may insert intermediate filters such as a decoder to make the
    // two pins fit.
    BOOL ok = out && in && SUCCEEDED(graph->Connect(out, in));
    SafeRelease(out);
    SafeRelease(in);
    return ok;
}

// Looks at the types the pin offers, not at the type of an existing connection, and stops at the
// first RGB one.
BOOL HasRgbMediaType(IPin *pin)
{
    IEnumMediaTypes *e = nullptr;
    if (!pin || FAILED(pin->EnumMediaTypes(&e)) || !e) return FALSE;
    const GUID *rgb[] = {&MEDIASUBTYPE_RGB1,   &MEDIASUBTYPE_RGB4,   &MEDIASUBTYPE_RGB8,
                         &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB24,
                         &MEDIASUBTYPE_RGB32};
    AM_MEDIA_TYPE *mt = nullptr;
    BOOL found = FALSE;
    while (!found && e->Next(1, &mt, nullptr) == S_OK) {
        for (const GUID *g : rgb) found = found || mt->subtype == *g;
        FreeMediaType(mt);
    }
    e->Release();
    return found;
}

// Removes everything fed by the filter's outputs but leaves the filter itself in the graph. Peers
// that are output pins lie upstream and are skipped.
void RemoveDownstream(IGraphBuilder *graph, IBaseFilter *filter)
{
    if (!graph || !filter) return;
    IEnumPins *e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return;
    IPin *pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO mine{};
        if (FAILED(pin->QueryPinInfo(&mine))) {
            pin->Release();
            break;
        }
        // QueryPinInfo adds a reference to the owning filter, which is not needed here.
        SafeRelease(mine.pFilter);
        IPin *peer = nullptr;
        pin->ConnectedTo(&peer);
        if (peer) {
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.dir == PINDIR_INPUT && info.pFilter) {
                // The recursion must come before the disconnect and removal: removing the peer's
                // filter breaks its connections, and the filters beyond it could no longer be
                // reached.
                RemoveDownstream(graph, info.pFilter);
                graph->Disconnect(peer);
                graph->Disconnect(pin);
                graph->RemoveFilter(info.pFilter);
                info.pFilter->Release();
            } else if (info.pFilter) {
                info.pFilter->Release();
            }
            peer->Release();
        }
        pin->Release();
    }
    e->Release();
}

HRESULT RemoveAllFilters(IGraphBuilder *graph)
{
    if (!graph) return E_POINTER;
    IEnumFilters *e = nullptr;
    HRESULT hr = graph->EnumFilters(&e);
    if (FAILED(hr)) return hr;
    // The filters are collected first because removing one changes the graph and puts a running
    // enumerator out of sync.
    std::vector<IBaseFilter *> filters;
    IBaseFilter *f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) filters.push_back(f);
    e->Release();
    hr = S_OK;
    for (IBaseFilter *each : filters) {
        // After the first failure no more filters are removed, but the loop goes on to release
        // each collected reference.
        if (SUCCEEDED(hr)) hr = graph->RemoveFilter(each);
        each->Release();
    }
    return hr;
}

// Only the low 32 bits of the address are used. A graph at 0x0012ABCD in process 4660 gives
// "FilterGraph 0012abcd pid 00001234".
void GraphRotEntry::NameOf(const void *graph, DWORD pid, wchar_t *name, size_t count)
{
    _snwprintf(name, count, L"FilterGraph %08x pid %08x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(graph)),
               static_cast<unsigned>(pid));
    // _snwprintf adds no terminator when the text fills the buffer; count must be at least 1.
    name[count - 1] = 0;
}

BOOL GraphRotEntry::Add(IUnknown *graph)
{
    // One object holds one registration, so an earlier one is revoked before its cookie is
    // overwritten.
    Remove();
    IRunningObjectTable *rot = nullptr;
    result_ = GetRunningObjectTable(0, &rot);
    if (FAILED(result_)) return FALSE;
    wchar_t name[128];
    NameOf(graph, GetCurrentProcessId(), name, 128);
    IMoniker *moniker = nullptr;
    result_ = CreateItemMoniker(L"!", name, &moniker);
    if (SUCCEEDED(result_)) {
        // Flags of 0 make a weak registration: the table does not keep the graph alive, so the
        // owner must do so until Remove.
        result_ = rot->Register(0, graph, moniker, &cookie_);
        moniker->Release();
    }
    rot->Release();
    // A zero cookie means nothing is registered, which is what Remove tests.
    if (FAILED(result_)) cookie_ = 0;
    return SUCCEEDED(result_);
}

BOOL GraphRotEntry::Remove()
{
    if (!cookie_) return TRUE;
    IRunningObjectTable *rot = nullptr;
    result_ = GetRunningObjectTable(0, &rot);
    if (SUCCEEDED(result_)) {
        result_ = rot->Revoke(cookie_);
        rot->Release();
    }
    // Cleared even when revoking failed, so a later call, including the destructor's, does not try
    // again. The failure stays readable in LastResult.
    cookie_ = 0;
    return SUCCEEDED(result_);
}

BOOL EjectMedia(int driveLetter, int open)
{
    char element[4];
    snprintf(element, sizeof element, "%c:", driveLetter);
    MCI_OPEN_PARMSA p{};
    // With MCI_OPEN_TYPE_ID this field holds a numeric device type instead of a string pointer.
    p.lpstrDeviceType = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(MCI_DEVTYPE_CD_AUDIO));
    p.lpstrElementName = element;
    p.lpstrAlias = "PAVILO - QPVDLL EJECT";
    if (mciSendCommandA(0, MCI_OPEN,
                        MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE | MCI_OPEN_ELEMENT |
                            MCI_OPEN_ALIAS | MCI_WAIT,
                        reinterpret_cast<DWORD_PTR>(&p)) != 0)
        return FALSE;
    MCI_SET_PARMS s{};
    // Only the value 1 opens the door; any other value closes it.
    DWORD door = open == 1 ? MCI_SET_DOOR_OPEN : MCI_SET_DOOR_CLOSED;
    BOOL ok = mciSendCommandA(p.wDeviceID, MCI_SET, door | MCI_WAIT,
                              reinterpret_cast<DWORD_PTR>(&s)) == 0;
    // The device is closed whether or not the door command worked, which also frees the alias for
    // the next call.
    mciSendCommandA(p.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
    return ok;
}

BOOL EnumFilterCategory(GUID category, FilterEntry **list, int *count)
{
    std::vector<FilterEntry> kept;
    BOOL any = ForEachDevice(category, [&](IMoniker *m, const char *name) {
        IBaseFilter *f = nullptr;
        // Each device is instantiated once as a test; those that cannot be created as filters are
        // left out of the list.
        if (FAILED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&f))) ||
            !f)
            return true;
        // The instance pointer starts null, as the test instance is released below;
        // FilterHasPropertyPages creates a new one on demand.
        FilterEntry entry{HeapCopy(name), static_cast<CLSID *>(malloc(sizeof(CLSID))), nullptr};
        if (entry.clsid && FAILED(f->GetClassID(entry.clsid))) *entry.clsid = GUID_NULL;
        f->Release();
        kept.push_back(entry);
        return true;
    });
    // A category without devices also ends here, with list and count left untouched.
    if (!any) return FALSE;
    // A leading count word, then the entries.
    uint8_t *block =
        static_cast<uint8_t *>(calloc(1, sizeof(int) + (kept.size() + 1) * sizeof(FilterEntry)));
    if (!block) return FALSE;
    *reinterpret_cast<int *>(block) = static_cast<int>(kept.size());
    // The caller's pointer lies one int inside the block, so it must not be passed to free. With
    // 32-bit pointers, two filters take 4 + 3 * 12 = 40 bytes, and the last 12 stay zero as an
    // empty end entry.
    FilterEntry *entries = reinterpret_cast<FilterEntry *>(block + sizeof(int));
    for (size_t i = 0; i < kept.size(); ++i) entries[i] = kept[i];
    *list = entries;
    *count = static_cast<int>(kept.size());
    return TRUE;
}

BOOL FindFilterByFriendlyName(GUID category, const char *name, IBaseFilter **out)
{
    *out = nullptr;
    ForEachDevice(category, [&](IMoniker *m, const char *friendly) {
        // The comparison is exact and case-sensitive, on the name converted to the ANSI code page.
        if (strcmp(friendly, name) != 0) return true;
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(out));
        // The first device with the name ends the search even if binding it failed; later ones
        // with the same name are not tried.
        return false;
    });
    return *out != nullptr;
}

BOOL FilterHasPropertyPages(FilterEntry *entry)
{
    if (!entry) return FALSE;
    // The instance is kept in the entry, so later calls reuse it until ReleaseFilterList releases
    // it.
    if (!entry->filter && entry->clsid &&
        FAILED(CoCreateInstance(*entry->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&entry->filter))))
        entry->filter = nullptr;
    if (!entry->filter) return FALSE;
    ISpecifyPropertyPages *pages = nullptr;
    if (FAILED(entry->filter->QueryInterface(IID_ISpecifyPropertyPages,
                                             reinterpret_cast<void **>(&pages))))
        return FALSE;
    pages->Release();
    return TRUE;
}

BOOL ShowFilterProperties(HWND parent, IBaseFilter *filter)
{
    if (!filter) return FALSE;
    ISpecifyPropertyPages *pages = nullptr;
    if (FAILED(
            filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&pages))))
        return FALSE;
    CAUUID ids{};
    HRESULT hr = pages->GetPages(&ids);
    pages->Release();
    if (FAILED(hr)) return FALSE;
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph, while only the filter's name is wanted, as
    // the frame's caption.
    if (info.pGraph) info.pGraph->Release();
    IUnknown *object = filter;
    OleCreatePropertyFrame(parent, 0, 0, info.achName, 1, &object, ids.cElems, ids.pElems, 0, 0,
                           nullptr);
    // GetPages allocates the array of page ids and leaves freeing it to the caller.
    CoTaskMemFree(ids.pElems);
    return TRUE;
}

BOOL ReleaseFilterList(FilterEntry **list, int *count)
{
    if (!list || !*list) return TRUE;
    FilterEntry *entries = *list;
    // The length comes from the word in front of the entries, not from count, so count may be
    // null.
    int n = *reinterpret_cast<int *>(reinterpret_cast<uint8_t *>(entries) - sizeof(int));
    for (int i = 0; i < n; ++i) {
        free(entries[i].name);
        free(entries[i].clsid);
        if (entries[i].filter) entries[i].filter->Release();
    }
    free(reinterpret_cast<uint8_t *>(entries) - sizeof(int));
    *list = nullptr;
    if (count) *count = 0;
    return TRUE;
}

namespace {
// The overlay mixer's input pin configuration (only the aspect-ratio mode is used).
struct IMixerPinConfigLayout : public IUnknown {
    // Calls go by position in the vtable, so the order of these methods must not change.
    // SetAspectRatioMode is the ninth after the three of IUnknown; the eight before it only hold
    // their places.
    virtual HRESULT STDMETHODCALLTYPE SetRelativePosition(DWORD, DWORD, DWORD, DWORD) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRelativePosition(DWORD *, DWORD *, DWORD *, DWORD *) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetZOrder(DWORD) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetZOrder(DWORD *) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorKey(void *) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColorKey(void *, DWORD *) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBlendingParameter(DWORD) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBlendingParameter(DWORD *) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAspectRatioMode(int mode) = 0;
};
const int kAspectStretched = 0;
}  // namespace

IPin *FilterPin(IBaseFilter *filter, int direction, int index)
{
    IPin *pin = nullptr;
    PinQuery q;
    q.filter = filter;
    q.direction = direction;
    q.index = index;
    q.out = &pin;
    // The connection field keeps its default of -1, so connected and unconnected pins both count
    // towards index.
    if (filter) FindFilterPin(q);
    return pin;
}

void StretchOverlayMixerInput(IGraphBuilder *graph)
{
    IBaseFilter *mixer = nullptr;
    if (FAILED(graph->FindFilterByName(L"Overlay Mixer2", &mixer)))
        graph->FindFilterByName(L"Overlay Mixer", &mixer);
    if (!mixer) return;
    IPin *in = FilterPin(mixer, 0);
    IMixerPinConfigLayout *config = nullptr;
    // A pin without this interface leaves the mixer's settings as they are.
    if (in && SUCCEEDED(in->QueryInterface(IID_IMixerPinConfig, reinterpret_cast<void **>(&config))) &&
        config) {
        config->SetAspectRatioMode(kAspectStretched);
        config->Release();
    }
    if (in) in->Release();
    mixer->Release();
}

// The renderer's window among parent's children: the first of class "Video Renderer" (any case);
// where the platform's renderer names its class otherwise, the child that carries the video
// window's caption.
HWND FindRendererWindow(HWND parent, IVideoWindow *video)
{
    // All children are checked by class before any caption is compared, so a class match wins over
    // an earlier child with a matching caption.
    for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char name[64] = {};
        GetClassNameA(w, name, sizeof name);
        if (lstrcmpiA(name, "Video Renderer") == 0) return w;
    }
    BSTR caption = nullptr;
    if (!video || FAILED(video->get_Caption(&caption)) || !caption) return nullptr;
    HWND found = nullptr;
    for (HWND w = GetWindow(parent, GW_CHILD); w && !found; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t text[256] = {};
        GetWindowTextW(w, text, 256);
        // The match is exact, and text holds at most 255 characters, so a longer caption finds no
        // window.
        if (wcscmp(text, caption) == 0) found = w;
    }
    SysFreeString(caption);
    return found;
}
