/*
 * Keeps the manager's settings in the registry and turns them into checked values for the rest of
 * the program. User settings are written under kUserKey and mostly read through
 * OpenUserKeyForReading, which can fall back to an old root, so settings from before a change of
 * root are still found. A machine-wide key carries the current recording's record and the
 * per-board source tables to other readers. The remaining code places windows from saved
 * rectangles, ties a file extension to the iEPG type, and handles the guide sites, whose
 * extensions travel as packed 32-bit numbers. Nothing is cached in memory: each function opens and
 * closes its own key, and a failed read gives a default.
 */
#include "ManagerSettings.h"
#include "brakel.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The first root that opens wins as a whole; there is no merging value by value. Once the key
// exists under kUserKey, a value present only under kOldUserKey is no longer seen. A subkey is
// tried separately, so it can still come from the old root while the main key comes from the new
// one. On true the caller owns the handle and must close it.
bool OpenUserKeyForReading(const char *subkey, HKEY *k)
{
    for (const char *root : {kUserKey, kOldUserKey}) {
        std::string path = root;
        if (subkey && *subkey) path += std::string("\\") + subkey;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, k) == ERROR_SUCCESS)
            return true;
    }
    return false;
}

DWORD ReadOption(const char *name, DWORD fallback)
{
    HKEY k;
    if (!OpenUserKeyForReading(nullptr, &k)) return fallback;
    DWORD v = 0, size = sizeof v;
    DWORD result = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&v),
                                    &size) == ERROR_SUCCESS
                       ? v
                       : fallback;
    RegCloseKey(k);
    return result;
}

// Stricter than ReadOption: it looks only under kUserKey, with no fallback to the old root, and
// takes only a REG_DWORD. An empty value is refused too, because v would still be 0 and look like
// a stored zero.
DWORD ReadCheckedOption(const char *name, DWORD fallback)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return fallback;
    DWORD v = 0, size = sizeof v, type = 0;
    const bool ok = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(&v),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size != 0;
    RegCloseKey(k);
    return ok ? v : fallback;
}

// Opening the old key serves only as an existence test. When it is missing the function ends
// there, so kOldLibraryKey is removed only together with an existing kOldUserKey. Settings must
// have been carried over before this call, since OpenUserKeyForReading has no old root to fall
// back to afterwards.
void DeleteOldSettingsRoots()
{
    HKEY old;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOldUserKey, 0, KEY_READ, &old) != ERROR_SUCCESS) return;
    RegCloseKey(old);
    // SHDeleteKeyA removes a key with all its subkeys, which RegDeleteKeyA refuses to do on
    // NT-family systems. It is looked up at run time, so a system without the library or the
    // function just keeps the old keys.
    HMODULE shlwapi = LoadLibraryA("Shlwapi.dll");
    if (!shlwapi) return;
    typedef LONG(WINAPI * DeleteKeyFn)(HKEY, LPCSTR);
    if (auto deleteKey = reinterpret_cast<DeleteKeyFn>(
            reinterpret_cast<void *>(GetProcAddress(shlwapi, "SHDeleteKeyA")))) {
        deleteKey(HKEY_CURRENT_USER, kOldUserKey);
        deleteKey(HKEY_CURRENT_USER, kOldLibraryKey);
    }
    FreeLibrary(shlwapi);
}

// Creates the key when it is missing. That first write also ends the fallback in
// OpenUserKeyForReading for the main key, so the other options then read from kUserKey or take
// their defaults.
void WriteOption(const char *name, DWORD value)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(k);
}

std::string ReadUserString(const char *name)
{
    HKEY k;
    if (!OpenUserKeyForReading(nullptr, &k)) return "";
    char buf[1024] = {0};
    // One byte is held back so that the zeroed buffer stays terminated even when the stored text
    // has no terminator. Text longer than 1023 bytes makes the query fail and gives an empty
    // string.
    DWORD size = sizeof buf - 1, type = 0;
    std::string s;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        s = buf;
    RegCloseKey(k);
    return s;
}

