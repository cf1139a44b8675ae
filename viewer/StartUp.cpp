/*
 * Handles what comes before the viewer's main work: it reads the command line into App, decides
 * whether this process may go on, and asks the encoder library about the boards. ParseCommandLine
 * has to run before CheckSingleInstance, which passes the parsed monitor switch and media path on
 * to a viewer already running. ProbeEncoderApi stands apart from these two and leaves the chosen
 * board's data in App.
 */
#include "StartUp.h"
#include "AppState.h"
#include "CardModuleLoader.h"
#include "ProtocolRecords.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "WindowHelpers.h"
#include "EncApi.h"
#include <cstring>

// Splits at blanks, then joins the pieces of a quoted name again. The line /TV "C:\My Films\a.mpg"
// gives three raw pieces and two fields; the quotes stay on, for ParseCommandLine to remove.
std::vector<std::string> SplitCommandLine(const char *commandLine)
{
    std::vector<std::string> fields;
    if (!commandLine) return fields;
    // Fields at single blanks; empty fields (two blanks) are kept as in a field-number split.
    std::vector<std::string> raw;
    const char *p = commandLine;
    for (;;) {
        const char *blank = FindChar(p, ' ');
        raw.emplace_back(p, blank ? size_t(blank - p) : strlen(p));
        if (!blank) break;
        p = blank + 1;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        std::string token = raw[i].substr(0, 515);
        if (!token.empty() && token[0] == '"' && (token.size() < 2 || token.back() != '"')) {
            while (i + 1 < raw.size()) {
                // An empty piece still adds its blank, so double blanks inside quotes survive.
                // Without a closing quote the rest of the line is joined.
                token += ' ';
                token += raw[++i].substr(0, 259);
                if (token.back() == '"') break;
            }
        }
        if (!token.empty()) fields.push_back(token);
    }
    return fields;
}

// Later fields override earlier ones: the last monitor switch counts, and so does the last
// existing file.
void ParseCommandLine(const char *commandLine)
{
    for (std::string &token : SplitCommandLine(commandLine)) {
        if (EqualNoCase(token.c_str(), "/monitor:off")) {
            App.monitorPictureOn = App.monitorSoundOn = false;
            App.monitorSwitchGiven = true;
        } else if (EqualNoCase(token.c_str(), "/monitor:on")) {
            App.monitorPictureOn = App.monitorSoundOn = true;
            App.monitorSwitchGiven = true;
        } else if (EqualNoCase(token.c_str(), "/DVD")) {
            App.startInDvd = true;
        } else if (EqualNoCase(token.c_str(), "/TV")) {
            App.startInTv = true;
        } else {
            char name[MAX_PATH * 2];
            CopyText(name, sizeof name, token.c_str());
            if (name[0] == '"') {
                size_t n = strlen(name);
                if (n >= 2) {
                    name[n - 1] = 0;
                    // The n - 1 bytes include the new terminator: for "ab" with its quotes n is 4,
                    // and 3 bytes move down. The ranges overlap, hence memmove.
                    memmove(name, name + 1, n - 1);
                } else {
                    name[0] = 0;
                }
            }
            // Unknown switches end here too, since they name no existing file.
            if (!name[0] || !FileExists(name)) continue;
            char longName[MAX_PATH];
            if (ExpandLongPath(name, longName, sizeof longName))
                App.pendingMediaPath = longName;
            else
                App.pendingMediaPath = name;
        }
    }
}

