// Entry points of the file player. Without a player with an open file each transport entry
// answers 0 (refused). BLF_GetFileTime needs no player; the still-capture settings need a player.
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
    if (p.engineState == kEngineNone) return FALSE;
    ResetEvent(p.entryIdle);
    BOOL ok = FALSE;
    if (p.engineState == kEngineEncoder && !p.player) {
        ok = p.PlayRecordingInProgress();
    } else if (p.player) {
        // A growing file (time shift) switches the window to the player; others must be there.
        if (p.window.GetMode() != CVideoFrameWnd::kPlayer && Open() && p.player->Growing())
            p.window.SwitchMode(CVideoFrameWnd::kPlayer);
        if (p.window.GetMode() == CVideoFrameWnd::kPlayer && Open())
            ok = p.player->Play(p.window.Handle());
    }
    SetEvent(p.entryIdle);
    return ok;
}
BLF_EXPORT BOOL BLF_CALL BLF_Pause(void)
{
    ENTER();
    return Open() && Open()->Pause();
}
BLF_EXPORT BOOL BLF_CALL BLF_Step(void)
{
    ENTER();
    return Open() && Open()->Step(1);
}
BLF_EXPORT BOOL BLF_CALL BLF_Back(void)
{
    ENTER();
    return Open() && Open()->Step(-1);
}
BLF_EXPORT BOOL BLF_CALL BLF_Prev(void)
{
    ENTER();
    return Open() && Open()->Seek(0);
}
BLF_EXPORT BOOL BLF_CALL BLF_Next(void)
{
    ENTER();
    return Open() && Open()->Next();
}
BLF_EXPORT BOOL BLF_CALL BLF_Rew(int ms)
{
    ENTER();
    return Open() && Open()->Jump(-ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Ff(int ms)
{
    ENTER();
    return Open() && Open()->Jump(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Rate(double rate)
{
    ENTER();
    return Open() && Open()->SetRate(rate);
}
BLF_EXPORT BOOL BLF_CALL BLF_Set_Play_Position(int ms)
{
    ENTER();
    return Open() && Open()->Seek(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Position(int *ms)
{
    ENTER();
    return Writable(ms) && Open() && Open()->Position(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Play_Frame(int *frame)
{
    ENTER();
    return Writable(frame) && Open() && Open()->FrameIndex(frame, false);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Time(int *ms)
{
    ENTER();
    return Writable(ms) && Open() && Open()->Duration(ms);
}
BLF_EXPORT BOOL BLF_CALL BLF_Get_Media_Frame(int *frames)
{
    ENTER();
    return Writable(frames) && Open() && Open()->FrameIndex(frames, true);
}
BLF_EXPORT BOOL BLF_CALL DS_SetUseIvSCapFlag(int flags)
{
    ENTER();
    PlayerEngine *player = Plugin().player;
    if (!player) return FALSE;
    player->SetUseIvSCap(flags);
    return TRUE;
}
BLF_EXPORT BOOL BLF_CALL DS_SetConfig_IvSCap(StillCaptureConfig config)
{
    ENTER();
    PlayerEngine *player = Plugin().player;
    if (!player) return FALSE;
    player->SetStillConfig(config);
    return TRUE;
}


// The length of a file from the time code of its last GOP header; no engine needed.
BLF_EXPORT BOOL BLF_CALL BLF_GetFileTime(const char *path, int *ms)
{
    ENTER();
    if (!path || !ms || IsBadWritePtr(ms, sizeof *ms)) return FALSE;
    return LastGopTimeMs(path, ms);
}
