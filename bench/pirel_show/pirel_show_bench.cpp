// Pirel's playback graph (file source, splitter, decoders, audio and video renderers) over a
// recording: how long IMediaControl::Run takes, when the first new picture is shown after it,
// and, while running, how long a hidden and shown window takes to give its still image and its
// next picture. Best and worst of the rounds; the overlay builds the renderer counted.
// Usage: pirel_show_bench.exe recording.mpg [rounds]   (under the build tree's Wine)
#include "ComKit.h"
#include "PirelGuids.h"
#include "TestKit.h"
#include "VideoRendererCounters.h"
#include <windows.h>
#include <control.h>
#include <uuids.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using qvtest::Create;
using qvtest::Query;

namespace {

// Builds a new playback graph in each round and times how long its shown picture takes to change.
// Graph owns the COM objects and fetches the renderer's image as bytes; a new picture is one whose
// bytes differ from an earlier copy. A round pauses the graph, copies the image, runs the graph
// and waits for a change, then hides and shows the window three times. Figure gathers the times
// over the rounds for the printout at the end.
struct Graph {
    IGraphBuilder *graph = nullptr;
    IBaseFilter *videoRenderer = nullptr;
    IMediaControl *control = nullptr;
    // Stays E_FAIL when an object could not be created, so the check in main covers that case too.
    HRESULT built = E_FAIL;

