// Setup library: product, board and version checks, closing the suite's programs, the
// forwarders to the product detection library and the wave-device settings.
#include "Bralto.h"
#include "HidAccess.h"
#include "RegistryKey.h"
#include "SetupCore.h"
#include "SetupExports.h"
#include "TextHelpers.h"
#include <mmsystem.h>
#include <shlobj.h>
#include <cstring>
#include <string>
#include <vector>

#ifndef TAMSEL_VENDOR_ID
#error "TAMSEL_VENDOR_ID: the receiver's vendor id comes from the build"
#endif

namespace setup {

// The family test and the variant test must both hold: 0x60401 and 0x61401 pass because bits 12 to
// 15 hold 0 or 1, while 0x62401 is refused although it lies above the limit.
bool IsTarrow3100(DWORD id)
{
    return id >= 0x60401 && ((id & 0xF000) == 0 || (id & 0xF000) == 0x1000);
}

// Below 0x60401 just the six listed ids count, so 0x60004 is refused; from 0x60401 upwards every
// id passes, including those such as 0x62401 that IsTarrow3100 refuses.
bool IsTarrow3200(DWORD id)
{
    switch (id) {
    case 0x60002: case 0x60003: case 0x60005: case 0x60006: case 0x6000A: case 0x6000B:
        return true;
    }
    return id >= 0x60401;
}

// Same rule as IsTarrow3200 without 0x60002 and 0x60003, so a board accepted here is accepted
// there too. A new id below 0x60401 has to be added to each list it belongs to.
bool IsTarrow3300(DWORD id)
{
    switch (id) {
    case 0x60005: case 0x60006: case 0x6000A: case 0x6000B:
        return true;
    }
    return id >= 0x60401;
}

namespace {
// No machine has this many graphics boards: the walk ends here even when the library answers
// every index.
const DWORD kMaxBoardIndex = 64;

// The reply is cleared before each call, so a failed query never leaves the id of an earlier board
// in it. Just an answer of 1 counts as success.
bool QueryBoard(BraltoFn bralto, DWORD index, BraltoBoardReply *reply)
{
    BraltoRequest request{0, kBraltoQueryBoard, 2, index, 0};
    *reply = BraltoBoardReply{};
    return bralto(kBraltoQueryBoard, &request, sizeof *reply, reply) == 1;
}

void OpenCloseBoard(BraltoFn bralto, DWORD index, DWORD action)
{
    BraltoRequest request{1, kBraltoOpenClose, 1, index, action};
    bralto(kBraltoOpenClose, &request, 0, nullptr);
}
}  // namespace

// Each board is queried twice: the first answer tells whether the index exists and whether its
// kind is 1, the second, taken between actions 1 and 2, supplies the id for the test. A failed
// first query ends the walk, whereas another kind only skips that index. The first board that
// passes settles the result.
int CheckTarrowBoards(bool (*test)(DWORD boardId))
{
    HMODULE library = LoadLibraryA("Bralto.dll");
    if (!library) return 0;
    BraltoFn bralto = reinterpret_cast<BraltoFn>(
        reinterpret_cast<void *>(GetProcAddress(library, "Bralto")));
    int result = 0;
    if (bralto) {
        for (DWORD index = 0; index < kMaxBoardIndex; ++index) {
            BraltoBoardReply reply;
            if (!QueryBoard(bralto, index, &reply)) break;
            if (reply.kind != 1) continue;
            OpenCloseBoard(bralto, index, 1);
            bool queried = QueryBoard(bralto, index, &reply);
            // Action 2 follows action 1 even when the query between them failed, and before the
            // test can leave the loop, so no board stays opened.
            OpenCloseBoard(bralto, index, 2);
            if (queried && test(reply.boardId)) {
                result = 1;
                break;
            }
        }
    }
    FreeLibrary(library);
    return result;
}

// Either className or title may be null, which FindWindowA takes as "any". The result 1 says that
// the window was found, not that the program has ended: it may have refused to close or let the
// timeout pass.
int CloseProgramWindow(const char *className, const char *title, DWORD timeoutMs, DWORD pauseMs)
{
    HWND window = FindWindowA(className, title);
    if (!window) return 0;
    // WM_SYSCOMMAND carries the cursor position in its lParam, so the request looks like one made
    // with the mouse. The position stays 0,0 when it cannot be read.
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    DWORD_PTR answer = 0;
    // A program that does not answer must not hold up the installation.
    SendMessageTimeoutA(window, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(cursor.x, cursor.y),
                        SMTO_ABORTIFHUNG | SMTO_NORMAL, timeoutMs, &answer);
    // The answer to the message can come before the process has gone; the pause gives it time to
    // finish and release its files.
    Sleep(pauseMs);
    return 1;
}

}  // namespace setup

