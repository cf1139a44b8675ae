// The fourteen exports of the media library.
#include "Frelik.h"
#include "MediaLibraryWnd.h"
#include "MediaUtil.h"
#include "WindowHelpers.h"
#include "resource.h"
#include <cstring>

namespace {

// Owned here: created by MLib_Initialize and deleted by MLib_Terminate. The exports that need the
// window test it first, so they can be called before the one or after the other.
CMediaLibraryWnd *Library = nullptr;
// Loaded once and kept when the library is terminated, so a second MLib_Initialize uses it again.
HACCEL Accelerators = nullptr;
// The last state asked for through MLib_ShowDlg, or the one read from "ShowPL" at the start; it is
// not taken from the window itself.
bool Shown = false;

void SaveShownFlag()
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    DWORD v = Shown ? 1 : 0;
    RegSetValueExA(k, "ShowPL", 0, REG_DWORD, (const BYTE *)&v, 4);
    RegCloseKey(k);
}

HWND LibraryWindow()
{
    return Library ? Library->Window() : nullptr;
}

// Returns 1 when there is no window and 0 once the command has been handled. What the command
// itself returned is dropped.
int SendLibraryCommand(int id)
{
    HWND w = LibraryWindow();
    if (!w) return 1;
    SendMessageA(w, WM_COMMAND, id, 0);
    return 0;
}

}  // namespace

// A repeated call returns the existing window and reads no settings again.
HWND MLib_Initialize(void)
{
    if (Library) return Library->Window();
    if (!Accelerators)
        Accelerators = LoadAcceleratorsA(MLibInstance, MAKEINTRESOURCEA(IDA_LIBRARY));
    CMediaLibraryWnd::placement = RECT{0, 0, 600, 240};
    GetRegRect(HKEY_CURRENT_USER, kSettingsKeyPath, "PosPL", &CMediaLibraryWnd::placement);
    CMediaLibraryWnd::paneRect = RECT{0, 0, 0, 0};
    GetRegRect(HKEY_CURRENT_USER, kSettingsKeyPath, "PosPL_0", &CMediaLibraryWnd::paneRect);
    Shown = false;
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_READ, &k) == ERROR_SUCCESS) {
        DWORD v = 0, type = 0, size = 4;
        // Only a REG_DWORD of four bytes counts; with a longer value the query fails, and Shown
        // stays false.
        if (RegQueryValueExA(k, "ShowPL", nullptr, &type, (BYTE *)&v, &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            Shown = v != 0;
        RegCloseKey(k);
    }
    Library = new CMediaLibraryWnd;
    if (!Library->Create()) {
        // Frees the object whose window could not be created and sets Library back to null, so a
        // later call can try again.
        MLib_Terminate();
        return nullptr;
    }
    return Library->Window();
}

int MLib_Terminate(void)
{
    if (!Library) return 0;
    SetRegRect(HKEY_CURRENT_USER, kSettingsKeyPath, "PosPL", CMediaLibraryWnd::placement);
    SetRegRect(HKEY_CURRENT_USER, kSettingsKeyPath, "PosPL_0", CMediaLibraryWnd::paneRect);
    SaveShownFlag();
    CMediaLibraryWnd *lib = Library;
    // Library is still set while the window is being destroyed, so exports called from its last
    // messages find the object.
    lib->Destroy();
    delete lib;
    Library = nullptr;
    return 0;
}

HWND MLib_ShowDlg(BOOL show)
{
    HWND w = LibraryWindow();
    if (!w) return nullptr;
    ShowWindow(w, show ? SW_SHOW : SW_HIDE);
    SetForegroundWindowNoLock(w);
    Shown = show != FALSE;
    // Saved at once, so the choice is kept even if MLib_Terminate is never reached.
    SaveShownFlag();
    return w;
}

BOOL MLib_GetShowDlg(void)
{
    return Library && Shown;
}
HWND MLib_GetListView(void)
{
    return Library ? Library->ListView() : nullptr;
}
HWND MLib_GetEdit(void)
{
    return Library ? Library->CommentEdit() : nullptr;
}
int MLib_PlaySelectedFile(void)
{
    return SendLibraryCommand(ID_PLAY);
}
int MLib_PlayNextFile(void)
{
    return SendLibraryCommand(ID_PLAY_NEXT);
}
int MLib_PlayPrevFile(void)
{
    return SendLibraryCommand(ID_PLAY_PREV);
}
int MLib_Update(void)
{
    return SendLibraryCommand(ID_UPDATE);
}

// TRUE means the message is used up, and the host must not translate or dispatch it again.
BOOL MLib_HandleMessage(MSG *msg)
{
    HWND w = LibraryWindow();
    if (!w || !msg) return FALSE;
    // Shortcuts are left out while the comment field has the message, so that its keys reach the
    // text.
    if ((msg->hwnd == w || IsChild(w, msg->hwnd)) && msg->hwnd != Library->CommentEdit() &&
        Accelerators && TranslateAcceleratorA(w, Accelerators, msg))
        return TRUE;
    return IsDialogMessageA(w, msg) ? TRUE : FALSE;
}

int MLib_InsertMedia(MLIB_ITEM *item, BOOL isNew)
{
    if (!Library || !item) return 1;
    return Library->InsertMedia(item, isNew);
}

int MLib_DeleteMediaInRec(const MLIB_ITEM *item)
{
    if (!Library || !item) return 1;
    return Library->DeleteMediaInRec(item);
}

// Works without MLib_Initialize: the item goes straight into the store through a CMediaStore of
// its own.
int MLib_AddItem(const MLIB_ADDITEM *rec)
{
    if (!rec || !rec->Filename) return 1;
    MLIB_ITEM item;
    memset(&item, 0, sizeof item);
    MLIB_COPY(item.Filename, rec->Filename);
    MLIB_COPY(item.TvStation, rec->TvStation);
    MLIB_COPY(item.Comment, rec->Comment);
    MLIB_COPY(item.Type, rec->Type);
    item.Channel = rec->Channel;
    item.CATV = rec->CATV;
    item.RecTime = rec->RecTime;
    item.Length = rec->Length;
    item.Status = rec->Status;
    item.AssistIndex = 0;
    item.LvIndex = 0xFFFF;  // after the rows of a category view
    const SYSTEMTIME &t = rec->RecTime;
    // Seconds are not looked at: a time with only wSecond set still counts as zero and becomes the
    // current local time.
    if (!t.wYear && !t.wMonth && !t.wDay && !t.wHour && !t.wMinute) GetLocalTime(&item.RecTime);
    item.RecTime.wMilliseconds = 0;
    CMediaStore store;
    if (!store.StoreItem(&item, true)) return 1;
    HWND command = FindWindowA("MLIB_MainWindowClass", nullptr);
    // Found by class name, so the window may belong to another process. Posting spares the caller
    // the wait for the refresh, and having no such window is no failure.
    if (command) PostMessageA(command, WM_COMMAND, ID_UPDATE, 0);
    return 0;
}