ManagerOptions ReadManagerOptions()
{
    ManagerOptions o;
    o.recInfoTopmost = static_cast<int>(ReadOption("RecInfoTM", 1));
    o.monitorTopmost = static_cast<int>(ReadOption("MonitorTM", 0));
    o.monitorNoFrame = static_cast<int>(ReadOption("MonitorNF", 0));
    o.recStartMargin = static_cast<int>(ReadOption("RecStartMargin", 2));
    o.overlayMargin = static_cast<int>(ReadOption("OverlayMargin", 30));
    o.standbyMargin = static_cast<int>(ReadOption("StandbyMargin", 0));
    o.powerState = static_cast<int>(ReadOption("PowerState", 1));
    o.retryCount = ReadRetryCount();
    o.preWrite = ReadPreWrite();
    o.cardNumber = ReadCardNumber();
    // Values the scheduler shares: one meaning in both programs (seconds, never negative).
    if (o.recStartMargin < 0) o.recStartMargin = 0;
    // The cast to int lets the lower limits work: a stored 0xFFFFFFFF arrives as -1 and becomes 0,
    // while a stored 45 becomes 20 here.
    if (o.recStartMargin > 20) o.recStartMargin = 20;
    if (o.overlayMargin < 0) o.overlayMargin = 0;
    if (o.overlayMargin > 60) o.overlayMargin = 60;
    if (o.standbyMargin < 0) o.standbyMargin = 0;
    if (o.standbyMargin > 60) o.standbyMargin = 60;
    if (o.retryCount < 0) o.retryCount = 0;
    if (o.retryCount > 10) o.retryCount = 10;
    // The site's address lives in the Url value of the TvSite subkey. Only when that gives nothing
    // is the value called TvSite in the main key tried; a key and a value may share a name in the
    // registry.
    o.tvSite = ReadGuideSite(nullptr);
    if (o.tvSite.empty()) o.tvSite = ReadUserString("TvSite");
    return o;
}

// Saves only part of the structure. A changed retryCount, preWrite or cardNumber must go through
// its own Write function below, and the guide site through WriteGuideSite.
void WriteManagerOptions(const ManagerOptions &o)
{
    WriteOption("RecInfoTM", static_cast<DWORD>(o.recInfoTopmost));
    WriteOption("MonitorTM", static_cast<DWORD>(o.monitorTopmost));
    WriteOption("MonitorNF", static_cast<DWORD>(o.monitorNoFrame));
    WriteOption("RecStartMargin", static_cast<DWORD>(o.recStartMargin));
    WriteOption("OverlayMargin", static_cast<DWORD>(o.overlayMargin));
    WriteOption("StandbyMargin", static_cast<DWORD>(o.standbyMargin));
    WriteOption("PowerState", static_cast<DWORD>(o.powerState));
}

int ReadSplashScreen() { return static_cast<int>(ReadOption("SplashScreen", 1)); }
void WriteSplashScreen(int value) { WriteOption("SplashScreen", static_cast<DWORD>(value)); }
int ReadCardNumber() { return static_cast<int>(ReadCheckedOption("CardNumber", 0)); }
void WriteCardNumber(int value) { WriteOption("CardNumber", static_cast<DWORD>(value)); }
int ReadRetryCount() { return static_cast<int>(ReadCheckedOption("RetryCount", 0)); }
void WriteRetryCount(int value) { WriteOption("RetryCount", static_cast<DWORD>(value)); }
int ReadPreWrite() { return static_cast<int>(ReadCheckedOption("PreWrite", 0)); }
void WritePreWrite(int value) { WriteOption("PreWrite", static_cast<DWORD>(value)); }

// Zoomed is stored as text, and only its first character counts: "1" gives 1, while "0", a DWORD
// or a missing value gives 0.
int ReadZoomed()
{
    HKEY k;
    if (!OpenUserKeyForReading(nullptr, &k)) return 0;
    char buf[10] = {0};
    DWORD size = sizeof buf - 1, type = 0;
    const bool one = RegQueryValueExA(k, "Zoomed", nullptr, &type, reinterpret_cast<BYTE *>(buf),
                                      &size) == ERROR_SUCCESS &&
                     type == REG_SZ && size != 0 && buf[0] == '1';
    RegCloseKey(k);
    return one ? 1 : 0;
}