    explicit Graph(const char *file)
    {
        graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        IBaseFilter *f[5] = {Create<IBaseFilter>(CLSID_QuorvexFileSource, IID_IBaseFilter),
                             Create<IBaseFilter>(CLSID_QuorvexMpegSplitter, IID_IBaseFilter),
                             Create<IBaseFilter>(CLSID_QuorvexMpegVideoDecoder, IID_IBaseFilter),
                             Create<IBaseFilter>(CLSID_QuorvexMpegAudioDecoder, IID_IBaseFilter),
                             Create<IBaseFilter>(CLSID_QuorvexAudioRenderer, IID_IBaseFilter)};
        videoRenderer = Create<IBaseFilter>(CLSID_QuorvexVideoRenderer, IID_IBaseFilter);
        bool all = graph && videoRenderer;
        for (IBaseFilter *x : f) all = all && x;
        if (all) {
            IFileSourceFilter *load = Query<IFileSourceFilter>(f[0], IID_IFileSourceFilter);
            // From here on built keeps the first failure, since each later connection is tried
            // only while it holds success.
            built = load->Load(qvtest::Wide(file).c_str(), nullptr);
            load->Release();
            for (IBaseFilter *x : f) graph->AddFilter(x, nullptr);
            graph->AddFilter(videoRenderer, nullptr);
            // The splitter's pins: audio first, then video.
            if (SUCCEEDED(built)) built = qvtest::Connect(graph, f[0], f[1]);
            if (SUCCEEDED(built)) built = qvtest::Connect(graph, f[1], f[2], 1);
            if (SUCCEEDED(built)) built = qvtest::Connect(graph, f[2], videoRenderer);
            if (SUCCEEDED(built)) built = qvtest::Connect(graph, f[1], f[3], 0);
            if (SUCCEEDED(built)) built = qvtest::Connect(graph, f[3], f[4]);
            control = Query<IMediaControl>(graph, IID_IMediaControl);
        }
        // The graph took its own references in AddFilter, so these can go. The renderer's is kept,
        // as Image and main query it later.
        for (IBaseFilter *x : f)
            if (x) x->Release();
    }
    ~Graph()
    {
        // The graph is stopped before the references are dropped, because filters must not be
        // released while they stream.
        if (control) control->Stop(), control->Release();
        if (videoRenderer) videoRenderer->Release();
        if (graph) graph->Release();
    }
    std::vector<BYTE> Image()
    {
        // The first call, with a null buffer, asks for the size and the second fills the vector.
        // Without the interface, a size or a successful copy the result is empty.
        std::vector<BYTE> dib;
        IVideoRendererCounters *shown =
            Query<IVideoRendererCounters>(videoRenderer, IID_IVideoRendererCounters);
        long size = 0;
        if (shown && SUCCEEDED(shown->GetShownImage(&size, nullptr)) && size > 0) {
            dib.resize(size_t(size));
            if (FAILED(shown->GetShownImage(&size, reinterpret_cast<long *>(dib.data()))))
                dib.clear();
        }
        if (shown) shown->Release();
        return dib;
    }
    // Milliseconds until the shown picture is no longer before (-1 after 5 s).
    long UntilNewPicture(const std::vector<BYTE> &before, DWORD since)
    {
        for (;;) {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms. The image is compared before the time limit is tested.
            if (Image() != before) return long(GetTickCount() - since);
            if (GetTickCount() - since > 5000) return -1;
            Sleep(2);
        }
    }
};

struct Figure {
    // The start values lie outside the range of real times, so the first Add sets both: 12 and
    // then 7 give best 7, worst 12.
    long best = 0x7FFFFFFF, worst = -1;
    void Add(long v)
    {
        best = std::min(best, v);
        worst = std::max(worst, v);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pirel_show_bench.exe recording.mpg [rounds]\n");
        return 2;
    }
    // Text that is not a number reads as 0 and is raised to one round.
    int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    qvtest::ComScope com;
    if (FAILED(qvtest::CallServerEntry("Pirel.dll", "DllRegisterServer"))) {
        fprintf(stderr, "Pirel.dll did not register\n");
        return 1;
    }
    Figure pause, run, first, still, next;
    LONG builds = 0, support = 0;
    for (int r = 0; r < rounds; ++r) {
        Graph g(argv[1]);
        if (FAILED(g.built) || !g.control) {
            fprintf(stderr, "graph not built: 0x%08lx\n", g.built);
            return 1;
        }
        DWORD t = GetTickCount();
        OAFilterState state;
        g.control->Pause();
        // Pause can return before the change of state is complete; GetState waits up to 10 s for
        // it, so that wait belongs to the figure.
        g.control->GetState(10000, &state);
        pause.Add(long(GetTickCount() - t));
        std::vector<BYTE> before = g.Image();
        t = GetTickCount();
        g.control->Run();
        run.Add(long(GetTickCount() - t));
        // Counted from before the Run call, so this time includes the one recorded just above.
        first.Add(g.UntilNewPicture(before, t));
        IVideoWindow *window = Query<IVideoWindow>(g.videoRenderer, IID_IVideoWindow);
        for (int i = 0; window && i < 3; ++i) {
            window->put_Visible(0);
            window->put_Visible(-1);
            // The clock starts after the window is back, which leaves the hide and show calls out.
            // Both figures below share this start, so the wait for the next picture includes
            // fetching the still image.
            t = GetTickCount();
            std::vector<BYTE> shown = g.Image();
            still.Add(long(GetTickCount() - t));
            next.Add(g.UntilNewPicture(shown, t));
        }
        if (window) window->Release();
        IVideoRendererCounters *counters =
            Query<IVideoRendererCounters>(g.videoRenderer, IID_IVideoRendererCounters);
        if (counters) counters->GetOverlayBuilds(&builds, &support), counters->Release();
    }
    printf("%d rounds (ms, best / worst)\n", rounds);
    printf("  pause from stopped      %5ld / %5ld\n", pause.best, pause.worst);
    printf("  Run call                %5ld / %5ld\n", run.best, run.worst);
    printf("  first new picture       %5ld / %5ld\n", first.best, first.worst);
    printf("  still image after show  %5ld / %5ld\n", still.best, still.worst);
    printf("  new picture after show  %5ld / %5ld\n", next.best, next.worst);
    printf("  overlay builds in the last round: %ld (support %ld)\n", long(builds), long(support));
    // Each Graph was destroyed at the end of its round, so its references are gone before the
    // server is unregistered.
    qvtest::CallServerEntry("Pirel.dll", "DllUnregisterServer");
    return 0;
}
