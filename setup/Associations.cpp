// File types, play types and extensions taken over for the media suite and given back, and the
// registration of the audio shell extension.
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "SetupCore.h"
#include "SetupExports.h"
#include "TextHelpers.h"
#include <shellapi.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace setup {
namespace {

// Name of the value that keeps the earlier text beside the one replaced, both under extension keys
// and under play commands. Backups written under one name are found only under that same name, so
// it must not change between taking over and giving back.
const char kBackupValue[] = "PAVILO.bak";
// Has to stay in lower case, because it is searched for in text that went through Lower.
const char kSuiteProgram[] = "pavilo.exe";

// One ProgID with the extensions that are pointed at it.
struct FileTypeRow {
    const char *progId;
    std::vector<const char *> extensions;
};
// The order matters: QF_fileExt with mode 1 starts at index 2, so the general audio and video rows
// must remain the first two.
const FileTypeRow kFileTypes[] = {
    {"Quorvex.AudioFile", {".mid", ".wav", ".au", ".mp1", ".mp2", ".mp3", ".mpa", ".m2a"}},
    {"Quorvex.VideoFile",
     {".avi", ".mov", ".qt", ".mpg", ".mpeg", ".mpv", ".m2p", ".m2v", ".vob"}},
    {"Quorvex.AudioAlbumFile", {".aal"}},
    {"Quorvex.VideoAlbumFile", {".val"}},
    {"Quorvex.AudioCDInfoFile", {".aci"}},
};

// Maps the number a caller passes to EntryFileExt to an extension. The extension must also occur
// in kFileTypes, which supplies the ProgID; the album and CD info extensions have no code.
struct ExtensionCode {
    int code;
    const char *extension;
};
const ExtensionCode kExtensionCodes[] = {
    {110, ".avi"}, {120, ".mov"}, {130, ".qt"},  {140, ".mpg"}, {141, ".mpeg"}, {150, ".mpv"},
    {160, ".m2p"}, {170, ".m2v"}, {180, ".vob"}, {200, ".wav"}, {300, ".mid"},  {400, ".au"},
    {510, ".mp1"}, {520, ".mp2"}, {530, ".mp3"}, {600, ".mpa"}, {700, ".m2a"},
};

// The format is a printf pattern that receives the suite's path. The doubled percent sign leaves a
// literal %1 in the registry for the shell to fill in, as in "pavilo.exe /AUDIOCD %1".
struct PlayType {
    int id;
    const char *name;
    const char *format;
};
const PlayType kPlayTypes[] = {
    {101, "AudioCD", "%s /AUDIOCD"},
    {102, "cdafile", "%s /AUDIOCD %%1"},
    {103, "DVD", "%s /DVD"},
};

// Keeps the length, so that a position found in the lowered text is valid in the original too. The
// cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string text)
{
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads value name of key (REG_SZ or REG_EXPAND_SZ), up to 1024 bytes. A missing value counts
// as empty; false on another failure.
bool ReadText(HKEY key, const char *name, std::string *out, DWORD *type = nullptr)
{
    char data[1025] = "";
    // One byte less than the buffer is offered, leaving room for the terminator, since registry
    // text need not be stored with one.
    DWORD size = sizeof data - 1, t = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &t, reinterpret_cast<BYTE *>(data), &size);
    out->clear();
    if (rc == ERROR_FILE_NOT_FOUND) {
        if (type) *type = REG_SZ;
        return true;
    }
    if (rc != ERROR_SUCCESS) return false;
    data[std::min<DWORD>(size, sizeof data - 1)] = 0;
    out->assign(data);
    // Any type but REG_EXPAND_SZ is reported as REG_SZ, so a caller writing the text back uses one
    // of these two.
    if (type) *type = (t == REG_EXPAND_SZ) ? REG_EXPAND_SZ : REG_SZ;
    return true;
}

// The size includes the closing NUL, as the registry expects for text values.
bool WriteText(HKEY key, const char *name, const std::string &text, DWORD type = REG_SZ)
{
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Saves the current default, with its type, before overwriting it. An extension already pointing
// at progId is left alone; otherwise a second run would save our own ProgID as the backup and lose
// the earlier owner.
void TakeOverExtension(HKEY key, const char *progId)
{
    std::string current;
    DWORD type = REG_SZ;
    if (!ReadText(key, "", &current, &type)) current.clear();
    if (current == progId) return;
    WriteText(key, kBackupValue, current, type);
    WriteText(key, "", progId);
}

// Undoes TakeOverExtension. Only values that still equal progId are rewritten, so an extension
// another program has claimed since keeps its new owner. Without a backup the stored text is
// empty, and the values naming progId become empty.
void GiveBackExtension(const char *extension, const char *progId)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, extension, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    std::string stored;
    if (!ReadText(key, kBackupValue, &stored)) stored.clear();
    RegDeleteValueA(key, kBackupValue);
    // Every text value naming the ProgID (the default value among them) gets the stored text.
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name, type = 0;
        char data[1025];
        DWORD dataSize = sizeof data - 1;
        LONG rc = RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                                reinterpret_cast<BYTE *>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        data[std::min<DWORD>(dataSize, sizeof data - 1)] = 0;
        if (std::strcmp(data, progId) == 0) names.push_back(name);
    }
    // Written only after the enumeration has finished, because changing values while enumerating
    // them by index can upset the order.
    for (const std::string &n : names) WriteText(key, n.c_str(), stored);
    RegCloseKey(key);
}

