// The built library as callers load it: by name, every entry point by name, no card present.
#include "EncApi.h"
#include <gtest/gtest.h>

// Checks the exports first, then takes one handle through a refused probe with media 1 and a
// failed initialisation with media 0, and gives it back. The calls go through pointers from
// GetProcAddress, so the test does not depend on an import library.
TEST(YarnelLibrary, LoadsByNameAndFailsCleanlyWithoutACard)
{
    // A bare file name leaves the place to the Windows DLL search order, so the library has to lie
    // where that search finds it, such as beside the test program.
    HMODULE lib = LoadLibraryA("Yarnel.dll");
    ASSERT_NE(nullptr, lib);
    // GetProcAddress compares names exactly, case included, and the exports mix styles such as
    // ENC_GET_ID and ENC_Get_Status. A renamed or decorated export therefore fails here. Only
    // presence is checked, not the signature, and a new entry point is covered once its name is
    // added.
    const char *names[] = {"ENC_GET_ID",
                           "ENC_RELEASE_ID",
                           "ENC_Get_Codec_Config",
                           "ENC_Set_Codec_Number",
                           "ENC_Get_Video_Input_Source_Ex",
                           "ENC_Set_Audio_Parameter",
                           "ENC_Get_Audio_Parameter",
                           "ENC_Can_Overlay_Window",
                           "ENC_Show_Overlay_Window",
                           "ENC_Resize_Overlay_Window",
                           "ENC_Move_Overlay_Window",
                           "ENC_Get_Overlay_Window",
                           "ENC_Get_Last_Error",
                           "ENC_Init_Movie",
                           "ENC_Init_MVOB",
                           "ENC_Record_Movie",
                           "ENC_Record_MVOB",
                           "ENC_Pause_MVOB",
                           "ENC_Init_SVOB",
                           "ENC_Record_SVOB",
                           "ENC_Stop",
                           "ENC_Get_Audio_Encode_Parameter",
                           "ENC_Set_Audio_Encode_Parameter",
                           "ENC_Get_Audio_Format",
                           "ENC_Set_Audio_Format",
                           "ENC_Set_VideoCD_Mode",
                           "ENC_Get_VideoCD_Mode",
                           "ENC_Get_Video_Encode_Parameter_Ex",
                           "ENC_Set_Video_Encode_Parameter_Ex",
                           "ENC_Get_Video_Encode_Parameter",
                           "ENC_Set_Video_Encode_Parameter",
                           "ENC_Get_Media",
                           "ENC_Set_Media",
                           "ENC_Set_Record_Time",
                           "ENC_Get_Record_Time",
                           "ENC_Get_Movie_File",
                           "ENC_Set_Movie_File",
                           "ENC_Set_Callback",
                           "ENC_Get_BSS_Parameter",
                           "ENC_Set_BSS_Parameter",
                           "ENC_Get_BSS_Parameter_AV",
                           "ENC_Set_BSS_Parameter_AV",
                           "ENC_Can_Initialize",
                           "ENC_Initialize",
                           "ENC_Initialize_Ex",
                           "ENC_Terminate",
                           "ENC_Can_Record",
                           "ENC_Get_Video_Parameter",
                           "ENC_Set_Video_Parameter",
                           "ENC_Get_Status",
                           "ENC_Get_Overlay_Parameter",
                           "ENC_Set_Overlay_Parameter",
                           "ENC_Get_Time",
                           "ENC_Create_Overlay_Window",
                           "ENC_Destroy_Overlay_Window",
                           "ENC_Get_Monitor_Status",
                           "ENC_Stop_Monitor",
                           "ENC_Start_Monitor",
                           "ENC_Get_Frame_Count",
                           "ENC_Start_AudioMonitor",
                           "ENC_Stop_AudioMonitor",
                           "ENC_Get_Audio_Encode_Volume",
                           "ENC_Set_Audio_Encode_Volume",
                           "ENC_Set_Split_Mode",
                           "ENC_Set_Video_Parameter_Ex",
                           "ENC_Get_Video_Parameter_Ex",
                           "ENC_Get_Video_Parameter_Range_Ex",
                           "ENC_Get_MN673794_Parameter",
                           "ENC_Set_MN673794_Parameter",
                           "ENC_Get_Video_DefaultParameter",
                           "ENC_Detect_Video_Input_Source",
                           "ENC_Get_Video_Input_Source",
                           "ENC_Set_Video_Encode_File",
                           "ENC_Set_VOB_Param",
                           "ENC_Get_VOB_Param",
                           "ENC_Get_Enc_Spec",
                           "ENC_Set_Video_Param",
                           "ENC_Get_Video_Param",
                           "ENC_Change_Video_Param",
                           "ENC_Set_Audio_Param",
                           "ENC_Get_Audio_Param",
                           "ENC_Change_Audio_Param",
                           "ENC_Set_Overlay_Rect",
                           "ENC_Get_Overlay_Rect",
                           "TUNER_SELECT_Channel",
                           "TUNER_SET_OverlayFrameDisp",
                           "TUNER_SET_OverlayUpdateTime",
                           "TUNER_SET_OverlayFrameSize",
                           "TUNER_GET_ChannelCount",
                           "TUNER_SET_ChannelParam",
                           "TUNER_GET_Overlay_Frame",
                           "TUNER_GET_AudioMode",
                           "TUNER_SET_AudioMode",
                           "TUNER_SET_Overlay_Pause",
                           "TUNER_ATTACH_Overlay",
                           "TUNER_DETACH_Overlay",
                           "TUNER_SET_VideoConfirmInfo",
                           "TUNER_ENUM_Country",
                           "TUNER_SET_CurrentCountry",
                           "TUNER_GET_CurrentCountry",
                           "TUNER_SET_AudioHookFunction",
                           "TUNER_SET_VideoHookFunction"};
    // EXPECT rather than ASSERT, so that one run reports each missing name.
    for (const char *n : names) EXPECT_NE(nullptr, GetProcAddress(lib, n)) << n;

    // The compiler cannot check these types against the library. Return type, arguments and
    // __cdecl have to agree with the exports, since on 32-bit x86 a wrong calling convention
    // unbalances the stack.
    typedef int(__cdecl * GetId)(int *);
    // Shared by the four entry points used here that take just a handle.
    typedef int(__cdecl * OneArg)(uint32_t);
    typedef int(__cdecl * SetMedia)(uint32_t, int);
    // FARPROC has another signature than the target type; the step through void * keeps compilers
    // from warning about a cast between incompatible function types.
    auto getId =
        reinterpret_cast<GetId>(reinterpret_cast<void *>(GetProcAddress(lib, "ENC_GET_ID")));
    auto canInit = reinterpret_cast<OneArg>(
        reinterpret_cast<void *>(GetProcAddress(lib, "ENC_Can_Initialize")));
    auto init =
        reinterpret_cast<OneArg>(reinterpret_cast<void *>(GetProcAddress(lib, "ENC_Initialize")));
    auto lastError = reinterpret_cast<OneArg>(
        reinterpret_cast<void *>(GetProcAddress(lib, "ENC_Get_Last_Error")));
    auto release =
        reinterpret_cast<OneArg>(reinterpret_cast<void *>(GetProcAddress(lib, "ENC_RELEASE_ID")));
    auto setMedia =
        reinterpret_cast<SetMedia>(reinterpret_cast<void *>(GetProcAddress(lib, "ENC_Set_Media")));
    int id = 0;
    ASSERT_EQ(0, getId(&id));
    // At least 1, not exactly 1: a handle is the smallest free number in a table that processes
    // can share, so another process may already hold 1.
    EXPECT_GE(id, 1);
    // No card driver here: the probe says so with the driver status, initialising fails.
    ASSERT_EQ(0, setMedia(id, 1));
    EXPECT_EQ(1, canInit(id));
    // With media 1 the status comes back whole instead of as a small number such as 2 or 14. It is
    // above INT_MAX, so the cast turns it into the negative int that the entry point returns,
    // -1879047937.
    EXPECT_EQ(static_cast<int>(0x900000FFu), lastError(id));
    // Back to media 0, so that initialising is tried in the other mode; the refused probe has left
    // the handle usable.
    ASSERT_EQ(0, setMedia(id, 0));
    EXPECT_EQ(1, init(id));
    // Only the presence of an error is checked, not its number. An error is handed out once, so
    // the probe's was used up by the read above and this one belongs to the failed initialisation.
    EXPECT_NE(0, lastError(id));
    // A failed initialisation leaves no client to terminate, but the handle is still held and has
    // to be given back.
    EXPECT_EQ(0, release(id));
    // Comes last because the function pointers above are invalid once the library is unloaded.
    FreeLibrary(lib);
}