using namespace setup;

namespace {
const DWORD kCloseTimeoutMs = 2000;

// The caller's flag applies to the association event: SHCNF_FLUSH returns after the shell has
// handled it, SHCNF_FLUSHNOWAIT returns at once. The image event never waits.
void NotifyShell(UINT associationFlags)
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, associationFlags, nullptr, nullptr);
    SHChangeNotify(SHCNE_UPDATEIMAGE, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
}

// Null when the library does not export the name, so callers test the pointer before they use it.
template <typename Fn> Fn QuendleEntry(HMODULE library, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}
}  // namespace

// Reports running programs as a bit mask without closing them: the first and the third together
// give 1 + 4 = 5, none gives 0. The first two are known by window class, the last by its exact
// title.
SETUP_API InstInitialize()
{
    int mask = 0;
    if (FindWindowA("Fenmar_Deck_Controller", nullptr)) mask |= 1;
    if (FindWindowA("Fenmar_Selector", nullptr)) mask |= 2;
    if (FindWindowA(nullptr, "MPEG Audio converter")) mask |= 4;
    return mask;
}

SETUP_API InstUnInitialize()
{
    NotifyShell(SHCNF_FLUSH);
    return 0;
}

SETUP_API UninstInitialize()
{
    QF_fileExt(0);
    return 0;
}

SETUP_API UninstUnInitialize()
{
    NotifyShell(SHCNF_FLUSHNOWAIT);
    return 0;
}

// 1 when the system is recent enough, else 0. Major version 4 needs a service pack text that is
// not empty and does not occur in the four listed: "Service Pack 3" gives 0, "Service Pack 6"
// gives 1. Version 5 and above pass without a look at the pack, version 3 fails.
SETUP_API GetServicePack()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return 0;
    if (version.dwMajorVersion == 4) {
        if (!version.szCSDVersion[0]) return 0;
        static const char *const tooOld[] = {"Service Pack 0", "Service Pack 1", "Service Pack 2",
                                             "Service Pack 3"};
        for (const char *text : tooOld)
            if (std::strstr(text, version.szCSDVersion)) return 0;
    }
    return version.dwMajorVersion > 3 ? 1 : 0;
}

SETUP_API CheckTarrow3100()
{
    return CheckTarrowBoards(IsTarrow3100);
}

SETUP_API CheckTarrow3200()
{
    return CheckTarrowBoards(IsTarrow3200);
}

SETUP_API CheckTarrow3300()
{
    return CheckTarrowBoards(IsTarrow3300);
}

// Only the presence of the value is asked for, since no type or data buffer is passed; an empty
// "version" also gives 1.
SETUP_API CheckDorvikRegistry()
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\Dorvik\\Inf", KEY_READ, false);
    if (!key.Handle()) return 0;
    return RegQueryValueExA(key.Handle(), "version", nullptr, nullptr, nullptr, nullptr) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
}

SETUP_API CheckVideoFormat()
{
    return VideoFormatForLocale(GetUserDefaultLCID());
}

// This window is found by its title and the next two by class, so a changed title in that program
// would make this return 0. With the timeout and the pause a call takes up to about 2.8 seconds.
SETUP_API CloseRecordingManager()
{
    return CloseProgramWindow(nullptr, "Grenlo MainWindow", kCloseTimeoutMs, 800);
}

SETUP_API CloseTamsel()
{
    return CloseProgramWindow("TAMSEL_WindowClass", nullptr, kCloseTimeoutMs, 500);
}