void TakeOverExtensionByName(const char *extension, const char *progId)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, extension, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    TakeOverExtension(key, progId);
    RegCloseKey(key);
}

// Restores the play command of one type. Keys are opened and not created, so a type the system
// does not have stays absent.
void UndoPlayType(const char *type)
{
    HKEY probe;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, type, 0, KEY_READ, &probe) != ERROR_SUCCESS) return;
    RegCloseKey(probe);
    std::string path = std::string(type) + "\\shell\\play\\command";
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_SUCCESS)
        return;
    std::string command;
    if (ReadText(key, "", &command) && NamesMediaSuite(command)) RegDeleteValueA(key, "");
    std::string backup;
    // Presence is asked separately because ReadText reports a missing value as empty text with
    // success. Without this query, a missing backup would overwrite the command with nothing.
    if (RegQueryValueExA(key, kBackupValue, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS &&
        ReadText(key, kBackupValue, &backup)) {
        WriteText(key, "", backup);
        RegDeleteValueA(key, kBackupValue);
    }
    RegCloseKey(key);
}

void UndoPlayTypes()
{
    UndoPlayType("AudioCD");
    UndoPlayType("DVD");
    UndoPlayType("cdafile");
}

}  // namespace

bool NamesMediaSuite(const std::string &text)
{
    return Lower(text).find(kSuiteProgram) != std::string::npos;
}

// False when the key cannot be opened; a key without a default value gives true and an empty text,
// so callers that need a text test for empty themselves.
bool ReadClassDefault(const char *keyName, std::string *out)
{
    out->clear();
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool ok = ReadText(key, "", out);
    RegCloseKey(key);
    return ok;
}

// Takes the path from the open command registered for audio files, so that registration must exist
// first. From "C:\Suite\PAVILO.EXE" "%1" it keeps everything up to the program name and then adds
// the closing quote. The output is unchanged on failure.
bool MediaSuitePath(std::string *out)
{
    std::string command;
    if (!ReadClassDefault("Quorvex.AudioFile\\shell\\open\\command", &command) || command.empty())
        return false;
    size_t at = Lower(command).find(kSuiteProgram);
    if (at == std::string::npos) return false;
    *out = command.substr(0, at + std::strlen(kSuiteProgram));
    // A quoted program path keeps its closing quote, so that the commands built on it run.
    if ((*out)[0] == '"') *out += '"';
    return true;
}

// Program and server are both quoted because either path may contain spaces. Unregistering adds
// /u, as in "C:\Windows\REGSVR32.EXE" /s /u "TELWIN.DLL".
std::string Regsvr32CommandLine(const std::string &program, const std::string &server,
                                bool registerServer)
{
    return "\"" + program + "\" " + (registerServer ? "/s " : "/s /u ") + "\"" + server + "\"";
}

}  // namespace setup

using namespace setup;

// Follows the extension to its ProgID, then to that ProgID's open command, and cuts the command
// after the first ".exe", dropping a leading quote. Returns 0 when that program exists and -1
// otherwise; the caller's buffer is written only on success.
SETUP_API QF_checkExt(const char *extension, char *program)
{
    if (!extension || !program) return -1;
    std::string progId, command;
    if (!ReadClassDefault(extension, &progId) || progId.empty()) return -1;
    if (!ReadClassDefault((progId + "\\shell\\open\\command").c_str(), &command)) return -1;
    size_t exe = Lower(command).find(".exe");
    if (exe == std::string::npos) return -1;
    std::string path = command.substr(0, exe + 4);
    if (!path.empty() && path[0] == '"') path.erase(0, 1);
    // The caller's buffer holds MAX_PATH bytes.
    if (path.empty() || path.size() >= MAX_PATH || !FileExists(path.c_str())) return -1;
    std::memcpy(program, path.c_str(), path.size() + 1);
    return 0;
}