// Any nonzero value is stored as the text "1". It goes through WriteViewValue and not WriteOption
// because ReadZoomed accepts only REG_SZ.
void WriteZoomed(int value)
{
    WriteViewValue("Zoomed", value ? 1 : 0);
}

// A null record or a zero length withdraws the published record by deleting the Info value; the
// key itself stays.
void WriteRecordingInfo(const void *record, DWORD length)
{
    HKEY k;
    if (!record || !length) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, KEY_WRITE, &k) !=
            ERROR_SUCCESS)
            return;
        RegDeleteValueA(k, "Info");
        RegCloseKey(k);
        return;
    }
    // The settings key first, as a lasting one: keys a volatile create makes on its way are
    // volatile too, and would take the settings with them at the next start of the system
    // (and refuse lasting keys below).
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    RegCloseKey(k);
    // A volatile key is not kept on disk, so a record left behind by a sudden restart is gone
    // afterwards. The option takes effect only when this call creates the key; an existing key
    // keeps the kind it has.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, "Info", 0, REG_BINARY, static_cast<const BYTE *>(record), length);
    RegCloseKey(k);
}

// The buffer must hold expected bytes. It is cleared first, so the caller sees zeros and not old
// data whenever the result is 0. Success returns the record's full length.
DWORD ReadRecordingInfo(void *buffer, DWORD expected)
{
    memset(buffer, 0, expected);
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return 0;
    // Read whole into a zeroed buffer: only a REG_BINARY of exactly the record's length counts.
    std::vector<BYTE> data(expected + 4, 0);
    // The four spare bytes let a slightly longer value be read and then refused by its size: with
    // 100 expected, a stored 102 bytes gives size 102 and fails the comparison. A value longer
    // still makes the query itself fail.
    DWORD size = static_cast<DWORD>(data.size()), type = 0;
    bool ok = RegQueryValueExA(k, "Info", nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
              type == REG_BINARY && size == expected;
    if (ok) memcpy(buffer, data.data(), expected);
    RegCloseKey(k);
    return ok ? size : 0;
}

// A null table is written as 40 zero bytes, so the value exists with its full length in either
// case. At most ten entries are taken from each array, and fewer when count is lower, so both
// arrays must hold at least the smaller of count and ten.
void WriteSourceTables(DWORD input, const uint8_t *ycNr, const uint8_t *ghostReducer, int count)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Source", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, "Input", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&input), sizeof input);
    // One byte per board number in a 40-byte value: the recording utility library reads the
    // byte at the card number of a value at least that long.
    BYTE table[40];
    for (const auto &value : {std::make_pair("YcNr", ycNr), std::make_pair("GhostReducer", ghostReducer)}) {
        memset(table, 0, sizeof table);
        for (int i = 0; i < 10 && i < count && value.second; ++i) table[i] = value.second[i];
        RegSetValueExA(k, value.first, 0, REG_BINARY, table, sizeof table);
    }
    RegCloseKey(k);
}

int ReadYcNrEntry(int board)
{
    // A board number outside 1 to 9 is treated as board 1, which also keeps the index inside the
    // table.
    if (board < 1 || board > 9) board = 1;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Source", 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    BYTE table[40] = {0};
    DWORD size = sizeof table;
    // The result is not checked because the table starts as zeros: a missing value, or one too
    // short to reach this board, reads as 0.
    RegQueryValueExA(k, "YcNr", nullptr, nullptr, table, &size);
    RegCloseKey(k);
    return table[board];
}

// ------------------------------------------------------------------ window placements

void ReadWindowPlacement(const char *subkey, RECT *rect)
{
    // The caller fills rect with its default placement first. If the key cannot be opened, nothing
    // changes, and an edge whose value is missing or not text keeps what the caller put there.
    HKEY k;
    if (!OpenUserKeyForReading(subkey, &k)) return;
    auto read = [k](const char *name, LONG *edge, LONG base) {
        char buf[32] = {0};
        DWORD size = sizeof buf - 1, type = 0;
        if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            *edge = base + atol(buf);
    };
    // Sizes are stored, not right and bottom edges, so left and top must be read before the edges
    // that build on them. With xpos "100" and width "640", right becomes 100 + 640 = 740.
    read("xpos", &rect->left, 0);
    read("ypos", &rect->top, 0);
    read("width", &rect->right, rect->left);
    read("height", &rect->bottom, rect->top);
    RegCloseKey(k);
}