SETUP_API CloseHalvor()
{
    return CloseProgramWindow("Halyard_ScheduleWindowClass", nullptr, kCloseTimeoutMs, 500);
}

namespace {
// A text that cannot be converted or does not fit the buffer comes back empty, which matches none
// of the names it is compared with.
std::string AnsiText(const wchar_t *text)
{
    char buffer[256];
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return n > 0 ? std::string(buffer) : std::string();
}

// Decides by vendor, product id, usage page and names together. Access 0 is enough for these
// questions and lets the device be examined even when another program holds it for reading.
bool IsVeltReceiver(IHidAccess *hid, const std::string &path)
{
    HANDLE device = hid->Open(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (device == INVALID_HANDLE_VALUE) return false;
    bool match = false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    // The order matters: the preparsed data is fetched last, so the block below is entered only
    // when there is something to free.
    if (hid->GetAttributes(device, &attributes) && attributes.VendorID == TAMSEL_VENDOR_ID &&
        attributes.ProductID == 0x0401 && hid->GetPreparsedData(device, &preparsed)) {
        HIDP_CAPS caps{};
        if (hid->GetCaps(preparsed, &caps) && caps.UsagePage == 12) {
            // Both texts start empty, so a failed string request ends in no match. The names count
            // in pairs: "Quor" with "Oskel-1" is not accepted.
            wchar_t maker[128] = L"", product[128] = L"";
            hid->GetManufacturerString(device, maker, sizeof maker);
            hid->GetProductString(device, product, sizeof product);
            std::string m = AnsiText(maker), p = AnsiText(product);
            match = (m == "Quor" && p == "Velt") || (m == "Quorvex" && p == "Oskel-1");
        }
        hid->FreePreparsedData(preparsed);
    }
    CloseHandle(device);
    return match;
}
}  // namespace

// A simulated device layer, when there is one, takes the place of the system's. The result is 1
// for the first receiver that can also be opened for reading; one that matches but cannot be
// opened is passed over, and the search goes on with the next interface.
SETUP_API CheckVelt()
{
    IHidAccess *hid = SimulatedHidAccess();
    if (!hid) hid = SystemHidAccess();
    if (!hid->BeginInterfaces()) return 0;
    int result = 0;
    std::string path;
    for (DWORD i = 0; hid->InterfacePath(i, path); ++i) {
        if (!IsVeltReceiver(hid, path)) continue;
        // Open it as the manager does (reading, shared, overlapped) to be sure it can be used.
        HANDLE device = hid->Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  FILE_FLAG_OVERLAPPED);
        if (device == INVALID_HANDLE_VALUE) continue;
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        // The outcome of this request does not change the result; what was obtained still has to
        // be freed before the handle is closed.
        if (hid->GetPreparsedData(device, &preparsed)) hid->FreePreparsedData(preparsed);
        CloseHandle(device);
        result = 1;
        break;
    }
    // Both ways out of the loop come here, so a successful BeginInterfaces is matched by one
    // EndInterfaces.
    hid->EndInterfaces();
    return result;
}

// 1 means installed but older than 2.00.000: "1.15" gives 1 because 1 is below 2 in the first
// field, "2.00.000" gives 0. A missing key, file or version text also gives 0, so 0 does not prove
// that a recent version is there.
SETUP_API CheckHalyardVersion()
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", KEY_READ, false);
    char folder[MAX_PATH];
    if (key.GetString("", "Path", folder, sizeof folder, nullptr) == 0) return 0;
    std::string program = std::string(folder) + "\\Orvane.exe";
    std::string text;
    if (!ReadVersionString(program.c_str(), "FileVersion", &text)) return 0;
    Version installed, needed;
    if (!ParseVersion(text.c_str(), &installed)) return 0;
    ParseVersion("2.00.000", &needed);
    return CompareVersions(installed, needed) < 0 ? 1 : 0;
}

// minimum is in hundredths: "1.15" reads as 115, which satisfies 115 but not 120. The separate
// test for 0 keeps the -1 of an unreadable version from passing a negative minimum.
SETUP_API CheckKovVersion(const char *path, int minimum)
{
    if (!path) return 0;
    std::string text;
    if (!ReadVersionString(path, "ProductVersion", &text)) return 0;
    long hundredths = ProductVersionHundredths(text.c_str());
    return hundredths >= 0 && hundredths >= minimum ? 1 : 0;
}

