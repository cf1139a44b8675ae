/*
 * Keeps a wait dialog alive on the main thread while a second thread runs two installers one after
 * the other. The threads share no data: the main thread waits on the thread handle and handles
 * window messages until it is signalled, then ends the dialog. For each installer the worker
 * starts the file, waits, changes the decoder setting and deletes the file. InitHelperLibrary is
 * called before the dialog is shown and the thread is started.
 */
#include "Perdix.h"
#include "BaseDialog.h"
#include "HelperLibrary.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include <string>

namespace {
const WORD kWaitDialog = 101;
const WORD kWaitIcon = 102;

class CWaitDialog : public CBaseDialog {
public:
    CWaitDialog() : CBaseDialog(kWaitDialog) {}
    // Without the icon resource the dialog simply keeps its default icon. LoadIconA returns a
    // shared icon, which must not be destroyed.
    void OnInitDialog() override
    {
        HICON icon = LoadIconA(Module(), MAKEINTRESOURCEA(kWaitIcon));
        if (icon) SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
};

std::string ProgramFolderPath()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A return equal to the buffer size means a cut path, which would name a wrong folder; it is
    // treated like a failure.
    if (n == 0 || n >= sizeof path) return std::string();
    std::string folder(path, n);
    size_t slash = folder.find_last_of('\\');
    // The folder comes without its last backslash, "C:\Setup\a.exe" giving "C:\Setup", so callers
    // add one.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

void SwitchDecoderAccelerationOff()
{
    // Only an installed decoder has the key; it is not created here.
    CRegistryKey key(HKEY_LOCAL_MACHINE, "Software\\Ivarel\\Common\\VideoDec",
                     KEY_READ | KEY_WRITE, false);
    if (key.Handle()) key.SetDword("", "DXVA", 0);
}
}  // namespace

bool RunAndDeleteInstaller(const char *fileName)
{
    std::string path = ProgramFolderPath() + "\\" + fileName;
    // The application name is given and the command line quoted: a folder with blanks must not
    // start another program.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                       CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si,
                       &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        // Done after the wait, since the key may exist only once the installer has run. Its exit
        // code is not looked at.
        SwitchDecoderAccelerationOff();
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // Reached after a failed start too. The second of delay lets the system let go of an
    // executable that has just ended, as a file in use cannot be deleted.
    if (FileExists(path.c_str())) {
        Sleep(1000);
        DeleteFileA(path.c_str());
    }
    return true;
}

DWORD WINAPI RuntimeInstallThread(void *)
{
    Sleep(HelperOsVersion().dwPlatformId == VER_PLATFORM_WIN32_NT ? 3000 : 6000);
    RunAndDeleteInstaller("DVDFilterSDK_Runtime.exe");
    RunAndDeleteInstaller("DVRFilterSDK_Runtime.exe");
    return 0;
}

int PerdixMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    InitHelperLibrary(instance);
    CWaitDialog dialog;
    HWND window = dialog.ShowModeless(nullptr, 0);
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, RuntimeInstallThread, nullptr, 0, &threadId);
    // With one handle, WAIT_OBJECT_0 means that the thread has ended and WAIT_OBJECT_0 + 1 that
    // messages have arrived; a failed wait also leaves the loop. Without a thread it is skipped.
    while (thread) {
        DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        if (wait != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        // The queue must be emptied each time: the wait wakes for new input only, so messages left
        // behind could stay unhandled.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (window && IsDialogMessageA(window, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (thread) CloseHandle(thread);
    dialog.End(0);
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    return PerdixMain(instance, previous, commandLine, show);
}
