// The test kit: what the suite's tests need around the code under test. It builds for the
// Windows tests (run under Wine) and for the native tests alike.
//
// Two forms of path appear in the tests:
//  - a Unix path names a file on the Linux host (what ffmpeg, ffprobe and the shell are given);
//  - a Windows path names the same file as the test program opens it (drive Z: under Wine).
// In the native build both forms are the same string.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace qvtest {

// ---- Paths -------------------------------------------------------------------------------

// "/a/b" -> "Z:\a\b" (native build: unchanged).
std::string UnixToWindowsPath(const std::string &unixPath);
// "Z:\a\b" -> "/a/b"; other drives through Wine's own mapping (native build: unchanged).
std::string WindowsToUnixPath(const std::string &windowsPath);
// s in single quotes for /bin/sh.
std::string ShellQuote(const std::string &s);

// ---- Folders -----------------------------------------------------------------------------

// This test's output folder: build/<tree>/test-out/<test>/ (QV_TEST_OUT, set by qv_add_test;
// run by hand, the folder is found beside the program's bin/ folder). Created on first use.
// Unix form, with a final '/'.
std::string OutputDir();
// A file in the output folder: Unix form, and the same file in Windows form.
std::string OutputPath(const std::string &name);
std::string OutputPathWindows(const std::string &name);
// A subfolder of the output folder, created and emptied (files and subfolders) on every call.
// Unix form with a final '/'; FreshDirWindows gives the Windows form with a final '\'.
std::string FreshDir(const std::string &name);
std::string FreshDirWindows(const std::string &name);
// A folder for inputs that are costly to make (ffmpeg-made media) and shared by the tests of one
// build tree across runs: build/<tree>/test-cache/<name>/ (QV_TEST_CACHE). Unix form, final '/'.
std::string CacheDir(const std::string &name);
// The folder holding what the suite ships, the deliverables and the stand-ins (QV_BIN_DIR, else
// bin/ beside this program's folder), and a file in it; Windows form.
std::string BinaryDirWindows();
std::string BinaryPathWindows(const std::string &name);
// This program's own folder (build/<tree>/tests/: the test programs, fakes and peer programs),
// and a file in it; Windows form.
std::string TestDirWindows();
std::string TestPathWindows(const std::string &name);
// Creates a folder and its parents (Windows form).
bool MakeDirs(const std::string &windowsPath);
// Deletes the files in a folder (Windows form, final separator), keeping its subfolders.
void RemoveFilesIn(const std::string &windowsDir);
// The names of the files in a folder (Windows form, final separator) that match a wildcard
// pattern, sorted.
std::vector<std::string> FilesIn(const std::string &windowsDir, const char *pattern);

// ---- Files (Windows form) -----------------------------------------------------------------

bool FileExists(const std::string &windowsPath);
std::string ReadFileText(const std::string &windowsPath);  // empty when missing
std::vector<unsigned char> ReadFileBytes(const std::string &windowsPath);
bool WriteFileText(const std::string &windowsPath, const std::string &bytes);

// ---- Linux commands -----------------------------------------------------------------------

// How a shell command on the Linux host ended.
struct CommandResult {
    bool started = false;   // the shell could be launched
    bool finished = false;  // it ended by itself within its time-out
    int status = -1;        // its exit status when finished
    std::string out, err;   // standard output and standard error
    bool Ok() const { return finished && status == 0; }
    // Standard output, then standard error, then a line saying why the command did not finish
    // (so a check that expects an empty text fails when the command never ran).
    std::string Text() const;
};

constexpr unsigned kCommandTimeoutMs = 120000;

// Runs a /bin/sh command line on the Linux host and waits for it, at most timeoutMs: past that
// the command and its children are ended (and reported as not finished). From Wine, Linux
// programs are started directly but cannot be waited on, so the command runs from a script in
// the output folder that reports its end through a status file.
CommandResult RunHostCommand(const std::string &shellCommand,
                             unsigned timeoutMs = kCommandTimeoutMs);
// The same, giving Text(); *finished tells whether the command finished within its time-out.
std::string RunHostText(const std::string &shellCommand, bool *finished,
                        unsigned timeoutMs = kCommandTimeoutMs);

