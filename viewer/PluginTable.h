// One plug-in library bound into the viewer's entry table: a member per exported name, filled
// by name at load, null for a name the library lacks.
#pragma once
#include "BlfPlugin.h"

class CPluginEntryTable {
public:
    CPluginEntryTable();
    ~CPluginEntryTable() { Unload(); }
    CPluginEntryTable(const CPluginEntryTable &) = delete;
    CPluginEntryTable &operator=(const CPluginEntryTable &) = delete;

    // Unloads first; loads fileName through the library search and fills every member.
    bool Load(const char *fileName);
    void Unload();
    bool IsLoaded() const { return module != nullptr; }
    int Count() const { return count; }
    const char *ExportName(int i) const { return i >= 0 && i < count ? exportName[i] : nullptr; }
    // The member that export i fills.
    void *const *Slot(int i) const { return i >= 0 && i < count ? slotAddress[i] : nullptr; }

    // The plug-in's video window inside container, subclassed by the viewer's procedure.
    WNDPROC SubclassVideoWindow(HWND container);
    void RestoreVideoWindow();
    BOOL CreateOverlayWindow(HWND container, int left, int top, int right, int bottom);
    void DestroyOverlayWindow();
    // Input 0, 1 or 2 through BLF_SetVideoInputSource with that input's picture and decoder
    // records; 0 when refused.
    int SelectInput(int input);
    // A channel of the cable or terrestrial table (list kind 2: only a locked entry, then as 0)
    // with the entry's fine tune, picture and decoder values; 0 when refused.
    int SelectChannel(bool cable, int kind, int number);

    HMODULE module = nullptr;
    HWND subclassedVideoWindow = nullptr;
    WNDPROC savedProc = nullptr;

#define BLF_TABLE_MEMBER(name, ret, params) name##_fn name = nullptr;
    BLF_ENTRY_LIST(BLF_TABLE_MEMBER)
#undef BLF_TABLE_MEMBER

private:
    static const int kCapacity = 200;
    void **slotAddress[kCapacity] = {};
    const char *exportName[kCapacity] = {};
    int count = 0;
};

// Inputs and channels stay as they are: recording with "DisableChannelInRec" set, or live time
// shift with "DisableChannelInTS" set.
bool TuningLocked();

// The four plug-in tables.
extern CPluginEntryTable SecondCardTable, CardTable, DirectShowTable, DvdTable;

// Loads "Ostrel.dll", "Ustrel.dll", "Ustrel2.dll" and "Ketrel.dll" in that order; at the first
// failure shows "Can't load \"x.dll\"." and answers false.
bool LoadPlugins();
void UnloadPlugins();

// Lumio decoder modules: registry list of the media suite, then the viewer's "Plug-in" folder.
extern char LumioDecoderPath[MAX_PATH];
extern bool LumioDecoderFound;
extern char LumioDsDecoderPath[MAX_PATH];
extern bool LumioDsDecoderFound;
// 1 when the Lumio DirectShow decoder was found and the Lumio preference is on.
int IsLumioDsDecoderUsable();
bool FindLumioDecoder();

// The subclass procedure installed on a plug-in's video window (event loop).
LRESULT CALLBACK OverlayWndSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The viewer's user-interface thread: mouse input the subclass sees on any other thread is posted.
void SetViewerThread(DWORD threadId);
