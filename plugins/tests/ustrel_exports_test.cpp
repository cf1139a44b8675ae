// The exports of the built Ustrel.dll, listed by objdump, against the contract's names for the
// card plug-in: undecorated, every one present, nothing more.
#include "ExportList.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <objbase.h>
#include <thread>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Checks the built DLL from two sides that share no state. The first test works on the file's
// export listing and compares it as a whole with a fixed list of names. The second loads the DLL
// into a new thread, makes one call, unloads it and then initialises COM itself, reading from the
// result whether an earlier initialisation was left behind. That order of load, call, unload and
// probe is what gives the result its meaning.
TEST(UstrelExports, MatchTheCardPluginsContract)
{
    // Names are compared letter for letter, so an entry such as KOV_SD_GetDeafultColorControls
    // must keep the exported spelling. An export added to or dropped from the DLL needs the same
    // change here.
    std::vector<std::string> want = {"BLF_CanInitialize",
                                     "BLF_Initialize",
                                     "BLF_Terminate",
                                     "BLF_CreateOverlayWindow",
                                     "BLF_DestroyOverlayWindow",
                                     "BLF_MoveOverlayWindow",
                                     "BLF_GetOverlayWindow",
                                     "BLF_SetMediaFile",
                                     "BLF_GetMediaFile",
                                     "BLF_SetMediaFileDialog",
                                     "BLF_GetFileTime",
                                     "BLF_Play",
                                     "BLF_Pause",
                                     "BLF_Stop",
                                     "BLF_Step",
                                     "BLF_Back",
                                     "BLF_Prev",
                                     "BLF_Next",
                                     "BLF_Rew",
                                     "BLF_Ff",
                                     "BLF_Set_Rate",
                                     "BLF_Set_Play_Position",
                                     "BLF_Get_Play_Position",
                                     "BLF_Get_Play_Frame",
                                     "BLF_Get_Media_Time",
                                     "BLF_Get_Media_Frame",
                                     "BLF_GetStatus",
                                     "BLF_Can_Command",
                                     "BLF_Get_Video_Size",
                                     "BLF_StartCapture",
                                     "BLF_SetCallbackProc",
                                     "BLF_GetCaptureParam",
                                     "BLF_SetCaptureParam",
                                     "BLF_GetCaptureMode",
                                     "BLF_GetCaptureInfo",
                                     "BLF_GetTsTime",
                                     "BLF_StartRecord",
                                     "BLF_StopRecord",
                                     "BLF_GetRecordFormat",
                                     "BLF_GetOverlayParam",
                                     "BLF_SetOverlayParam",
                                     "BLF_GetOverlayParamRange",
                                     "BLF_GetImage",
                                     "BLF_GetVideoInputSource",
                                     "BLF_SetVideoInputSource",
                                     "BLF_GetVideoStandard",
                                     "BLF_Get_Audio_Output_Mode",
                                     "BLF_Set_Audio_Output_Mode",
                                     "BLF_SetMultiScreen",
                                     "KOV_GetEncID",
                                     "KOV_GetCardNumberInfo",
                                     "KOV_SetCaptureParam",
                                     "KOV_SetMpegExt",
                                     "KOV_SetTunerChannel",
                                     "KOV_Stop_Decode",
                                     "KOV_Ts_SetParam",
                                     "KOV_Ts_SetDisableChannel",
                                     "KOV_SD_SetAudioChannelMixMode",
                                     "KOV_SD_SetOverlayControl",
                                     "KOV_SD_GetDeafultColorControls",
                                     "KOV_SD_SetColorControls",
                                     "KOV_SD_SetOverlayClip",
                                     "DS_SetUseIvSCapFlag",
                                     "DS_SetConfig_IvSCap"};
    // The list is grouped by subject, but vectors compare position by position, so it is put in
    // byte order first: BLF_CanInitialize comes before BLF_Can_Command because 'I' sorts before
    // '_'.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, ExportsOf(qvtest::WindowsToUnixPath(qvtest::BinaryPathWindows("Ustrel.dll"))));
}

// Used from a thread without COM, the plug-in initialises COM there at its first entry and gives
// it back when it is unloaded: the thread's COM is as before.
TEST(UstrelExports, ComOfTheHostThreadGoesBackAtTheUnload)
{
    // Starts as a failure, so a DLL that does not load, which leaves the thread early, cannot pass
    // the check at the end.
    HRESULT after = E_FAIL;
    // COM is initialised per thread, so a new thread starts without it, whatever other tests did
    // on theirs.
    std::thread host([&] {
        HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows("Ustrel.dll").c_str());
        if (!m) return;
        auto status = reinterpret_cast<int(__cdecl *)()>(
            reinterpret_cast<void *>(GetProcAddress(m, "BLF_GetStatus")));
        // The returned status is ignored; the call only serves as the thread's first entry into
        // the plug-in.
        if (status) status();
        // Must come before the probe, since the plug-in gives COM back at its unload.
        FreeLibrary(m);
        // S_OK means this is the thread's first open initialisation, S_FALSE that one was still in
        // force.
        after = CoInitialize(nullptr);
        // S_FALSE counts as success too and needs its own CoUninitialize; a failed call must not
        // be balanced.
        if (SUCCEEDED(after)) CoUninitialize();
    });
    // Waits until the thread has written the result, which it holds by reference; destroying a
    // thread still joinable would end the process.
    host.join();
    EXPECT_EQ(S_OK, after) << "S_FALSE: COM was left initialised on the thread";
}
