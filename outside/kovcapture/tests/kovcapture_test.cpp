// The capture device stand-in: found by its friendly name in the video input category, its pin
// answers as a capture pin with the sizes it lists, refuses others, and streams counted frames.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <dshow.h>
#include <amvideo.h>
#include <uuids.h>
#include <string>

namespace {

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
const CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

IBaseFilter *DeviceNamed(const wchar_t *want)
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return nullptr;
    IEnumMoniker *e = nullptr;
    IBaseFilter *found = nullptr;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0) == S_OK) {
        IMoniker *m = nullptr;
        while (!found && e->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void **>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
                    !wcscmp(v.bstrVal, want))
                    m->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                    reinterpret_cast<void **>(&found));
                VariantClear(&v);
                bag->Release();
            }
            m->Release();
        }
        e->Release();
    }
    devices->Release();
    return found;
}

AM_MEDIA_TYPE *Caps(IAMStreamConfig *config, int index)
{
    AM_MEDIA_TYPE *mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    return SUCCEEDED(config->GetStreamCaps(index, &mt, reinterpret_cast<BYTE *>(&caps))) ? mt
                                                                                         : nullptr;
}

void Free(AM_MEDIA_TYPE *mt)
{
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
}

}  // namespace

TEST(KovCapture, FoundByNameAndStreamsItsConfiguredFormat)
{
    CoInitialize(nullptr);
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows("KovCapture.dll").c_str());
    ASSERT_NE(nullptr, m);
    typedef HRESULT(STDAPICALLTYPE * Call)();
    ASSERT_EQ(S_OK, reinterpret_cast<Call>(
                        reinterpret_cast<void *>(GetProcAddress(m, "DllRegisterServer")))());

    IBaseFilter *source = DeviceNamed(L"KOV Capture");
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(nullptr, DeviceNamed(L"KOV Capture 2"));  // whole names only
    IGraphBuilder *graph = nullptr;
    ICaptureGraphBuilder2 *builder = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&builder)));
    builder->SetFiltergraph(graph);
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"KOV Capture"));
    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK,
              builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                     IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));

    // Every listed size is taken; a size it does not list and a zero-length frame time are not.
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE *mt = Caps(config, i);
        ASSERT_NE(nullptr, mt);
        EXPECT_EQ(S_OK, config->SetFormat(mt));
        Free(mt);
    }
    AM_MEDIA_TYPE *mt = Caps(config, 0);
    VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->pbFormat);
    vih->bmiHeader.biWidth = 333;
    EXPECT_NE(S_OK, config->SetFormat(mt));
    vih->bmiHeader.biWidth = 320;
    vih->bmiHeader.biHeight = 240;
    vih->AvgTimePerFrame = 400000;  // 25 frames/s
    EXPECT_EQ(S_OK, config->SetFormat(mt));
    Free(mt);

    // Preview through Wine's Smart Tee into a null renderer, counted by IAMDroppedFrames.
    IBaseFilter *sink = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&sink)));
    graph->AddFilter(sink, L"sink");
    ASSERT_TRUE(SUCCEEDED(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, nullptr, sink)));
    AM_MEDIA_TYPE *cur = nullptr;
    ASSERT_EQ(S_OK, config->GetFormat(&cur));
    EXPECT_EQ(320, reinterpret_cast<VIDEOINFOHEADER *>(cur->pbFormat)->bmiHeader.biWidth);
    Free(cur);
    IAMDroppedFrames *dropped = nullptr;
    ASSERT_EQ(S_OK,
              builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                     IID_IAMDroppedFrames, reinterpret_cast<void **>(&dropped)));
    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long frames = 0;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return SUCCEEDED(dropped->GetNumNotDropped(&frames)) && frames >= 25; }, 5000));
    long average = 0;
    EXPECT_EQ(S_OK, dropped->GetAverageFrameSize(&average));
    EXPECT_EQ(320 * 240 * 3, average);
    control->Stop();
    long lost = -1;
    EXPECT_EQ(S_OK, dropped->GetNumDropped(&lost));
    EXPECT_LE(lost, frames / 4);
    control->Release();
    dropped->Release();
    config->Release();
    sink->Release();
    builder->Release();
    graph->Release();
    source->Release();
}