// Quendle.dll is loaded only for the call, so this library works without it. When it or its entry
// is missing the result is 0 and *counted keeps the caller's value.
SETUP_API CheckKovTuner(int *counted)
{
    HMODULE library = LoadLibraryA("Quendle.dll");
    if (!library) return 0;
    auto fn = QuendleEntry<CheckKovTunerFn>(library, "CheckKovTuner");
    int result = fn ? fn(counted) : 0;
    FreeLibrary(library);
    return result;
}

SETUP_API GetProductName(char *buffer, int size)
{
    HMODULE library = LoadLibraryA("Quendle.dll");
    if (!library) return 0;
    auto fn = QuendleEntry<GetProductNameFn>(library, "GetProductName");
    int result = fn ? fn(buffer, size) : 0;
    FreeLibrary(library);
    return result;
}

SETUP_API GetProductType(unsigned board, char *buffer, int size)
{
    HMODULE library = LoadLibraryA("Quendle.dll");
    if (!library) return 0;
    auto fn = QuendleEntry<GetProductTypeFn>(library, "GetProductType");
    int result = fn ? fn(board, buffer, size) : 0;
    FreeLibrary(library);
    return result;
}

// ---- Wave devices ----

namespace {
const char kSoundMapperKey[] = "SOFTWARE\\Microsoft\\Multimedia\\Sound Mapper";

// Fails for an index past the last device, which QF_getCurrentDev uses as the end of its search.
bool DeviceName(bool input, UINT device, char *name, size_t size)
{
    if (input) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
        CopyText(name, size, caps.szPname);
    } else {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
        CopyText(name, size, caps.szPname);
    }
    return true;
}
}  // namespace

SETUP_API QF_waveGetNumDevs(int input)
{
    return static_cast<int>(input ? waveInGetNumDevs() : waveOutGetNumDevs());
}

// device counts from 0. Negative numbers are refused before the cast, because -1 would become
// WAVE_MAPPER and name the mapper instead of a device. The least size of 32 equals MAXPNAMELEN, so
// a name is never cut.
SETUP_API QF_waveDevCaps(int input, int device, char *name, int size)
{
    if (!name || size < 32 || device < 0) return -1;
    char text[MAXPNAMELEN];
    if (!DeviceName(input != 0, static_cast<UINT>(device), text, sizeof text)) return -1;
    CopyText(name, static_cast<size_t>(size), text);
    return 0;
}

// Returns the device number plus 1, leaving 0 for "no preference or device not present": a match
// on device 0 gives 1. The setting holds a name, so of two devices with equal names the lower
// number is returned.
SETUP_API QF_getCurrentDev(int input)
{
    CRegistryKey key(HKEY_CURRENT_USER, kSoundMapperKey, KEY_READ, false);
    char preferred[MAXPNAMELEN + 1];
    if (key.GetString("", input ? "Record" : "Playback", preferred, sizeof preferred, nullptr) ==
        0)
        return 0;
    char name[MAXPNAMELEN];
    for (UINT device = 0; DeviceName(input != 0, device, name, sizeof name); ++device)
        if (std::strcmp(name, preferred) == 0) return static_cast<int>(device + 1);
    return 0;
}

// Takes the numbering of QF_getCurrentDev, not that of QF_waveDevCaps: index 3 stores the name of
// device 2. An index of 0 or below, or one without a device, stores an empty name.
SETUP_API QF_changeCurrentDev(int input, int index)
{
    CRegistryKey key(HKEY_CURRENT_USER, kSoundMapperKey, KEY_READ | KEY_WRITE, true);
    if (!key.Handle()) return -1;
    char name[MAXPNAMELEN] = "";
    if (index > 0 && !DeviceName(input != 0, static_cast<UINT>(index - 1), name, sizeof name))
        name[0] = 0;
    key.SetString("", input ? "Record" : "Playback", name);
    RegFlushKey(HKEY_CURRENT_USER);
    return 0;
}
