// Entry points of the file player and of time shift. The player's graph is not part of this
// build: without a player each of them answers 0 (refused), as the interface does for a missing
// engine. BLF_GetFileTime needs no player.
#include "CardPlugin.h"
#include "GopTime.h"

#define ENTER() Plugin().Enter()

BLF_EXPORT BOOL BLF_CALL BLF_Play(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Pause(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Step(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Back(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Prev(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Next(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Rew(int)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Ff(int)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Rate(double)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Play_Position(int)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Position(int *)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Frame(int *)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Time(int *)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Frame(int *)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL KOV_Stop_Decode(void)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL DS_SetUseIvSCapFlag(int)
{
    ENTER();
    return FALSE;
}
BLF_EXPORT BOOL BLF_CALL DS_SetConfig_IvSCap(StillCaptureConfig)
{
    ENTER();
    return FALSE;
}

BLF_EXPORT BOOL BLF_CALL BLF_GetTsTime(int *encoderMs, int *playMs, int *oldestMs)
{
    ENTER();
    for (int *out : {encoderMs, playMs, oldestMs})
        if (out) *out = 0;
    return FALSE;
}

// The length of a file from the time code of its last GOP header; no engine needed.
BLF_EXPORT BOOL BLF_CALL BLF_GetFileTime(const char *path, int *ms)
{
    ENTER();
    if (!path || !ms || IsBadWritePtr(ms, sizeof *ms)) return FALSE;
    return LastGopTimeMs(path, ms);
}
