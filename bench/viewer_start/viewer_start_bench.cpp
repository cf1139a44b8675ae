// Start time of Orvane.exe: from CreateProcess to "HALYARD_EVENT_INITIALIZED" and to the live
// view (the card held: request 202 answers 1), with the simulated card and without a card.
// Then the cost of the DirectDraw calls that each overlay object of the card driver library
// used to make (the device enumeration twice, then DirectDrawCreate), on this display.
// Usage: viewer_start_bench.exe [runs]   (under the build tree's Wine)
#include <windows.h>
#include <ddraw.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::string Folder(const char *path)
{
    std::string s = path;
    return s.substr(0, s.find_last_of('\\') + 1);
}

bool Copy(const std::string &from, const std::string &to)
{
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

void CopyTree(const std::string &from, const std::string &to)
{
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((from + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + "\\" + name, to + "\\" + name);
        else
            Copy(from + "\\" + name, to + "\\" + name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

bool Signalled(const char *name)
{
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!event) return false;
    bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    CloseHandle(event);
    return set;
}

bool CardHeld()
{
    HWND video = FindWindowA("Halyard_VideoWindowClass", nullptr);
    if (!video) return false;
    COPYDATASTRUCT cds = {202, 0, nullptr};
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(video, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                               SMTO_NORMAL, 1000, &answer) &&
           answer == 1;
}

struct Run {
    double initialised = -1, live = -1;
    // When each line of the viewer's log first showed (the steps of its start).
    std::vector<std::pair<double, std::string>> steps;
};

// Lines of the log file that were not seen before.
void TakeNewLines(const std::string &log, size_t *seen, double at, Run *run)
{
    FILE *f = fopen(log.c_str(), "rb");
    if (!f) return;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    while (*seen < text.size()) {
        size_t end = text.find('\n', *seen);
        if (end == std::string::npos) break;
        run->steps.emplace_back(at, text.substr(*seen, end - *seen));
        *seen = end + 1;
    }
}

Run StartOnce(const std::string &folder, bool card)
{
    SetEnvironmentVariableA("KOV72_SIMULATOR", card ? "boards=1;flags=0x8001001" : nullptr);
    std::string log = folder + "viewer.log";
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("QV_VIEWER_LOG", log.c_str());
    size_t seen = 0;
    std::string command = "\"" + folder + "Orvane.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency, t0, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    Run run;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return run;
    auto seconds = [&] {
        QueryPerformanceCounter(&now);
        return double(now.QuadPart - t0.QuadPart) / double(frequency.QuadPart);
    };
    while (seconds() < 60 && WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
        TakeNewLines(log, &seen, seconds(), &run);
        if (run.initialised < 0 && Signalled("HALYARD_EVENT_INITIALIZED")) run.initialised = seconds();
        if (card && run.live < 0 && CardHeld()) run.live = seconds();
        if (run.initialised >= 0 && (!card || run.live >= 0)) break;
    }
    if (HANDLE exit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_EXIT")) {
        SetEvent(exit);
        CloseHandle(exit);
    }
    if (WaitForSingleObject(process.hProcess, 20000) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

void Report(const char *what, std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty()) {
        printf("%-40s no value\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    printf("%-40s min %.2f s  median %.2f s  max %.2f s  (%u runs)\n", what, values.front(),
           values[values.size() / 2], values.back(), unsigned(values.size()));
}

BOOL WINAPI AnyDevice(GUID *, LPSTR, LPSTR, LPVOID, HMONITOR)
{
    return TRUE;
}

double Seconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// What an overlay object's DirectDraw set-up used to cost here: two enumeration passes and the
// creation of a DirectDraw object (the surfaces themselves take a few milliseconds).
void ReportDirectDraw(int runs)
{
    std::vector<double> enumeration, creation;
    for (int i = 0; i < runs; ++i) {
        double t0 = Seconds();
        DirectDrawEnumerateExA(AnyDevice, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES);
        DirectDrawEnumerateExA(AnyDevice, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES);
        double t1 = Seconds();
        IDirectDraw *directDraw = nullptr;
        if (SUCCEEDED(DirectDrawCreate(nullptr, &directDraw, nullptr))) {
            creation.push_back(Seconds() - t1);
            directDraw->Release();
        }
        enumeration.push_back(t1 - t0);
    }
    Report("DirectDraw: two enumeration passes", enumeration);
    Report("DirectDraw: DirectDrawCreate", creation);
}
}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The program lies beside the tests, the deliverables in "bin" beside that folder.
    char full[MAX_PATH];
    GetFullPathNameA((Folder(self) + "..\\bin\\").c_str(), sizeof full, full, nullptr);
    std::string bin = full;
    std::string folder = bin + "..\\bench-out\\viewer_start\\";
    CreateDirectoryA((bin + "..\\bench-out").c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char *file : {"Orvane.exe", "Ustrel.dll", "Ustrel2.dll", "Ostrel.dll", "Ketrel.dll"})
        if (!Copy(bin + file, folder + file)) {
            fprintf(stderr, "cannot copy %s\n", file);
            return 1;
        }
    CopyTree(bin + "Skin", folder + "Skin");
    // The card software's folder: the encoder API and the driver library of the build.
    std::string cardPath = bin.substr(0, bin.size() - 1);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(cardPath.c_str()),
                       DWORD(cardPath.size() + 1));
        RegCloseKey(key);
    }
    std::string path = bin + ";" + (getenv("PATH") ? getenv("PATH") : "");
    SetEnvironmentVariableA("PATH", path.c_str());
    for (bool card : {true, false}) {
        std::vector<double> initialised, live;
        for (int i = 0; i < runs; ++i) {
            Run r = StartOnce(folder, card);
            initialised.push_back(r.initialised);
            live.push_back(r.live);
            // The last run's steps show where the time goes.
            if (i == runs - 1)
                for (const auto &step : r.steps)
                    printf("  %6.2f s  %s\n", step.first, step.second.c_str());
        }
        Report(card ? "simulated card: to INITIALIZED" : "no card: to INITIALIZED", initialised);
        if (card) Report("simulated card: to the live view (202 = 1)", live);
    }
    ReportDirectDraw(runs);
    return 0;
}
