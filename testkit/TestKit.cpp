/*
 * Gives test programs path conversion, scratch folders, shell commands with captured output,
 * waiting, and Windows helpers for registry, windows and bitmaps. Folders are worked out in Unix
 * form, from an environment variable or from the program's own location, and turned into Windows
 * form just before a file call; outside Windows the two forms are the same. Shell commands run
 * through script files in the output folder, and the media probes and the screenshot build on that
 * one runner. Scoped objects save a value when made and put it back when destroyed, so two on the
 * same name must end in reverse order.
 */
#include "TestKit.h"
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvtest {

namespace {

// An unset variable and an empty one both give an empty string, so callers can test for empty and
// fall back to a default.
std::string Env(const char *name)
{
#ifdef _WIN32
    // 32767 characters is the Windows limit for a variable. On success the call returns the length
    // without the terminator, and for a short buffer the size it needs, so only n below the buffer
    // size means the text is there.
    std::string value(32767, '\0');
    DWORD n = GetEnvironmentVariableA(name, &value[0], static_cast<DWORD>(value.size()));
    return n && n < value.size() ? value.substr(0, n) : std::string();
#else
    const char *value = std::getenv(name);
    return value ? value : "";
#endif
}

// "/a" becomes "/a/" and "/a/" stays as it is. An empty dir becomes the bare slash.
std::string WithSlash(std::string dir, char slash)
{
    if (dir.empty() || dir.back() != slash) dir += slash;
    return dir;
}

// This program's file, in Unix form.
std::string ProgramUnixPath()
{
#ifdef _WIN32
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    return WindowsToUnixPath(exe);
#else
    // readlink adds no terminator, so the string is built from the length it returns.
    char exe[4096] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, size_t(n)) : std::string("/tmp/qv_test");
#endif
}

// "/a/b/x" gives "/a/b", and a name without a slash gives ".". A file right under the root gives
// an empty string, to which callers can still append "/name" and get an absolute path.
std::string ParentOf(const std::string &unixPath)
{
    size_t slash = unixPath.rfind('/');
    return slash == std::string::npos ? "." : unixPath.substr(0, slash);
}

std::string ProgramName()
{
    std::string exe = ProgramUnixPath();
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text is taken as the name.
    std::string name = exe.substr(exe.rfind('/') + 1);
    size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.exe" gives "a.b". A name whose only dot comes first stays
    // whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Removes what a folder holds (subfolders too when asked), keeping the folder (Windows form,
// with a final separator).
void EmptyFolder(const std::string &dir, bool subfolders = true)
{
#ifdef _WIN32
    WIN32_FIND_DATAA fd;
    // The pattern and the paths below are made by plain joining, which is why dir must end in a
    // separator: "out*" would match the neighbours of the folder instead of its contents.
    HANDLE find = FindFirstFileA((dir + "*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        // Following ".." would take the deletion up into the parent folder, and "." would recurse
        // without end.
        if (name == "." || name == "..") continue;
        std::string path = dir + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!subfolders) continue;
            // RemoveDirectoryA takes only empty folders, so the contents go first.
            EmptyFolder(path + "\\");
            RemoveDirectoryA(path.c_str());
        } else {
            // DeleteFileA refuses a read-only file, so the attribute is cleared beforehand.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(find, &fd));
    FindClose(find);
#else
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + name;
        struct stat st;
        // lstat looks at a symbolic link itself, so a link to a folder is unlinked and the folder
        // it points to keeps its contents.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!subfolders) continue;
            EmptyFolder(path + "/");
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    closedir(d);
#endif
}

void Pause(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// ---- Paths -------------------------------------------------------------------------------

std::string UnixToWindowsPath(const std::string &unixPath)
{
#ifdef _WIN32
    // Wine maps drive Z: to the Unix root by default, so "/tmp/a" becomes "Z:\tmp\a".
    std::string win = "Z:" + unixPath;
    for (char &c : win)
        if (c == '/') c = '\\';
    return win;
#else
    return unixPath;
#endif
}

std::string WindowsToUnixPath(const std::string &windowsPath)
{
#ifdef _WIN32
    std::string unix;
    // For drive Z: dropping the two leading characters is enough: "Z:\tmp\a" ends as "/tmp/a" once
    // the separators are turned.
    if (windowsPath.size() >= 2 && (windowsPath[0] == 'Z' || windowsPath[0] == 'z') &&
        windowsPath[1] == ':') {
        unix = windowsPath.substr(2);
    } else {
        // Another drive: Wine knows where it points.
        typedef char *(CDECL * ToUnixFn)(const WCHAR *);
        // Only Wine's kernel32 exports this function, so it is looked up at run time and may be
        // null.
        auto toUnix = reinterpret_cast<ToUnixFn>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        WCHAR wide[MAX_PATH * 2] = {};
        char *mapped = nullptr;
        if (toUnix && MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2))
            mapped = toUnix(wide);
        // A path that can't be mapped comes back unchanged, still with its drive and backslashes.
        if (!mapped) return windowsPath;
        unix = mapped;
        // The mapped text was allocated on the process heap for the caller, so it is copied first
        // and then freed here.
        HeapFree(GetProcessHeap(), 0, mapped);
    }
    for (char &c : unix)
        if (c == '\\') c = '/';
    return unix;
#else
    return windowsPath;
#endif
}

// The shell takes everything between single quotes literally except the quote itself, so each one
// closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// string becomes '', which still counts as one argument.
std::string ShellQuote(const std::string &s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ---- Folders -----------------------------------------------------------------------------

bool MakeDirs(const std::string &windowsPath)
{
#ifdef _WIN32
    const char slash = '\\';
#else
    const char slash = '/';
#endif
    // Final separators are cut so that the last round makes the folder itself and the closing
    // check asks for its plain name.
    std::string path = windowsPath;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    // Each round makes one level more. "Z:\a\b" gives "Z:", which is skipped as a drive, then
    // "Z:\a", then the full path once no separator is left. Starting at 1 passes over a leading
    // separator.
    for (size_t at = path.find(slash, 1);; at = path.find(slash, at + 1)) {
        std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && part.back() != ':') {
#ifdef _WIN32
            // The result is ignored because most levels usually exist already; the check after the
            // loop decides.
            CreateDirectoryA(part.c_str(), nullptr);
#else
            mkdir(part.c_str(), 0777);
#endif
        }
        if (at == std::string::npos) break;
    }
    return FileExists(path);
}

// Subfolders and what they hold stay. As for EmptyFolder, windowsDir needs its final separator.
void RemoveFilesIn(const std::string &windowsDir)
{
    EmptyFolder(windowsDir, false);
}

// Returns bare names without the folder, sorted because the file system may list them in any
// order. Folders are left out, and a missing folder gives an empty list. The pattern is appended
// straight to windowsDir, so that needs its final separator.
std::vector<std::string> FilesIn(const std::string &windowsDir, const char *pattern)
{
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((windowsDir + pattern).c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
        } while (FindNextFileA(f, &fd));
        FindClose(f);
    }
#else
    if (DIR *d = opendir(windowsDir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_type != DT_DIR && fnmatch(pattern, e->d_name, 0) == 0) names.push_back(e->d_name);
        closedir(d);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

std::string OutputDir()
{
    // The lock lets several threads ask first at the same time. The answer is then kept for the
    // life of the process, so a later change of QV_TEST_OUT has no effect.
    static std::mutex lock;
    static std::string dir;
    std::lock_guard<std::mutex> hold(lock);
    if (dir.empty()) {
        dir = Env("QV_TEST_OUT");
        if (dir.empty())  // run by hand: build/<tree>/bin/x.exe writes to build/<tree>/test-out/x/
            dir = ParentOf(ParentOf(ProgramUnixPath())) + "/test-out/" + ProgramName();
        dir = WithSlash(dir, '/');
        // Done before the lock is released, so a second thread doesn't get the path before the
        // folder has been made.
        MakeDirs(UnixToWindowsPath(dir));
    }
    return dir;
}

// Only the output folder is made. A name with a subfolder in it needs that folder made by the
// caller, for example through FreshDir.
std::string OutputPath(const std::string &name)
{
    return OutputDir() + name;
}

std::string OutputPathWindows(const std::string &name)
{
    return UnixToWindowsPath(OutputPath(name));
}

// Making the folder covers the first run and emptying it covers leftovers of an earlier one. An
// empty name would stand for the output folder itself and clear all of it.
std::string FreshDir(const std::string &name)
{
    std::string dir = WithSlash(OutputDir() + name, '/');
    std::string win = UnixToWindowsPath(dir);
    MakeDirs(win);
    EmptyFolder(win);
    return dir;
}

std::string FreshDirWindows(const std::string &name)
{
    return UnixToWindowsPath(FreshDir(name));
}

// Unlike FreshDir this keeps what the folder holds, so files last from one run to the next. The
// default lies beside test-out and has no program name in it, so test programs of the same tree
// share it.
std::string CacheDir(const std::string &name)
{
    std::string root = Env("QV_TEST_CACHE");
    if (root.empty()) root = ParentOf(ParentOf(ProgramUnixPath())) + "/test-cache";
    std::string dir = WithSlash(WithSlash(root, '/') + name, '/');
    MakeDirs(UnixToWindowsPath(dir));
    return dir;
}

std::string BinaryDirWindows()
{
    // The variable is expected in Unix form, since it goes through the same conversion as the
    // default. Without it, "/t/tests/x.exe" leads to "/t/bin".
    std::string bin = Env("QV_BIN_DIR");
    if (bin.empty()) bin = ParentOf(ParentOf(ProgramUnixPath())) + "/bin";
#ifdef _WIN32
    return WithSlash(UnixToWindowsPath(bin), '\\');
#else
    return WithSlash(bin, '/');
#endif
}

std::string BinaryPathWindows(const std::string &name)
{
    return BinaryDirWindows() + name;
}

// The folder of the running program itself; QV_BIN_DIR has no influence on it.
std::string TestDirWindows()
{
#ifdef _WIN32
    return WithSlash(UnixToWindowsPath(ParentOf(ProgramUnixPath())), '\\');
#else
    return WithSlash(ParentOf(ProgramUnixPath()), '/');
#endif
}

std::string TestPathWindows(const std::string &name)
{
    return TestDirWindows() + name;
}

// ---- Files -------------------------------------------------------------------------------

bool FileExists(const std::string &windowsPath)
{
#ifdef _WIN32
    // Folders count as existing too, which MakeDirs relies on.
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return stat(windowsPath.c_str(), &st) == 0;
#endif
}

std::string ReadFileText(const std::string &windowsPath)
{
    // Binary mode keeps carriage returns and 0x1A bytes as they are. A file that can't be opened
    // gives an empty string, just like an empty file, so use FileExists to tell them apart.
    std::ifstream in(windowsPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<unsigned char> ReadFileBytes(const std::string &windowsPath)
{
    std::string text = ReadFileText(windowsPath);
    return std::vector<unsigned char>(text.begin(), text.end());
}

bool WriteFileText(const std::string &windowsPath, const std::string &bytes)
{
    std::ofstream out(windowsPath, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing writes out what is still buffered, so the test after it also catches an error that
    // shows up only then, such as a full disk.
    out.close();
    return bool(out);
}

// ---- Linux commands -----------------------------------------------------------------------

std::string CommandResult::Text() const
{
    // The added note makes a command that failed to run differ from one that ran and printed
    // nothing.
    std::string text = out + err;
    if (!started)
        text += "[the command could not be started]\n";
    else if (!finished)
        text += "[the command did not finish within its time-out]\n";
    return text;
}

// The command goes into a script file, and a second script runs it under timeout with its output
// sent to files, which are read back at the end. The command itself therefore needs no extra
// quoting. When the scripts can't be written the result comes back unstarted.
CommandResult RunHostCommand(const std::string &shellCommand, unsigned timeoutMs)
{
    // Process id and serial together keep file names apart between threads and between programs
    // that share the folder: 1234_1, 1234_2 and so on.
    static std::atomic<unsigned> serial{0};
    CommandResult r;
    const std::string dir = OutputDir() + "host-commands/";
    MakeDirs(UnixToWindowsPath(dir));
#ifdef _WIN32
    const std::string id = std::to_string(GetCurrentProcessId());
#else
    const std::string id = std::to_string(getpid());
#endif
    const std::string base = dir + id + "_" + std::to_string(++serial);
    const std::string body = base + ".cmd", out = base + ".out", err = base + ".err",
                      status = base + ".status";
    // Rounded up to whole seconds: 1500 ms gives 2 and 1 ms gives 1. Rounding down would turn a
    // short limit into 0, which timeout takes as no limit.
    const unsigned seconds = (timeoutMs + 999) / 1000;
    // The time-out ends the command's whole process group; the status file is written last.
    std::string launcher = "timeout -k 5 " + std::to_string(seconds) + " /bin/sh " +
                           ShellQuote(body) + " >" + ShellQuote(out) + " 2>" + ShellQuote(err) +
                           " </dev/null\n" + "echo $? >" + ShellQuote(status + ".part") + "\n" +
                           "mv " + ShellQuote(status + ".part") + " " + ShellQuote(status) + "\n";
    // Both files are written in binary mode, so they keep the bare line feeds that sh expects.
    if (!WriteFileText(UnixToWindowsPath(body), shellCommand + "\n") ||
        !WriteFileText(UnixToWindowsPath(base + ".sh"), launcher))
        return r;
#ifdef _WIN32
    // Wine starts a Linux program from CreateProcess but its handle does not follow the
    // program's end: the status file tells it.
    std::string line = "/bin/sh \"" + base + ".sh\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return r;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    r.started = true;
    const std::string statusWin = UnixToWindowsPath(status);
    // The status file is written under another name and then renamed, so once it is visible its
    // text and both outputs are complete. The extra 15 s leave room for the 5 s between the first
    // signal and the kill, and for a slow start.
    WaitUntil([&] { return FileExists(statusWin); }, timeoutMs + 15000, 10);
#else
    // system returns when the launcher has ended, so no wait for the status file is needed here.
    int rc = std::system(("/bin/sh " + ShellQuote(base + ".sh")).c_str());
    r.started = rc != -1;
#endif
    const std::string code = ReadFileText(UnixToWindowsPath(status));
    r.out = ReadFileText(UnixToWindowsPath(out));
    r.err = ReadFileText(UnixToWindowsPath(err));
    // An empty code means the status file did not appear in time; status and finished then keep
    // their initial values.
    if (!code.empty()) {
        r.status = std::atoi(code.c_str());
        // 124: the time-out ended it; 137: it had to be killed.
        r.finished = r.status != 124 && r.status != 137;
    }
    // A command that ended by itself is cleaned up whatever its status. After a time-out the
    // scripts and the partial output stay in host-commands.
    if (r.finished) {
        for (const std::string &f : {body, base + ".sh", out, err, status}) {
#ifdef _WIN32
            DeleteFileA(UnixToWindowsPath(f).c_str());
#else
            unlink(f.c_str());
#endif
        }
    }
    return r;
}

std::string RunHostText(const std::string &shellCommand, bool *finished, unsigned timeoutMs)
{
    // The flag is written in every case, so finished must not be null.
    CommandResult r = RunHostCommand(shellCommand, timeoutMs);
    *finished = r.finished;
    return r.Text();
}

// args goes to the shell as it is, so it can hold several options but must bring its own quoting;
// only the path is quoted here.
CommandResult Ffprobe(const std::string &unixPath, const std::string &args)
{
    return RunHostCommand("ffprobe -v error " + args + " " + ShellQuote(unixPath));
}

// Without wrappers ffprobe prints plain key=value lines, the form FieldOf reads.
std::string ProbeEntries(const std::string &unixPath, const std::string &entries)
{
    return Ffprobe(unixPath, "-show_entries " + entries + " -of default=noprint_wrappers=1").Text();
}

std::string ProbeCsv(const std::string &unixPath, const std::string &args)
{
    std::string out = Ffprobe(unixPath, args + " -of csv=p=0").Text();
    // Only the end is trimmed: "1920,1080," with a line feed gives "1920,1080", while line ends
    // between rows stay.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ','))
        out.pop_back();
    return out;
}

std::string MediaInfo(const std::string &unixPath, const std::string &form)
{
    // The echo after || puts a failure into the returned text, so a broken run doesn't pass for an
    // empty answer.
    bool finished = false;
    std::string out = RunHostText("mediainfo --Output=" + ShellQuote(form) + " " +
                                      ShellQuote(unixPath) + " || echo mediainfo failed",
                                  &finished, 60000);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return finished ? out : "mediainfo did not finish";
}

// An empty result means the whole file decoded without a message. The null output throws the
// decoded data away, -xerror stops at the first error, and a failing exit adds a line of its own.
std::string DecodeErrors(const std::string &unixPath)
{
    bool finished = false;
    std::string errors = RunHostText("ffmpeg -nostdin -v error -xerror -i " + ShellQuote(unixPath) +
                                         " -f null - 2>&1 || echo ffmpeg failed",
                                     &finished, 60000);
    return finished ? errors : "ffmpeg did not finish";
}

// -nostdin stops ffmpeg from reading keys. args reaches the shell unquoted, as in Ffprobe.
CommandResult Ffmpeg(const std::string &args, unsigned timeoutMs)
{
    return RunHostCommand("ffmpeg -nostdin " + args, timeoutMs);
}

// Returns the value of the first line that starts with key=. A missing key and an empty value both
// give an empty string.
std::string FieldOf(const std::string &text, const std::string &key)
{
    size_t at = 0;
    const std::string wanted = key + "=";
    while ((at = text.find(wanted, at)) != std::string::npos) {
        // A match counts only at the start of a line. Looking for width in "coded_width=7"
        // followed by the line "width=640", the first hit comes after an underscore and is passed
        // over, and the second gives 640.
        if (at == 0 || text[at - 1] == '\n') break;
        at += wanted.size();
    }
    if (at == std::string::npos) return "";
    at += wanted.size();
    size_t end = text.find_first_of("\r\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// ---- Waiting ------------------------------------------------------------------------------

bool WaitUntil(const std::function<bool()> &done, unsigned timeoutMs, unsigned pollMs)
{
    // The steady clock doesn't jump when the system time is set, so the time-out keeps its length.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        // Asked once more because the condition may have come true between the check above and the
        // reading of the clock. With a time-out of 0 done can thus run twice, so it must bear
        // being repeated.
        if (std::chrono::steady_clock::now() >= end) return done();
        Pause(pollMs);
    }
}

#ifdef _WIN32
void PumpMessagesFor(unsigned ms)
{
    // The unsigned difference to this start stays right even when the tick count wraps round to 0.
    // The loop tests it at the end, so one round runs even for 0 ms.
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    } while (GetTickCount() - start < ms);
}

bool PumpUntil(const std::function<bool()> &done, unsigned timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is emptied before done is asked, so the condition sees the effect of messages
        // that have already arrived.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        // Wakes early when a message comes and otherwise after 20 ms, so done is still polled in a
        // quiet thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Builds the block a WM_DROPFILES message carries: a header, then the ANSI paths one after
// another. Returns null when memory runs out; otherwise the block is unlocked and passes to the
// caller.
HGLOBAL MakeDropFiles(const std::vector<std::string> &paths)
{
    // Each path brings its own terminator and one more ends the list: paths of 4 and 5 characters
    // need the header + 1 + 5 + 6 bytes.
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string &p : paths) size += p.size() + 1;
    // Zeroed memory supplies the list's last terminator and leaves fWide at 0, which marks the
    // names as ANSI.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!h) return nullptr;
    auto *drop = static_cast<DROPFILES *>(GlobalLock(h));
    // The offset counts from the start of the block, so the names begin right behind the header.
    drop->pFiles = sizeof(DROPFILES);
    char *at = reinterpret_cast<char *>(drop + 1);
    for (const std::string &p : paths) {
        memcpy(at, p.c_str(), p.size() + 1);
        at += p.size() + 1;
    }
    GlobalUnlock(h);
    return h;
}

const char *RegisterWindowClass(const char *name, WNDPROC proc, HBRUSH background)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    // The result is ignored, so a repeated call with the same name just returns it. The procedure
    // registered first stays in force, so each procedure needs a name of its own.
    RegisterClassA(&wc);
    return name;
}

HWND MakeMessageWindow(const char *className, WNDPROC proc)
{
    // A child of HWND_MESSAGE is never shown and gets no broadcasts; it only receives messages
    // sent or posted to it.
    return CreateWindowA(RegisterWindowClass(className, proc), "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

HANDLE StartProgram(const std::string &commandLine, const std::string &folder)
{
    // CreateProcess is declared to take a writable command line, hence the copy.
    std::string line = commandLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return nullptr;
    // The thread handle isn't needed, and closing it doesn't stop the program. The process handle
    // goes to the caller, who must close it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

ProgramResult RunProgram(const std::string &commandLine, unsigned timeoutMs)
{
    ProgramResult r;
    HANDLE process = StartProgram(commandLine);
    if (!process) return r;
    r.started = true;
    r.ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    if (!r.ended) {
        TerminateProcess(process, 0xFFFFFFFF);
        // TerminateProcess only begins the ending. The wait gives the program up to 5 s to be
        // gone, and its files released, before the caller goes on.
        WaitForSingleObject(process, 5000);
    }
    DWORD code = 0xFFFFFFFF;
    // The code is taken only from a program that ended by itself, so one killed here keeps the
    // initial exitCode.
    if (r.ended && GetExitCodeProcess(process, &code)) r.exitCode = code;
    CloseHandle(process);
    return r;
}

HRESULT CallServerEntry(const std::string &dll, const char *entry)
{
    // A bare "x.dll" is taken from the binaries' folder, while anything with a separator or a
    // drive is used as given.
    const bool bare = dll.find_first_of("\\/:") == std::string::npos;
    HMODULE m = LoadLibraryA((bare ? BinaryPathWindows(dll) : dll).c_str());
    if (!m) return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * ServerCall)();
    auto f = reinterpret_cast<ServerCall>(reinterpret_cast<void *>(GetProcAddress(m, entry)));
    // A missing entry gives E_FAIL, the same as a DLL that doesn't load. The call must come before
    // FreeLibrary, which may unload the code.
    const HRESULT hr = f ? f() : E_FAIL;
    FreeLibrary(m);
    return hr;
}

bool RegisterServer(const std::string &dll)
{
    // Only S_OK passes; other success codes such as S_FALSE count as failure.
    return CallServerEntry(dll, "DllRegisterServer") == S_OK;
}

bool EventSignalled(const char *name)
{
    HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!h) return false;
    // A wait of 0 ms only looks. On an auto-reset event a look that finds it set also resets it,
    // so the next call returns false.
    const bool set = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return set;
}

bool SetRegistryText(HKEY root, const std::string &key, const char *name, const std::string &value)
{
    HKEY h;
    // The registry calls return 0 for success, so any other value leaves here. A missing key is
    // created.
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr))
        return false;
    // The size of a REG_SZ includes its terminator, hence the + 1.
    const bool ok = RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                   DWORD(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool SetRegistryDword(HKEY root, const std::string &key, const char *name, DWORD value)
{
    HKEY h;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr))
        return false;
    const bool ok = RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                                   sizeof value) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

ScopedRegistryText::ScopedRegistryText(HKEY root, const std::string &key, const char *name,
                                       const std::string &value)
    : root_(root), key_(key), name_(name)
{
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        char old[2048];
        DWORD size = sizeof old, type = 0;
        // Only a REG_SZ value that fits the buffer is remembered; otherwise the destructor deletes
        // the value.
        had_ = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE *>(old), &size) ==
                   ERROR_SUCCESS &&
               type == REG_SZ;
        // Registry text may be stored with or without its terminator. It is dropped here because
        // SetRegistryText adds it again.
        if (had_) old_.assign(old, size && old[size - 1] == '\0' ? size - 1 : size);
        RegCloseKey(h);
    }
    SetRegistryText(root, key, name, value);
}

ScopedRegistryText::~ScopedRegistryText()
{
    if (had_) {
        SetRegistryText(root_, key_, name_.c_str(), old_);
        return;
    }
    // There was no text to put back, so the value is deleted. A key that the constructor created
    // stays.
    HKEY h;
    if (RegOpenKeyExA(root_, key_.c_str(), 0, KEY_SET_VALUE, &h) == ERROR_SUCCESS) {
        RegDeleteValueA(h, name_.c_str());
        RegCloseKey(h);
    }
}

// Makes a packed bitmap, with the header and the pixels in one block. colour is asked once per
// pixel, with y counted from the top, and answers as 0xRRGGBB.
std::vector<unsigned char> MakeDib24(int width, int height,
                                     const std::function<DWORD(int x, int y)> &colour)
{
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and gets 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> dib(sizeof(BITMAPINFOHEADER) + size_t(stride) * height);
    auto *header = reinterpret_cast<BITMAPINFOHEADER *>(dib.data());
    header->biSize = sizeof *header;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biSizeImage = DWORD(stride) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A positive height means the bottom row is stored first, so with height 2 the row y =
            // 0 goes to stored row 1. Bytes lie in the order blue, green, red: 0x112233 is stored
            // as 33 22 11.
            DWORD c = colour(x, y);
            unsigned char *p =
                dib.data() + sizeof *header + size_t(height - 1 - y) * stride + x * 3;
            p[0] = (unsigned char)(c), p[1] = (unsigned char)(c >> 8),
            p[2] = (unsigned char)(c >> 16);
        }
    return dib;
}

// Reads the layout MakeDib24 writes: 24 bits, bottom row first, no colour table. Neither the
// format nor x and y are checked, so they must fit. The result is 0xRRGGBB again.
DWORD DibPixel(const void *dib, int x, int y)
{
    const auto *h = static_cast<const BITMAPINFOHEADER *>(dib);
    const auto *rows = reinterpret_cast<const unsigned char *>(h + 1);
    const int stride = (h->biWidth * 3 + 3) & ~3;
    const unsigned char *p = rows + size_t(h->biHeight - 1 - y) * stride + x * 3;
    return DWORD(p[2]) << 16 | DWORD(p[1]) << 8 | p[0];
}

int ShownPixels(HWND window, DWORD colour)
{
    RECT r;
    if (!GetClientRect(window, &r)) return 0;
    HDC dc = GetDC(window);
    // A COLORREF keeps red in its lowest byte, so 0x112233 has to become 0x332211 before it can be
    // compared.
    const COLORREF want = RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    int count = 0;
    // GetPixel returns CLR_INVALID for a point it can't read, and that never equals want, so such
    // points aren't counted.
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) count += GetPixel(dc, x, y) == want;
    ReleaseDC(window, dc);
    return count;
}

// Takes the whole screen, not one window. import runs on the Unix side and so needs the path in
// that form; the file is then checked in Windows form.
bool Screenshot(const std::string &pngWindowsPath)
{
    const CommandResult r = RunHostCommand(
        "import -window root " + ShellQuote(WindowsToUnixPath(pngWindowsPath)), 30000);
    return r.Ok() && FileExists(pngWindowsPath);
}

std::string WineProfileString(const std::string &windowsPath, const char *section, const char *key)
{
    char buf[512];
    // The default text tells an absent key from one with an empty value. Values longer than 511
    // characters are cut.
    GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, windowsPath.c_str());
    return buf;
}

