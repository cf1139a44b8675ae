// Stand-in for the audio shell extension "TELWIN.DLL": a COM server whose registration shows
// as HKCR\CLSID\{kTelwinClsid}\InprocServer32 holding the module's path. It serves no objects.
#include <windows.h>
#include <cstring>

namespace {
HINSTANCE module;
const char kClassKey[] = "CLSID\\{6C1B52E0-4D1A-4F0B-9A3E-5E7A1C2D9B41}";
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // The handle is kept because DllRegisterServer asks for this module's own path; a null handle
    // would give the path of the host process's executable.
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // A truncated path returns the full buffer size, so that is refused too. The count leaves out
    // the terminator, hence the n + 1 bytes stored below.
    if (n == 0 || n >= sizeof path) return E_FAIL;
    HKEY key;
    char name[128];
    std::strcpy(name, kClassKey);
    std::strcat(name, "\\InprocServer32");
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LONG rc = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path), n + 1);
    // Ten bytes are the nine letters and the terminator; only the path value decides the result.
    RegSetValueExA(key, "ThreadingModel", 0, REG_SZ,
                   reinterpret_cast<const BYTE *>("Apartment"), 10);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    char name[128];
    std::strcpy(name, kClassKey);
    std::strcat(name, "\\InprocServer32");
    // The subkey goes first because RegDeleteKeyA refuses a key that still has subkeys.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, name);
    LONG rc = RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
    // A key that is already gone counts as success, so unregistering twice works.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID, REFIID, void **object)
{
    if (object) *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return S_OK;
}
