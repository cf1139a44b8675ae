/*
 * Supplies tests with emptied folders, byte-exact file access, host shell commands and profile
 * reads under Wine. Paths rely on drive Z: standing for the Unix root, so UnixPath can turn a test
 * folder back into a host path. RunHostCommand ties these together: it gets a folder, hands the
 * shell Unix names and waits for the result under the Windows name.
 */
#include "TestUtil.h"
#include <windows.h>
#include <cstdlib>

static std::string BuildTreeFolder()
{
    const char *bin = std::getenv("QV_BIN_DIR");
    std::string unixDir = bin ? bin : "/tmp";
    std::string win = "Z:" + unixDir;
    for (char &c : win)
        if (c == '/')
            c = '\\';
    return win + "\\common_test_files\\";
}

// Each call empties the folder, so a second call with the same name deletes what the test wrote in
// between. Subfolders and their contents stay.
std::string TestFolder(const char *name)
{
    std::string folder = BuildTreeFolder();
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += name;
    CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\";
    // Start empty: remove the files a previous run left.
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + fd.cFileName).c_str());
        } while (FindNextFileA(find, &fd));
        FindClose(find);
    }
    return folder;
}

std::string UnixPath(const std::string &windowsPath)
{
    // Drops the two-character drive prefix, which must be there: "Z:\tmp\a" becomes "/tmp/a".
    std::string p = windowsPath.substr(2);
    for (char &c : p)
        if (c == '\\')
            c = '/';
    return p;
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (h != INVALID_HANDLE_VALUE) {
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
    }
}

std::string ReadFileBytes(const std::string &path)
{
    std::string out;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    char buf[4096];
    DWORD got;
    // A successful read of 0 bytes marks the end of the file.
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

std::string RunHostCommand(const std::string &shellCommand, bool *ok, unsigned timeoutMs)
{
    // Wine starts Linux programs directly but gives no waitable handle or pipes for them: the
    // command writes its output to a file and renames it when done.
    static int serial = 0;
    // One folder per process: TestFolder empties it, which must not hit another test's output.
    std::string folder = TestFolder(("host_commands_" + std::to_string(GetCurrentProcessId())).c_str());
    // A fresh number per call keeps a command that outlived its time-out from delivering its late
    // output as this call's result.
    std::string name = "out" + std::to_string(++serial);
    std::string done = folder + name + ".txt";
    std::string unixTmp = UnixPath(folder + name + ".tmp"), unixDone = UnixPath(done);
    // The parentheses send all of the command's output to the file, and the semicolon runs mv even
    // after a failure, so ok means finished, not succeeded. The command sits inside double quotes
    // and must not contain bare ones.
    std::string cmd = "/bin/sh -c \"(" + shellCommand + ") > '" + unixTmp + "' 2>&1; mv '" + unixTmp +
                      "' '" + unixDone + "'\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    *ok = false;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return std::string();
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    if (pi.hThread)
        CloseHandle(pi.hThread);
    for (unsigned waited = 0; waited < timeoutMs; waited += 50) {
        // The rename stays within one folder, so once this name exists the output is complete.
        if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) {
            *ok = true;
            return ReadFileBytes(done);
        }
        Sleep(50);
    }
    // ok is still false here, which tells a time-out from a command that printed nothing.
    return std::string();
}

std::string WineProfileString(const std::string &file, const char *section, const char *key)
{
    char buf[256];
    // The default text tells an absent key from an empty one; values are cut at 255 bytes.
    GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, file.c_str());
    return buf;
}
