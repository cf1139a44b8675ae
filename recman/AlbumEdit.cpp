/*
 * Opens an album file in the album editor library, creating it first if it is missing and the user
 * agrees. The extension decides between video and audio, which selects the media library and the
 * start-up values. EditAlbum makes the suite's folder from the registry the current directory, so
 * that libraries loaded by bare name can be found there, and picks the resource library by system
 * language. Everything is then released in reverse order of use and the old directory restored.
 */
#include "AlbumEdit.h"
#include <cstring>
#include "mirrow.h"

namespace {

// code holds two letters and the terminator.
struct Language {
    unsigned char id;
    char code[3];
};

const Language kLanguages[] = {
    {0x36, "AF"}, {0x1C, "SQ"}, {0x01, "AR"}, {0x2B, "HY"}, {0x4D, "AS"}, {0x2D, "EU"},
    {0x45, "BN"}, {0x02, "BG"}, {0x03, "CA"}, {0x04, "ZH"}, {0x1A, "HR"}, {0x05, "CS"},
    {0x06, "DA"}, {0x13, "NL"}, {0x09, "EN"}, {0x25, "ET"}, {0x38, "FO"}, {0x0B, "FI"},
    {0x0C, "FR"}, {0x37, "KA"}, {0x07, "DE"}, {0x08, "EL"}, {0x47, "GU"}, {0x0D, "IW"},
    {0x39, "HI"}, {0x0E, "HU"}, {0x0F, "IS"}, {0x21, "IN"}, {0x10, "IT"}, {0x11, "JA"},
    {0x4B, "KN"}, {0x60, "KS"}, {0x3F, "KK"}, {0x12, "KO"}, {0x26, "LV"}, {0x27, "LT"},
    {0x2F, "MK"}, {0x3E, "MS"}, {0x4C, "ML"}, {0x4E, "MR"}, {0x61, "NE"}, {0x14, "NO"},
    {0x48, "OR"}, {0x15, "PL"}, {0x16, "PT"}, {0x46, "PA"}, {0x18, "RO"}, {0x19, "RU"},
    {0x4F, "SA"}, {0x1A, "SR"}, {0x59, "SD"}, {0x1B, "SK"}, {0x24, "SL"}, {0x0A, "ES"},
    {0x41, "SW"}, {0x1D, "SV"}, {0x49, "TA"}, {0x44, "TT"}, {0x1E, "TH"}, {0x1F, "TR"},
    {0x20, "UR"}, {0x43, "UZ"}, {0x2A, "VI"},
};

// The resource library of a language: "PaviloRes.dll" for English, "PaviloResJA.dll" and so on.
HMODULE LoadResources(const char *code)
{
    std::string name =
        strcmp(code, "EN") == 0 ? "PaviloRes.dll" : std::string("PaviloRes") + code + ".dll";
    return LoadLibraryA(name.c_str());
}

// Ignores case, so "TRIP.VAL" counts as video; the length check keeps the pointer inside a string
// shorter than the tail.
bool EndsWith(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && _stricmp(s.c_str() + s.size() - n, tail) == 0;
}

// Empty when the key or value is missing or is not a plain string; the caller then leaves the
// current directory alone.
std::string MediaSuiteFolder()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Pavilo", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return "";
    char buf[MAX_PATH + 1] = {0};
    // One byte less than the zeroed buffer, so a value stored without a terminator still ends.
    DWORD size = MAX_PATH, type = 0;
    std::string s;
    if (RegQueryValueExA(k, "Path", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        s = buf;
    RegCloseKey(k);
    return s;
}

}  // namespace

const char *MediaSuiteLanguageCode(LANGID primary)
{
    // The first match wins, so the order counts for an id listed twice: 0x1A gives "HR".
    for (const Language &l : kLanguages)
        if (l.id == primary) return l.code;
    return "EN";
}

// path needs to be a full path: it is tested before the current directory changes but used by the
// editor afterwards.
AlbumEditResult EditAlbum(const std::string &path, HWND parent, const AlbumEditHooks &hooks)
{
    // An existing file with any other extension is handled as audio.
    bool video = EndsWith(path, ".val");
    bool create = false;
    // Only tests that the file can be read; sharing both ways lets it pass while another program
    // has it open for writing.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        CloseHandle(f);
    } else {
        // Only a missing album of a known kind is created, and only on the user's word.
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return AlbumEditResult::Declined;
        if (!video && !EndsWith(path, ".aal")) return AlbumEditResult::Declined;
        if (!hooks.askCreate || !hooks.askCreate("Do you want to create a new album?"))
            return AlbumEditResult::Declined;
        // The file itself is made later, once the editor library is initialized.
        create = true;
    }
    char oldFolder[MAX_PATH + 1] = {0};
    GetCurrentDirectoryA(MAX_PATH, oldFolder);
    std::string suite = MediaSuiteFolder();
    if (!suite.empty()) SetCurrentDirectoryA(suite.c_str());
    // Japanese Windows reports 0x0411; its primary part 0x11 gives "JA" and so "PaviloResJA.dll".
    const char *code = MediaSuiteLanguageCode(PRIMARYLANGID(GetSystemDefaultLangID()));
    HMODULE resources = LoadResources(code);
    if (!resources) resources = LoadResources("EN");
    const char *noEdit = "You cannot edit.  Resource module was not found or not enough memory.";
    AlbumEditResult result = AlbumEditResult::Edited;
    if (!resources) {
        if (hooks.show) hooks.show(61212, noEdit);
        result = AlbumEditResult::NoResources;
    } else if (HPVA album = PvA_Initialize(resources, nullptr)) {
        HMODULE media = LoadLibraryA(video ? "QPVVO.dll" : "QPVAO.dll");
        // Not fatal: the user is told and editing goes on with a null media handle, skipping the
        // init and term calls.
        if (!media && hooks.show)
            hooks.show(video ? 61213 : 61214,
                       video ? "QPVVO.dll was not found.\nPlayback time display or add/insert "
                               "file cannot be performed."
                             : "QPVAO.dll was not found. \nPlayback time display or add/insert "
                               "file cannot be performed.");
        if (create) PvA_CreateAlbumFile(album, path.c_str(), nullptr, video);
        typedef int (*QpvInitialize)(int, int);
        typedef int (*QpvTerminate)();
        QpvInitialize init = media ? reinterpret_cast<QpvInitialize>(reinterpret_cast<void *>(
                                         GetProcAddress(media, "QPV_Initialize")))
                                   : nullptr;
        QpvTerminate term = media ? reinterpret_cast<QpvTerminate>(reinterpret_cast<void *>(
                                        GetProcAddress(media, "QPV_Terminate")))
                                  : nullptr;
        if (init) init(0, video ? 3 : 5);
        PvA_EditAlbumFile(album, path.c_str(), media, parent);
        if (term) term();
        // The album was given both the media and resource handles, so it is closed before either
        // library is freed.
        PvA_Terminate(album);
        if (media) FreeLibrary(media);
    } else {
        if (hooks.show) hooks.show(61212, noEdit);
        result = AlbumEditResult::NoResources;
    }
    if (resources) FreeLibrary(resources);
    SetCurrentDirectoryA(oldFolder);
    return result;
}
