// Shared set-up of the interface tests: the simulated card and a client table of this test run.
#pragma once
#include "EncApi.h"
#include "FakeDriver.h"
#include <string>

// Names of this run's table objects; the peer process gets them on its command line.
std::string TestTableName();
// Opens the library object on the run's table and installs a fresh simulated card.
FakeDriver &InstallFakeDriver();

extern "C" {
int __cdecl ENC_GET_ID(int *handle);
int __cdecl ENC_RELEASE_ID(uint32_t h);
int __cdecl ENC_Set_Codec_Number(uint32_t h, int card);
int __cdecl ENC_Set_Media(uint32_t h, int media);
int __cdecl ENC_Get_Media(uint32_t h, int *out);
int __cdecl ENC_Set_Callback(uint32_t h, EncStatusCallback, EncErrorCallback, EncNotifyCallback, EncQueryCallback,
                             EncSvobNotifyCallback);
int __cdecl ENC_Can_Initialize(uint32_t h);
int __cdecl ENC_Initialize(uint32_t h);
int __cdecl ENC_Initialize_Ex(uint32_t h, int media, const BSS_Parameter *bss);
int __cdecl ENC_Terminate(uint32_t h);
int __cdecl ENC_Get_Status(uint32_t h, int *out);
int __cdecl ENC_Can_Record(uint32_t h);
int __cdecl ENC_Get_Last_Error(uint32_t h);
int __cdecl ENC_Init_Movie(uint32_t h);
int __cdecl ENC_Record_Movie(uint32_t h, int streams);
int __cdecl ENC_Init_SVOB(uint32_t h, int streams);
int __cdecl ENC_Record_SVOB(uint32_t h);
int __cdecl ENC_Record_MVOB(uint32_t h);
int __cdecl ENC_Stop(uint32_t h);
int __cdecl ENC_Set_Record_Time(uint32_t h, int seconds, int enabled);
int __cdecl ENC_Set_Movie_File(uint32_t h, int which, const char *path);
int __cdecl ENC_Get_Movie_File(uint32_t h, int which, char *buffer);
int __cdecl ENC_Set_Split_Mode(uint32_t h, int bytes, const char *format);
int __cdecl ENC_Set_VideoCD_Mode(uint32_t h, int on);
int __cdecl ENC_Set_VOB_Param(uint32_t h, const VOB_Param *p);
int __cdecl ENC_Get_VOB_Param(uint32_t h, VOB_Param *p);
int __cdecl ENC_Set_BSS_Parameter(uint32_t h, const BSS_Parameter *p);
int __cdecl ENC_Get_BSS_Parameter(uint32_t h, BSS_Parameter *p);
int __cdecl ENC_Set_BSS_Parameter_AV(uint32_t h, const BSS_Parameter *a, const BSS_Parameter *v);
int __cdecl ENC_Get_Enc_Spec(uint32_t h, void *out);
int __cdecl ENC_Set_Video_Param(uint32_t h, Video_Param *p);
int __cdecl ENC_Get_Video_Param(uint32_t h, Video_Param *p);
int __cdecl ENC_Change_Video_Param(uint32_t h, Video_Param *p);
int __cdecl ENC_Set_Audio_Param(uint32_t h, Audio_Param *p);
int __cdecl ENC_Get_Audio_Param(uint32_t h, Audio_Param *p);
int __cdecl ENC_Change_Audio_Param(uint32_t h, Audio_Param *p);
int __cdecl ENC_Set_Video_Encode_Parameter_Ex(uint32_t h, const Video_Encode_Parameter_Ex *p);
int __cdecl ENC_Get_Video_Encode_Parameter_Ex(uint32_t h, Video_Encode_Parameter_Ex *p);
int __cdecl ENC_Set_Audio_Format(uint32_t h, int format);
int __cdecl ENC_Get_Video_Parameter_Range_Ex(uint32_t h, int item, Video_Parameter_Range_Ex *r);
int __cdecl ENC_Set_Video_Parameter(uint32_t h, const Video_Parameter *p);
int __cdecl ENC_Get_Video_Parameter(uint32_t h, Video_Parameter *p);
int __cdecl ENC_Set_Video_Encode_File(uint32_t h, const char *path);
int __cdecl ENC_Create_Overlay_Window(uint32_t h, HWND parent, HWND *out, int x, int y, int w, int ht);
int __cdecl ENC_Set_Overlay_Rect(uint32_t h, const Overlay_Rect *r);
int __cdecl ENC_Get_Overlay_Rect(uint32_t h, Overlay_Rect *r);
int __cdecl ENC_Get_Overlay_Window(uint32_t h, HWND *out);
int __cdecl ENC_Show_Overlay_Window(uint32_t h, int show);
int __cdecl ENC_Destroy_Overlay_Window(uint32_t h);
int __cdecl TUNER_SELECT_Channel(uint32_t h, int channel, int flags, Tuner_Channel_Info *out, const char *text);
int __cdecl TUNER_SET_OverlayFrameSize(uint32_t h, int size, int *prev);
int __cdecl TUNER_GET_AudioMode(uint32_t h, int *out);
}