// The counterpart of ReadWindowPlacement: edges 100 and 740 are stored as xpos "100" and width
// "640", as decimal text because the reader accepts only REG_SZ.
void WriteWindowPlacement(const char *subkey, const RECT &rect)
{
    HKEY k;
    std::string path = std::string(kUserKey) + "\\" + subkey;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    auto write = [k](const char *name, LONG v) {
        char buf[32];
        wsprintfA(buf, "%ld", v);
        RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(buf), lstrlenA(buf) + 1);
    };
    write("xpos", rect.left);
    write("ypos", rect.top);
    write("width", rect.right - rect.left);
    write("height", rect.bottom - rect.top);
    RegCloseKey(k);
}

// Moves the rectangle without changing its size. With a work area from 0 to 1920, a left edge at
// 2000 and a width of 400, left becomes 1520 and right 1920. The right and bottom tests look at
// the left and top edges, so a rectangle that merely overhangs there stays where it is.
RECT FitRectToWorkArea(RECT r, const RECT &work)
{
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (work.right < r.left) r.left = work.right - w;
    if (work.bottom < r.top) r.top = work.bottom - h;
    // These tests come last so that they win: a rectangle larger than the work area ends up with
    // its top left corner inside, where the caption can be reached.
    if (r.left < work.left) r.left = work.left;
    if (r.top < work.top) r.top = work.top;
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

void FitWindowToWorkArea(HWND window, const RECT &rect)
{
    // SPI_GETWORKAREA describes the primary monitor without its taskbar, so a window saved beyond
    // that area is brought back onto the primary monitor. The window's stacking order and
    // activation are left alone.
    RECT work;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return;
    RECT r = FitRectToWorkArea(rect, work);
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// ------------------------------------------------------------------ iEPG file type

namespace {

const char kIepgType[] = "Quorvex.IEPGFile";
const char kIepgMime[] = "application/x-tv-program-info";
const char kBackup[] = "KOV7200.bak";

// A missing default value and one that is not text both come back as an empty string, so callers
// can compare the result without a separate error path.
std::string DefaultValue(HKEY k)
{
    char buf[261] = {0};
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return "";
    return buf;
}

// The length includes the terminating zero, as REG_SZ data requires. A null name sets the key's
// default value.
bool SetText(HKEY k, const char *name, const std::string &v)
{
    return RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                          static_cast<DWORD>(v.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

// Packs up to four characters, the first in the highest byte, with or without the leading dot.
// ".tvpi" gives 0x74767069, and "tv" gives 0x74760000, padded with zero bytes. Characters after
// the fourth are dropped, so ".tvpid" packs like ".tvpi". A null text gives 0.
uint32_t PackExtension(const char *text)
{
    if (!text) return 0;
    if (*text == '.') ++text;
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = *text ? static_cast<uint8_t>(*text++) : 0;
        packed = packed << 8 | c;
    }
    return packed;
}

// Reverses PackExtension and puts the dot back: 0x74760000 becomes ".tv". The first zero byte ends
// the text, so 0 gives just ".".
std::string UnpackExtension(uint32_t packed)
{
    std::string key = ".";
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(packed >> shift & 0xFF);
        if (!c) break;
        key += c;
    }
    return key;
}

// Three answers: 1 when the extension's default value names this program's type, 0 when it names
// something else or nothing, and -1 when the extension's key cannot be opened.
int IsIepgAssociated(uint32_t packed)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, UnpackExtension(packed).c_str(), 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return -1;
    int answer = lstrcmpiA(DefaultValue(k).c_str(), kIepgType) == 0 ? 1 : 0;
    RegCloseKey(k);
    return answer;
}

std::string IepgOpenCommand(const std::string &program)
{
    // Both paths quoted: a program folder with blanks still starts the manager.
    return "\"" + program + "\" \"%1\"";
}

// The type's open command is written before the extension is pointed at it, so the extension does
// not refer to a type without a command. A failure at any step returns false and leaves the
// earlier steps in place; calling again repeats them all.
bool SetIepgAssociation(uint32_t packed, const std::string &program)
{
    HKEY k;
    char command[MAX_PATH];
    snprintf(command, sizeof command, "%s\\shell\\open\\command", kIepgType);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, command, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = SetText(k, nullptr, IepgOpenCommand(program));
    RegCloseKey(k);
    if (!ok) return false;
    std::string ext = UnpackExtension(packed);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, ext.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    std::string former = DefaultValue(k);
    // The former type is saved only while the extension still belongs to another one. Without this
    // test, a second call would overwrite the backup with this program's own type and
    // RestoreIepgAssociation could not bring the former one back.
    if (lstrcmpiA(former.c_str(), kIepgType) != 0) ok = SetText(k, kBackup, former);
    ok = ok && SetText(k, nullptr, kIepgType) && SetText(k, "Content Type", kIepgMime);
    RegCloseKey(k);
    if (!ok) return false;
    // This key exists by now, since creating the command path above also created its parents;
    // opening is enough.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kIepgType, 0, KEY_WRITE, &k) != ERROR_SUCCESS)
        return false;
    DWORD flags = 0x00010000;
    ok = RegSetValueExA(k, "EditFlags", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&flags),
                        sizeof flags) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (!ok) return false;
    // The entry in the MIME database leads the other way, from the content type to the extension,
    // which is stored with its dot.
    std::string mime = std::string("MIME\\Database\\Content Type\\") + kIepgMime;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, mime.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    ok = SetText(k, "Extension", ext);
    RegCloseKey(k);
    return ok;
}

void RestoreIepgAssociation(uint32_t packed)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, UnpackExtension(packed).c_str(), 0, KEY_READ | KEY_WRITE,
                      &k) != ERROR_SUCCESS)
        return;
    // The former type is put back only while the extension still points here. If another program
    // has taken it over since, that choice stays and only the backup is removed.
    if (lstrcmpiA(DefaultValue(k).c_str(), kIepgType) == 0) {
        char buf[261] = {0};
        DWORD size = sizeof buf - 1, type = 0;
        if (RegQueryValueExA(k, kBackup, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && buf[0])
            SetText(k, nullptr, buf);
    }
    RegDeleteValueA(k, kBackup);
    RegCloseKey(k);
}

