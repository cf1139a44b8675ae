/*
 * Binds the viewer to its plug-in DLLs at run time through tables of function pointers, hooks the
 * video window and locates two decoder files. A table's constructor records where each slot lives
 * and which export fills it; Load and Unload then fill or clear the slots from that list, so a
 * null slot means the function is not available and has to be tested for before a call.
 * CreateOverlayWindow installs the window hook and DestroyOverlayWindow removes it, with
 * subclassedVideoWindow and savedProc holding its state in between.
 */
#include "PluginTable.h"
#include "SettingsStore.h"
#include "AppState.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstring>
#include <string>

CPluginEntryTable SecondCardTable, CardTable, DirectShowTable, DvdTable;
// Each path counts only while the flag after it is true; FindLumioDecoder resets the flags but not
// the paths.
char LumioDecoderPath[MAX_PATH];
bool LumioDecoderFound;
char LumioDsDecoderPath[MAX_PATH];
bool LumioDsDecoderFound;

// Expands the entry list once per function. The member name doubles as the export name, so
// renaming a member breaks its lookup. The recorded addresses point into this very object.
CPluginEntryTable::CPluginEntryTable()
{
#define BLF_TABLE_PAIR(name, ret, params)                                                          \
    slotAddress[count] = reinterpret_cast<void **>(&this->name);                                   \
    exportName[count] = #name;                                                                     \
    ++count;
    BLF_ENTRY_LIST(BLF_TABLE_PAIR)
#undef BLF_TABLE_PAIR
}

// Succeeds as soon as the DLL loads: an export it lacks just leaves its slot null. Unloading first
// drops the module held before, so a failed Load leaves the table empty.
bool CPluginEntryTable::Load(const char *fileName)
{
    Unload();
    module = LoadLibraryA(fileName);
    if (!module) return false;
    for (int i = 0; i < count; ++i)
        *slotAddress[i] = reinterpret_cast<void *>(GetProcAddress(module, exportName[i]));
    return true;
}

// Slots are cleared along with the module, since their addresses are invalid once the DLL is gone.
// Work that needs a slot, such as the device list release in CPluginCardDevice::Close, has to be
// done earlier.
void CPluginEntryTable::Unload()
{
    if (module) FreeLibrary(module);
    module = nullptr;
    for (int i = 0; i < count; ++i) *slotAddress[i] = nullptr;
}

namespace {
bool IsVideoRendererClass(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return !strcmp(name, "Renderer Window") || !strcmp(name, "VideoRenderer");
}
}

// Prefers the window the plug-in names; otherwise it searches the container's children. Returns
// the procedure that was replaced, or null when no window was found or the hook failed.
WNDPROC CPluginEntryTable::SubclassVideoWindow(HWND container)
{
    subclassedVideoWindow = nullptr;
    HWND window = nullptr;
    if (BLF_GetOverlayWindow && BLF_GetOverlayWindow(&window) && IsWindow(window)) {
        // the plug-in named it
    } else {
        window = nullptr;
        for (HWND child = GetWindow(container, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            // The class test also accepts a renderer window that is still hidden.
            if (IsWindowVisible(child) || IsVideoRendererClass(child)) {
                window = child;
                break;
            }
        }
        // Follows first children down to the innermost window, which is the one to be hooked.
        while (window) {
            HWND first = GetWindow(window, GW_CHILD);
            if (!first) break;
            window = first;
        }
        if (window == container) window = nullptr;
    }
    if (window && !IsWindow(window)) window = nullptr;
    if (!window) {
        savedProc = nullptr;
        return nullptr;
    }
    WNDPROC current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    // A window that is already hooked must not be hooked again: savedProc would then become the
    // hook itself, and passing messages on to it would never end. The earlier savedProc is still
    // valid and is returned.
    if (current == OverlayWndSubclassProc) {
        subclassedVideoWindow = window;
        return savedProc;
    }
    WNDPROC previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OverlayWndSubclassProc)));
    // On failure subclassedVideoWindow is still null from the start of the method, so
    // RestoreVideoWindow will not write to any window.
    if (!previous) return nullptr;
    subclassedVideoWindow = window;
    savedProc = previous;
    return previous;
}

void CPluginEntryTable::RestoreVideoWindow()
{
    // The window may have been destroyed in the meantime, hence the IsWindow test; the state is
    // cleared either way.
    if (subclassedVideoWindow && savedProc && IsWindow(subclassedVideoWindow))
        SetWindowLongPtrA(subclassedVideoWindow, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(savedProc));
    subclassedVideoWindow = nullptr;
    savedProc = nullptr;
}

BOOL CPluginEntryTable::CreateOverlayWindow(HWND container, int left, int top, int right,
                                            int bottom)
{
    BOOL result = BLF_CreateOverlayWindow
                      ? BLF_CreateOverlayWindow(container, left, top, right, bottom)
                      : FALSE;
    // Runs whatever the plug-in answered, and its outcome does not affect the result.
    SubclassVideoWindow(container);
    return result;
}

void CPluginEntryTable::DestroyOverlayWindow()
{
    // The original procedure has to go back while the window still exists, so this precedes the
    // plug-in's own teardown.
    RestoreVideoWindow();
    if (BLF_DestroyOverlayWindow) BLF_DestroyOverlayWindow();
}