// ffprobe -v error <args> <file> (a Unix path).
CommandResult Ffprobe(const std::string &unixPath, const std::string &args);
// ffprobe's key=value lines of -show_entries `entries`, with no section wrappers.
std::string ProbeEntries(const std::string &unixPath, const std::string &entries);
// ffprobe's comma-separated values of -show_entries `entries` (or other arguments), one line per
// stream or packet, without trailing line ends or commas.
std::string ProbeCsv(const std::string &unixPath, const std::string &args);
// mediainfo's --Output=<form> of the file (a Unix path), such as "Video;%Width%,%Height%", without
// the trailing line end; "mediainfo failed" when it cannot run.
std::string MediaInfo(const std::string &unixPath, const std::string &form);
// ffmpeg's complaints when it decodes the whole file (a Unix path), stopping at the first error:
// empty when the file decodes cleanly.
std::string DecodeErrors(const std::string &unixPath);
// ffmpeg -nostdin <args>.
CommandResult Ffmpeg(const std::string &args, unsigned timeoutMs = kCommandTimeoutMs);
// The value of key in key=value lines ("" when absent).
std::string FieldOf(const std::string &text, const std::string &key);

// ---- Waiting ------------------------------------------------------------------------------

// Asks done() every pollMs until it holds or timeoutMs have passed; returns its last answer.
bool WaitUntil(const std::function<bool()> &done, unsigned timeoutMs, unsigned pollMs = 10);

#ifdef _WIN32
// Dispatches this thread's window messages for ms milliseconds.
void PumpMessagesFor(unsigned ms);
// Dispatches this thread's window messages until done() holds or timeoutMs have passed; returns
// done()'s last answer.
bool PumpUntil(const std::function<bool()> &done, unsigned timeoutMs);
// The shell's WM_DROPFILES data (a DROPFILES block) for the given Windows paths; the receiver
// frees it with DragFinish.
HGLOBAL MakeDropFiles(const std::vector<std::string> &paths);

// Registers a window class of this program (module of the process) with procedure proc and a
// background brush (none: the windows paint their own); a name registered already keeps its
// first procedure. The class name comes back.
const char *RegisterWindowClass(const char *name, WNDPROC proc, HBRUSH background = nullptr);
// A message-only window of a class registered with proc (RegisterWindowClass); null on failure.
HWND MakeMessageWindow(const char *className, WNDPROC proc);

// How a Windows program run by RunProgram ended.
struct ProgramResult {
    bool started = false;
    bool ended = false;  // within the time-out; otherwise it was terminated
    unsigned long exitCode = 0xFFFFFFFF;
};
// Starts a Windows program (a command line with Windows quoting; it inherits this process's
// environment) in `folder` (empty: this process's current folder); its process handle, which the
// caller closes, or null when it could not start.
HANDLE StartProgram(const std::string &commandLine, const std::string &folder = "");
// Starts a Windows program as StartProgram does and waits at most timeoutMs for its end.
ProgramResult RunProgram(const std::string &commandLine, unsigned timeoutMs);
// Loads a COM server (a bare name is taken from bin/), calls one of its entries (DllRegisterServer,
// DllUnregisterServer) and unloads it; E_FAIL when the DLL or the entry is missing.
HRESULT CallServerEntry(const std::string &dll, const char *entry);
// DllRegisterServer of a COM server (as CallServerEntry finds it); true when it answered S_OK.
bool RegisterServer(const std::string &dll);
// Whether the named event exists and is set (it is left as it is).
bool EventSignalled(const char *name);

// Registry values written by the tests (the key is created); true when written.
bool SetRegistryText(HKEY root, const std::string &key, const char *name, const std::string &value);
bool SetRegistryDword(HKEY root, const std::string &key, const char *name, DWORD value);
// A text value set for the life of the object; the earlier value (or its absence) comes back after.
class ScopedRegistryText {
public:
    ScopedRegistryText(HKEY root, const std::string &key, const char *name, const std::string &value);
    ~ScopedRegistryText();
    ScopedRegistryText(const ScopedRegistryText &) = delete;
    ScopedRegistryText &operator=(const ScopedRegistryText &) = delete;

private:
    HKEY root_;
    std::string key_, name_, old_;
    bool had_ = false;
};

// A packed 24-bit DIB (BITMAPINFOHEADER, then bottom-up rows padded to four bytes) of width x
// height whose pixel (x, y), y from the top, colour(x, y) gives as 0x00RRGGBB.
std::vector<unsigned char> MakeDib24(int width, int height,
                                     const std::function<DWORD(int x, int y)> &colour);

// Pixel (x, y), y from the top, of such a packed bottom-up 24-bit DIB, as 0x00RRGGBB.
DWORD DibPixel(const void *dib, int x, int y);

