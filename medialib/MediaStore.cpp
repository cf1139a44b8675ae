/*
 * Keeps each media item as a registry sub-key named after its recording time and a counter, and
 * checks on reading that the values still rebuild that name. FormatItemKey alone makes the name,
 * so storing, loading and the search for a free counter agree on it. The constructor opens the
 * parent key once; the methods that work on sub-keys share that handle and return false when it is
 * null. The play request bypasses the registry and sends a copy of an item to the viewer's window.
 */
#include "MediaStore.h"
#include "MediaUtil.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include <cstdio>
#include <cstring>
#include <vector>

const char kStoreKeyPath[] = "Software\\Quorvex\\HALYARD\\PlayList";
// Must stay the tail of kStoreKeyPath, or the two would name different keys.
const char kStorePathBelow[] = "HALYARD\\PlayList";
const char kSettingsKeyPath[] = "Software\\Quorvex\\HALYARD\\Settings";

void CopyField(char *field, size_t size, const char *text)
{
    CopyText(field, size, text ? text : "");
}

// 7 March 2024, 09:05:30 with AssistIndex 4 gives "20240307090530-004". The remainders hold each
// part after the year to its fixed width; the year is printed as it is.
void FormatItemKey(const MLIB_ITEM &it, char *key)
{
    snprintf(key, 32, "%02d%02d%02d%02d%02d%02d-%03d", it.RecTime.wYear,
             it.RecTime.wMonth % 100, it.RecTime.wDay % 100, it.RecTime.wHour % 100,
             it.RecTime.wMinute % 100, it.RecTime.wSecond % 100, ((unsigned)it.AssistIndex) % 1000);
}

CMediaStore::CMediaStore()
{
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kStoreKeyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        key = nullptr;
}

CMediaStore::~CMediaStore()
{
    if (key) RegCloseKey(key);
}

namespace {

void SetDword(HKEY k, const char *name, DWORD v)
{
    RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE *)&v, 4);
}

void SetText(HKEY k, const char *name, const char *text)
{
    RegSetValueExA(k, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
}

// A value of another type or size counts as missing and gives def.
DWORD GetDword(HKEY k, const char *name, DWORD def)
{
    DWORD v = 0, type = 0, size = 4;
    if (RegQueryValueExA(k, name, nullptr, &type, (BYTE *)&v, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != 4)
        return def;
    return v;
}

// Reads a REG_SZ of any length and keeps what fits the field; empty when missing or not text.
void GetText(HKEY k, const char *name, char *field, size_t size)
{
    field[0] = 0;
    DWORD type = 0, len = 0;
    if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &len) != ERROR_SUCCESS || type != REG_SZ)
        return;
    // The two extra zero bytes end the text even when the stored data has no terminator.
    std::vector<char> buf(len + 2, 0);
    DWORD got = len;
    if (RegQueryValueExA(k, name, nullptr, &type, (BYTE *)buf.data(), &got) != ERROR_SUCCESS)
        return;
    CopyText(field, size, buf.data());
}

}  // namespace