// Makes the suite the player of one disc or track type: 1 when both the command and the default
// verb were written, else 0. UndoPlayType reads back the backup left here.
SETUP_API EntryFileType(int playType)
{
    const PlayType *type = nullptr;
    for (const PlayType &t : kPlayTypes)
        if (t.id == playType) type = &t;
    if (!type) return 0;
    std::string path = std::string(type->name) + "\\shell\\play\\command";
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    int result = 0;
    std::string command, suite;
    // A command of the suite is ours: it never replaces the backup of the genuine one.
    if (ReadText(key, "", &command) &&
        (NamesMediaSuite(command) || WriteText(key, kBackupValue, command)) &&
        MediaSuitePath(&suite)) {
        // ReadText limits the command to 1024 bytes, so the path with its quote and the longest
        // switch fits.
        char text[1200];
        std::snprintf(text, sizeof text, type->format, suite.c_str());
        if (WriteText(key, "", text)) result = 1;
    }
    RegCloseKey(key);
    if (!result) return 0;
    // The default value of the shell key names the verb Windows runs by default, which makes the
    // play command the one used for this type.
    std::string shell = std::string(type->name) + "\\shell";
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, shell.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    bool ok = WriteText(key, "", "play");
    RegCloseKey(key);
    return ok ? 1 : 0;
}

// Returns 1 once the code has led to a table row and the takeover was attempted, and 0 for an
// unknown code.
SETUP_API EntryFileExt(int extensionCode)
{
    const char *extension = nullptr;
    for (const ExtensionCode &c : kExtensionCodes)
        if (c.code == extensionCode) extension = c.extension;
    if (!extension) return 0;
    for (const FileTypeRow &row : kFileTypes)
        for (const char *e : row.extensions)
            if (EqualNoCase(e, extension)) {
                TakeOverExtensionByName(e, row.progId);
                return 1;
            }
    return 0;
}

// Mode 0 gives back play types and extensions, mode 1 claims only the album and CD info
// extensions, and any other mode restores the play types but claims all extensions. The result is
// 0 in each case.
SETUP_API QF_fileExt(int mode)
{
    if (mode == 0) {
        UndoPlayTypes();
        for (const FileTypeRow &row : kFileTypes)
            for (const char *e : row.extensions) GiveBackExtension(e, row.progId);
    } else if (mode == 1) {
        for (size_t r = 2; r < sizeof kFileTypes / sizeof kFileTypes[0]; ++r)
            for (const char *e : kFileTypes[r].extensions)
                TakeOverExtensionByName(e, kFileTypes[r].progId);
    } else {
        UndoPlayTypes();
        for (const FileTypeRow &row : kFileTypes)
            for (const char *e : row.extensions) TakeOverExtensionByName(e, row.progId);
    }
    return 0;
}

namespace {
// How long the registration program may take before its run counts as failed.
const DWORD kRegsvr32WaitMs = 10000;

std::string Regsvr32Program()
{
    char folder[MAX_PATH];
    for (int pass = 0; pass < 2; ++pass) {
        UINT n = pass == 0 ? GetSystemDirectoryA(folder, sizeof folder)
                           : GetWindowsDirectoryA(folder, sizeof folder);
        // Both calls return the size needed when the buffer is too small, so a value not below the
        // buffer size means that the folder was not filled in.
        if (n == 0 || n >= sizeof folder) continue;
        if (!AddTrailingBackslash(folder, sizeof folder)) continue;
        std::string path = std::string(folder) + "REGSVR32.EXE";
        if (FileExists(path.c_str())) return path;
    }
    return std::string();
}
}  // namespace

// Returns 1 when the registration program ended in time with exit code 0, 0 when it was merely
// started through the shell and its outcome is unknown, and -1 on failure. Callers must tell 0
// from 1.
SETUP_API QF_regsvr32(int registerServer)
{
    std::string program = Regsvr32Program();
    if (program.empty()) return -1;
    CRegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvex\\Shell Extensions\\TELWIN.DLL",
                     KEY_READ, false);
    char server[MAX_PATH] = "TELWIN.DLL";
    key.GetString("", "", server, sizeof server, "TELWIN.DLL");
    char shortPath[MAX_PATH];
    // The short path call gives 0 when the file is not found, as with a bare file name. The name
    // is then passed on as it is, for the registration program to look up.
    DWORD n = GetShortPathNameA(server, shortPath, sizeof shortPath);
    std::string target = (n > 0 && n < sizeof shortPath) ? shortPath : server;

    std::string line = Regsvr32CommandLine(program, target, registerServer != 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                       CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si,
                       &pi)) {
        // Starts as a failure, so that an exit code that could not be read does not count as
        // success. After a timeout the process keeps running; only the handles are closed.
        DWORD exitCode = 1;
        bool ended = WaitForSingleObject(pi.hProcess, kRegsvr32WaitMs) == WAIT_OBJECT_0;
        if (ended) GetExitCodeProcess(pi.hProcess, &exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return ended && exitCode == 0 ? 1 : -1;
    }
    std::string parameters = std::string(registerServer ? "/s " : "/s /u ") + "\"" + target + "\"";
    // ShellExecuteA reports success by a value above 32. The full path is tried first, then the
    // bare program name, which leaves the search to the shell.
    if (reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, program.c_str(),
                                                parameters.c_str(), nullptr, SW_SHOWDEFAULT)) > 32)
        return 0;
    if (reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "REGSVR32.EXE",
                                                parameters.c_str(), nullptr, SW_SHOWDEFAULT)) <= 32)
        return -1;
    if (!registerServer) Sleep(100);
    return 0;
}
