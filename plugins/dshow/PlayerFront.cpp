/*
 * Plays one media file at a time through a PlayerEngine whose graph is described by a FileGraph.
 * Initialize makes the player, SetMediaFile hands it the current options and opens the file, and
 * the transport and picture calls reach it through Open() or OpenVideo(), which give null while
 * nothing is open. The overlay calls keep the host's window and rectangle, so that a file opened
 * later appears in the same place. Terminate drops the player, after which Initialize may be
 * called again.
 */
#include "PlayerFront.h"
#include "QPvUtilLibrary.h"
#include "DshowHelpers.h"
#include "SettingsKey.h"

// The next graph's options: the player's "DS" settings and the Lumio flag.
void PlayerFront::Prepare(PlayerEngine *player, FileGraph *graph, int useLumio)
{
    const PlayerDsSettings &ds = player->DsSettings();
    FileGraph::Options o;
    o.useLumio = useLumio;
    o.useIvSCap = int(ds.useIvSCap);
    o.everyMode = int(ds.everyMode);
    o.deinterlace = int(ds.deinterlace);
    // The graph has its options before the player takes it as recipe, and callers run all of this
    // before Open.
    graph->SetOptions(o);
    player->SetUseLumio(useLumio);
    player->SetRecipe(graph);
}

// Uses a throwaway player without a host window, so a file that is playing is not disturbed.
// Destroy runs whether or not the file opened, while the local graph still exists. The length
// counts only when the result is true.
bool PlayerFront::FileLength(HMODULE module, const char *path, int *ms)
{
    PlayerEngine player;
    FileGraph graph;
    if (!player.Create(module, nullptr)) return false;
    Prepare(&player, &graph, int(SettingsKey(4, "DS").GetDword("UseLumio", 0)));
    bool ok = player.Open(path) && player.Duration(ms);
    player.Destroy();
    return ok;
}

void PlayerFront::SetUseLumio(int flags)
{
    useLumio_ = flags;
}

bool PlayerFront::Initialize(HMODULE module, HWND host, int type)
{
    // A second Initialize without a Terminate between is refused, since it would lose the first
    // player.
    if (player_ || (type != kBlfEnginePlayer && type != kBlfEngineAudioPlayer)) return false;
    auto *player = new PlayerEngine;
    if (!player->Create(module, host)) {
        delete player;
        return false;
    }
    useLumio_ = int(SettingsKey(4, "DS").GetDword("UseLumio", 0));
    module_ = module;
    player_ = player;
    type_ = type;
    return true;
}

bool PlayerFront::Terminate()
{
    if (!player_) return false;
    delete player_;
    player_ = nullptr;
    parent_ = nullptr;
    path_[0] = 0;
    type_ = 0;
    return true;
}

// The renderer's own window is placed in the host's window (opening the file's graph first).
BOOL PlayerFront::CreateOverlayWindow(HWND parent, int l, int t, int r, int b)
{
    // The rectangle comes as edges and the engine takes a size: l = 10 and r = 330 give a width of
    // 320.
    if (type_ != kBlfEnginePlayer || !parent || !Open()) return FALSE;
    if (!player_->AttachRenderer(parent, l, t, r - l, b - t)) return FALSE;
    parent_ = parent;
    place_ = {l, t, r, b};
    return TRUE;
}

BOOL PlayerFront::DestroyOverlayWindow()
{
    if (type_ != kBlfEnginePlayer) return FALSE;
    player_->DetachRenderer();
    parent_ = nullptr;
    return TRUE;
}

BOOL PlayerFront::MoveOverlayWindow(int l, int t, int r, int b)
{
    // type_ is 0 while there is no player, so the type test also guards player_. place_ changes
    // only after a move that worked.
    if (type_ != kBlfEnginePlayer || !player_->MoveRenderer(l, t, r - l, b - t)) return FALSE;
    place_ = {l, t, r, b};
    return TRUE;
}

BOOL PlayerFront::GetOverlayWindow(HWND *window)
{
    HWND found = parent_ ? FindRendererWindow(parent_, player_->VideoWindow()) : nullptr;
    if (type_ != kBlfEnginePlayer || !found) return FALSE;
    *window = found;
    return TRUE;
}

BOOL PlayerFront::SetMediaFile(const char *path)
{
    if (!path || !path[0]) return FALSE;
    Prepare(player_, &graph_, useLumio_);
    if (!player_->Open(path)) return FALSE;
    // Copied only after the file opened, so a refused path does not replace the old name.
    lstrcpynA(path_, path, MAX_PATH);
    // The next file's picture goes where the last one was.
    if (parent_)
        player_->AttachRenderer(parent_, place_.left, place_.top, place_.right - place_.left,
                                place_.bottom - place_.top);
    return TRUE;
}

BOOL PlayerFront::GetMediaFile(char *buffer)
{
    if (!Open()) return FALSE;
    // The caller's buffer must have room for MAX_PATH bytes.
    lstrcpynA(buffer, path_, MAX_PATH);
    return TRUE;
}

// Still pictures come from the still-capture filter when the graph has one, else from the
// renderer, which cannot give them behind an Overlay Mixer.
BOOL PlayerFront::CanStill()
{
    PlayerEngine *p = OpenVideo();
    if (!p) return FALSE;
    bool fromFilter = graph_.StillFromFilter();
    if (fromFilter && !p->HasStillFilter()) return FALSE;
    return (fromFilter || !HasOverlayMixer(p->Graph())) && p->BasicVideo();
}

BOOL PlayerFront::GetImage(void **dib)
{
    PlayerEngine *p = OpenVideo();
    if (!p || !p->BasicVideo()) return FALSE;
    void *image = graph_.StillFromFilter() ? p->StillImage() : p->Grab();
    if (image) *dib = image;
    return image != nullptr;
}

BOOL PlayerFront::SaveStillImage(const char *path)
{
    return QPvUtilLibrary::SaveEngineStill(
        path, [this](void **dib) { return GetImage(dib); }, [this] { DeleteImage(); });
}

BOOL PlayerFront::DeleteImage()
{
    if (player_) player_->FreeImage();
    return TRUE;
}

int PlayerFront::Status()
{
    return Open() ? Open()->Status() : kBlfStatusNone;
}

// The video player needs its window; the audio player plays without one.
BOOL PlayerFront::Play()
{
    if (!Open() || (type_ == kBlfEnginePlayer && !parent_)) return FALSE;
    return Open()->Play(nullptr);
}

BOOL PlayerFront::Pause()
{
    if (!Open()) return FALSE;
    if (type_ == kBlfEnginePlayer) player_->ShowRenderer();
    return Open()->Pause();
}

BOOL PlayerFront::Stop()
{
    if (!Open()) return FALSE;
    Open()->Stop();
    return TRUE;
}
