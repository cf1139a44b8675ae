// Free functions over DirectShow shared by the plug-ins: pin search, filter creation and
// connection, downstream removal, graph registration for an outside graph editor, filter lists
// by category with their property frames, and the CD/DVD door.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <control.h>

// Shows a formatted message box (1024-byte buffer) with the plug-ins' caption.
void ShowMessage(const char *format, ...);

struct PinQuery {
    IBaseFilter *filter = nullptr;
    int direction = -1;    // 0 input, 1 output, -1 any
    int connection = -1;   // 1 unconnected only, 0 connected only, -1 any
    int index = -1;        // 0-based among the matches; -1 counts only
    IPin **out = nullptr;  // the index-th match, with a reference (optional)
};
// Number of matching pins seen (index + 1 when the wanted one was found).
int FindFilterPin(const PinQuery &q);
// The filter's index-th pin of a direction (0 input, 1 output), with a reference; null when none.
IPin *FilterPin(IBaseFilter *filter, int direction, int index = 0);
BOOL CountConnected(IBaseFilter *filter, int direction);
HRESULT AddFilterByClsid(IGraphBuilder *graph, REFCLSID clsid, IBaseFilter **out, LPCWSTR name);
BOOL FindVideoRenderer(IGraphBuilder *graph, IBaseFilter **out);
BOOL FindDirectSoundRenderer(IGraphBuilder *graph, IBaseFilter **out);
BOOL HasOverlayMixer(IGraphBuilder *graph);
BOOL FindVideoSourcePin(IGraphBuilder *graph, IBaseFilter *renderer, IBaseFilter **filter,
                        IPin **pin);
// from and to may each be a pin or a filter (its first unconnected output or input pin).
BOOL ConnectFilters(IGraphBuilder *graph, IUnknown *from, IUnknown *to);
BOOL HasRgbMediaType(IPin *pin);
void RemoveDownstream(IGraphBuilder *graph, IBaseFilter *filter);
// The overlay mixer's first input ("Overlay Mixer2" or "Overlay Mixer") in the stretched
// aspect-ratio mode; nothing without a mixer.
void StretchOverlayMixerInput(IGraphBuilder *graph);
HRESULT RemoveAllFilters(IGraphBuilder *graph);
// The renderer's window among parent's children: the first of class "Video Renderer" (any
// case); where the platform's renderer names its class otherwise, the child that carries the
// video window's caption (video may be null: class only).
HWND FindRendererWindow(HWND parent, IVideoWindow *video);

// A graph's entry in the running object table ("FilterGraph %08x pid %08x").
class GraphRotEntry {
public:
    ~GraphRotEntry() { Remove(); }
    BOOL Add(IUnknown *graph);
    BOOL Remove();
    DWORD Cookie() const { return cookie_; }
    HRESULT LastResult() const { return result_; }
    static void NameOf(const void *graph, DWORD pid, wchar_t *name, size_t count);

private:
    DWORD cookie_ = 0;
    HRESULT result_ = S_OK;
};

BOOL EjectMedia(int driveLetter, int open);

// One filter of a category: friendly name, class id, instance created on demand.
struct FilterEntry {
    char *name;
    CLSID *clsid;
    IBaseFilter *filter;
};
// The list has a leading count word before the first entry.
BOOL EnumFilterCategory(GUID category, FilterEntry **list, int *count);
BOOL FindFilterByFriendlyName(GUID category, const char *name, IBaseFilter **out);
BOOL FilterHasPropertyPages(FilterEntry *entry);
BOOL ShowFilterProperties(HWND parent, IBaseFilter *filter);
BOOL ReleaseFilterList(FilterEntry **list, int *count);
