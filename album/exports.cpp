// The album library's exports.
#include "albumlib.h"
#include "AlbumEditDlg.h"
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Holds what PvA_Terminate has to put back. The base path is process-wide state and has no copy
// here.
struct AlbumHandle : CAlbumLibrary {
    HINSTANCE savedResource = nullptr;
    // A separate flag is needed because the module saved may itself be null, so savedResource
    // alone can't tell whether there is anything to restore.
    bool replaced = false;
};

struct AlbumList {
    std::vector<std::string> paths;
};

// Registry area of the current album file: 8 "\Video\Playback", 10 "\Audio\Playback".
std::string AreaKey(BOOL video)
{
    // The result is relative to HKEY_CURRENT_USER and contains the sub-keys added by
    // PvA_Initialize.
    return CAlbumLibrary::BasePath() + (video ? "\\Video\\Playback" : "\\Audio\\Playback");
}

}  // namespace

HPVA PvA_Initialize(HINSTANCE resourceModule, const char *subKey)
{
    AlbumHandle *h = new (std::nothrow) AlbumHandle;
    if (!h) return nullptr;
    if (resourceModule) {
        // Saved before the assignment below overwrites it.
        h->savedResource = CAlbumLibrary::ResourceModule();
        h->replaced = true;
        CAlbumLibrary::ResourceModule() = resourceModule;
    }
    if (subKey && *subKey) {
        std::string &base = CAlbumLibrary::BasePath();
        // The 1 counts the joining backslash. A sub-key that would bring the path to 1024
        // characters or more is left out, and the caller still gets a handle.
        if (base.size() + 1 + strlen(subKey) < 1024) base += std::string("\\") + subKey;
    }
    return h;
}

void PvA_Terminate(HPVA handle)
{
    AlbumHandle *h = static_cast<AlbumHandle *>(handle);
    if (!h) return;
    // Each handle restores the module it found, so nested handles have to be ended in reverse
    // order. If A is ended before B, ending B brings A's module back.
    if (h->replaced) CAlbumLibrary::ResourceModule() = h->savedResource;
    delete h;
}

int PvA_GetCurrentAlbumFile(HPVA, char *path, BOOL video)
{
    if (!path) return 0;
    // Cleared first, so each later failure leaves the caller an empty string along with the 0.
    path[0] = 0;
    std::string key = AreaKey(video);
    if (key.size() > 259) return 0;
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    // One byte more than the query may fill. A stored string need not end in a zero, and buf[259]
    // caps it at 259 characters, so path needs room for 260 bytes.
    char buf[261] = {0};
    DWORD type = 0, size = 260;
    LONG r = RegQueryValueExA(k, "AlbumFile", nullptr, &type, (BYTE *)buf, &size);
    RegCloseKey(k);
    // A value longer than 260 bytes makes the query fail and counts as no album, as does a value
    // of another type.
    if (r != ERROR_SUCCESS || type != REG_SZ) return 0;
    buf[259] = 0;
    strcpy(path, buf);
    return path[0] ? 1 : 0;
}

int PvA_SetCurrentAlbumFile(HPVA, const char *path, BOOL video)
{
    std::string key = AreaKey(video);
    HKEY k;
    if (key.size() <= 259 &&
        RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) == ERROR_SUCCESS) {
        // Null is stored as an empty string, which PvA_GetCurrentAlbumFile reports as 0.
        const char *v = path ? path : "";
        RegSetValueExA(k, "AlbumFile", 0, REG_SZ, (const BYTE *)v, (DWORD)strlen(v) + 1);
        RegCloseKey(k);
    }
    return 1;
}

// The editor's templates and texts come from the resource module given to PvA_Initialize;
// without them no dialog runs (-1).
int PvA_EditCurrentAlbumFile(HPVA handle, BOOL video, HMODULE mediaModule, HWND parent)
{
    char path[MAX_PATH] = {0};
    // The result can be ignored: with no current album, path stays empty and the editor starts
    // with that.
    PvA_GetCurrentAlbumFile(handle, path, video);
    CAlbumEditDlg editor(path, video, mediaModule);
    int result = (int)editor.DoModal(parent);
    // Only an album that reached its file becomes the current one.
    if (result == IDOK && editor.Written())
        PvA_SetCurrentAlbumFile(handle, editor.AlbumPath(), video);
    return result;
}

