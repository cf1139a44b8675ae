// RenderFile of an MPEG-1 system stream and an MPEG-2 program stream in Wine's filter graph, with
// Pirel and MpegMap registered: the graph holds splitter -> decoders -> renderers, and plays to
// its end; a renderer that takes RGB only gets the pictures through MpegMap's converter.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <control.h>
#include <strmif.h>
#include <uuids.h>
#include <evcode.h>
#include <string>
#include <vector>

namespace {

// These must equal the target ids in MpegMap.cpp, because the test recognises the filters by them.
const GUID kPirelSplitter = {0x20bf3510, 0x03b2, 0x11d4, {0xb4, 0x78, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const GUID kPirelAudioDecoder = {0x968f30f0, 0x15d0, 0x11d4, {0xb4, 0x90, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};
const GUID kPirelVideoDecoder = {0x2ba3a850, 0x27e5, 0x11d4, {0xb4, 0xa2, 0x00, 0xa0, 0xc9, 0xb3, 0x22, 0x66}};

std::string Narrow(const wchar_t *w)
{
    char text[256];
    WideCharToMultiByte(CP_ACP, 0, w, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// A filter found in the graph. The pointer carries a reference that the struct does not release by
// itself, so whoever holds the list must release each filter once.
struct Node {
    IBaseFilter *filter;
    CLSID clsid;
    std::string name;
};

std::vector<Node> Filters(IGraphBuilder *graph)
{
    std::vector<Node> out;
    IEnumFilters *e = nullptr;
    if (FAILED(graph->EnumFilters(&e))) return out;
    IBaseFilter *f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        Node n{f, CLSID_NULL, ""};
        f->GetClassID(&n.clsid);
        FILTER_INFO info{};
        if (SUCCEEDED(f->QueryFilterInfo(&info))) {
            n.name = Narrow(info.achName);
            // QueryFilterInfo adds a reference to the graph it reports. Without this release the
            // graph would outlive the test.
            if (info.pGraph) info.pGraph->Release();
        }
        out.push_back(n);
    }
    e->Release();
    return out;
}

// The filters downstream of each connected output of filter, by name ("A -> B" lines).
std::string Links(const std::vector<Node> &nodes)
{
    std::string text;
    for (const Node &n : nodes) {
        IEnumPins *pins = nullptr;
        if (FAILED(n.filter->EnumPins(&pins))) continue;
        IPin *p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            PIN_DIRECTION d;
            IPin *peer = nullptr;
            // ConnectedTo fails on an unconnected pin, so such outputs add no line. Input pins are
            // passed over, which keeps a connection from being listed twice.
            if (SUCCEEDED(p->QueryDirection(&d)) && d == PINDIR_OUTPUT &&
                SUCCEEDED(p->ConnectedTo(&peer))) {
                PIN_INFO info{};
                peer->QueryPinInfo(&info);
                FILTER_INFO fi{};
                if (info.pFilter) {
                    info.pFilter->QueryFilterInfo(&fi);
                    if (fi.pGraph) fi.pGraph->Release();
                    // The name was copied into fi, so it stays readable after the filter is
                    // released.
                    info.pFilter->Release();
                }
                text += n.name + " -> " + Narrow(fi.achName) + "\n";
                peer->Release();
            }
            p->Release();
        }
        pins->Release();
    }
    return text;
}

struct Case {
    const char *format;
    bool rgbRenderer;  // the pictures moved to a renderer that takes RGB only
};

// Returns the first pin of the wanted direction, connected or not, or null if there is none. The
// caller owns the reference.
IPin *FirstPin(IBaseFilter *f, PIN_DIRECTION want)
{
    IEnumPins *pins = nullptr;
    if (FAILED(f->EnumPins(&pins))) return nullptr;
    IPin *p = nullptr;
    PIN_DIRECTION d;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        if (SUCCEEDED(p->QueryDirection(&d)) && d == want) break;
        p->Release();
        // Cleared so that a search without a match returns null and not the pin just released.
        p = nullptr;
    }
    pins->Release();
    return p;
}

class MpegMapRender : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        ASSERT_EQ(S_OK, qvtest::CallServerEntry("Pirel.dll", "DllRegisterServer"));
        ASSERT_EQ(S_OK, qvtest::CallServerEntry("MpegMap.dll", "DllRegisterServer"));
    }
    // The mapper entries change what other graphs of the prefix are built from: taken out again.
    static void TearDownTestSuite()
    {
        EXPECT_EQ(S_OK, qvtest::CallServerEntry("MpegMap.dll", "DllUnregisterServer"));
    }
};

// Two seconds of pictures and a tone in the container the parameter names.
std::string Clip(const std::string &format)
{
    // The format serves as ffmpeg's container name and as the directory name. "vob" gives clip.m2p
    // with MPEG-2 video, while "mpeg" gives clip.mpg with MPEG-1 video.
    std::string file = qvtest::FreshDirWindows(format) + "clip." + (format == "vob" ? "m2p" : "mpg");
    std::string video = format == "vob" ? "-c:v mpeg2video -s 720x480 -r 30000/1001 -b:v 4000k"
                                        : "-c:v mpeg1video -s 352x240 -r 30000/1001 -b:v 1500k";
    qvtest::CommandResult r = qvtest::Ffmpeg(
        "-v error -y -f lavfi -i testsrc=rate=30 -f lavfi -i sine=frequency=1000 -t 2 " + video +
        " -c:a mp2 -ar 48000 -b:a 224k -f " + format + " '" + qvtest::WindowsToUnixPath(file) + "'");
    EXPECT_TRUE(r.Ok()) << r.Text();
    return file;
}

TEST_P(MpegMapRender, RendersThroughSplitterDecodersAndRenderersAndPlays)
{
    std::string file = Clip(GetParam().format);
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));

    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    HRESULT hr = graph->RenderFile(wide, nullptr);
    // The graph is read before the result of RenderFile is checked, so that a failure message can
    // show how far the building got.
    std::vector<Node> nodes = Filters(graph);
    std::string links = Links(nodes);
    ASSERT_EQ(S_OK, hr) << std::hex << hr << "\n" << links;
    int splitters = 0, audio = 0, video = 0;
    for (const Node &n : nodes) {
        // The graph was built from MpegMap's class ids, yet Pirel's are counted: MpegMap's factory
        // passes creation on, and the finished objects answer GetClassID for themselves.
        splitters += n.clsid == kPirelSplitter;
        audio += n.clsid == kPirelAudioDecoder;
        video += n.clsid == kPirelVideoDecoder;
    }
    EXPECT_EQ(1, splitters) << links;
    EXPECT_EQ(1, audio) << links;
    EXPECT_EQ(1, video) << links;
    // The pictures reach the graph's default renderer as they are, the sound its DirectSound
    // renderer; the converter stays out.
    EXPECT_NE(std::string::npos, links.find("Video Decoder -> Video Renderer\n")) << links;
    // The search matches part of a line, so the start of the filter's name, such as "Platform
    // MPEG", may be left out. The closing line break pins down the full name of the receiver.
    EXPECT_NE(std::string::npos, links.find("Audio Decoder -> Default DirectSound Device\n")) << links;
    // Six are the file source, the splitter, two decoders and two renderers. A converter slipped
    // in between would make seven.
    EXPECT_EQ(6u, nodes.size()) << links;
    if (GetParam().rgbRenderer) {
        // Wine's other video renderer (the one the player puts in before the rendering) takes
        // RGB only: the converter comes between.
        IBaseFilter *decoder = nullptr, *rgb = nullptr;
        for (const Node &n : nodes)
            if (n.clsid == kPirelVideoDecoder) decoder = n.filter;
        ASSERT_NE(nullptr, decoder);
        IPin *out = FirstPin(decoder, PINDIR_OUTPUT), *in = nullptr, *old = nullptr;
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(S_OK, out->ConnectedTo(&old));
        PIN_INFO info{};
        old->QueryPinInfo(&info);
        // Removing the renderer also breaks its connection, which frees the decoder's output for
        // the new one. The list in nodes still holds a reference to the removed filter.
        ASSERT_EQ(S_OK, graph->RemoveFilter(info.pFilter));
        info.pFilter->Release();
        old->Release();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, reinterpret_cast<void **>(&rgb)));
        ASSERT_EQ(S_OK, graph->AddFilter(rgb, L"RGB Renderer"));
        in = FirstPin(rgb, PINDIR_INPUT);
        ASSERT_NE(nullptr, in);
        // Connect first tries the two pins directly and then looks for filters to put between
        // them. The decoder's YUV does not suit this renderer, so success depends on the
        // converter's entry in the mapper.
        EXPECT_EQ(S_OK, graph->Connect(out, in));
        out->Release();
        in->Release();
        rgb->Release();
        // The old list must give up its references before it is overwritten. From here decoder is
        // no longer to be used, as it was borrowed from that list.
        for (Node &n : nodes) n.filter->Release();
        nodes = Filters(graph);
        links = Links(nodes);
        EXPECT_NE(std::string::npos, links.find("Video Decoder -> Platform Colour Converter\n")) << links;
        EXPECT_NE(std::string::npos, links.find("Colour Converter -> RGB Renderer\n")) << links;
    }

    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)));
    // Run may return S_FALSE while the graph is still changing state, so any success code is
    // accepted.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long code = 0;
    // Waits up to 20 seconds for a clip of two. On a timeout the call fails and code is not
    // EC_COMPLETE, so a graph that stalls shows up in both checks instead of hanging the test.
    EXPECT_EQ(S_OK, events->WaitForCompletion(20000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // The graph is stopped while its filters are still held, and only then are the interfaces, the
    // filters and the graph released.
    control->Stop();
    events->Release();
    control->Release();
    for (Node &n : nodes) n.filter->Release();
    graph->Release();
}

// The MPEG-1 clip also covers the swap to the RGB renderer; the MPEG-2 clip plays through the
// default renderer alone.
INSTANTIATE_TEST_SUITE_P(Containers, MpegMapRender,
                         ::testing::Values(Case{"mpeg", true}, Case{"vob", false}));

}  // namespace
