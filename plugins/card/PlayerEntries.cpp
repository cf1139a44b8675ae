// Entry points of the file player and of time shift. Without a player with an open file each
// transport entry answers 0 (refused). BLF_GetFileTime needs no player; time shift and the
// still-capture settings are not part of this build and answer 0.
#include "CardPlugin.h"
#include "GopTime.h"

#define ENTER() Plugin().Enter()

namespace {

// The player with a graph, or null.
PlayerEngine *Open()
{
    PlayerEngine *player = Plugin().player;
    return player && player->IsOpen() ? player : nullptr;
}

bool Writable(int *out)
{
    return out && !IsBadWritePtr(out, sizeof *out);
}

}  // namespace

BLF_EXPORT BOOL BLF_CALL BLF_Play(void)
{
    ENTER();
    CardPlugin &p = Plugin();
    if (!p.player) return FALSE;
    ResetEvent(p.entryIdle);
    BOOL ok = FALSE;
    if (p.window.GetMode() == VideoFrameWnd::kPlayer && Open())
        ok = p.player->Play(p.window.Handle());
    SetEvent(p.entryIdle);
    return ok;
}
BLF_EXPORT BOOL BLF_CALL BLF_Pause(void)
{
    ENTER();
    return Open() ? Open()->Pause() : FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Step(void)
{
    ENTER();
    PlayerEngine *player = Open();
    int pos = 0, frame = 0;
    if (!player || !player->Pause() || !player->Position(&pos) || !player->FrameMs(&frame))
        return FALSE;
    return player->Seek(pos + frame);
}
BLF_EXPORT BOOL BLF_CALL BLF_Back(void)
{
    ENTER();
    PlayerEngine *player = Open();
    int pos = 0, frame = 0;
    if (!player || !player->Pause() || !player->Position(&pos) || !player->FrameMs(&frame))
        return FALSE;
    return player->Seek(pos - frame);
}
BLF_EXPORT BOOL BLF_CALL BLF_Prev(void)
{
    ENTER();
    return Open() ? Open()->Seek(0) : FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Next(void)
{
    ENTER();
    PlayerEngine *player = Open();
    int length = 0;
    if (!player || !player->Duration(&length) || !player->Seek(length)) return FALSE;
    player->Stop();
    for (int i = 0; i < 300; ++i) {
        int status = player->Status();
        if (status == kBlfStatusStopped || status == kBlfStatusNone) break;
        Sleep(10);
    }
    return TRUE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Rew(int ms)
{
    ENTER();
    PlayerEngine *player = Open();
    int pos = 0;
    return player && player->Position(&pos) && player->Seek(pos - ms > 0 ? pos - ms : 0);
}
BLF_EXPORT BOOL BLF_CALL BLF_Ff(int ms)
{
    ENTER();
    PlayerEngine *player = Open();
    int pos = 0;
    return player && player->Position(&pos) && player->Seek(pos + ms);  // Seek stops at the end
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Rate(double rate)
{
    ENTER();
    return Open() ? Open()->SetRate(rate) : FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Play_Position(int ms)
{
    ENTER();
    return Open() ? Open()->Seek(ms) : FALSE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Position(int *ms)
{
    ENTER();
    return Writable(ms) && Open() && Open()->Position(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Frame(int *frame)
{
    ENTER();
    int pos = 0, each = 0;
    if (!Writable(frame) || !Open() || !Open()->Position(&pos) || !Open()->FrameMs(&each))
        return FALSE;
    *frame = pos / each;
    return TRUE;
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Time(int *ms)
{
    ENTER();
    return Writable(ms) && Open() && Open()->Duration(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Frame(int *frames)
{
    ENTER();
    int length = 0, each = 0;
    if (!Writable(frames) || !Open() || !Open()->Duration(&length) || !Open()->FrameMs(&each))
        return FALSE;
    *frames = length / each;
    return TRUE;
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