// Stops at the first plug-in that fails and leaves those before it loaded; UnloadPlugins copes
// with tables that were never filled.
bool LoadPlugins()
{
    static const struct {
        CPluginEntryTable *table;
        const char *file;
        const char *shown;
    } order[] = {
        {&DirectShowTable, "Ostrel.dll", "ostrel.dll"},
        {&CardTable, "Ustrel.dll", "ustrel.dll"},
        {&SecondCardTable, "Ustrel2.dll", "ustrel2.dll"},
        {&DvdTable, "Ketrel.dll", "ketrel.dll"},
    };
    for (const auto &entry : order) {
        // By full path from the viewer's own folder: a plug-in missing there is missing, never
        // one found elsewhere along the search path.
        const std::string path = App.appFolder[0] ? std::string(App.appFolder) + "\\" + entry.file
                                                  : std::string(entry.file);
        if (!entry.table->Load(path.c_str())) {
            // Load returns directly after a failed LoadLibraryA, so GetLastError still holds its
            // code here.
            ViewerLog("plug-in \"%s\" could not be loaded (error %lu)", entry.file, GetLastError());
            ShowMessage(nullptr, MB_ICONHAND, "Can't load \"%s\".", entry.shown);
            return false;
        }
    }
    return true;
}

void UnloadPlugins()
{
    SecondCardTable.Unload();
    CardTable.Unload();
    DirectShowTable.Unload();
    DvdTable.Unload();
}

namespace {
void SetFound(char *path, bool *found, const char *candidate)
{
    CopyText(path, MAX_PATH, candidate);
    *found = true;
}
}

// Looks in the registry's decoder list first, then for files in a plug-in folder. Both ways out
// return true; the result is in the two flags.
bool FindLumioDecoder()
{
    LumioDecoderFound = LumioDsDecoderFound = false;
    // Every key here is only read.
    CRegistryKey lumio;
    char value[MAX_PATH] = "";
    // The Path value only has to exist and be non-empty; the folder used below comes from the
    // suite's key.
    if (lumio.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Lumio7300", "", false, KEY_READ) &&
        lumio.GetString("", "Path", value, sizeof value, "") > 0) {
        CRegistryKey suite;
        char suiteFolder[MAX_PATH] = "";
        CRegistryKey list;
        if (suite.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\PAVILO", "", false, KEY_READ) &&
            suite.GetString("", "Path", suiteFolder, sizeof suiteFolder, "") > 0 &&
            list.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Media Control\\VideoPlayBack\\MPEG",
                      "", false, KEY_READ)) {
            char description[256] = "";
            char name[32];
            snprintf(name, sizeof name, "%02d.Description", 0);
            int n = 0;
            // Entries are pairs such as "00.Description" and "00", counted up from 0. The first
            // missing or empty one ends the walk, so with 00, 01 and 03 present, 03 is not
            // reached.
            while (list.GetString("", name, description, sizeof description, "") > 0 &&
                   description[0]) {
                char entry[MAX_PATH] = "";
                snprintf(name, sizeof name, "%02d", n);
                if (list.GetString("", name, entry, sizeof entry, "") <= 0 || !entry[0]) break;
                char candidate[MAX_PATH];
                CopyText(candidate, sizeof candidate, suiteFolder);
                AppendPath(candidate, entry, sizeof candidate);
                // If a description occurs twice, the later entry replaces the path.
                if (EqualNoCase(description, "Lumio7300"))
                    SetFound(LumioDecoderPath, &LumioDecoderFound, candidate);
                else if (EqualNoCase(description, "Lumio7300(DirectShow)"))
                    SetFound(LumioDsDecoderPath, &LumioDsDecoderFound, candidate);
                ++n;
                snprintf(name, sizeof name, "%02d.Description", n);
                description[0] = 0;
            }
        }
    }
    // When even one decoder is missing, both file checks below run, and a file found there
    // replaces a path taken from the list.
    if (LumioDecoderFound && LumioDsDecoderFound) return true;
    char folder[MAX_PATH] = "";
    CRegistryKey halyard;
    if (halyard.Open(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "", false, KEY_READ))
        halyard.GetString("", "Path", folder, sizeof folder, "");
    if (!folder[0]) CopyText(folder, sizeof folder, App.appFolder);
    AppendPath(folder, "Plug-in", sizeof folder);
    char candidate[MAX_PATH];
    snprintf(candidate, sizeof candidate, "%s\\Drovek.dll", folder);
    if (FileExists(candidate)) SetFound(LumioDecoderPath, &LumioDecoderFound, candidate);
    snprintf(candidate, sizeof candidate, "%s\\Wimsel.dll", folder);
    if (FileExists(candidate)) SetFound(LumioDsDecoderPath, &LumioDsDecoderFound, candidate);
    return true;
}

int IsLumioDsDecoderUsable()
{
    // Combines the search result with the user's setting, so it gives 0 until FindLumioDecoder has
    // found the file.
    return LumioDsDecoderFound && Settings.lumio ? 1 : 0;
}
