// What the remote-control manager and the programs it drives share: the registered message that
// carries an action, its action codes and the event through which the viewer announces itself.
#pragma once
#include <stdint.h>

// Posted to a target window with wParam = an RcActionTag and lParam = 0; no answer is awaited.
#define RC_BUTTON_MESSAGE_NAME "QWM_RCBUTTONDOWN"
// Manual-reset event of the manager; the viewer sets it when its main loop starts and ends.
#define RC_VIEWER_EVENT_NAME "TAMSEL_HALYARD"
// Class of the viewer window that takes the actions.
#define RC_VIEWER_WINDOW_CLASS "Halyard_VideoWindowClass"

// An action code: the first four ASCII characters of the action's name packed big-endian (first
// character in the top byte), missing characters zero. 0 is no action.
typedef uint32_t RcActionTag;

constexpr RcActionTag PackActionName(const char *name)
{
    RcActionTag tag = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        if (!name || !name[i]) ended = true;
        tag = (tag << 8) | (ended ? 0u : static_cast<unsigned char>(name[i]));
    }
    return tag;
}
