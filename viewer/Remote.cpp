#include "Remote.h"
#include "RcAction.h"
#include "AppState.h"
#include "Commands.h"
#include "WindowHelpers.h"
#include <cstring>

DWORD RemoteCode(const char *name) { return PackActionName(name); }

UINT RemoteCommand(DWORD code)
{
    static const struct {
        const char *name;
        UINT command;
    } table[] = {
        {"C", 40056},    {"ENTE", 41010}, {"UP", 40110},   {"DOWN", 40111}, {"RIGH", 40031},
        {"LEFT", 40032}, {"PLAY", 40022}, {"PAUS", 40023}, {"STOP", 40021}, {"REC", 40020},
        {"FF", 40024},   {"REW", 40025},  {"NEXT", 40131}, {"PREV", 40130}, {"EXT1", 1014},
        {"EXT2", 1015},  {"EXT8", 40026}, {"MUTE", 40045}, {"VIDE", 40018}, {"POWE", 40001},
        {"S1", 40033},   {"L1", 40012},   {"L2", 40028},   {"L3", 40112},   {"R1", 40122},
        {"R2", 40157},   {"R3", 40002},
    };
    if ((code & 0x00FFFFFF) == 0 && (code >> 24) >= '0' && (code >> 24) <= '9')
        return 41000 + ((code >> 24) - '0');
    for (const auto &row : table)
        if (RemoteCode(row.name) == code) return row.command;
    return 0;
}

void OnRemoteButton(HWND controlWindow, WPARAM code, LPARAM)
{
    if (App.previewRunning) return;
    DWORD action = DWORD(code);
    UINT command = RemoteCommand(action);
    if (!command) return;
    if (IsDvdMode()) {
        static const struct {
            const char *name;
            UINT command;
        } dvd[] = {{"C", 40178},    {"UP", 50300},   {"DOWN", 50301},
                   {"LEFT", 50302}, {"RIGH", 50303}, {"ENTE", 50304}};
        for (const auto &row : dvd) {
            if (RemoteCode(row.name) == action) {
                SendMessageA(controlWindow, WM_COMMAND, row.command, 0);
                return;
            }
        }
    }
    bool fromRemote =
        action == RemoteCode("REC") || action == RemoteCode("L1") || action == RemoteCode("L3");
    if (action == RemoteCode("PAUS")) SetForegroundWindowNoLock(controlWindow);
    if (fromRemote) App.menuFromRemote = true;
    SendMessageA(controlWindow, WM_COMMAND, command, 0);
    if (action == RemoteCode("REC")) App.menuFromRemote = false;
}
