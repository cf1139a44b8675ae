// The timed recording job in-process through the real encoder library (Yarnel.dll) and the card
// driver library over the simulated card: the recording decodes, the result file and the album
// entry are written.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include "brakel.h"
#include "encoderlib.h"
#include "inifile.h"
#include "libstate.h"
#include "mirrow.h"
#include "paramfile.h"
#include "recjob.h"
#include "test_util.h"

using namespace brakel;
using namespace brakel_test;

namespace {

// The Unix view of the folder the test records into, for the Linux tools that check the recording
// at the end.
std::string UnixDir()
{
    return qvtest::OutputDir() + "card_job/";
}

// Collects what the job reports. The lock lets the callback append from another thread while the
// test counts.
struct Events {
    std::mutex lock;
    std::vector<std::pair<int, int>> list;  // kind, value
    // Static so that it can be passed as a plain function pointer; the job hands the Events object
    // back through user.
    static int Callback(int kind, intptr_t, int value, void *user)
    {
        Events *e = static_cast<Events *>(user);
        std::lock_guard<std::mutex> g(e->lock);
        e->list.push_back({kind, value});
        return 0;
    }
    int Count(int kind)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (auto &ev : list) n += ev.first == kind;
        return n;
    }
    bool WaitFor(int kind, DWORD ms)
    {
        // Count takes and frees the lock on each poll, so the callback can append between two
        // polls.
        return qvtest::WaitUntil([&] { return Count(kind) > 0; }, ms, 50);
    }

    std::string Dump()
    {
        // The mutex is not recursive, so this must not be called with the lock already held.
        std::lock_guard<std::mutex> g(lock);
        std::string s;
        for (auto &ev : list) s += std::to_string(ev.first) + "/" + std::to_string(ev.second) + " ";
        return s;
    }
};

}  // namespace

// The item started at the current minute and lasts one: the job records the rest of the minute.
// The simulated card runs its clock 6 times faster, so the frame count that ends the job comes
// within about ten seconds.
TEST(CardJob, TimedJobRecordsThroughTheEncoderLibrary)
{
    // Set before the encoder library is loaded and initialised, so that the value is in place
    // whenever the simulated card is first looked up.
    SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8000001;speed=6");
    std::string dir = qvtest::FreshDirWindows("card_job");
    std::string results = dir + "results", pra = dir + "job.pra", mpeg = dir + "show.m2p",
                album = dir + "shows.val";
    CreateDirectoryA(results.c_str(), nullptr);
    HKEY k;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, Lib().settingsRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &k, nullptr);
    // The job finds the results folder through this value; the length of a REG_SZ value includes
    // the closing null, hence the added one.
    RegSetValueExA(k, "ResultPath", 0, REG_SZ, (const BYTE *)results.c_str(),
                   (DWORD)results.size() + 1);
    RegCloseKey(k);

    // Has to come before the other settings, because it empties the parameter file first.
    SYSTEMTIME now = WriteItemOfThisMinute(pra, "Evening news");
    IniSetString(pra.c_str(), "TV", "ChannelName", "NHK");
    IniSetInt(pra.c_str(), "VIDEO", "Standard", 0);
    WriteEncoderPreset(pra.c_str(), 2, mpeg.c_str(), album.c_str(), 0);
    // The settings must have reached the file before the job reads it by name.
    IniFlush(pra.c_str());

    // The caller brings an initialised encoder client.
    HMODULE yarnel = LoadLibraryA("Yarnel.dll");
    ASSERT_NE(nullptr, yarnel);
    // The step through void* lets each export be cast to the type of its declaration, so the calls
    // below are still type-checked.
    auto enc = [&](const char *n) { return reinterpret_cast<void *>(GetProcAddress(yarnel, n)); };
    auto getId = reinterpret_cast<decltype(&ENC_GET_ID)>(enc("ENC_GET_ID"));
    auto initialize = reinterpret_cast<decltype(&ENC_Initialize_Ex)>(enc("ENC_Initialize_Ex"));
    auto lastError = reinterpret_cast<decltype(&ENC_Get_Last_Error)>(enc("ENC_Get_Last_Error"));
    auto terminate = reinterpret_cast<decltype(&ENC_Terminate)>(enc("ENC_Terminate"));
    auto release = reinterpret_cast<decltype(&ENC_RELEASE_ID)>(enc("ENC_RELEASE_ID"));
    ASSERT_TRUE(getId && initialize && lastError && terminate && release);
    int client = 0;
    ASSERT_EQ(0, getId(&client));
    // The id comes first because initialising needs it; the end of the test undoes the two in
    // reverse order.
    ASSERT_EQ(0, initialize(client, 0, nullptr)) << lastError(client);

    Events ev;
    void *job = BRAKEL_CreateRecordingJob(client, 0, pra.c_str(), &Events::Callback, &ev);
    ASSERT_NE(nullptr, job) << ev.Dump();
    // These waits use EXPECT, so that after a timeout the job is still closed and the client
    // ended. Event 1 marks the planned length as reached.
    EXPECT_TRUE(ev.WaitFor(1, 30000)) << "the planned length was not reached: " << ev.Dump();
    EXPECT_TRUE(ev.WaitFor(7, 15000)) << ev.Dump();
    char name[260] = {0};
    // Closing also hands back the path of the recording, which must be the one set in the preset.
    EXPECT_EQ(1, BRAKEL_CloseRecordingJob(job, name, sizeof name));
    EXPECT_EQ(mpeg, name);
    EXPECT_EQ(0, ev.Count(4)) << "errors: " << ev.Dump();
    EXPECT_EQ(0, ReadParamResultCode(pra.c_str()));
    // Checked while the client is still initialised, so a zero shows that the job has given back
    // its own use of the encoder.
    EXPECT_EQ(0, EncoderRefCount());
    EXPECT_EQ(0, terminate(client));
    EXPECT_EQ(0, release(client));
    FreeLibrary(yarnel);

    char par[64];
    // The result file is named after the start: 5 March 2024 at 19:07 gives "\20240305-1907.par".
    // The leading backslash is needed because the results folder has none at its end.
    wsprintfA(par, "\\%04u%02u%02u-%02u%02u.par", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute);
    EXPECT_EQ("0", qvtest::WineProfileString(results + par, "RESULT", "KOVCODE"));
    PVA_ALBUM *a = new PVA_ALBUM;
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, album.c_str(), a));
    // The album did not exist before the job, so its single entry is the one the job added, with
    // the programme title as its index text.
    ASSERT_EQ(1, a->count);
    EXPECT_EQ(mpeg, a->entries[0].path);
    EXPECT_STREQ("Evening news", a->entries[0].index);
    delete a;

    std::string probe = RunUnix(
        "/usr/bin/ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
        UnixDir() + "show.m2p");
    // ffprobe prints one line per stream. "mp2" does not occur in "mpeg2video", so the second
    // check can only be met by the audio stream.
    EXPECT_NE(std::string::npos, probe.find("mpeg2video,720,480")) << probe;
    EXPECT_NE(std::string::npos, probe.find("mp2")) << probe;
    // Decodes the whole recording and discards the result; at this log level only errors are
    // printed, so empty output means that it decoded throughout.
    std::string errors =
        RunUnix("/usr/bin/ffmpeg -nostdin -v error -i " + UnixDir() + "show.m2p -f null -");
    EXPECT_EQ("", errors);
}
