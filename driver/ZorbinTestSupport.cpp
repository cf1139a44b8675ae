/*
 * Runs Linux shell commands from a Windows test program under Wine and moves files between the two
 * path styles. Probe builds an ffprobe command for RunCapture, which starts a shell, polls for its
 * output file and returns the text through Load. Paths stay in Unix form until a Windows call
 * needs them.
 */
#include "ZorbinTestSupport.h"
#include <cstdio>

std::string RunCapture(const std::string &cmd)
{
    // One file per process: test programs that use this run side by side.
    std::string out = UnixPath(("zorbin_test_output_" + std::to_string(GetCurrentProcessId()) + ".txt").c_str());
    // A Linux child is not waitable under Wine: the output ends with a marker line instead.
    std::string line = "/bin/sh -c \"" + cmd + " > " + out + ".part 2>&1; echo @done >> " + out +
                       ".part; mv " + out + ".part " + out + "\"";
    std::string win = WindowsPath(out);
    // A file left by an earlier call would end the poll below at once with old text.
    DeleteFileA(win.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "launch failed";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The shell renames the finished file into place, so its existence means it is complete. After
    // 600 waits of 100 ms, about a minute, a missing file yields an empty string.
    for (int i = 0; i < 600 && GetFileAttributesA(win.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    std::vector<uint8_t> output = Load(out);
    return std::string(output.begin(), output.end());
}

std::string Probe(const std::string &file, const char *entries)
{
    return RunCapture("/usr/bin/ffprobe -v error -show_entries " + std::string(entries) +
                      " -of default=noprint_wrappers=1 " + file);
}

std::string UnixPath(const char *name)
{
    // An unset variable leaves the buffer empty, which selects /tmp.
    char dir[1024] = {};
    GetEnvironmentVariableA("QV_BIN_DIR", dir, sizeof dir);
    return std::string(dir[0] ? dir : "/tmp") + "/" + name;
}

std::string WindowsPath(const std::string &unixPath)
{
    // Wine maps Z: to the Unix root: /tmp/a.txt becomes Z:\tmp\a.txt.
    std::string win = "Z:" + unixPath;
    for (char &ch : win)
        if (ch == '/')
            ch = '\\';
    return win;
}

std::vector<uint8_t> Load(const std::string &unixPath)
{
    std::vector<uint8_t> data;
    if (FILE *f = fopen(WindowsPath(unixPath).c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

void Save(const std::string &unixPath, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(WindowsPath(unixPath).c_str(), "wb");
    // A failed open ends the function here, before the null handle is used.
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}
