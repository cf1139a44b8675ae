/*
 * Wraps Win32 file calls and shell COM objects in plain functions that report failure through
 * their result. The functions don't depend on one another except that PathExists falls back on
 * FileExists. Handles, item lists and interfaces obtained on the way are released before
 * returning, so callers own nothing but their buffers.
 */
#include "PathHelpers.h"
#include "TextHelpers.h"
#include <shellapi.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>

std::string ProgramFolder;

bool FileExists(const char *name)
{
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(name, &fd);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool PathExists(const char *path, bool bareDrive)
{
    size_t len = std::strlen(path);
    // FindFirstFile finds no entry for a root directory, so roots are checked by drive type. The
    // length alone decides: any three-character path takes this way.
    if (len == 3) return GetDriveTypeA(path) != DRIVE_NO_ROOT_DIR;
    if (bareDrive && len == 2 && path[1] == ':') {
        // GetDriveType expects a root with its backslash, so "D:" is asked as "D:\".
        char root[4] = {path[0], ':', '\\', 0};
        return GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR;
    }
    return FileExists(path);
}

bool IsMpegFileName(const char *fileName, bool withDat)
{
    static const char *const extensions[] = {"mp2", "mpeg", "dat", "mpg", "mpv",
                                             "mpa", "m2p",  "m2v", "m2a"};
    for (const char *ext : extensions)
        if ((withDat || std::strcmp(ext, "dat") != 0) && HasExtension(fileName, ext)) return true;
    return false;
}

BOOL WriteProfileInt(const char *section, const char *key, int value, const char *file)
{
    char text[256];
    std::snprintf(text, sizeof text, "%d", value);
    return WritePrivateProfileStringA(section, key, text, file);
}

// Looks up one component at a time, because the system returns the long name of just the last one.
// "C:\PROGRA~1\a.txt" starts as "C:\", then gains, say, "Program Files\" and last the file's name
// as stored on disk.
bool ExpandLongPath(const char *path, char *buffer, size_t size)
{
    const char *slash = FindChar(path, '\\');
    if (!slash || size == 0) return false;
    std::string out(path, static_cast<size_t>(slash - path + 1));
    const char *p = slash + 1;
    while (*p) {
        const char *end = FindChar(p, '\\');
        std::string part = end ? std::string(p, static_cast<size_t>(end - p)) : std::string(p);
        p = end ? end + 1 : p + part.size();
        // A doubled backslash gives an empty part, which adds nothing.
        if (part.empty()) continue;
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA((out + part).c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return false;
        FindClose(find);
        out += fd.cFileName;
        // Added only where the input had one, so a trailing backslash survives.
        if (end) out += '\\';
    }
    // The extra byte is the terminator. On failure the buffer is left untouched.
    if (out.size() + 1 > size) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

bool GetSpecialFolderPath(HWND window, int csidl, char *buffer)
{
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(window, csidl, &pidl)) || !pidl) return false;
    bool ok = SHGetPathFromIDListA(pidl, buffer) != FALSE;
    // The shell allocates the item list and the caller must free it, whether or not the conversion
    // worked.
    CoTaskMemFree(pidl);
    return ok;
}

bool ResolveShortcut(const char *shortcut, char *target, WIN32_FIND_DATAA *findData)
{
    IShellLinkA *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link))))
        return false;
    bool loaded = false;
    IPersistFile *file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        // IPersistFile takes wide file names only, hence the conversion from the system code page.
        WCHAR wide[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, shortcut, -1, wide, MAX_PATH) &&
            SUCCEEDED(file->Load(wide, STGM_READ))) {
            loaded = true;
            WIN32_FIND_DATAA fd{};
            // Loading alone decides the result, so target is emptied first: a link without a file
            // path then gives true with empty text. When loading fails, target and findData keep
            // their contents.
            target[0] = 0;
            link->GetPath(target, MAX_PATH, &fd, SLGP_UNCPRIORITY);
            if (findData) *findData = fd;
        }
        file->Release();
    }
    link->Release();
    return loaded;
}

bool ShowFileProperties(HWND window, const char *path)
{
    SHELLEXECUTEINFOA sei = {};
    sei.cbSize = sizeof sei;
    // This flag lets the shell find verbs supplied by context menu handlers, which "properties"
    // needs.
    sei.fMask = SEE_MASK_INVOKEIDLIST;
    sei.hwnd = window;
    sei.lpVerb = "properties";
    sei.lpFile = path;
    sei.nShow = SW_SHOW;
    return ShellExecuteExA(&sei) != FALSE;
}
