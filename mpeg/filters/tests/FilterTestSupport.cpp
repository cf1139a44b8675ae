/*
 * Adapts the shared test kit to the Windows paths the filters use; most functions convert a path
 * and pass the call on. RecordOnSimulatedCard does more: it loads the encoder library, drives one
 * recording through its exported entries and returns the name of the step that failed.
 */
#include "FilterTestSupport.h"

#include <windows.h>

#include <cstdint>

#include "MpegFixtures.h"
#include "TestKit.h"

namespace pireltest {

std::string OutFolder(const std::string &name)
{
    std::string dir = qvtest::OutputPathWindows(name);
    qvtest::MakeDirs(dir);
    return dir + "\\";
}

std::string Fixture(const std::string &name)
{
    return qvtest::UnixToWindowsPath(dvktest::Fixture(name));
}

Bytes ReadAll(const std::string &path)
{
    return qvtest::ReadFileBytes(path);
}

void WriteAll(const std::string &path, const Bytes &bytes)
{
    // Built from a range, the string keeps zero bytes inside binary data.
    qvtest::WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

bool RunHost(const std::string &command)
{
    // Only the finished flag is passed on, so a caller that needs the command's own success must
    // check what it produced.
    return qvtest::RunHostCommand(command).finished;
}

std::string UnixPath(const std::string &windowsPath)
{
    return qvtest::WindowsToUnixPath(windowsPath);
}

std::vector<std::vector<long long>> Rows(const std::string &path)
{
    std::vector<std::vector<long long>> rows;
    // Rows are copied number by number, so the kit's number type need not be long long.
    for (const auto &row : dvktest::Rows(qvtest::WindowsToUnixPath(path)))
        rows.emplace_back(row.begin(), row.end());
    return rows;
}

std::map<std::string, std::string> KeyValues(const std::string &path)
{
    return dvktest::KeyValues(qvtest::WindowsToUnixPath(path));
}

std::string RecordOnSimulatedCard(const std::string &file, int seconds)
{
    typedef int(__cdecl * GetIdFn)(int *);
    typedef int(__cdecl * IdFn)(uint32_t);
    typedef int(__cdecl * InitExFn)(uint32_t, int, const void *);
    typedef int(__cdecl * FileFn)(uint32_t, int, const char *);
    typedef int(__cdecl * TimeFn)(uint32_t, int, int);
    typedef int(__cdecl * IdIntFn)(uint32_t, int);
    typedef int(__cdecl * StatusFn)(uint32_t, void *);
    // Set up before the library loads and, as a local, torn down only after FreeLibrary below.
    qvtest::SimulatedCardEnv card(qvtest::kEncoderBoardSettings);
    HMODULE lib = LoadLibraryA("Yarnel.dll");
    if (!lib) return "Yarnel.dll did not load";
    auto entry = [lib](const char *name) {
        return reinterpret_cast<void *>(GetProcAddress(lib, name));
    };
    auto getId = reinterpret_cast<GetIdFn>(entry("ENC_GET_ID"));
    auto release = reinterpret_cast<IdFn>(entry("ENC_RELEASE_ID"));
    auto initEx = reinterpret_cast<InitExFn>(entry("ENC_Initialize_Ex"));
    auto setFile = reinterpret_cast<FileFn>(entry("ENC_Set_Movie_File"));
    auto setTime = reinterpret_cast<TimeFn>(entry("ENC_Set_Record_Time"));
    auto initMovie = reinterpret_cast<IdFn>(entry("ENC_Init_Movie"));
    auto record = reinterpret_cast<IdIntFn>(entry("ENC_Record_Movie"));
    auto status = reinterpret_cast<StatusFn>(entry("ENC_Get_Status"));
    auto terminate = reinterpret_cast<IdFn>(entry("ENC_Terminate"));
    // Doubles as the go-ahead: while it is empty, the next stage runs.
    std::string failed;
    int id = 0;
    // No entry is called until all nine are known to be present; then getId supplies the id the
    // others need.
    if (!getId || !release || !initEx || !setFile || !setTime || !initMovie || !record ||
        !status || !terminate)
        failed = "an ENC_ entry is missing";
    else if (getId(&id) != 0)
        failed = "ENC_GET_ID";
    if (failed.empty()) {
        const uint32_t h = uint32_t(id);
        // Removes a leftover of an earlier run, so it cannot pass for this recording.
        DeleteFileA(file.c_str());
        if (initEx(h, 0, nullptr) != 0)
            failed = "ENC_Initialize_Ex";
        else if (setFile(h, 0, file.c_str()) != 0)
            failed = "ENC_Set_Movie_File";
        else if (setTime(h, seconds, 1) != 0)
            failed = "ENC_Set_Record_Time";
        else if (initMovie(h) != 0)
            failed = "ENC_Init_Movie";
        else if (record(h, 0) != 0)
            failed = "ENC_Record_Movie";
        else {
            int state = 0;  // 3: idle again, the time limit ended the recording
            // Each poll refreshes state before comparing it. For 3 seconds the limit is 3 * 1000 +
            // 15000 = 18000, which leaves 15000 beyond the recording itself.
            if (!qvtest::WaitUntil([&] { return status(h, &state), state == 3; },
                                   unsigned(seconds) * 1000 + 15000, 50))
                failed = "the recording did not end by its time limit (state " +
                         std::to_string(state) + ")";
        }
        // Reached after a failed step too, so an id once obtained is given back; terminate comes
        // first, while the id is still held.
        terminate(h);
        release(h);
    }
    FreeLibrary(lib);
    return failed;
}

}  // namespace pireltest
