#include "MuxTestUtil.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

std::string Q(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

static std::string BinDir()
{
    const char *bin = std::getenv("QV_BIN_DIR");
    return bin ? bin : "/tmp";
}

#ifdef _WIN32
static std::string Native(const std::string &unixPath)
{
    std::string w = "Z:" + unixPath;
    for (char &c : w)
        if (c == '/')
            c = '\\';
    return w;
}

std::string HostPath(const std::string &nativePath)
{
    std::string p = nativePath.substr(2);
    for (char &c : p)
        if (c == '\\')
            c = '/';
    return p;
}

bool FileExists(const std::string &nativePath)
{
    return GetFileAttributesA(nativePath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

static void MakeDir(const std::string &nativePath) { CreateDirectoryA(nativePath.c_str(), nullptr); }

std::string RunHost(const std::string &command, bool *ok, unsigned timeoutMs)
{
    // Wine starts Linux programs but gives no waitable handle or pipes for them: a script runs
    // the command and renames its output file when done. Each process has files of its own, so
    // that tests running side by side do not meet.
    static int serial = 0;
    const std::string dir = BinDir() + "/zmux_cmd";
    MakeDir(Native(dir));
    const std::string base = dir + "/" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
    std::ofstream(Native(base + ".sh"), std::ios::binary)
        << "(" << command << ") >" << Q(base + ".tmp") << " 2>&1; mv " << Q(base + ".tmp") << " " << Q(base + ".out")
        << "\n";
    std::string cmd = "/bin/sh " + base + ".sh";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    *ok = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    if (!*ok)
        return std::string();
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    const std::string done = Native(base + ".out");
    for (unsigned waited = 0; !FileExists(done); waited += 10) {
        if (waited >= timeoutMs) {
            *ok = false;
            return std::string();
        }
        Sleep(10);
    }
    std::string out = ReadAll(done);
    DeleteFileA(done.c_str());
    DeleteFileA(Native(base + ".sh").c_str());
    return out;
}

std::string MuxTestFolder(const std::string &name)
{
    bool ok;
    const std::string dir = BinDir() + "/zmux_files/" + name;
    RunHost("rm -rf " + Q(dir) + " && mkdir -p " + Q(dir), &ok);
    return Native(dir) + "\\";
}
#else
std::string HostPath(const std::string &nativePath) { return nativePath; }

bool FileExists(const std::string &nativePath)
{
    struct stat st;
    return stat(nativePath.c_str(), &st) == 0;
}

std::string RunHost(const std::string &command, bool *ok, unsigned timeoutMs)
{
    std::string full = "timeout " + std::to_string(timeoutMs / 1000 + 1) + " /bin/sh -c " + Q(command) + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    *ok = false;
    if (!p)
        return std::string();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *ok = pclose(p) != -1;
    return out;
}

std::string MuxTestFolder(const std::string &name)
{
    bool ok;
    const std::string dir = BinDir() + "/zmux_files_host/" + name;
    RunHost("rm -rf " + Q(dir) + " && mkdir -p " + Q(dir), &ok);
    return dir + "/";
}
#endif

std::string ReadAll(const std::string &nativePath)
{
    std::ifstream f(nativePath, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Media(const std::string &name)
{
    static const struct {
        const char *name, *args;
    } kMedia[] = {
        {"v2_25.m2v", "-f lavfi -i testsrc=size=352x288:rate=25 -t 4 -c:v mpeg2video -b:v 1500k -minrate 1500k "
                      "-maxrate 1500k -bufsize 1835008 -g 12 -bf 2 -f mpeg2video"},
        {"v1_25.m1v", "-f lavfi -i testsrc=size=352x288:rate=25 -t 4 -c:v mpeg1video -b:v 1150k -minrate 1150k "
                      "-maxrate 1150k -bufsize 327680 -g 12 -bf 2 -f mpeg1video"},
        {"v2_30.m2v", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 4 -c:v mpeg2video -b:v 4000k "
                      "-minrate 4000k -maxrate 4000k -bufsize 1835008 -g 15 -bf 2 -f mpeg2video"},
        {"a48.mp2", "-f lavfi -i sine=frequency=1000:sample_rate=48000 -ac 2 -t 4 -c:a mp2 -b:a 192k -f mp2"},
        {"a44.mp2", "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 4 -c:a mp2 -b:a 224k -f mp2"},
    };
    const std::string dir = BinDir() + "/zmux_media";
    for (const auto &m : kMedia) {
        if (name != m.name)
            continue;
        const std::string path = dir + "/" + name;
#ifdef _WIN32
        const std::string native = Native(path);
#else
        const std::string native = path;
#endif
        if (!FileExists(native)) {
            bool ok;
            const std::string tmp = path + ".tmp" + std::to_string(std::rand());
            RunHost("mkdir -p " + Q(dir) + " && ffmpeg -nostdin -v error -y " + m.args + " " + Q(tmp) + " && mv " +
                        Q(tmp) + " " + Q(path),
                    &ok);
        }
        return native;
    }
    return std::string();
}