bool CopyFromBin(const std::vector<std::string> &names, const std::string &folder)
{
    // The copy stands before && ok, so every file is tried even after one has failed. folder is
    // joined as it is and needs its final separator; existing files are overwritten.
    bool ok = true;
    for (const std::string &name : names)
        ok = CopyFileA(BinaryPathWindows(name).c_str(), (folder + name).c_str(), FALSE) && ok;
    return ok;
}

// Copies one file from the test's own folder once under each name. As in CopyFromBin, a failure
// doesn't stop the rest.
bool CopyTestModuleAs(const std::string &module, const std::string &folder,
                      const std::vector<std::string> &names)
{
    bool ok = true;
    for (const std::string &name : names)
        ok = CopyFileA(TestPathWindows(module).c_str(), (folder + name).c_str(), FALSE) && ok;
    return ok;
}

void PutBinOnPath()
{
    std::string bin = BinaryDirWindows();
    if (!bin.empty() && bin.back() == '\\') bin.pop_back();
    // The first call returns the size with the terminator and the second the length without it, so
    // the resize cuts the terminator off.
    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string path(size, '\0');
    if (size) path.resize(GetEnvironmentVariableA("PATH", &path[0], size));
    // When the folder already leads PATH nothing changes, so repeated calls don't make it longer.
    if (path.compare(0, bin.size() + 1, bin + ";") == 0) return;
    SetEnvironmentVariableA("PATH", (bin + ";" + path).c_str());
}

