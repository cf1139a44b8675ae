// The exports of the setup library (Nadrik.dll) and of the card product detection library
// (Quendle.dll), which the setup library loads by name and calls with the same arguments.
// Every export is __stdcall, exported under its plain name, and answers an int; texts are ANSI.
#pragma once
#include <windows.h>

#define SETUP_API extern "C" int WINAPI

// ---- Quendle.dll ----
// 1 when a board has a tuner (0x1000) or is of the KOV series (0x8000000); *counted (may be
// null) = 1 when at least one board was counted.
SETUP_API CheckKovTuner(int *counted);
// 1 when the boards were counted. buffer (size bytes, nothing written when size <= 0 or buffer
// is null) receives "KOV Series", "ZUN Series", or an empty text when counting failed.
SETUP_API GetProductName(char *buffer, int size);
// 1 when board number board (from 1) could be read; buffer then receives its model ("KOV7200"
// and the like, empty when no rule matches).
SETUP_API GetProductType(unsigned board, char *buffer, int size);

typedef int(WINAPI *CheckKovTunerFn)(int *);
typedef int(WINAPI *GetProductNameFn)(char *, int);
typedef int(WINAPI *GetProductTypeFn)(unsigned, char *, int);

// ---- Nadrik.dll ----
SETUP_API InstInitialize();
SETUP_API InstUnInitialize();
SETUP_API UninstInitialize();
SETUP_API UninstUnInitialize();
SETUP_API GetServicePack();
SETUP_API CheckTarrow3100();
SETUP_API CheckTarrow3200();
SETUP_API CheckTarrow3300();
SETUP_API CheckDorvikRegistry();
SETUP_API CheckVideoFormat();
SETUP_API CloseRecordingManager();
SETUP_API CloseTamsel();
SETUP_API CloseHalvor();
SETUP_API CheckVelt();
SETUP_API CheckHalyardVersion();
SETUP_API CheckKovVersion(const char *path, int minimum);
// 0 when the extension's open command names an existing program, whose path is written into
// program (at most MAX_PATH bytes with the terminator); -1 otherwise (program untouched).
SETUP_API QF_checkExt(const char *extension, char *program);
SETUP_API EntryFileType(int playType);
SETUP_API EntryFileExt(int extensionCode);
SETUP_API QF_fileExt(int mode);
SETUP_API QF_regsvr32(int registerServer);
SETUP_API QF_waveGetNumDevs(int input);
SETUP_API QF_waveDevCaps(int input, int device, char *name, int size);
SETUP_API QF_getCurrentDev(int input);
SETUP_API QF_changeCurrentDev(int input, int index);