int PvA_EditAlbumFile(HPVA, const char *path, HMODULE mediaModule, HWND parent)
{
    const char *dot = path ? strrchr(path, '.') : nullptr;
    // The extension alone decides the kind, in either case of letters. Any other extension, or a
    // null path, means audio.
    BOOL video = dot && lstrcmpiA(dot, ".val") == 0;
    CAlbumEditDlg editor(path, video, mediaModule);
    int result = (int)editor.DoModal(parent);
    const char *ext = strrchr(editor.AlbumPath(), '.');
    bool named = ext && (lstrcmpiA(ext, ".val") == 0 || lstrcmpiA(ext, ".aal") == 0);
    // An album written under another extension, such as "album_video.$$$", is read back and handed
    // to SaveAs with an empty target and no name. The outcome of that does not change the returned
    // result.
    if (result == IDOK && editor.Written() && !named) {
        // On the heap because the record takes 203,324 bytes.
        PVA_ALBUM *album = new (std::nothrow) PVA_ALBUM;
        if (album && CAlbumLibrary::Read(editor.AlbumPath(), album)) {
            char target[MAX_PATH] = {0};
            CAlbumLibrary::SaveAs(target, nullptr, video, album);
        }
        delete album;
    }
    return result;
}

int PvA_LoadAlbumFile(HPVA, const char *path, PVA_ALBUM *album)
{
    return album ? CAlbumLibrary::Read(path, album) : 0;
}

int PvA_UpdateAlbumFile(HPVA, const char *path, const PVA_ALBUM *album)
{
    return album ? CAlbumLibrary::Write(path, album) : 0;
}

int PvA_SaveAlbumFile(HPVA, char *path, const char *albumName, BOOL video, const PVA_ALBUM *album)
{
    return album ? CAlbumLibrary::SaveAs(path, albumName, video, album) : 0;
}

int PvA_CreateAlbumFile(HPVA, const char *path, const char (*files)[260], BOOL video)
{
    return CAlbumLibrary::CreateFromFiles(path, files, video);
}

int PvA_DeleteAlbumFile(HPVA, const char *path)
{
    // The && binds before the ?:, so a null path gives 0 without a delete being tried.
    return path && DeleteFileA(path) ? 1 : 0;
}

// Takes a snapshot of the matching paths, so files added later don't appear. The caller releases
// it with EnumAlbum_Term, even when it is empty.
HENUMALBUM EnumAlbum_Init(const char *folder, int kind)
{
    if (kind != 0 && kind != 1) return nullptr;
    AlbumList *list = new (std::nothrow) AlbumList;
    if (!list) return nullptr;
    std::string base = folder ? folder : "";
    // An empty folder gets no backslash, which keeps the search in the current folder instead of
    // the root.
    if (!base.empty() && base.back() != '\\') base += '\\';
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((base + (kind == 0 ? "*.aal" : "*.val")).c_str(), &fd);
    // A missing folder and one without matches both end as an empty list, not as null.
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                list->paths.push_back(base + fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return list;
}

int EnumAlbum_Get(HENUMALBUM handle, int index, PVA_ALBUM_HEADER *header)
{
    AlbumList *list = static_cast<AlbumList *>(handle);
    if (!list || !header || index < 0 || index >= (int)list->paths.size()) return 0;
    const std::string &p = list->paths[index];
    // A path of 260 characters or more would not fit the header's path field with its terminator.
    // It gives 0 like an index past the end, so 0 alone does not prove that the list is finished.
    if (p.size() >= 260) return 0;
    return CAlbumLibrary::ReadHeader(p.c_str(), header);
}

void EnumAlbum_Term(HENUMALBUM handle)
{
    // The cast back is required for the vector's destructor to run. A null handle is harmless.
    delete static_cast<AlbumList *>(handle);
}