bool WriteProfileValues(const std::string &windowsPath, const ProfileValues &values)
{
    bool ok = true;
    for (const ProfileValue &v : values)
        ok = WritePrivateProfileStringA(v.section.c_str(), v.key.c_str(), v.value.c_str(),
                                        windowsPath.c_str()) &&
             ok;
    // With three nulls the call writes out the cached profile, so code that reads the file
    // directly sees the new values. Its result says nothing about the writes and is left out of
    // ok.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, windowsPath.c_str());
    return ok;
}

// Makes sure some of the current minute is left. With latestSecond 40, a call at 12:00:50 waits
// about ten seconds and returns 12:01:00, while one at 12:00:30 returns at once.
SYSTEMTIME LocalTimeByMinuteSecond(int latestSecond)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (now.wSecond <= latestSecond) return now;
    const WORD minute = now.wMinute;
    WaitUntil(
        [&] {
            // The check refreshes now itself, so the time returned is the one that showed the new
            // minute. 61 s is longer than any wait for the next minute.
            GetLocalTime(&now);
            return now.wMinute != minute;
        },
        61000, 50);
    return now;
}

// Numbers are written without leading zeros, so 09:05 gives "9" and "5". The seconds of start are
// dropped.
ProfileValues ScheduleMinuteValues(const SYSTEMTIME &start)
{
    return {{"TV", "StartHour", std::to_string(start.wHour)},
            {"TV", "StartMinute", std::to_string(start.wMinute)},
            {"TV", "Duration", "1"}};
}

