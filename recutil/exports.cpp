// Library-wide exports: initialisation, ownership checks, channel-table access and the entry
// points of the dialogs.
#include "brakel.h"
#include "channeltable.h"
#include "encoderlib.h"
#include "libstate.h"
#include "multiscreen.h"
#include "scheduleadd.h"
#include "schedulelist.h"
#include "tunersheet.h"
#include "videoparamsheet.h"
#include "storedparams.h"
#include "strings.h"
#include "userio.h"
#include <shellapi.h>
#include <cstring>

using namespace brakel;

namespace brakel {

// BRAKEL_ParameterDialog: apply the stored settings instead of showing the sheet.
const DWORD kApplyStoredSettings = 0x10000000;

// Display options as applied to the card.
int ReadAppliedDisplayMode()
{
    int disp = ReadSettingInt("Option", "Disp");
    int mode = disp & 0xFFFF;
    // Modes 4 to 6 pass only on a first-series card. Elsewhere they become plain 2 and the upper
    // 16 bits are dropped too: 0x10005 gives 2, while 0x10003 comes back whole.
    if (!(Lib().cardFlags & kFirstSeriesCard) && mode >= 4 && mode <= 6) return 2;
    return disp;
}

int ReadOverlayUpdateTime()
{
    if (ReadSettingInt("Option", "OverlayUpdate") == 0) return 0;
    int t = ReadSettingInt("Option", "OverlayUpdateTime");
    // A stored 0 counts as not set and becomes 33, so a result of 0 means only that OverlayUpdate
    // is off.
    return t == 0 ? 33 : t;
}

int ReadOverlaySize()
{
    int s = ReadSettingInt("Option", "OverlaySize");
    return s >= 1 && s <= 4 ? s : 1;
}

int ReadGuideSite(char *buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    HKEY k;
    std::string key = Lib().settingsRoot + "\\GuideSite";
    // The current model's key comes first, the fixed key is the fallback. If neither opens, the
    // result is 0 and the buffer is left as the caller had it.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quorvex\\BRAKEL\\GuideSite", 0, KEY_READ,
                      &k) != ERROR_SUCCESS)
        return 0;
    memset(buffer, 0, size);
    // One byte is held back because a registry string can be stored without its terminator. A
    // value longer than size - 1 fails the query and gives an empty string, not a shortened
    // address.
    DWORD type = 0, got = (DWORD)size - 1;
    if (RegQueryValueExA(k, "directory", nullptr, &type, (BYTE *)buffer, &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        buffer[0] = 0;
    buffer[size - 1] = 0;
    RegCloseKey(k);
    return (int)strlen(buffer);
}

std::string ReadGuideSite()
{
    // Must start out empty: the buffer version does not touch it when no key can be opened.
    char address[1024] = "";
    ReadGuideSite(address, sizeof address);
    return address;
}

// Shows a message box with the library's caption (through the test hook when one is set).
static UserMessageHook g_hook = nullptr;
void SetUserMessageHook(UserMessageHook hook)
{
    g_hook = hook;
}
int ShowUserMessage(HWND parent, const std::string &text, UINT type)
{
    // The hook replaces the box altogether, and its return value is passed on as if it were the
    // button pressed.
    if (g_hook) return g_hook(text.c_str(), type);
    return MessageBoxA(parent, text.c_str(), Lib().appName.c_str(), type);
}

std::string SystemErrorText(DWORD code)
{
    char *text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own block in text, hence the cast
    // and the LocalFree below. IGNORE_INSERTS is needed because no arguments are supplied for
    // placeholders in the message.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, (char *)&text, 0, nullptr);
    std::string s = text ? text : "";
    if (text) LocalFree(text);
    // Codes the system has no text for still give something to show, such as "Error 40000".
    if (s.empty()) {
        char buf[32];
        wsprintfA(buf, "Error %lu", code);
        s = buf;
    }
    return s;
}

// Once per process on Windows Me: a system drive labelled "Windows" upsets the task scheduler.
static void VolumeLabelCheck(HWND parent)
{
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    GetVersionExA(&vi);
    if (Lib().volumeWarningShown || vi.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS ||
        vi.dwMajorVersion != 4 || vi.dwMinorVersion != 90)
        return;
    // Set before the drive is examined, so the check is not repeated even when it ends without a
    // message.
    Lib().volumeWarningShown = true;
    char system[MAX_PATH], label[MAX_PATH + 1] = {0};
    // A system directory without a drive letter offers no root to query, so the check ends there.
    if (!GetSystemDirectoryA(system, MAX_PATH) || system[1] != ':') return;
    char root[4] = {system[0], ':', '\\', 0};
    if (GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) &&
        lstrcmpiA(label, "Windows") == 0)
        ShowUserMessage(parent, LoadLibString(IDS_VOLUME_LABEL), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace brakel

int BRAKEL_InitValue(DWORD cardFlags, const char *model, int pictureControl)
{
    LibraryState &lib = Lib();
    lib.cardFlags = cardFlags;
    lib.pictureControl = pictureControl != 0;
    lib.ghostReducer = false;
    DWORD card = 0;
    if (RegReadDword(HKEY_CURRENT_USER, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO", "CardNumber",
                     &card) &&
        card < 10) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\KOV7200\\GRENLO\\Source", 0,
                          KEY_READ, &k) == ERROR_SUCCESS) {
            BYTE data[256];
            DWORD type = 0, size = sizeof data;
            if (RegQueryValueExA(k, "GhostReducer", nullptr, &type, data, &size) == ERROR_SUCCESS &&
                type == REG_BINARY && size >= 40)
                lib.ghostReducer = data[card] != 0;
            RegCloseKey(k);
        }
    }
    // With a null or empty model, the model, settings root and caption of an earlier call stay in
    // force. A model "M1" gives the root SOFTWARE\Quorvex\M1\BRAKEL.
    if (model && *model) {
        lib.model = model;
        char root[512];
        _snprintf(root, sizeof root - 1, "%s\\%s\\%s\\%s", "SOFTWARE", "Quorvex", model, "BRAKEL");
        // _snprintf writes no terminator when the text is cut off, so the last byte is set by
        // hand.
        root[sizeof root - 1] = 0;
        lib.settingsRoot = root;
        lib.appName = (cardFlags & kFirstSeriesCard) ? "KOV" : "ZUN";
    }
    return 1;
}

