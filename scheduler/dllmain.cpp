#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include "HelperLibrary.h"
#include "RegistryKey.h"

namespace {
bool g_com = false;
CRegistryKey *g_settings = nullptr;  // the scheduler's settings key, open while loaded
}  // namespace

// Library load: the system's version, the common controls (cool, date and bar classes), COM,
// and the settings key. The application folder, the launcher path and the log path are read
// where they are used.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitHelperLibrary(instance);
        InitCommonControls();
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_COOL_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        g_com = SUCCEEDED(CoInitialize(nullptr));
        g_settings = new CRegistryKey(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Scheduler",
                                      KEY_READ | KEY_WRITE, true);
    } else if (reason == DLL_PROCESS_DETACH) {
        // At process exit (reserved set) the system takes everything back itself.
        if (!reserved) {
            delete g_settings;
            g_settings = nullptr;
            if (g_com) CoUninitialize();
        }
        g_com = false;
    }
    return TRUE;
}