ProfileValues ScheduleEncoderValues(bool full)
{
    ProfileValues v = {{"MPEG", "Stream", "2"},           {"MPEG", "Kind", "2"},
                       {"VIDEO", "Profile", "2"},         {"VIDEO", "Size", "0"},
                       {"VIDEO", "Bitrate", "6000000"},   {"VIDEO", "BitrateMax", "6000000"},
                       {"AUDIO", "SamplingRate", "48000"}, {"AUDIO", "Bitrate", "224000"}};
    // The extra entries are appended and repeat no section and key from above, so they override
    // nothing.
    if (full)
        v.insert(v.end(), {{"VIDEO", "BitrateMode", "0"},
                           {"VIDEO", "GOPPattern", "1"},
                           {"VIDEO", "PictureCount", "15"},
                           {"VIDEO", "PictureInterval", "3"},
                           {"VIDEO", "AspectRatio", "0"},
                           {"AUDIO", "Format", "0"},
                           {"AUDIO", "Channel", "0"},
                           {"TV", "ParamType", "0"}});
    return v;
}

bool JapaneseUi()
{
    // Compares the primary language only and asks for the language of the user interface, which
    // can differ from the regional format and the code page.
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

std::string AnsiFromUtf8(const std::string &utf8)
{
    // The conversion goes through UTF-16, with each step asked for its size first. A length of -1
    // counts the terminator, so even an empty text gives 1 and 0 means failure.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::string();
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    int m = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return std::string();
    std::string ansi(size_t(m), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], m, nullptr, nullptr);
    // Cuts the terminator that was counted in m, so the string's length is that of the text.
    ansi.resize(size_t(m - 1));
    return ansi;
}