bool CMediaStore::SubKeyExists(const char *name)
{
    HKEY k;
    if (!key || RegOpenKeyExA(key, name, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// False marks the end of the list as well as a failure. Deleting or adding sub-keys between calls
// can shift the indexes.
bool CMediaStore::EnumSubKey(DWORD index, char *name, DWORD size)
{
    if (!key) return false;
    DWORD n = size;
    return RegEnumKeyExA(key, index, name, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool CMediaStore::DeleteSubKey(const char *name)
{
    return key && RegDeleteKeyA(key, name) == ERROR_SUCCESS;
}

// With newKey false an existing sub-key of the same name is overwritten in place. After a change
// to RecTime or AssistIndex the name differs, so the old sub-key stays until DeleteSubKey removes
// it.
bool CMediaStore::StoreItem(MLIB_ITEM *item, bool newKey)
{
    if (!key) return false;
    char name[32];
    if (newKey) {
        int counter = 0;
        // Items recorded in the same second differ only by this counter. If -000 and -001 exist,
        // the loop stops at 2 and the item keeps that number.
        for (; counter < 1000; ++counter) {
            item->AssistIndex = counter;
            FormatItemKey(*item, name);
            if (!SubKeyExists(name)) break;
        }
        if (counter == 1000) return false;
    } else {
        FormatItemKey(*item, name);
    }
    HKEY k;
    if (RegCreateKeyExA(key, name, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const SYSTEMTIME &t = item->RecTime;
    SetText(k, "Filename", item->Filename);
    SetText(k, "TvStation", item->TvStation);
    SetText(k, "Comment", item->Comment);
    SetText(k, "Type", item->Type);
    SetDword(k, "Channel", (DWORD)item->Channel);
    SetDword(k, "CATV", (DWORD)item->CATV);
    // Date and time are packed as decimal digits: 7 March 2024 becomes 20240307 and 09:05:30
    // becomes 90530. LoadItem unpacks them with the same divisors, so both must change together.
    SetDword(k, "RecDate", t.wYear * 10000u + t.wMonth * 100u + t.wDay);
    SetDword(k, "RecTime", t.wHour * 10000u + t.wMinute * 100u + t.wSecond);
    SetDword(k, "DayOfWeek", t.wDayOfWeek);
    SetDword(k, "Length", (DWORD)item->Length);
    SetDword(k, "AssistIndex", (DWORD)item->AssistIndex);
    SetDword(k, "LvIndex", (DWORD)item->LvIndex);
    SetDword(k, "Status", item->Status);
    RegCloseKey(k);
    return true;
}

bool CMediaStore::LoadItem(const char *subKey, MLIB_ITEM *item, bool clearRecording)
{
    // Cleared before the key is opened, so a sub-key that cannot be opened leaves a zeroed item.
    memset(item, 0, sizeof *item);
    HKEY k;
    if (!key || RegOpenKeyExA(key, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    // Each text is read into a buffer of its own field's size, so a long path or comment stays whole.
    GetText(k, "Filename", item->Filename, sizeof item->Filename);
    GetText(k, "TvStation", item->TvStation, sizeof item->TvStation);
    GetText(k, "Comment", item->Comment, sizeof item->Comment);
    GetText(k, "Type", item->Type, sizeof item->Type);
    // A missing channel reads as channel 1.
    item->Channel = (int)GetDword(k, "Channel", 1);
    item->CATV = (int)GetDword(k, "CATV", 0);
    DWORD date = GetDword(k, "RecDate", 0), time = GetDword(k, "RecTime", 0);
    // The default 8 lies outside the 0 to 6 of SYSTEMTIME, so a missing weekday is not taken for
    // Sunday.
    DWORD dow = GetDword(k, "DayOfWeek", 8);
    item->Length = (int)GetDword(k, "Length", 0);
    item->AssistIndex = (int)GetDword(k, "AssistIndex", 0);
    item->LvIndex = (int)GetDword(k, "LvIndex", 0);
    item->Status = GetDword(k, "Status", 0);
    RegCloseKey(k);
    // Needs Filename, which was read above. The measured length goes into the item only; the
    // registry keeps the negative value until the item is stored again.
    if (item->Length < 0) MeasureItemLength(item);
    if (clearRecording) item->Status &= ~MLIB_STATUS_RECORDING;
    SYSTEMTIME &t = item->RecTime;
    t.wYear = (WORD)(date / 10000);
    t.wMonth = (WORD)(date % 10000 / 100);
    t.wDay = (WORD)(date % 100);
    t.wHour = (WORD)(time / 10000);
    t.wMinute = (WORD)(time % 10000 / 100);
    t.wSecond = (WORD)(time % 100);
    t.wDayOfWeek = (WORD)dow;
    t.wMilliseconds = 0;
    char name[32];
    // The name alone cannot prove the values: an AssistIndex of 1004 also formats as "-004", and a
    // large year can wrap in its WORD. The return therefore tests both ranges too.
    FormatItemKey(*item, name);
    // Values out of the key's field ranges cannot rebuild a valid name either.
    return strcmp(name, subKey) == 0 && item->AssistIndex >= 0 && item->AssistIndex < 1000 &&
           date / 10000 < 10000;
}

void MeasureItemLength(MLIB_ITEM *item)
{
    // GetModuleHandleA only finds a module already loaded and takes no reference, so there is
    // nothing to free here.
    HMODULE plugin = GetModuleHandleA(IsMpegFile(item->Filename) ? "Ustrel.dll" : "Ostrel.dll");
    if (!plugin) return;
    typedef int (*GetFileTimeFn)(const char *, int *);
    GetFileTimeFn fn = (GetFileTimeFn)(void *)GetProcAddress(plugin, "BLF_GetFileTime");
    if (!fn) return;
    // Starts from the present length, so that stays when the plug-in writes nothing.
    int ms = item->Length;
    fn(item->Filename, &ms);
    item->Length = ms;
}

bool SendMediaPlayRequest(HWND sender, const MLIB_ITEM &item)
{
    HWND viewer = FindWindowA("Halyard_VideoWindowClass", nullptr);
    if (!viewer) return false;
    MLIB_PLAYITEM rec;
    // The record is sent as raw bytes, so unused field tails and padding are zeroed first.
    // AssistIndex and LvIndex are not passed on.
    memset(&rec, 0, sizeof rec);
    MLIB_COPY(rec.Filename, item.Filename);
    MLIB_COPY(rec.TvStation, item.TvStation);
    MLIB_COPY(rec.Comment, item.Comment);
    MLIB_COPY(rec.Type, item.Type);
    rec.Channel = item.Channel;
    rec.CATV = item.CATV;
    rec.RecTime = item.RecTime;
    rec.Length = item.Length;
    rec.Status = item.Status;
    return SendCopyData(viewer, sender, MLIB_PLAYITEM_COPYDATA, sizeof rec, &rec) != 0;
}