int BRAKEL_HALYARD_EnableSchedule()
{
    return ViewerTakesPartInScheduling() ? 1 : 0;
}
int BRAKEL_HALYARD_UseAsDefault()
{
    return ViewerOwnsScheduling() ? 1 : 0;
}

int BRAKEL_GetTunerInfoCount(int band, int kind)
{
    CChannelTable *t = TableOfBand(band);
    // The -1 marks a band that has no table.
    return t ? t->Count(kind) : -1;
}

int BRAKEL_GetTunerInfo(int band, int kind, int step, void *record)
{
    CChannelTable *t = TableOfBand(band);
    if (!t || kind < 0 || kind > 2) return -1;
    if (!record) return 0;
    ChannelRecord r;
    // Get is handed the caller's record along with the step, so the copy must be filled first;
    // GetAt below needs only a position. Working on a copy leaves the caller's record untouched
    // unless the result is 1.
    memcpy(&r, record, sizeof r);
    int found = t->Get(kind, step, &r);
    if (found == 1) memcpy(record, &r, sizeof r);
    return found;
}

int BRAKEL_GetTunerInfoAt(int band, int kind, int position, void *record)
{
    CChannelTable *t = TableOfBand(band);
    if (!t || kind < 0 || kind > 2) return -1;
    if (!record) return 0;
    ChannelRecord r;
    int found = t->GetAt(kind, position, &r);
    if (found == 1) memcpy(record, &r, sizeof r);
    return found;
}

int BRAKEL_SerializeTunerInfo(int store, int)
{
    std::string path = ChannelFilePath();
    // Only 1 saves; every other value loads the file.
    return (store == 1 ? SaveChannelFile(path) : LoadChannelFile(path)) ? 1 : 0;
}