std::string UiText(const char *english, const char *japaneseUtf8)
{
    // The Japanese text is converted to the ANSI code page to match what the A functions return;
    // the English one passes unchanged.
    return JapaneseUi() ? AnsiFromUtf8(japaneseUtf8) : std::string(english);
}

std::wstring ResourceString(HMODULE module, UINT id, LANGID language)
{
    // Strings come in blocks of 16, each a length-prefixed UTF-16 text.
    HRSRC found = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_STRING),
                                  MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!found) return std::wstring();
    HGLOBAL loaded = LoadResource(module, found);
    const WCHAR *p = loaded ? static_cast<const WCHAR *>(LockResource(loaded)) : nullptr;
    if (!p) return std::wstring();
    // Each step passes one length word and its text. Id 35 lies in block 35 / 16 + 1 = 3 as entry
    // 35 % 16 = 3, so three entries are skipped.
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    // The texts have no terminator, so the length word sets the end. An unused id has length 0 and
    // gives an empty string.
    return std::wstring(p + 1, *p);
}
#endif

// ---- Environment -------------------------------------------------------------------------

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
#ifdef _WIN32
    char old[4096];
    DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    // 0 comes back for an unset variable and for an empty one, so on Windows both are removed at
    // the end.
    had_ = n > 0 && n < sizeof old;
    if (had_) old_.assign(old, n);
