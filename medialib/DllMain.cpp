#include "MediaUtil.h"
#include <commctrl.h>

// COM is not initialised here: the loader lock is held, and the host initialises OLE on the
// thread that runs the library window.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        MLibInstance = instance;
        DisableThreadLibraryCalls(instance);
        InitCommonControls();
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_DATE_CLASSES |
                                                    ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES |
                                                    ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&icc);
    }
    return TRUE;
}