int BRAKEL_SetTunerParam(int band, int client)
{
    if (client == 0 || !EncoderAddRef(client)) return 0;
    // This is the client of whoever loaded the library first, which can differ from the argument.
    // All the calls below use it.
    int c = EncoderClient();
    EncCall(TUNER_SET_OverlayFrameDisp, c, ReadAppliedDisplayMode(), nullptr);
    bool firstSeries = (Lib().cardFlags & kFirstSeriesCard) != 0;
    int result = 1;
    if (firstSeries) {
        // Only first-series cards get the stored fine tuning, and only for records where it is not
        // 0. Band 0 is sent as 1, any other band with a table as 2. A band without a table makes
        // the result 0, except band 2, but the overlay settings below are applied all the same.
        if (CChannelTable *t = TableOfBand(band)) {
            for (ChannelRecord &r : t->records)
                if (r.fineTune)
                    EncCall(TUNER_SET_ChannelParam, c, band == 0 ? 1 : 2, r.channel, &r.fineTune);
        } else if (band != 2) {
            result = 0;
        }
    }
    EncCall(TUNER_SET_OverlayUpdateTime, c, ReadOverlayUpdateTime(), nullptr);
    EncCall(TUNER_SET_OverlayFrameSize, c, ReadOverlaySize(), nullptr);
    EncoderRelease();
    return result;
}