// The pixels of exactly colour (0x00RRGGBB) that a window's client area shows on the screen.
int ShownPixels(HWND window, DWORD colour);

// A picture of the whole test display (Xvfb) in a PNG file (Windows path), taken with
// ImageMagick's import; true when the file was written.
bool Screenshot(const std::string &pngWindowsPath);

// A value as Wine's own profile reader gives it (GetPrivateProfileString), "<missing>" when absent.
std::string WineProfileString(const std::string &windowsPath, const char *section, const char *key);

// Copies files of the deliverables' folder into folder (Windows form, final separator) under
// their own names; true when all were copied.
bool CopyFromBin(const std::vector<std::string> &names, const std::string &folder);
// Copies a test module (a file of this program's folder, such as a fake plug-in) into folder
// under each of the names; true when all were copied.
bool CopyTestModuleAs(const std::string &module, const std::string &folder,
                      const std::vector<std::string> &names);
// Puts the deliverables' folder first on this process's PATH (nothing when it is first already),
// for the programs and libraries the tested programs load by name.
void PutBinOnPath();

// The local time when its second is at most latestSecond; else the local time once the next
// minute has begun (waited for, at most a minute): the rest of the minute is long enough.
SYSTEMTIME LocalTimeByMinuteSecond(int latestSecond);

// Values of a profile (INI) file, such as a schedule parameter file (.pra).
struct ProfileValue {
    std::string section, key, value;
};
using ProfileValues = std::vector<ProfileValue>;
// Writes the values through the profile API (in order, into an existing file or a new one) and
// flushes the file; false when one could not be written.
bool WriteProfileValues(const std::string &windowsPath, const ProfileValues &values);
// A schedule parameter file's item of one minute, starting at start's minute.
ProfileValues ScheduleMinuteValues(const SYSTEMTIME &start);
// The stream and encoder settings of a schedule parameter file that the recording tests use: a
// program stream, MPEG-2 main profile at full size and 6 Mbit/s, 48 kHz audio at 224 kbit/s;
// `full` adds the rate mode, the
// group of pictures (15 pictures, an anchor every 3), the aspect ratio, the audio format and
// channel mode and the parameter type, as the viewer's own items carry them.
ProfileValues ScheduleEncoderValues(bool full);

// ---- User-interface language ---------------------------------------------------------------

// True when the programs run with a Japanese user interface (the Wine prefix's locale), so that
// their resources load in Japanese.
bool JapaneseUi();
// UTF-8 text in this process's ANSI code page (code page 932 under a Japanese locale).
std::string AnsiFromUtf8(const std::string &utf8);
// The text a program shows under the running user interface: english, or japaneseUtf8 in the
// ANSI code page under a Japanese one.
std::string UiText(const char *english, const char *japaneseUtf8);
// String id of a module's string table in one language (UTF-16); empty when that language's
// table lacks it.
std::wstring ResourceString(HMODULE module, UINT id, LANGID language);
#endif

// ---- Environment and the simulated card ----------------------------------------------------

// Sets (or with nullptr removes) an environment variable of this process for the life of the
// object, and restores the earlier value after. Child processes inherit it.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    void Set(const char *value);

private:
    std::string name_, old_;
    bool had_ = false;
};

// Takes the deliverables' folder off PATH for the life of the object, so that a program started
// meanwhile finds only what lies beside it (under Wine, WINEPATH puts bin/ on every test's PATH).
class ScopedBinOffPath : public ScopedEnv {
public:
    ScopedBinOffPath();
};

// The simulated card's settings variable, and the settings of a board the encoder API takes.
constexpr const char *kSimulatorVariable = "KOV72_SIMULATOR";
constexpr const char *kEncoderBoardSettings = "boards=1;flags=0x8000001";

// A simulated card with the given settings ("1", "speed=4", ...) for the life of the object;
// nullptr selects no card at all.
class SimulatedCardEnv : public ScopedEnv {
public:
    explicit SimulatedCardEnv(const char *settings) : ScopedEnv(kSimulatorVariable, settings) {}
};

// The carriers (kHz) the simulated card's tuner was set to, in order, read from the card's
// traffic log (settings "log=<file>", a Windows path): each five-byte synthesizer message to the
// tuner at 0xC2 carries a divider, and the carrier is divider x 62.5 - 45750 kHz.
std::vector<uint32_t> SimulatedCardTunings(const std::string &logPath);

}  // namespace qvtest