// ------------------------------------------------------------------ guide site and splash

std::string ReadGuideSite(uint32_t *packedExtension)
{
    // Cleared before anything can fail, so the caller gets 0 when there is no key, no Url text or
    // no valid Ext value.
    if (packedExtension) *packedExtension = 0;
    HKEY k;
    if (!OpenUserKeyForReading("TvSite", &k))
        return "";
    char buf[1025] = {0};
    DWORD size = sizeof buf - 1, type = 0;
    std::string url;
    if (RegQueryValueExA(k, "Url", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        url = buf;
        DWORD ext = 0;
        // The query for Url left the text's length in size, so it must be set again to the four
        // bytes of ext.
        size = sizeof ext;
        if (packedExtension &&
            RegQueryValueExA(k, "Ext", nullptr, &type, reinterpret_cast<BYTE *>(&ext), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            *packedExtension = ext;
    }
    RegCloseKey(k);
    return url;
}

// Writes both values together, so an address is not left paired with the extension of an earlier
// site. Ext is the number PackExtension makes, not text.
void WriteGuideSite(const std::string &url, uint32_t packedExtension)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kUserKey "\\TvSite", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &k, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, "Url", 0, REG_SZ, reinterpret_cast<const BYTE *>(url.c_str()),
                   static_cast<DWORD>(url.size() + 1));
    DWORD ext = packedExtension;
    RegSetValueExA(k, "Ext", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&ext), sizeof ext);
    RegCloseKey(k);
}