// True means this process may go on. The mutex handle passes to the caller, even when another
// viewer already holds the name; it stays null if an earlier check ends the start. The name exists
// only as long as a handle to it is open.
bool CheckSingleInstance(HANDLE *mutex)
{
    *mutex = nullptr;
    if (HWND suite = FindWindowA("PAVILO_MAIN_CLASS", nullptr)) {
        if (HWND movie = FindWindowA("PAVILO_MOVIE_CLASS", nullptr))
            SetForegroundWindowNoLock(movie);
        SetForegroundWindowNoLock(suite);
        return false;
    }
    if (HWND manager = FindWindowA(nullptr, "Grenlo")) {
        // If the event exists, the window found does not stop this start; the handle serves only
        // as a test and is closed at once.
        HANDLE busy = OpenEventA(EVENT_ALL_ACCESS, TRUE, "Global\\KOV7200 Grenlo Recording Event ");
        if (busy) {
            CloseHandle(busy);
        } else if (GetWindow(manager, GW_CHILD)) {
            SetForegroundWindowNoLock(manager);
            return false;
        }
    }
    *mutex = CreateMutexA(nullptr, FALSE, "Halyard_CtrlWindowClass");
    // Must directly follow CreateMutexA, which also returns a handle for an existing name; only
    // the error code tells the two cases apart.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;

    HWND running = FindWindowA("Halyard_VideoWindowClass", nullptr);
    if (!running) return false;
    // Gives the window itself when it has no popup, so an open dialog of the running viewer comes
    // to the front.
    HWND popup = GetLastActivePopup(running);
    SetForegroundWindowNoLock(popup);
    ShowWindow(popup, SW_SHOW);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(popup, &placement) &&
        (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE)) {
        placement.showCmd = SW_RESTORE;
        SetWindowPlacement(popup, &placement);
    }
    // Sent only when a switch was given, so a plain second start does not change the running
    // viewer's monitor state.
    if (App.monitorSwitchGiven) {
        MonitorSwitchRequest request{App.monitorPictureOn ? 1 : 0, App.monitorSoundOn ? 1 : 0};
        SendCopyData(running, nullptr, 6, sizeof request, &request);
    }
    if (!App.pendingMediaPath.empty()) {
        char path[MAX_PATH] = {};
        CopyText(path, sizeof path, App.pendingMediaPath.c_str());
        // The whole zero-filled buffer is sent, so the data size is the same for every path.
        SendCopyData(running, nullptr, 5, sizeof path, path);
    }
    return false;
}

bool ProbeEncoderApi()
{
    CEncoderApiLoader loader("Yarnel.dll");
    loader.Load();
    if (!loader.IsLoaded()) return false;
    int id = loader.EncoderId();
    auto getConfig =
        reinterpret_cast<decltype(&ENC_Get_Codec_Config)>(loader.GetProc("ENC_Get_Codec_Config"));
    auto setNumber =
        reinterpret_cast<decltype(&ENC_Set_Codec_Number)>(loader.GetProc("ENC_Set_Codec_Number"));
    auto getInputs = reinterpret_cast<decltype(&ENC_Get_Video_Input_Source_Ex)>(
        loader.GetProc("ENC_Get_Video_Input_Source_Ex"));
    Codec_Config config{};
    if (getConfig) getConfig(id, &config);
    // A missing ENC_Get_Codec_Config also ends here, because the count then stays 0.
    if (config.boardCount <= 0) {
        loader.Free();
        return false;
    }
    int number = 1;
    if (config.boardCount > 1) {
        CRegistryKey key;
        DWORD wanted = 0;
        if (key.Open(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV", "", false,
                     KEY_READ))
            wanted = key.GetDword("", "CardNumber", 0);
        Codec_Config probe{};
        probe.board = int(wanted);
        // Boards count from 1. With two boards a stored CardNumber of 3, or a missing one (0),
        // falls back to board 1, as does a board whose query fails.
        if (wanted >= 1 && int(wanted) <= config.boardCount && getConfig &&
            getConfig(id, &probe) == 0)
            number = int(wanted);
    }
    if (setNumber) setNumber(id, number);
    Codec_Config chosen{};
    chosen.board = number;
    if (getConfig && getConfig(id, &chosen) == 0) {
        App.boardCount = chosen.boardCount;
        App.boardNumber = chosen.board;
        App.boardFlags = chosen.flags;
        App.boardUseCount = chosen.useCount;
        int mask = 0;
        if (getInputs && getInputs(id, &mask, nullptr, 0) == 0) {
            App.inputMask = DWORD(mask);
            if (chosen.flags & 0x1000) App.inputMask |= 4;
        }
    } else {
        // Clearing the flags makes the function return false, whatever an earlier call left there.
        App.boardFlags = 0;
    }
    // A mask of 0 would offer no input at all, so the two lowest bits are set instead.
    if (App.inputMask == 0) App.inputMask = 3;
    loader.Free();
    return App.boardFlags != 0;
}
