// The Ivarel filters' configuration interfaces (their codes, values kept, other codes refused) and
// the still filter's picture through codes 0x607 and 0x608, behind "KOV Capture" in Wine's graph.
#include "Ivarel.h"
#include "IvarelClasses.h"
#include "ComKit.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <dshow.h>
#include <uuids.h>
#include <cstring>
#include <vector>

namespace {

using qvtest::Create;

// Exercises the multiplexer and the still filter through IIvarelConfig, a numbered get and set
// interface. The suite registers both DLLs before the tests create their filters by class id, and
// afterwards unregisters only IvarelMpeg.dll. One test works on filters outside a graph; the other
// runs source, still filter and null renderer together, polls until a picture exists, then copies
// it out and checks single pixels. The tests share nothing but the registration.
class Ivarel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        ASSERT_TRUE(qvtest::RegisterServer("IvarelMpeg.dll"));
        ASSERT_TRUE(qvtest::RegisterServer("KovCapture.dll"));
    }
    // Registered, the Ivarel filters count as installed for the prefix's other tests.
    static void TearDownTestSuite() { qvtest::CallServerEntry("IvarelMpeg.dll", "DllUnregisterServer"); }
};

TEST_F(Ivarel, ConfigurationKeepsItsCodesAndRefusesOthers)
{
    // def is the value expected before anything is set; unknown is a code that the same interface
    // must refuse.
    struct Case {
        const CLSID *clsid;
        const IID *iid;
        LONG code, def, unknown;
    };
    // The refused codes lie on both sides of the kept ones: 512 and 0x600 below, 518 and 0x60A
    // above.
    const Case cases[] = {{&CLSID_IvarelMultiplexer, &IID_IvarelMultiplexerConfig, 513, 2048, 512},
                          {&CLSID_IvarelMultiplexer, &IID_IvarelMultiplexerConfig, 515, 1, 518},
                          {&CLSID_IvarelStillCapture, &IID_IvSCapConfig, 0x601, 1, 0x600},
                          {&CLSID_IvarelStillCapture, &IID_IvSCapConfig, 0x602, 0, 0x60A}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        IIvarelConfig *config = Create<IIvarelConfig>(*c.clsid, *c.iid);
        ASSERT_NE(nullptr, config);
        // Starts at a value that no case expects, so a GetValue that returns S_OK without writing
        // still fails the comparison.
        LONG v = -1;
        ASSERT_EQ(S_OK, config->GetValue(c.code, &v));
        EXPECT_EQ(c.def, v);
        ASSERT_EQ(S_OK, config->SetValue(c.code, 7));
        ASSERT_EQ(S_OK, config->GetValue(c.code, &v));
        EXPECT_EQ(7, v);
        EXPECT_EQ(E_INVALIDARG, config->SetValue(c.unknown, 1));
        EXPECT_EQ(E_INVALIDARG, config->GetValue(c.unknown, &v));
        EXPECT_EQ(E_POINTER, config->GetValue(c.code, nullptr));
        config->Release();
    }
}

// The still filter keeps the last picture as a packed DIB; blanking blacks out its top lines.
TEST_F(Ivarel, StillFilterHandsOutTheLastPicture)
{
    IGraphBuilder *graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    IBaseFilter *source = Create<IBaseFilter>(qvtest::kKovCaptureSource, IID_IBaseFilter);
    IBaseFilter *still = Create<IBaseFilter>(CLSID_IvarelStillCapture, IID_IBaseFilter);
    IBaseFilter *sink = Create<IBaseFilter>(qvtest::kNullRenderer, IID_IBaseFilter);
    ASSERT_TRUE(graph && source && still && sink);
    IIvarelConfig *config = nullptr;
    ASSERT_EQ(S_OK, still->QueryInterface(IID_IvSCapConfig, reinterpret_cast<void **>(&config)));
    LONG size = -1;
    ASSERT_EQ(S_OK, config->GetValue(0x607, &size));
    EXPECT_EQ(0, size);  // no picture yet
    ASSERT_EQ(S_OK, config->SetValue(0x604, 1));
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"KOV Capture"));
    ASSERT_EQ(S_OK, graph->AddFilter(still, L"Ivarel Still Capture"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    IPin *out = nullptr, *in = nullptr, *stillOut = nullptr, *sinkIn = nullptr;
    source->FindPin(L"Capture", &out);
    still->FindPin(L"XForm In", &in);
    still->FindPin(L"XForm Out", &stillOut);
    IEnumPins *pins = nullptr;
    sink->EnumPins(&pins);
    // The renderer's pin is taken by enumeration, so the test does not depend on its name.
    pins->Next(1, &sinkIn, nullptr);
    pins->Release();
    ASSERT_TRUE(out && in && stillOut && sinkIn);
    ASSERT_EQ(S_OK, graph->Connect(out, in));
    ASSERT_EQ(S_OK, graph->Connect(stillOut, sinkIn));
    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return SUCCEEDED(config->GetValue(0x607, &size)) && size > 0; }, 5000));
    // Stopped before the copy, so that no later sample replaces the picture while it is read.
    control->Stop();
    // 40 + 921600 = 921640 bytes. A row is 640 * 3 = 1920 bytes, already a multiple of 4, so there
    // is no row padding to count.
    const LONG bytes = static_cast<LONG>(sizeof(BITMAPINFOHEADER) + 640 * 480 * 3);
    ASSERT_EQ(bytes, size);
    // Rounded up to whole LONGs, because GetValue takes a LONG pointer: 921640 bytes give 230410
    // elements. Code 0x608 is passed no length, so the buffer must first be sized from 0x607.
    std::vector<LONG> image((size + 3) / 4);
    ASSERT_EQ(S_OK, config->GetValue(0x608, image.data()));
    const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(image.data());
    EXPECT_EQ(640, h->biWidth);
    EXPECT_EQ(480, h->biHeight);
    const uint8_t *rows = reinterpret_cast<const uint8_t *>(h + 1);
    auto pixel = [&](int x, int y) {  // from the top
        // A DIB with positive height stores its bottom row first, so y = 3 is stored row 476, at
        // byte 476 * 1920 + 60 for x = 20. The bytes are blue, green, red, and are put together as
        // 0xRRGGBB.
        const uint8_t *p = rows + static_cast<size_t>(479 - y) * 640 * 3 + x * 3;
        return (p[2] << 16) | (p[1] << 8) | p[0];
    };
    EXPECT_EQ(0x000000, pixel(20, 3));
    EXPECT_EQ(0xFFFFFF, pixel(20, 400));
    for (IUnknown *u : std::initializer_list<IUnknown *>{out, in, stillOut, sinkIn, control, config,
                                                         sink, still, source, graph})
        u->Release();
}

}  // namespace