#else
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    // Copied because the pointer from getenv may no longer hold once the variable is changed.
    if (had_) old_ = old;
#endif
    // Must follow the saving above, or the new value would be taken for the old one.
    Set(value);
}

ScopedEnv::~ScopedEnv()
{
    Set(had_ ? old_.c_str() : nullptr);
}

void ScopedEnv::Set(const char *value)
{
#ifdef _WIN32
    // A null value removes the variable here, so Windows needs no separate branch.
    SetEnvironmentVariableA(name_.c_str(), value);
#else
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
#endif
}

namespace {
// PATH without the deliverables' folder (compared without case and final separator).
std::string PathWithoutBin()
{
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    auto key = [](std::string entry) {
        while (!entry.empty() && (entry.back() == '\\' || entry.back() == '/')) entry.pop_back();
        for (char &c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return entry;
    };
    // Both sides of the comparison go through key, so "C:\Bin\" and "c:\bin" count as the same
    // folder.
    const std::string bin = key(BinaryDirWindows());
    const std::string path = Env("PATH");
    std::string kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        const std::string entry = path.substr(start, end - start);
        // Empty entries are dropped along with the folder. The rest keep their order and their own
        // spelling, since key serves only for comparing.
        if (!entry.empty() && key(entry) != bin) {
            if (!kept.empty()) kept += separator;
            kept += entry;
        }
        start = end + 1;
    }
    return kept;
}
}  // namespace

// PATH is read and filtered before the base class saves and replaces it. The temporary string
// lives until the base constructor returns, and the base destructor brings the old PATH back.
ScopedBinOffPath::ScopedBinOffPath() : ScopedEnv("PATH", PathWithoutBin().c_str()) {}

// Returns one number for each matching line, in the order of the log. A missing log gives an empty
// list.
std::vector<uint32_t> SimulatedCardTunings(const std::string &logPath)
{
    std::vector<uint32_t> out;
    std::istringstream log(ReadFileText(logPath));
    std::string line;
    while (std::getline(log, line)) {
        // high and low are joined into one word: 0x10 and 0x00 give 4096, and (4096 * 625 -
        // 457500) / 10 is 210250.
        unsigned address, high, low, control, band;
        // Catches anything after the fifth number: sscanf then returns 6 and the line is skipped.
        // The blank before %c passes over white space, so a carriage return at the end does no
        // harm.
        char more;
        if (std::sscanf(line.c_str(), "S %x %x %x %x %x %c", &address, &high, &low, &control,
                        &band, &more) == 5 &&
            address == 0xC2)
            out.push_back(uint32_t(((high << 8 | low) * 625 - 457500) / 10));
    }
    return out;
}

}  // namespace qvtest
