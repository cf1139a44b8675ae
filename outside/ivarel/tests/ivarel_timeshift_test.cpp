// "Ivarel Time Shift" behind "KOV Capture", the Ivarel video encoder and multiplexer in Wine's
// graph: the ring's write, oldest and read positions, the stream read back from it (a program
// stream ffprobe reads), and playback through the Ivarel demultiplexer and video decoder with
// the reading held, started, paused, resumed and moved.
#include "Ivarel.h"
#include "IvarelClasses.h"
#include "ComKit.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <dshow.h>
#include <uuids.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

IBaseFilter *Add(IGraphBuilder *graph, REFCLSID clsid, const wchar_t *name)
{
    IBaseFilter *f = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&f))))
        return nullptr;
    if (FAILED(graph->AddFilter(f, name))) {
        f->Release();
        return nullptr;
    }
    return f;
}

// The filter's first unconnected pin of that direction (a reference), or null.
IPin *FreePin(IBaseFilter *f, PIN_DIRECTION want)
{
    IEnumPins *pins = nullptr;
    if (!f || FAILED(f->EnumPins(&pins))) return nullptr;
    IPin *p = nullptr, *found = nullptr;
    while (!found && pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        IPin *peer = nullptr;
        p->QueryDirection(&dir);
        if (dir == want && p->ConnectedTo(&peer) != S_OK) {
            found = p;
        } else {
            if (peer) peer->Release();
            p->Release();
        }
    }
    pins->Release();
    return found;
}

HRESULT Connect(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to)
{
    IPin *out = FreePin(from, PINDIR_OUTPUT), *in = FreePin(to, PINDIR_INPUT);
    HRESULT hr = out && in ? graph->Connect(out, in) : E_FAIL;
    if (out) out->Release();
    if (in) in->Release();
    return hr;
}

LONGLONG Position(IIvarelTimeShift *ts, HRESULT (STDMETHODCALLTYPE IIvarelTimeShift::*get)(LONGLONG *))
{
    LONGLONG v = -1;
    return SUCCEEDED((ts->*get)(&v)) ? v : -1;
}

