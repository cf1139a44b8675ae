// The scheduler launcher: loads Halvik.dll from beside itself and runs HALVOR_Main.
#include <windows.h>
#include <string>
#include "RegistryKey.h"
#include "TextHelpers.h"

namespace {

std::string Join(const std::string &folder, const char *name)
{
    if (folder.empty() || !*name) return folder + name;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::string FolderOf(const std::string &path)
{
    if (!FindChar(path.c_str(), '\\')) return "";
    std::string folder(path.size() + 1, '\0');
    SplitAtLastBackslash(path.c_str(), nullptr, &folder[0]);
    return folder.c_str();
}

class CDllLoader {
public:
    // Mode 0: the name as given; 1: found by SearchPath; 2 and 3: in the folder of HKLM
    // Software\Quorvex\KOV7200 or Software\Quorvex\HALYARD "Path".
    CDllLoader(const char *name, int mode)
    {
        if (mode == 0) {
            path_ = name, folder_ = FolderOf(name);
        } else if (mode == 1) {
            char found[MAX_PATH];
            if (SearchPathA(nullptr, name, nullptr, MAX_PATH, found, nullptr))
                path_ = found, folder_ = FolderOf(found);
        } else {
            CRegistryKey key(HKEY_LOCAL_MACHINE,
                             mode == 2 ? "Software\\Quorvex\\KOV7200"
                                       : "Software\\Quorvex\\HALYARD",
                             KEY_READ, false);
            char folder[MAX_PATH] = {};
            if (key.Handle() && key.GetString("", "Path", folder, sizeof folder, "") > 0) {
                folder_ = folder;
                path_ = Join(folder_, name);
            }
        }
    }
    virtual ~CDllLoader() { Free(); }
    // Loads the library with its own folder as the current directory meanwhile.
    virtual bool Load();
    virtual void Free()
    {
        if (module_) FreeLibrary(module_), module_ = nullptr;
    }
    HMODULE Module() const { return module_; }

private:
    std::string folder_, path_;
    HMODULE module_ = nullptr;
};

bool CDllLoader::Load()
{
    if (folder_.empty()) return false;
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(folder_.c_str());
    Free();
    module_ = LoadLibraryA(path_.c_str());
    SetCurrentDirectoryA(saved);
    return module_ != nullptr;
}

// The arguments of this process. A program started by a Task Scheduler that hands it only the
// job's parameters has no program name in front: the first token is then an argument already.
const char *ProgramArguments(HINSTANCE instance)
{
    const char *line = GetCommandLineA();
    const char *p = line;
    while (*p == ' ' || *p == '\t') ++p;
    const char *start = p;
    const char *end;
    if (*p == '"') {
        start = ++p;
        while (*p && *p != '"') ++p;
        end = p;
        if (*p) ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
        end = p;
    }
    std::string first(start, end);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(instance, self, MAX_PATH);
    auto baseName = [](std::string path) {
        for (char &c : path)
            if (c == '/') c = '\\';  // a slash is never a trail byte
        if (FindChar(path.c_str(), '\\')) {
            std::string name(path.size() + 1, '\0');
            SplitAtLastBackslash(path.c_str(), &name[0], nullptr);
            path = name.c_str();
        }
        if (path.size() > 4 && lstrcmpiA(path.c_str() + path.size() - 4, ".exe") == 0)
            path.resize(path.size() - 4);
        return path;
    };
    if (lstrcmpiA(baseName(first).c_str(), baseName(self).c_str()) != 0) return line;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const char *commandLine = ProgramArguments(instance);
    int result = -1;
    CDllLoader loader("Halvik.dll", 1);
    if (loader.Load()) {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(instance, self, MAX_PATH);
        typedef int(__cdecl * MainFn)(const char *, const char *);
        auto main = reinterpret_cast<MainFn>(
            reinterpret_cast<void *>(GetProcAddress(loader.Module(), "HALVOR_Main")));
        if (main) result = main(self, commandLine);
    }
    return result;
}
