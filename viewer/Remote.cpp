/*
 * Turns the packed codes of remote-control buttons into viewer commands. OnRemoteButton first
 * offers a button to the settings sheets, the media library and an open skinned menu through
 * RouteToFocus. A button not taken there is looked up with RemoteCommand, may be replaced by a DVD
 * command in DVD mode, and goes to the control window as WM_COMMAND. Flags in App tell the
 * receiving side that the remote was the source, so they are set before the message is sent.
 */
#include "Remote.h"
#include "RcAction.h"
#include "AppState.h"
#include "Commands.h"
#include "Menus.h"
#include "SettingsDialog.h"
#include "WindowHelpers.h"
#include <cstring>

namespace {
bool FocusInside(HWND window)
{
    return IsSameOrChildWindow(window, GetFocus());
}

void PressKey(HWND target, UINT key)
{
    // Sent rather than posted, so the target has handled the key on return. The messages bypass
    // the message loop, so no WM_CHAR follows from TranslateMessage.
    SendMessageA(target, WM_KEYDOWN, key, 0);
    SendMessageA(target, WM_KEYUP, key, 0);
}

// A button that a dialog, the media library or an open skinned menu takes; true when taken.
bool RouteToFocus(DWORD action)
{
    auto is = [action](const char *name) { return action == RemoteCode(name); };
    if (HWND sheet = SettingsSheet().Window(); sheet && FocusInside(sheet)) {
        if (is("C") || is("ENTE")) {
            ClosePropertiesSheet();
            return true;
        }
        // Other buttons go on to their general commands, unlike with the options sheet below.
        return false;
    }
    if (HWND options = SettingsDialog.Window()) {
        // The options sheet takes only its two buttons, and only with the focus inside it.
        if (FocusInside(options)) {
            // Posted, so that the sheet acts on the button only after this handler has returned.
            if (is("C")) PostMessageA(options, WM_COMMAND, 1241, 0);
            if (is("ENTE")) PostMessageA(options, WM_COMMAND, 1240, 0);
        }
        // Also true with the focus elsewhere: while the options sheet exists, a button that gets
        // this far triggers no viewer command.
        return true;
    }
    HWND library = Viewer.mediaLibraryWindow;
    if (library && IsWindowVisible(library) && FocusInside(library)) {
        static const struct {
            const char *name;
            UINT key;
        } keys[] = {{"C", VK_ESCAPE}, {"DOWN", VK_DOWN}, {"UP", VK_UP},
                    {"ENTE", VK_RETURN}, {"LEFT", VK_TAB}, {"RIGH", VK_TAB}};
        for (const auto &k : keys) {
            if (!is(k.name)) continue;
            // Set before the key goes out, since PressKey returns only after the library has
            // handled it.
            if (k.key == VK_RETURN) App.libraryEnterFromRemote = true;
            PressKey(GetFocus(), k.key);
            return true;
        }
        return false;
    }
    skin::SkinMenu &menu = ViewerMenu();
    if (menu.IsOpen()) {
        // GetFocus gives null when no window of this thread has the focus; the keys then go to the
        // root menu.
        HWND target = GetFocus() ? GetFocus() : menu.Root().Window();
        if (is("C") || is("STOP")) PressKey(target, VK_ESCAPE);
        else if (is("DOWN")) PressKey(target, VK_DOWN);
        else if (is("UP")) PressKey(target, VK_UP);
        else if (is("ENTE")) PressKey(target, VK_RETURN);
        else if (is("RIGH")) PressKey(target, VK_RIGHT);
        else if (is("LEFT")) PressKey(target, menu.InOpenChain(GetFocus()) ? VK_ESCAPE : VK_LEFT);
        else if (is("R1") || is("R2") || is("R3")) menu.Close();
        else if (is("L1") || is("L2") || is("L3")) {
            // Outside DVD mode these buttons are not taken: OnRemoteButton then closes the menu
            // for L1 and sends the commands of L2 and L3.
            if (!IsDvdMode()) return false;
            menu.Close();
        } else if (is("POWE") || is("S1") || is("S2") || is("S3")) {
            // The menu closes but the button still counts, so POWE goes on to send 40001. S2 and
            // S3 have no command and end there.
            menu.Close();
            return false;
        }
        // Buttons without a case above are swallowed while the menu is open.
        return true;
    }
    return false;
}
}  // namespace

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
    // A one-character name fills only the top byte: "7" is 0x37000000 and gives 41007.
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
    if (RouteToFocus(action)) return;
    // L1 closes a skinned menu that is open; otherwise it opens the context menu.
    if (action == RemoteCode("L1") && ViewerMenu().IsOpen()) {
        ViewerMenu().Close();
        return;
    }
    // The lookup precedes the DVD table, so a button needs a general command even where a DVD row
    // replaces it.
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
                // Inside a DVD menu the flag is cleared, outside it is set, and in both cases
                // before the command is handled.
                if (row.command == 50302 || row.command == 50303)
                    App.menuFromRemote = !IsDvdMenuDomain();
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
    // Only REC clears the flag here; after L1 and L3 it stays set.
    if (action == RemoteCode("REC")) App.menuFromRemote = false;
}