int BRAKEL_OpenGuideSite(int, HWND parent, const char *address)
{
    // A null address selects the stored guide site. If none is stored the string is empty and is
    // refused by the check below.
    std::string url = address ? address : ReadGuideSite();
    // Only web addresses: anything else (a program, a file, another protocol) is refused.
    if (_strnicmp(url.c_str(), "http://", 7) != 0 && _strnicmp(url.c_str(), "https://", 8) != 0) {
        ShowUserMessage(parent, SystemErrorText(ERROR_INVALID_PARAMETER),
                        MB_OK | MB_ICONEXCLAMATION);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HINSTANCE r = ShellExecuteA(parent, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success by a value above 32. A smaller one is itself an error code and
    // is used for the message when GetLastError has nothing.
    if ((INT_PTR)r > 32) return 1;
    DWORD error = GetLastError();
    ShowUserMessage(parent, SystemErrorText(error ? error : (DWORD)(INT_PTR)r),
                    MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

int BRAKEL_ParameterDialog(int client, HWND parent, DWORD flags)
{
    if (client == 0) return 3;
    DialogMark mark;
    if (!mark.Held()) return 0;
    // A library that does not load is no reason to stop: the sheet still opens, with the caller's
    // own client. The stored settings are then skipped, and that branch returns 1 either way.
    bool ref = EncoderAddRef(client);
    int r = 1;
    if (flags & kApplyStoredSettings) {
        // Callers switching the card's input: the stored settings, no dialog.
        if (ref && (flags & 0x1)) ApplyStoredOverlayParams(EncoderClient());
        if (ref && (flags & 0x10)) ApplyStoredInputParams(EncoderClient());
    } else {
        CVideoParamSheet sheet(ref ? EncoderClient() : client, flags, parent);
        r = sheet.RunSheet();
    }
    if (ref) EncoderRelease();
    return r;
}

int BRAKEL_TunerSettingDialog(int page, int client, HWND parent)
{
    // Tested before the reference is taken, so that a refused call does not load the library. The
    // mark below is still checked before anything is shown.
    if (Lib().dialogOpen || client == 0) return 0;
    if (!EncoderAddRef(client)) return 0;
    int r = 0;
    {
        DialogMark mark;
        if (mark.Held()) {
            // Reloads the channel file first, so the sheet starts from what is stored and not from
            // leftovers in memory.
            BRAKEL_SerializeTunerInfo(0, 0);
            int c = EncoderClient();
            uint32_t flags = 0;
            // The board is asked only for cards outside the first series. If the query fails, the
            // sheet is not compact.
            bool compact = !(Lib().cardFlags & kFirstSeriesCard) && ReadBoardFlags(c, &flags) &&
                           (flags & 0x2000);
            QPvTunerSheet sheet(page, compact, parent, c);
            r = sheet.RunSheet();
            // A result of 1 saves the channel tables. Any other result reads the file again, which
            // discards edits made in memory.
            BRAKEL_SerializeTunerInfo(r == 1 ? 1 : 0, 0);
        }
    }
    EncoderRelease();
    return r;
}

int BRAKEL_TimerRecordingDialog(int, HWND parent, int listFlag, const char *application)
{
    DialogMark mark;
    if (!mark.Held()) return 0;
    VolumeLabelCheck(parent);
    CTaskStore store(application);
    if (listFlag == 0) {
        CScheduleAddSheet sheet(&store, parent, -1, nullptr);
        return sheet.RunSheet();
    }
    CScheduleListDialog dialog(&store);
    return (int)dialog.Run(parent);
}

int BRAKEL_iEPG_RecordingDialog(int band, HWND parent, const char *iepgFile, const char *application)
{
    // Comes before the mark: when the file is forwarded, no dialog is opened here and the call
    // counts as done. Otherwise a mark that is not held brings the open sheet forward and returns
    // 0.
    if (ForwardIepgToScheduleList(band, iepgFile)) return 1;
    DialogMark mark;
    if (!mark.Held()) {
        CScheduleAddSheet::BringOpenSheetForward();
        return 0;
    }
    VolumeLabelCheck(parent);
    CTaskStore store(application);
    CScheduleAddSheet sheet(&store, iepgFile, parent);
    sheet.SetBand(band);
    return sheet.RunSheet();
}

int BRAKEL_ScheduleItemDialog(HWND parent, int id)
{
    DialogMark mark;
    if (!mark.Held()) return 0;
    CTaskStore store(nullptr);
    std::string file = CTaskStore::GetItemFileName(id);
    CScheduleAddSheet sheet(&store, parent, id, file.c_str());
    return sheet.RunSheet();
}

int BRAKEL_MultiScreen(int band, int kind, int client, HWND host, HWND overlay, int columns,
                       int rows, int channel)
{
    // One grid at a time: a second call reports 1 without starting anything.
    if (CMultiScreenWnd::Current()) return 1;
    if (client == 0 || !EncoderAddRef(client)) return 0;
    int c = EncoderClient();
    if (!host) host = GetParent(overlay);
    bool muted = false;
    Audio_Parameter audio{};
    // Sound is muted only if it was on, and muted records that this call did it. Sound that was
    // already muted is therefore not switched on at the end.
    if (EncCall(ENC_Get_Audio_Parameter, c, &audio) == 0 && audio.inputSelect == 0) {
        audio.inputSelect = 1;  // the third word: the mute field
        muted = EncCall(ENC_Set_Audio_Parameter, c, &audio) == 0;
    }
    int previousDisp = 0;
    // Sets display 1 for the grid and collects the earlier value, which is put back below unless
    // it is 0.
    EncCall(TUNER_SET_OverlayFrameDisp, c, 1, &previousDisp);
    {
        CMultiScreenWnd grid(c, band, host, overlay);
        grid.SetSoundMutedByGrid(muted);
        ChannelRecord picked{};
        bool tunedBack = false;
        // The picked channel becomes the table's current one only if Run succeeds and the grid has
        // not tuned back.
        if (grid.Run(kind, columns, rows, channel, &picked, &tunedBack) && !tunedBack)
            if (CChannelTable *t = TableOfBand(band)) t->current = picked;
    }
    if (previousDisp != 0) EncCall(TUNER_SET_OverlayFrameDisp, c, previousDisp, nullptr);
    // The parameters are read again, so only the mute field is put back and other changes made
    // meanwhile survive.
    if (muted && EncCall(ENC_Get_Audio_Parameter, c, &audio) == 0) {
        audio.inputSelect = 0;
        EncCall(ENC_Set_Audio_Parameter, c, &audio);
    }
    EncoderRelease();
    return 1;
}

int BRAKEL_MultiScreenOff(int select)
{
    CMultiScreenWnd *grid = CMultiScreenWnd::Current();
    if (!grid) return 0;
    grid->CloseFromOutside(select);
    return 1;
}
