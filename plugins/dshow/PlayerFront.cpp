#include "PlayerFront.h"
#include "QPvUtilLibrary.h"
#include "DshowHelpers.h"
#include "SettingsKey.h"

namespace {

const char kVideoClass[] = "OstrelPlayerVideo";
PlayerFront *g_front = nullptr;  // the one player front, for its window procedure

}  // namespace

LRESULT CALLBACK PlayerFront::VideoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(HDC(wp), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    if (msg == WM_SIZE && g_front && g_front->player_) g_front->player_->PlaceRenderer(hwnd);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// The next graph's options: the player's "DS" settings and the Lumio flag.
void PlayerFront::Prepare(PlayerEngine *player, FileGraph *graph, int useLumio)
{
    const PlayerDsSettings &ds = player->DsSettings();
    FileGraph::Options o;
    o.useLumio = useLumio;
    o.useIvSCap = int(ds.useIvSCap);
    o.everyMode = int(ds.everyMode);
    o.deinterlace = int(ds.deinterlace);
    graph->SetOptions(o);
    player->SetUseLumio(useLumio);
    player->SetRecipe(graph);
}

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
    g_front = this;
    return true;
}

bool PlayerFront::Terminate()
{
    if (!player_) return false;
    delete player_;
    player_ = nullptr;
    if (video_) DestroyWindow(video_);
    video_ = nullptr;
    path_[0] = 0;
    type_ = 0;
    g_front = nullptr;
    return true;
}

// The picture fills a child window of the host's window at the given place.
BOOL PlayerFront::CreateOverlayWindow(HWND parent, int l, int t, int r, int b)
{
    if (type_ != kBlfEnginePlayer || video_ || !parent) return FALSE;
    WNDCLASSA wc{};
    wc.lpfnWndProc = VideoProc;
    wc.hInstance = module_;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kVideoClass;
    RegisterClassA(&wc);  // already registered by an earlier player: kept
    video_ = CreateWindowExA(0, kVideoClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, l, t,
                             r - l, b - t, parent, nullptr, module_, nullptr);
    if (video_) player_->PlaceRenderer(video_);
    return video_ != nullptr;
}

BOOL PlayerFront::DestroyOverlayWindow()
{
    if (!video_) return FALSE;
    DestroyWindow(video_);
    video_ = nullptr;
    return TRUE;
}

BOOL PlayerFront::MoveOverlayWindow(int l, int t, int r, int b)
{
    return video_ && MoveWindow(video_, l, t, r - l, b - t, TRUE);
}

BOOL PlayerFront::GetOverlayWindow(HWND *window)
{
    if (!video_) return FALSE;
    *window = video_;
    return TRUE;
}

BOOL PlayerFront::SetMediaFile(const char *path)
{
    if (!path || !path[0]) return FALSE;
    Prepare(player_, &graph_, useLumio_);
    if (!player_->Open(path)) return FALSE;
    lstrcpynA(path_, path, MAX_PATH);
    if (video_) player_->PlaceRenderer(video_);
    return TRUE;
}

BOOL PlayerFront::GetMediaFile(char *buffer)
{
    if (!Open()) return FALSE;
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
    if (!Open() || (type_ == kBlfEnginePlayer && !video_)) return FALSE;
    return Open()->Play(video_);
}

BOOL PlayerFront::Stop()
{
    if (!Open()) return FALSE;
    Open()->Stop();
    return TRUE;
}