class IvarelTimeShift : public ::testing::Test {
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

TEST_F(IvarelTimeShift, RingIsWrittenReadBackAndPlayedBehindLive)
{
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
    IBaseFilter *source = Add(graph, qvtest::kKovCaptureSource, L"KOV Capture");
    IBaseFilter *encoder = Add(graph, CLSID_IvarelVideoEncoder, L"Ivarel MPEG Video Encoder");
    IBaseFilter *mux = Add(graph, CLSID_IvarelMultiplexer, L"Ivarel Multiplexer");
    IBaseFilter *shift = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_IvarelTimeShift, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&shift)));
    ASSERT_TRUE(source && encoder && mux);
    IIvarelTimeShift *ts = nullptr;
    ASSERT_EQ(S_OK, shift->QueryInterface(IID_IvarelTimeShift, reinterpret_cast<void **>(&ts)));
    // No buffer yet: no positions.
    EXPECT_EQ(-1, Position(ts, &IIvarelTimeShift::GetWritePosition));
    EXPECT_EQ(E_UNEXPECTED, ts->StartReading());

    // A 256 KiB ring, opened before the filter joins the graph.
    std::string folder = qvtest::FreshDirWindows("ring");
    BSTR dir = SysAllocString(std::wstring(folder.begin(), folder.end()).c_str());
    BSTR name = SysAllocString(L"capture.mpgTs");
    ASSERT_EQ(S_OK, ts->OpenBuffer(dir, name, 256, 100, 0x80000, 3));
    SysFreeString(dir);
    SysFreeString(name);
    EXPECT_EQ(S_OK, ts->SetBufferParameter(3000));
    EXPECT_EQ(E_INVALIDARG, ts->OpenBuffer(dir, dir, 0, 100, 0x80000, 3));
    ASSERT_EQ(S_OK, graph->AddFilter(shift, L"Ivarel Time Shift"));

    IPin *capture = nullptr;
    source->FindPin(L"Capture", &capture);
    IPin *encoderIn = FreePin(encoder, PINDIR_INPUT);
    ASSERT_TRUE(capture && encoderIn);
    ASSERT_EQ(S_OK, graph->Connect(capture, encoderIn));
    ASSERT_EQ(S_OK, Connect(graph, encoder, mux));
    ASSERT_EQ(S_OK, Connect(graph, mux, shift));

    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Written past the ring's size: the oldest position follows the write position.
    const LONGLONG ring = 256 * 1024;
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return Position(ts, &IIvarelTimeShift::GetWritePosition) > 3 * ring; }, 30000));
    EXPECT_EQ(0, Position(ts, &IIvarelTimeShift::GetReadPosition));  // nothing read yet
    control->Stop();
    LONGLONG written = Position(ts, &IIvarelTimeShift::GetWritePosition);
    LONGLONG oldest = Position(ts, &IIvarelTimeShift::GetOldestPosition);
    EXPECT_EQ(written - ring, oldest);

    // The bytes still held, read through the output pin, are a program stream with video.
    IPin *shiftOut = FreePin(shift, PINDIR_OUTPUT);
    ASSERT_TRUE(shiftOut);
    IAsyncReader *reader = nullptr;
    ASSERT_EQ(S_OK, shiftOut->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader)));
    ASSERT_EQ(S_OK, ts->StartReading());
    std::vector<BYTE> held(static_cast<size_t>(ring));
    ASSERT_EQ(S_OK, reader->SyncRead(oldest, static_cast<LONG>(ring), held.data()));
    reader->Release();
    EXPECT_EQ(0, Position(ts, &IIvarelTimeShift::GetReadPosition));  // a look is no playback
    std::string copy = qvtest::OutputPath("held.mpg");
    FILE *f = fopen(qvtest::OutputPathWindows("held.mpg").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(held.data(), 1, held.size(), f);
    fclose(f);
    // (It starts within a group of pictures: ffprobe complains about the pictures before the
    // first sequence header.)
    EXPECT_EQ(0u, qvtest::ProbeCsv(copy, "-select_streams v -show_entries stream=codec_name")
                      .find("mpeg2video"));
    EXPECT_LT(10, atoi(qvtest::ProbeCsv(copy, "-count_frames -select_streams v "
                                              "-show_entries stream=nb_read_frames")
                           .c_str()));

    // Moves are kept within what the ring holds.
    const struct {
        LONGLONG want, got;
    } moves[] = {{-5, oldest}, {0, oldest}, {written + 1000000, written}, {oldest + 100, oldest + 100}};
    for (const auto &m : moves) {
        SCOPED_TRACE(m.want);
        EXPECT_EQ(S_OK, ts->SetReadPosition(m.want, 1));
        EXPECT_EQ(m.got, Position(ts, &IIvarelTimeShift::GetReadPosition));
    }

    // Played through the demultiplexer and the video decoder, paused and resumed, live.
    IBaseFilter *demux = Add(graph, CLSID_IvarelDemultiplexer, L"Ivarel Demultiplexer");
    IBaseFilter *decoder = Add(graph, CLSID_IvarelVideoDecoder, L"Ivarel Video Decoder");
    IBaseFilter *sink = Add(graph, qvtest::kNullRenderer, L"Null Renderer");
    ASSERT_TRUE(demux && decoder && sink);
    ASSERT_EQ(S_OK, ts->Pause());
    ASSERT_EQ(S_OK, Connect(graph, shift, demux));
    ASSERT_EQ(S_OK, Connect(graph, demux, decoder));
    ASSERT_EQ(S_OK, Connect(graph, decoder, sink));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Half the ring behind live (the oldest bytes go while the seek looks for its pack).
    EXPECT_EQ(S_OK, ts->SetReadPosition(
                        Position(ts, &IIvarelTimeShift::GetWritePosition) - ring / 2, 1));
    LONGLONG paused = Position(ts, &IIvarelTimeShift::GetReadPosition);
    EXPECT_FALSE(qvtest::WaitUntil(
        [&] { return Position(ts, &IIvarelTimeShift::GetReadPosition) != paused; }, 500));
    ASSERT_EQ(S_OK, ts->Resume());
    LONGLONG before = Position(ts, &IIvarelTimeShift::GetWritePosition);
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return Position(ts, &IIvarelTimeShift::GetReadPosition) > paused; }, 10000));
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] { return Position(ts, &IIvarelTimeShift::GetWritePosition) > before; }, 10000));
    EXPECT_LE(Position(ts, &IIvarelTimeShift::GetReadPosition),
              Position(ts, &IIvarelTimeShift::GetWritePosition));
    control->Stop();

    for (IUnknown *u : std::initializer_list<IUnknown *>{capture, encoderIn, shiftOut, control, ts,
                                                         sink, decoder, demux, shift, mux, encoder,
                                                         source, graph})
        u->Release();
}

}  // namespace