// Each subkey of the list is one site, with the address as its default value and the extension as
// text in "ext". The user's list replaces the machine's; the two are not merged. A site lacking
// either value is left out.
std::vector<std::pair<std::string, uint32_t>> ReadGuideSiteList()
{
    std::vector<std::pair<std::string, uint32_t>> sites;
    HKEY list;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey "\\TvSiteList", 0, KEY_READ, &list) !=
            ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUserKey "\\TvSiteList", 0, KEY_READ, &list) !=
            ERROR_SUCCESS)
        return sites;
    char name[513];
    // Subkeys are counted from 0 until the call stops succeeding. The continue for a site that
    // cannot be opened still advances i, so one bad entry does not end the list.
    for (DWORD i = 0; RegEnumKeyA(list, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        HKEY site;
        if (RegOpenKeyExA(list, name, 0, KEY_READ, &site) != ERROR_SUCCESS) continue;
        char url[1025] = {0}, ext[129] = {0};
        DWORD us = sizeof url - 1, es = sizeof ext - 1, type = 0;
        bool hasUrl = RegQueryValueExA(site, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(url),
                                       &us) == ERROR_SUCCESS &&
                      type == REG_SZ;
        bool hasExt = RegQueryValueExA(site, "ext", nullptr, &type, reinterpret_cast<BYTE *>(ext),
                                       &es) == ERROR_SUCCESS;
        if (hasUrl && hasExt) sites.emplace_back(url, PackExtension(ext));
        RegCloseKey(site);
    }
    RegCloseKey(list);
    return sites;
}

void FillGuideSiteList(HWND combo)
{
    for (const auto &site : ReadGuideSiteList()) {
        // The item's packed extension is attached at the index the combo box returns, because a
        // sorted box may insert the text anywhere. Error results are negative and are skipped.
        LRESULT i = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(site.first.c_str()));
        if (i >= 0) SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), site.second);
    }
}

// ------------------------------------------------------------------ monitor view values

int ReadViewValue(const char *name, int fallback)
{
    // View values are decimal text, unlike the DWORD options, so a number written with WriteOption
    // reads here as the fallback. Text that does not start with a number gives 0 through atoi, not
    // the fallback.
    HKEY k;
    if (!OpenUserKeyForReading(nullptr, &k))
        return fallback;
    char buf[256] = {0};
    DWORD size = sizeof buf - 1, type = 0;
    int v = fallback;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ && size != 0)
        v = atoi(buf);
    RegCloseKey(k);
    return v;
}

void WriteViewValue(const char *name, int value)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The longest int, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
    char buf[16];
    wsprintfA(buf, "%d", value);
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(buf), lstrlenA(buf) + 1);
    RegCloseKey(k);
}

void ReadViewSettings(int *tunerType, int *chType, int *number, int *favorite, int *input,
                      int *fixAspect, int *audioType)
{
    // Each pointer works both ways: its current value is the fallback, so the caller must set it
    // beforehand, and a null pointer skips that setting.
    const std::pair<const char *, int *> values[] = {
        {"TunerType", tunerType}, {"ChType", chType}, {"Number", number}, {"Favorite", favorite},
        {"Input", input},         {"FixAspect", fixAspect}, {"AudioType", audioType}};
    for (const auto &v : values)
        if (v.second) *v.second = ReadViewValue(v.first, *v.second);
    // Only a stored or preset 1 counts as on; any other number, such as 2 or -1, becomes 0.
    if (fixAspect) *fixAspect = *fixAspect == 1 ? 1 : 0;
}

// The seven values are written one by one, each opening the key anew, so a failure of one does not
// stop the others. The names must match the table in ReadViewSettings.
void WriteViewSettings(int tunerType, int chType, int number, int favorite, int input,
                       int fixAspect, int audioType)
{
    WriteViewValue("TunerType", tunerType);
    WriteViewValue("ChType", chType);
    WriteViewValue("Number", number);
    WriteViewValue("Favorite", favorite);
    WriteViewValue("Input", input);
    WriteViewValue("FixAspect", fixAspect);
    WriteViewValue("AudioType", audioType);
}
