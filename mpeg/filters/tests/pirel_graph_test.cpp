// Pirel's filters registered as COM classes and run in the platform's filter graph manager:
// registration, the elementary streams the splitter cuts (against ffmpeg's stream copy),
// duration and seeking through the graph's IMediaSeeking and IMediaPosition.
#include <windows.h>
#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "MpegGuids.h"
#include "PirelGuids.h"
#include "ComKit.h"
#include "FilterTestSupport.h"
#include "TestKit.h"

using namespace pireltest;

namespace {

using qvtest::Create;
using qvtest::Wide;
using Com = qvtest::ComScope;

HRESULT CallServer(const char *entry)
{
    return qvtest::CallServerEntry("Pirel.dll", entry);
}

const CLSID *const kCreatable[] = {&CLSID_QuorvexFileSource, &CLSID_QuorvexMpegSplitter,
                                   &CLSID_QuorvexDump, &CLSID_QuorvexNullRenderer};

// A graph: Pirel's file source -> splitter -> one dump filter per output pin.
struct SplitGraph {
    static constexpr int kAllPins = -2;
    IGraphBuilder *graph = nullptr;
    IBaseFilter *splitter = nullptr;
    std::vector<std::string> dumps;  // file per output pin, in pin order
    std::vector<std::wstring> pinNames;
    std::vector<IPin *> outputs;
    HRESULT built = E_FAIL;

    // skipPin: an output pin left unconnected (-1 none, kAllPins every one).
    SplitGraph(const std::string &file, const std::string &outFolder, int skipPin = -1,
               const CLSID &sourceClass = CLSID_QuorvexFileSource,
               const CLSID &sinkClass = CLSID_QuorvexDump)
    {
        graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        if (!graph) return;
        IBaseFilter *source = Create<IBaseFilter>(sourceClass, IID_IBaseFilter);
        splitter = Create<IBaseFilter>(CLSID_QuorvexMpegSplitter, IID_IBaseFilter);
        if (!source || !splitter) return;
        IFileSourceFilter *load = nullptr;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void **>(&load));
        built = load->Load(Wide(file).c_str(), nullptr);
        load->Release();
        if (FAILED(built)) return;
        graph->AddFilter(source, L"source");
        graph->AddFilter(splitter, L"splitter");
        IPin *out = nullptr, *in = nullptr;
        IEnumPins *sourcePins = nullptr;
        source->EnumPins(&sourcePins);
        sourcePins->Next(1, &out, nullptr);
        sourcePins->Release();
        splitter->FindPin(L"Input", &in);
        built = graph->ConnectDirect(out, in, nullptr);
        out->Release();
        in->Release();
        source->Release();
        if (FAILED(built)) return;
        IEnumPins *pins = nullptr;
        splitter->EnumPins(&pins);
        IPin *pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir;
            pin->QueryDirection(&dir);
            if (dir != PINDIR_OUTPUT) {
                pin->Release();
                continue;
            }
            PIN_INFO info;
            pin->QueryPinInfo(&info);
            info.pFilter->Release();
            pinNames.push_back(info.achName);
            if (int(pinNames.size()) - 1 == skipPin || skipPin == kAllPins) {
                dumps.push_back(std::string());
                outputs.push_back(pin);
                continue;
            }
            IBaseFilter *dump = Create<IBaseFilter>(sinkClass, IID_IBaseFilter);
            std::string name = outFolder + "pin" + std::to_string(dumps.size()) + ".bin";
            IFileSinkFilter *sink = nullptr;
            if (SUCCEEDED(
                    dump->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink)))) {
                sink->SetFileName(Wide(name).c_str(), nullptr);
                sink->Release();
            }
            graph->AddFilter(dump, Wide("dump" + std::to_string(dumps.size())).c_str());
            IPin *dumpIn = nullptr;
            IEnumPins *sinkPins = nullptr;
            dump->EnumPins(&sinkPins);
            sinkPins->Next(1, &dumpIn, nullptr);
            sinkPins->Release();
            built = graph->ConnectDirect(pin, dumpIn, nullptr);
            dumpIn->Release();
            dump->Release();
            dumps.push_back(name);
            outputs.push_back(pin);
            if (FAILED(built)) break;
        }
        pins->Release();
    }
    ~SplitGraph()
    {
        if (graph) {
            IMediaControl *c = nullptr;
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&c));
            c->Stop();
            c->Release();
        }
        for (IPin *p : outputs) p->Release();
        if (splitter) splitter->Release();
        if (graph) graph->Release();
    }
    IBaseFilter *VideoDump()
    {
        IBaseFilter *f = nullptr;
        graph->FindFilterByName(L"dump1", &f);
        if (f) f->Release();  // the graph holds it
        return f;
    }
    // Runs to the end of the stream (at most 30 s); the graph is stopped afterwards.
    HRESULT RunToEnd()
    {
        IMediaControl *c = nullptr;
        IMediaEvent *e = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&c));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&e));
        HRESULT hr = c->Run();
        long code = 0;
        if (SUCCEEDED(hr)) hr = e->WaitForCompletion(30000, &code);
        c->Stop();
        c->Release();
        e->Release();
        return SUCCEEDED(hr) && code == EC_COMPLETE ? S_OK : E_FAIL;
    }
};

// Counts the bytes of the samples a dump filter hands over; an empty sample marks the end.
struct CountingSink : public qvtest::Unowned<IAdviseSink> {
    CountingSink() : Unowned(IID_IAdviseSink) {}
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    volatile LONG bytes = 0;
    std::vector<REFERENCE_TIME> times;  // of the samples that carry one
    std::vector<REFERENCE_TIME> stops;  // their stop times
    std::vector<LONG> lengths;          // their lengths
    Bytes data;                         // the payload, in order
    ~CountingSink() override { CloseHandle(ended); }
    void STDMETHODCALLTYPE OnDataChange(FORMATETC *, STGMEDIUM *m) override
    {
        IMediaSample *s = reinterpret_cast<IMediaSample *>(m->hGlobal);
        LONG n = s->GetActualDataLength();
        REFERENCE_TIME t0, t1;
        if (n > 0 && s->GetTime(&t0, &t1) == S_OK) {
            times.push_back(t0);
            stops.push_back(t1);
            lengths.push_back(n);
        }
        BYTE *p = nullptr;
        s->GetPointer(&p);
        data.insert(data.end(), p, p + n);
        InterlockedExchangeAdd(&bytes, n);
        if (n == 0) SetEvent(ended);
    }
    void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override {}
    void STDMETHODCALLTYPE OnRename(IMoniker *) override {}
    void STDMETHODCALLTYPE OnSave() override {}
    void STDMETHODCALLTYPE OnClose() override {}
};

// regsvr32 (a Windows program: its exit code is waited for); 0 is success.
// The server beside the test program, quoted.
std::string ServerPath()
{
    return "\"" + qvtest::BinaryPathWindows("Pirel.dll") + "\"";
}

DWORD Regsvr32(const std::string &args)
{
    return qvtest::RunProgram("regsvr32.exe /s " + args, 60000).exitCode;
}

const CLSID *const kAllClasses[] = {
    &CLSID_QuorvexFileSource,       &CLSID_QuorvexMpegSplitter,     &CLSID_QuorvexDump,
    &CLSID_QuorvexMpegAudioDecoder, &CLSID_QuorvexMpegVideoDecoder, &CLSID_QuorvexAudioRenderer,
    &CLSID_QuorvexVideoRenderer,    &CLSID_QuorvexNullRenderer,     &CLSID_QuorvexAudioDecoderPage,
    &CLSID_QuorvexVideoRendererPage};

bool ServerKeyExists(const CLSID &clsid)
{
    wchar_t text[40], key[80];
    StringFromGUID2(clsid, text, 40);
    wsprintfW(key, L"CLSID\\%ls\\InprocServer32", text);
    HKEY k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    wchar_t model[16] = {};
    DWORD size = sizeof model;
    bool both = RegQueryValueExW(k, L"ThreadingModel", nullptr, nullptr,
                                 reinterpret_cast<BYTE *>(model), &size) == ERROR_SUCCESS &&
                wcscmp(model, L"Both") == 0;
    RegCloseKey(k);
    return both;
}

class PirelGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Com com;
        ASSERT_EQ(S_OK, CallServer("DllRegisterServer"));
    }
    Com com_;
};

TEST_F(PirelGraph, RegistrationWritesClassesOnlyNotTheFilterMapper)
{
    for (const CLSID *c : kCreatable) {
        IBaseFilter *f = Create<IBaseFilter>(*c, IID_IBaseFilter);
        ASSERT_NE(nullptr, f);
        f->Release();
    }
    IFilterMapper2 *mapper = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
    ASSERT_NE(nullptr, mapper);
    IEnumMoniker *found = nullptr;
    ASSERT_EQ(S_OK,
              mapper->EnumMatchingFilters(&found, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr,
                                          FALSE, FALSE, 0, nullptr, nullptr, nullptr));
    IMoniker *m = nullptr;
    int ours = 0;
    while (found->Next(1, &m, nullptr) == S_OK) {
        if (qvtest::FriendlyName(m).find(L"Quorvex") != std::wstring::npos) ++ours;
        m->Release();
    }
    found->Release();
    mapper->Release();
    EXPECT_EQ(0, ours);

    // regsvr32 removes and writes every class of the table.
    ASSERT_EQ(0u, Regsvr32("/u " + ServerPath()));
    for (const CLSID *c : kAllClasses) EXPECT_FALSE(ServerKeyExists(*c));
    for (const CLSID *c : kCreatable) EXPECT_EQ(nullptr, Create<IBaseFilter>(*c, IID_IBaseFilter));
    ASSERT_EQ(0u, Regsvr32(ServerPath()));
    for (const CLSID *c : kAllClasses) EXPECT_TRUE(ServerKeyExists(*c));
    for (const CLSID *c : kCreatable) {
        IBaseFilter *f = Create<IBaseFilter>(*c, IID_IBaseFilter);
        EXPECT_NE(nullptr, f);
        if (f) f->Release();
    }
}

// The entry points' own answers: foreign or not yet built classes, interfaces other than the
// class factory, and unloading while a factory is held.
TEST_F(PirelGraph, ClassObjectsAndUnloading)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void **);
    typedef HRESULT(STDAPICALLTYPE * ServerCall)();
    HMODULE m = LoadLibraryA("Pirel.dll");
    ASSERT_NE(nullptr, m);
    auto get = reinterpret_cast<GetClassObjectFn>(GetProcAddress(m, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<ServerCall>(GetProcAddress(m, "DllCanUnloadNow"));
    ASSERT_TRUE(get && canUnload);
    // {517D7447-3FB5-4F5F-AC9D-5030578BFA00}: Lumsey's still-capture filter.
    const CLSID still = {
        0x517d7447, 0x3fb5, 0x4f5f, {0xac, 0x9d, 0x50, 0x30, 0x57, 0x8b, 0xfa, 0x00}};
    void *p = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get(still, IID_IClassFactory, &p));
    // Every class of the table is creatable (the decoders find their cores beside the server).
    for (const CLSID *clsid : kAllClasses) {
        IClassFactory *f = nullptr;
        ASSERT_EQ(S_OK, get(*clsid, IID_IClassFactory, reinterpret_cast<void **>(&f)));
        IUnknown *object = nullptr;
        EXPECT_EQ(S_OK,
                  f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&object)));
        if (object) object->Release();
        f->Release();
    }
    EXPECT_EQ(E_NOINTERFACE, get(CLSID_QuorvexDump, IID_IPersist, &p));
    EXPECT_EQ(S_OK, canUnload());
    IClassFactory *factory = nullptr;
    ASSERT_EQ(S_OK, get(CLSID_QuorvexDump, IID_IClassFactory, reinterpret_cast<void **>(&factory)));
    EXPECT_EQ(S_FALSE, canUnload());
    IBaseFilter *dump = nullptr;
    ASSERT_EQ(S_OK,
              factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&dump)));
    IUnknown *inner = nullptr;
    EXPECT_EQ(E_NOINTERFACE,
              factory->CreateInstance(dump, IID_IBaseFilter, reinterpret_cast<void **>(&inner)));
    factory->Release();
    EXPECT_EQ(S_FALSE, canUnload());  // the filter is alive
    dump->Release();
    EXPECT_EQ(S_OK, canUnload());
    FreeLibrary(m);
}

struct StreamCase {
    const char *fixture;
    const wchar_t *audioPin;
    const CLSID *source;  // Pirel's file source, or Wine's asynchronous file reader
    bool split;           // read as a base file and numbered continuation files
};

class PirelStreams : public PirelGraph, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(PirelStreams, DumpedPayloadsEqualFfmpegStreamCopy)
{
    const StreamCase &c = GetParam();
    std::string file = Fixture(c.fixture);
    std::string out = OutFolder(std::string("pirel_streams_") + (c.split ? "split_" : "") +
                                (*c.source == CLSID_AsyncReader ? "async_" : "") + c.fixture);
    std::string load = file;
    if (c.split) {
        // Parts of uneven sizes, none a multiple of a block.
        Bytes all = ReadAll(file);
        ASSERT_GT(all.size(), 130000u);
        load = out + "split.mpg";
        WriteAll(load, Bytes(all.begin(), all.begin() + 50000));
        WriteAll(load + ".000", Bytes(all.begin() + 50000, all.begin() + 120001));
        WriteAll(load + ".001", Bytes(all.begin() + 120001, all.end()));
    }
    SplitGraph g(load, out, -1, *c.source);
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(2u, g.dumps.size());
    EXPECT_EQ(std::wstring(c.audioPin), g.pinNames[0]);
    EXPECT_EQ(std::wstring(L"MPEG Video Payload"), g.pinNames[1]);
    // The pins' formats against ffprobe's view of the file.
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(S_OK, g.outputs[0]->ConnectionMediaType(&mt));
    const WAVEFORMATEX *w = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
    auto audioInfo = KeyValues(file + ".audio.txt");
    EXPECT_EQ(atoi(audioInfo["sample_rate"].c_str()), int(w->nSamplesPerSec));
    EXPECT_EQ(atoi(audioInfo["channels"].c_str()), int(w->nChannels));
    if (w->wFormatTag == WAVE_FORMAT_PCM)
        EXPECT_EQ(w->nChannels * w->wBitsPerSample * int(w->nSamplesPerSec) / 600, w->nBlockAlign);
    else
        EXPECT_EQ(atoi(audioInfo["bit_rate"].c_str()), int(w->nAvgBytesPerSec * 8));
    CoTaskMemFree(mt.pbFormat);
    ASSERT_EQ(S_OK, g.outputs[1]->ConnectionMediaType(&mt));
    // MPEG-1 carries a VIDEOINFOHEADER, MPEG-2 a VIDEOINFOHEADER2 at the format's start.
    bool mpeg2 = mt.formattype != FORMAT_MPEGVideo;
    const BITMAPINFOHEADER *bmi =
        mpeg2 ? &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader
              : &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
    REFERENCE_TIME frame =
        mpeg2 ? reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->AvgTimePerFrame
              : reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->AvgTimePerFrame;
    auto videoInfo = KeyValues(file + ".video.txt");
    EXPECT_EQ(atoi(videoInfo["width"].c_str()), bmi->biWidth);
    EXPECT_EQ(atoi(videoInfo["height"].c_str()), bmi->biHeight);
    int num = 0, den = 1;
    sscanf(videoInfo["r_frame_rate"].c_str(), "%d/%d", &num, &den);
    ASSERT_GT(num, 0);
    EXPECT_NEAR(10000000.0 * den / num, double(frame), 1.0);
    CoTaskMemFree(mt.pbFormat);
    ASSERT_EQ(S_OK, g.RunToEnd());
    Bytes audio = ReadAll(g.dumps[0]), video = ReadAll(g.dumps[1]);
    Bytes wantAudio = ReadAll(file + ".audio.bin"), wantVideo = ReadAll(file + ".video.bin");
    ASSERT_FALSE(wantVideo.empty());
    EXPECT_EQ(wantVideo.size(), video.size());
    EXPECT_TRUE(wantVideo == video);
    EXPECT_EQ(wantAudio.size(), audio.size());
    EXPECT_TRUE(wantAudio == audio);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PirelStreams,
    ::testing::Values(
        StreamCase{"ps_mpeg1.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_mp2.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_ac3.vob", L"Dolby AC-3", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_lpcm.vob", L"Linear PCM", &CLSID_QuorvexFileSource, false},
        StreamCase{"vcd.dat", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_mp2.mpg", L"MPEG Audio Payload", &CLSID_AsyncReader, false},
        StreamCase{"ps_mp2.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, true},
        // Valid streams whose time codes give no duration, or give it only from far back.
        StreamCase{"ps_one_gop.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_gop300.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_zeros.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_head.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_r23976.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_r30.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_r50.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false},
        StreamCase{"ps_r5994.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, false}));

// What the splitter refuses: bytes that are no MPEG stream (the connection fails with the
// "no type" code), pushed samples (no IMemInputPin), and positions past the end.
TEST_F(PirelGraph, SplitterRefusals)
{
    std::string out = OutFolder("pirel_refusals");
    Bytes text(100000, 'x');
    WriteAll(out + "text.mpg", text);
    SplitGraph bad(out + "text.mpg", out);
    // The splitter refuses with "type not accepted" (0x8004022A), so the pins find no type.
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, bad.built);
    IPin *badIn = nullptr;
    ASSERT_EQ(S_OK, bad.splitter->FindPin(L"Input", &badIn));
    IBaseFilter *badSource = nullptr;
    ASSERT_EQ(S_OK, bad.graph->FindFilterByName(L"source", &badSource));
    IEnumPins *pins = nullptr;
    IPin *badOut = nullptr;
    badSource->EnumPins(&pins);
    pins->Next(1, &badOut, nullptr);
    pins->Release();
    AM_MEDIA_TYPE stream = {};
    stream.majortype = MEDIATYPE_Stream;
    EXPECT_EQ(HRESULT(0x8004022A), badIn->ReceiveConnection(badOut, &stream));
    badOut->Release();
    badSource->Release();
    badIn->Release();

    SplitGraph g(Fixture("ps_mp2.mpg"), out);
    ASSERT_EQ(S_OK, g.built);
    IPin *in = nullptr;
    ASSERT_EQ(S_OK, g.splitter->FindPin(L"Input", &in));
    IMemInputPin *mem = nullptr;
    EXPECT_EQ(E_NOINTERFACE, in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&mem)));
    in->Release();
    IMediaPosition *position = nullptr;
    ASSERT_EQ(S_OK,
              g.splitter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&position)));
    REFTIME duration = 0, now = -1;
    ASSERT_EQ(S_OK, position->get_Duration(&duration));
    EXPECT_EQ(E_INVALIDARG, position->put_CurrentPosition(duration + 0.5));
    EXPECT_EQ(S_OK, position->get_CurrentPosition(&now));
    EXPECT_EQ(0.0, now);
    EXPECT_EQ(E_NOTIMPL, position->put_StopTime(1.0));
    position->Release();
}

// The dump filter's file forms: a RIFF WAVE header for PCM named *.wav (sizes patched at the
// end), none for a name whose text from the first dot is not ".wav", and a sequence end code
// after MPEG video.
TEST_F(PirelGraph, DumpFileForms)
{
    std::string file = Fixture("ps_lpcm.vob");
    std::string out = OutFolder("pirel_dump_forms");
    struct Case {
        const char *audioName;
        bool wav;
    };
    for (const Case &c : {Case{"sound.WAV", true}, Case{"a.b.wav", false}}) {
        SplitGraph g(file, out);
        ASSERT_EQ(S_OK, g.built);
        std::string audio = out + c.audioName, video = out + "video.m2v";
        AM_MEDIA_TYPE pcm = {}, mpeg2 = {};
        pcm.majortype = MEDIATYPE_Audio;
        pcm.subtype = MEDIASUBTYPE_PCM;
        mpeg2.majortype = MEDIATYPE_Video;
        mpeg2.subtype = g.outputs.size() ? QV_MEDIASUBTYPE_MPEG2_VIDEO : GUID_NULL;
        for (int i = 0; i < 2; ++i) {
            IBaseFilter *dump = nullptr;
            ASSERT_EQ(S_OK, g.graph->FindFilterByName(i ? L"dump1" : L"dump0", &dump));
            IFileSinkFilter *sink = nullptr;
            dump->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink));
            sink->SetFileName(Wide(i ? video : audio).c_str(), i ? &mpeg2 : &pcm);
            sink->Release();
            dump->Release();
        }
        ASSERT_EQ(S_OK, g.RunToEnd());
        Bytes a = ReadAll(audio), v = ReadAll(video), wantAudio = ReadAll(file + ".audio.bin"),
              wantVideo = ReadAll(file + ".video.bin");
        size_t header = c.wav ? 46 : 0;
        ASSERT_EQ(wantAudio.size() + header, a.size());
        EXPECT_TRUE(std::equal(wantAudio.begin(), wantAudio.end(), a.begin() + header));
        if (c.wav) {
            auto le32 = [&](size_t at) {
                return DWORD(a[at] | a[at + 1] << 8 | a[at + 2] << 16 | DWORD(a[at + 3]) << 24);
            };
            EXPECT_EQ(0, memcmp(a.data(), "RIFF", 4));
            EXPECT_EQ(DWORD(a.size() - 8), le32(4));
            EXPECT_EQ(0, memcmp(a.data() + 8, "WAVEfmt ", 8));
            EXPECT_EQ(18u, le32(16));
            EXPECT_EQ(2u, DWORD(a[22]));  // channels
            EXPECT_EQ(48000u, le32(24));  // samples per second
            EXPECT_EQ(0, memcmp(a.data() + 38, "data", 4));
            EXPECT_EQ(DWORD(a.size() - 46), le32(42));
        }
        ASSERT_EQ(wantVideo.size() + 4, v.size());
        EXPECT_TRUE(std::equal(wantVideo.begin(), wantVideo.end(), v.begin()));
        const BYTE end[4] = {0, 0, 1, 0xB7};
        EXPECT_EQ(0, memcmp(v.data() + wantVideo.size(), end, 4));
    }
}

// Elementary streams get one pin; its payload is the stream (ffmpeg's copy of it).
TEST_F(PirelGraph, ElementaryStreamsPassWhole)
{
    struct Case {
        const char *fixture;
        const wchar_t *pin;
        const char *report;
    };
    for (const Case &c : {Case{"es.m2v", L"MPEG Video Payload", ".video.bin"},
                          Case{"es.m1v", L"MPEG Video Payload", ".video.bin"},
                          Case{"es.mp2", L"MPEG Audio Payload", ".audio.bin"},
                          Case{"es.ac3", L"Dolby AC-3", ".audio.bin"}}) {
        SCOPED_TRACE(c.fixture);
        std::string file = Fixture(c.fixture);
        SplitGraph g(file, OutFolder(std::string("pirel_es_") + c.fixture));
        ASSERT_EQ(S_OK, g.built);
        ASSERT_EQ(1u, g.outputs.size());
        EXPECT_EQ(std::wstring(c.pin), g.pinNames[0]);
        ASSERT_EQ(S_OK, g.RunToEnd());
        Bytes want = ReadAll(file + c.report);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(want == ReadAll(g.dumps[0]));
    }
}

// A seek while paused (the dump filters hold samples until the graph runs, and a flush ends
// that wait): after Run the payload starts at the seek point.
TEST_F(PirelGraph, SeekWhilePausedReleasesWaitingDumps)
{
    std::string file = Fixture("ps_mp2.mpg");
    SplitGraph g(file, OutFolder("pirel_paused_seek"));
    ASSERT_EQ(S_OK, g.built);
    CountingSink sink;
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK,
              g.VideoDump()->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, data->DAdvise(&any, 0, &sink, &cookie));
    IMediaControl *control = nullptr;
    IMediaSeeking *seeking = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking));
    ASSERT_EQ(S_OK, control->Pause());
    // The splitter's own position (the graph's seeking stops the graph around a seek).
    IMediaPosition *position = nullptr;
    ASSERT_EQ(S_OK,
              g.splitter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&position)));
    ASSERT_EQ(S_OK, position->put_CurrentPosition(2.0));
    position->Release();
    EXPECT_EQ(0, sink.bytes);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.ended, 20000));
    Bytes whole = ReadAll(file + ".video.bin");
    EXPECT_GT(sink.bytes, 0);
    EXPECT_LT(sink.bytes, LONG(whole.size() * 3 / 4));
    control->Stop();
    seeking->Release();
    control->Release();
    data->DUnadvise(cookie);
    data->Release();
}

// Paused from running, the splitter's position moves on by the bytes played. (Wine's graph
// seeks its renderers itself when it runs again from stopped, so the resume byte a start from
// stopped would use is not seen here.)
TEST_F(PirelGraph, PauseFromRunningMovesThePositionOn)
{
    std::string file = Fixture("ps_mp2.mpg");
    SplitGraph g(file, OutFolder("pirel_resume"));
    ASSERT_EQ(S_OK, g.built);
    CountingSink sink;
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK,
              g.VideoDump()->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, data->DAdvise(&any, 0, &sink, &cookie));
    IMediaControl *control = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    IMediaPosition *position = nullptr;
    ASSERT_EQ(S_OK,
              g.splitter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&position)));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.ended, 20000));
    LONG played = sink.bytes;
    EXPECT_EQ(LONG(ReadAll(file + ".video.bin").size()), played);
    ASSERT_EQ(S_OK, control->Pause());
    REFTIME now = 0, duration = 0;
    position->get_CurrentPosition(&now);
    position->get_Duration(&duration);
    EXPECT_NEAR(duration, now, 0.5);
    // A seek starts over from where it lands.
    control->Stop();
    ResetEvent(sink.ended);
    ASSERT_EQ(S_OK, position->put_CurrentPosition(0.0));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.ended, 20000));
    EXPECT_EQ(2 * played, sink.bytes);
    control->Stop();
    position->Release();
    control->Release();
    data->DUnadvise(cookie);
    data->Release();
}

// With the audio pin left unconnected the video still flows whole, and its sample times
// follow the file's PTS: the first one 30000 ticks (90 kHz) after the base.
TEST_F(PirelGraph, UnconnectedPinAndSampleTimes)
{
    std::string file = Fixture("ps_mp2.mpg");
    SplitGraph g(file, OutFolder("pirel_video_only"), 0);
    ASSERT_EQ(S_OK, g.built);
    CountingSink sink;
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK,
              g.VideoDump()->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, data->DAdvise(&any, 0, &sink, &cookie));
    IMediaControl *control = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.ended, 20000));
    control->Stop();
    control->Release();
    data->DUnadvise(cookie);
    data->Release();
    EXPECT_EQ(LONG(ReadAll(file + ".video.bin").size()), sink.bytes);
    ASSERT_FALSE(sink.times.empty());
    EXPECT_EQ(3333333, sink.times[0]);
    std::vector<long long> pts;
    for (auto &r : Rows(file + ".frames.txt"))
        if (r[1] >= 0) pts.push_back(r[1]);
    long long first = *std::min_element(pts.begin(), pts.end());
    for (REFERENCE_TIME t : sink.times) {
        long long ticks = (t - 3333333) * 9 / 1000 + first;
        bool known = false;
        for (long long p : pts) known = known || (p - ticks <= 1 && ticks - p <= 1);
        EXPECT_TRUE(known) << "sample time " << t;
    }
}

// A 3 s program stream recorded by the encoder API on the simulated card: the splitter's
// payloads equal ffmpeg's stream copy of it.
TEST_F(PirelGraph, RecordingOfOurDriverLibrarySplitsLikeFfmpeg)
{
    std::string out = OutFolder("pirel_recording");
    std::string file = out + "recording.mpg";
    ASSERT_EQ("", RecordOnSimulatedCard(file, 3));

    std::string u = UnixPath(file);
    ASSERT_TRUE(RunHost("ffmpeg -nostdin -loglevel error -y -i '" + u +
                        "' -map 0:v:0 -c copy -f data '" + u +
                        ".video.bin' -map 0:a:0 -c copy -f data '" + u + ".audio.bin'"));
    SplitGraph g(file, out);
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(2u, g.dumps.size());
    ASSERT_EQ(S_OK, g.RunToEnd());
    Bytes wantVideo = ReadAll(file + ".video.bin"), wantAudio = ReadAll(file + ".audio.bin");
    ASSERT_GT(wantVideo.size(), 10000u);
    EXPECT_TRUE(wantAudio == ReadAll(g.dumps[0]));
    EXPECT_TRUE(wantVideo == ReadAll(g.dumps[1]));
}

// A recording still being written: the splitter opens on its first bytes and the payload
// follows the writer to the last byte appended.
TEST_F(PirelGraph, GrowingRecordingIsReadAsItGrows)
{
    std::string fixture = Fixture("ps_mp2.mpg");
    Bytes all = ReadAll(fixture), wantVideo = ReadAll(fixture + ".video.bin");
    ASSERT_GT(all.size(), 200000u);
    std::string out = OutFolder("pirel_live");
    std::string file = out + "live.mpg";
    HANDLE writer = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    DWORD done = 0;
    const size_t head = 150000;
    ASSERT_TRUE(WriteFile(writer, all.data(), DWORD(head), &done, nullptr));
    SplitGraph g(file, out);
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(2u, g.outputs.size());
    CountingSink sink;
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK,
              g.VideoDump()->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, data->DAdvise(&any, 0, &sink, &cookie));
    IMediaControl *control = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_EQ(S_OK, control->Run());
    for (size_t at = head; at < all.size(); at += 30000) {
        size_t n = all.size() - at < 30000 ? all.size() - at : 30000;
        ASSERT_TRUE(WriteFile(writer, all.data() + at, DWORD(n), &done, nullptr));
    }
    // The stream has no end while it grows: wait for the payload to arrive, bounded.
    for (int i = 0; i < 400 && sink.bytes < LONG(wantVideo.size()); ++i) Sleep(50);
    control->Stop();
    control->Release();
    data->DUnadvise(cookie);
    data->Release();
    CloseHandle(writer);
    EXPECT_TRUE(wantVideo == sink.data) << sink.data.size() << " of " << wantVideo.size();
}

// Null renderers end the stream at once; the graph reports completion, and seeks through them.
TEST_F(PirelGraph, NullRenderersCompleteAndSeek)
{
    std::string file = Fixture("ps_ac3.vob");
    SplitGraph g(file, OutFolder("pirel_null"), -1, CLSID_QuorvexFileSource,
                 CLSID_QuorvexNullRenderer);
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(2u, g.outputs.size());
    IMediaSeeking *seeking = nullptr;
    ASSERT_EQ(S_OK,
              g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)));
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_NEAR(40000000, duration, 400000);
    LONGLONG t = 20000000;
    EXPECT_EQ(S_OK, seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    seeking->Release();
    EXPECT_EQ(S_OK, g.RunToEnd());
}

// Wine's graph asks the renderers' IMediaSeeking, which the dump filters pass to the
// splitter's pins; IMediaPosition on the graph goes the same way.
TEST_F(PirelGraph, DurationAndSeekingThroughTheGraph)
{
    std::string file = Fixture("ps_mp2.mpg");
    SplitGraph g(file, OutFolder("pirel_seek"));
    ASSERT_EQ(S_OK, g.built);
    IMediaSeeking *seeking = nullptr;
    IMediaPosition *position = nullptr;
    ASSERT_EQ(S_OK,
              g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)));
    ASSERT_EQ(S_OK,
              g.graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&position)));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    // 4 s of 25 Hz pictures.
    EXPECT_NEAR(40000000, duration, 400000);
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, position->get_Duration(&seconds));
    EXPECT_NEAR(double(duration) / 1e7, seconds, 1e-3);

    // The position after a seek is its target: the pictures before it in its group of
    // pictures are decoded but not shown.
    IMediaSeeking *pinSeeking = nullptr;
    ASSERT_EQ(S_OK, g.outputs[1]->QueryInterface(IID_IMediaSeeking,
                                                 reinterpret_cast<void **>(&pinSeeking)));
    for (LONGLONG want : {25000000LL, 10000000LL, 10000000LL, 12345678LL}) {
        LONGLONG t = want;
        ASSERT_EQ(S_OK, seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning));
        LONGLONG found = -1;
        ASSERT_EQ(S_OK, pinSeeking->GetCurrentPosition(&found));
        EXPECT_NEAR(double(want), double(found), 1.0) << "seek to " << want;
    }
    ASSERT_EQ(S_OK, position->put_CurrentPosition(1.0));
    ASSERT_EQ(S_OK, g.RunToEnd());
    // After a seek to 1 s the video dump starts at a sequence header and is a tail of the whole
    // (but for the broken_link flag the splitter sets in the first, open GOP header).
    Bytes video = ReadAll(g.dumps[1]), whole = ReadAll(file + ".video.bin");
    ASSERT_GT(video.size(), 4u);
    EXPECT_LT(video.size(), whole.size());
    EXPECT_EQ(0, video[0]);
    EXPECT_EQ(0, video[1]);
    EXPECT_EQ(1, video[2]);
    EXPECT_EQ(0xB3, video[3]);
    ASSERT_GT(video.size(), 256u);
    EXPECT_TRUE(std::equal(video.begin() + 256, video.end(), whole.end() - (video.size() - 256)));

    // Played to the end and still running, a seek to the time asked last plays it again: the
    // video dump's advise sink sees the samples and the end.
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events));
    CountingSink sink;
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK,
              g.VideoDump()->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, data->DAdvise(&any, 0, &sink, &cookie));
    ASSERT_EQ(S_OK, position->put_CurrentPosition(1.0));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.ended, 20000));
    LONG played = sink.bytes;
    EXPECT_LT(LONG(whole.size() / 2), played);
    ResetEvent(sink.ended);
    IMediaPosition *splitterPosition = nullptr;
    ASSERT_EQ(S_OK, g.splitter->QueryInterface(IID_IMediaPosition,
                                               reinterpret_cast<void **>(&splitterPosition)));
    ASSERT_EQ(S_OK, splitterPosition->put_CurrentPosition(1.0));
    splitterPosition->Release();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.ended, 20000));
    EXPECT_EQ(2 * played, sink.bytes);
    control->Stop();
    EXPECT_EQ(S_OK, data->DUnadvise(cookie));
    data->Release();
    control->Release();
    events->Release();
    pinSeeking->Release();
    position->Release();
    seeking->Release();
}

}  // namespace

// ---- Format blocks of the splitter's pins, field by field against the streams' own headers

namespace {

// The first media type of every output pin of the splitter over `file`, in pin order (copies;
// formats freed by FreeTypes). The splitter's connection result in *built.
std::vector<AM_MEDIA_TYPE> PinTypes(const std::string &file, HRESULT *built)
{
    std::vector<AM_MEDIA_TYPE> types;
    SplitGraph g(file, OutFolder("pirel_pin_types"), SplitGraph::kAllPins);
    *built = g.built;
    for (IPin *pin : g.outputs) {
        IEnumMediaTypes *e = nullptr;
        AM_MEDIA_TYPE *mt = nullptr;
        if (SUCCEEDED(pin->EnumMediaTypes(&e)) && e->Next(1, &mt, nullptr) == S_OK) {
            types.push_back(*mt);
            CoTaskMemFree(mt);  // the format block now belongs to the copy
        }
        if (e) e->Release();
    }
    return types;
}

void FreeTypes(std::vector<AM_MEDIA_TYPE> &types)
{
    for (AM_MEDIA_TYPE &t : types) {
        CoTaskMemFree(t.pbFormat);
        if (t.pUnk) t.pUnk->Release();
    }
    types.clear();
}

int ProbeInt(const std::string &unixPath, const std::string &stream, const std::string &key)
{
    std::string text = qvtest::ProbeEntries(unixPath, "stream=" + key + " -select_streams " + stream);
    return atoi(qvtest::FieldOf(text, key).c_str());
}

struct AudioHeaderCase {
    int layer;  // 1..3
    int rate;   // Hz
    int kbps;
    int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int ext;   // mode extension bits
    int flags;  // bit 0 private, 1 copyright, 2 original, 3 protection bit (no CRC)
    int emphasis;
};

// A stream of silent MPEG-1 audio frames with exactly this header (all side data zero); the
// header word comes back.
uint32_t WriteAudioFrames(const std::string &file, const AudioHeaderCase &c, int frames)
{
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kBitRates[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    int freq = 0, index = 0;
    while (kRates[freq] != c.rate) ++freq;
    while (kBitRates[c.layer - 1][index] != c.kbps) ++index;
    uint32_t h = 0xFFF00000u | 1u << 19 | uint32_t(4 - c.layer) << 17 |
                 uint32_t((c.flags >> 3) & 1) << 16 | uint32_t(index) << 12 |
                 uint32_t(freq) << 10 | uint32_t(c.flags & 1) << 8 | uint32_t(c.mode) << 6 |
                 uint32_t(c.ext) << 4 | uint32_t((c.flags >> 1) & 1) << 3 |
                 uint32_t((c.flags >> 2) & 1) << 2 | uint32_t(c.emphasis);
    int samples = c.layer == 1 ? 384 : 1152;
    size_t bytes = size_t(samples / 8 * c.kbps * 1000 / c.rate);
    Bytes all;
    for (int f = 0; f < frames; ++f) {
        Bytes frame(bytes, 0);
        frame[0] = BYTE(h >> 24);
        frame[1] = BYTE(h >> 16);
        frame[2] = BYTE(h >> 8);
        frame[3] = BYTE(h);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    WriteAll(file, all);
    return h;
}

}  // namespace

// MPEG-1 audio of every layer in each channel mode and with each flag: the MPEG1WAVEFORMAT of
// the pin, field by field from the header written (and ffprobe reads the same rate, channels
// and bit rate from the file); the same stream inside a program stream gets the same block.
TEST_F(PirelGraph, MpegAudioFormatBlockFollowsTheHeader)
{
    std::string out = OutFolder("pirel_audio_formats");
    const AudioHeaderCase cases[] = {
        {1, 44100, 192, 0, 0, 8, 0}, {1, 48000, 128, 1, 2, 3 | 8, 0}, {1, 32000, 64, 3, 0, 4, 1},
        {2, 48000, 192, 2, 0, 8, 0}, {2, 44100, 128, 1, 3, 4 | 8, 1}, {2, 32000, 64, 3, 0, 1, 3},
        {3, 48000, 128, 1, 1, 8, 0}, {3, 44100, 128, 0, 0, 1 | 8, 0}, {3, 32000, 64, 1, 2, 2, 3},
        {3, 48000, 320, 3, 0, 4 | 8, 1}};
    int n = 0;
    for (const AudioHeaderCase &c : cases) {
        SCOPED_TRACE("layer " + std::to_string(c.layer) + " " + std::to_string(c.rate) + " Hz " +
                     std::to_string(c.kbps) + " kbit/s mode " + std::to_string(c.mode) + " ext " +
                     std::to_string(c.ext));
        std::string es = out + "a" + std::to_string(n++) + ".mpa";
        uint32_t h = WriteAudioFrames(es, c, 120);
        std::string ues = UnixPath(es);
        static const char *kCodec[3] = {"mp1", "mp2", "mp3"};
        EXPECT_EQ(kCodec[c.layer - 1],
                  qvtest::FieldOf(qvtest::ProbeEntries(ues, "stream=codec_name"), "codec_name"));
        EXPECT_EQ(c.rate, ProbeInt(ues, "a:0", "sample_rate"));
        EXPECT_EQ(c.mode == 3 ? 1 : 2, ProbeInt(ues, "a:0", "channels"));
        EXPECT_EQ(c.kbps * 1000, ProbeInt(ues, "a:0", "bit_rate"));
        std::string ps = es + ".mpg";
        ASSERT_TRUE(qvtest::Ffmpeg("-loglevel error -y -f mp3 -i '" + ues +
                                   "' -c:a copy -f mpeg '" + UnixPath(ps) + "'")
                        .Ok());
        for (const std::string &file : {es, ps}) {
            HRESULT built;
            std::vector<AM_MEDIA_TYPE> types = PinTypes(file, &built);
            ASSERT_EQ(S_OK, built) << file;
            ASSERT_EQ(1u, types.size()) << file;
            const AM_MEDIA_TYPE &mt = types[0];
            EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
            EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload);
            EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
            ASSERT_EQ(sizeof(MPEG1WAVEFORMAT), mt.cbFormat);
            MPEG1WAVEFORMAT w;
            memcpy(&w, mt.pbFormat, sizeof w);
            int samples = c.layer == 1 ? 384 : 1152;
            EXPECT_EQ(WAVE_FORMAT_MPEG, w.wfx.wFormatTag);
            EXPECT_EQ(c.mode == 3 ? 1 : 2, w.wfx.nChannels);
            EXPECT_EQ(DWORD(c.rate), w.wfx.nSamplesPerSec);
            EXPECT_EQ(DWORD(c.kbps * 125), w.wfx.nAvgBytesPerSec);
            EXPECT_EQ(c.rate == 44100 ? 1 : samples * c.kbps * 125 / c.rate, w.wfx.nBlockAlign);
            EXPECT_EQ(0, w.wfx.wBitsPerSample);
            EXPECT_EQ(22, w.wfx.cbSize);
            EXPECT_EQ(c.layer == 3 ? 4 : c.layer, w.fwHeadLayer);
            EXPECT_EQ(DWORD(c.kbps * 1000), w.dwHeadBitrate);
            EXPECT_EQ(1 << c.mode, w.fwHeadMode);
            EXPECT_EQ(c.mode == 1 ? 1 << ((h >> 4) & 15) : 0, w.fwHeadModeExt);
            EXPECT_EQ(c.emphasis + 1, w.wHeadEmphasis);
            EXPECT_EQ(0x10 | c.flags, w.fwHeadFlags);
            EXPECT_EQ(0u, w.dwPTSLow);
            EXPECT_EQ(0u, w.dwPTSHigh);
            FreeTypes(types);
        }
    }
}

// AC-3 at 44.1 and 48 kHz (elementary and in a program stream) and LPCM: the WAVEFORMATEX of
// the pin against ffprobe's rate, channels, bit rate and first frame size.
TEST_F(PirelGraph, Ac3AndLpcmFormatBlocksFollowTheStream)
{
    std::string out = OutFolder("pirel_pcm_formats");
    struct Case {
        const char *name;
        const char *args;  // ffmpeg's output options ("" for a fixture)
        bool lpcm;
    } cases[] = {
        {"ac3_44.ac3", "-ar 44100 -ac 2 -c:a ac3 -b:a 192k -f ac3", false},
        {"ac3_48.ac3", "-ar 48000 -ac 1 -c:a ac3 -b:a 96k -f ac3", false},
        {"ac3_44.vob", "-ar 44100 -ac 2 -c:a ac3 -b:a 128k -f vob", false},
        {"ps_ac3.vob", "", false},
        {"lpcm_mono.vob", "-ar 48000 -ac 1 -c:a pcm_dvd -f vob", true},
        {"ps_lpcm.vob", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = *c.args ? out + c.name : Fixture(c.name);
        std::string u = UnixPath(file);
        if (*c.args)
            ASSERT_TRUE(qvtest::Ffmpeg("-loglevel fatal -y -f lavfi -i sine=frequency=500:duration=2 " +
                                       std::string(c.args) + " '" + u + "'")
                            .Ok());
        HRESULT built;
        std::vector<AM_MEDIA_TYPE> types = PinTypes(file, &built);
        ASSERT_EQ(S_OK, built);
        ASSERT_FALSE(types.empty());
        const AM_MEDIA_TYPE &mt = types[0];
        EXPECT_TRUE(mt.subtype == (c.lpcm ? QV_MEDIASUBTYPE_DVD_LPCM_AUDIO : QV_MEDIASUBTYPE_DOLBY_AC3));
        ASSERT_EQ(sizeof(WAVEFORMATEX), mt.cbFormat);
        WAVEFORMATEX w;
        memcpy(&w, mt.pbFormat, sizeof w);
        int rate = ProbeInt(u, "a:0", "sample_rate"), channels = ProbeInt(u, "a:0", "channels");
        EXPECT_EQ(DWORD(rate), w.nSamplesPerSec);
        EXPECT_EQ(channels, w.nChannels);
        EXPECT_EQ(0, w.cbSize);
        if (c.lpcm) {
            int bits = ProbeInt(u, "a:0", "bits_per_raw_sample");
            if (bits == 0) bits = 16;
            EXPECT_EQ(WAVE_FORMAT_PCM, w.wFormatTag);
            EXPECT_EQ(bits, w.wBitsPerSample);
            EXPECT_EQ(DWORD(channels * bits * rate / 8), w.nAvgBytesPerSec);
            EXPECT_EQ(channels * bits * rate / 600, w.nBlockAlign);
        } else {
            EXPECT_EQ(0, w.wFormatTag);
            EXPECT_EQ(DWORD(ProbeInt(u, "a:0", "bit_rate") / 8), w.nAvgBytesPerSec);
            std::string sizes = qvtest::ProbeCsv(u, "-select_streams a:0 -show_entries packet=size");
            EXPECT_EQ(atoi(sizes.c_str()), w.nBlockAlign) << sizes.substr(0, 40);
            EXPECT_EQ(0, w.wBitsPerSample);
        }
        FreeTypes(types);
    }
}

// MPEG-1 and MPEG-2 video: the video format blocks against ffprobe's view and the stream's
// own sequence header, extension and first group of pictures.
TEST_F(PirelGraph, VideoFormatBlocksFollowTheSequenceHeader)
{
    for (const char *name : {"es.m1v", "es.m2v", "es_tff.m2v", "es_wrap.m2v"}) {
        SCOPED_TRACE(name);
        std::string file = Fixture(name);
        std::string u = UnixPath(file);
        Bytes bytes = ReadAll(file);
        ASSERT_GT(bytes.size(), 1000u);
        HRESULT built;
        std::vector<AM_MEDIA_TYPE> types = PinTypes(file, &built);
        ASSERT_EQ(S_OK, built);
        ASSERT_EQ(1u, types.size());
        const AM_MEDIA_TYPE &mt = types[0];
        bool mpeg2 = name[strlen(name) - 2] == '2';
        EXPECT_TRUE(mt.majortype == MEDIATYPE_Video);
        EXPECT_TRUE(mt.subtype == (mpeg2 ? QV_MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload));
        EXPECT_TRUE(mt.formattype == (mpeg2 ? QV_FORMAT_MPEG2Video : FORMAT_MPEGVideo));
        auto info = KeyValues(file + ".video.txt");
        int width = atoi(info["width"].c_str()), height = atoi(info["height"].c_str());
        // The stream's own header fields.
        ASSERT_EQ(0, memcmp(bytes.data(), "\0\0\1\xB3", 4));
        int rateValue = bytes[8] << 10 | bytes[9] << 2 | bytes[10] >> 6;
        int aspect = bytes[7] >> 4;
        size_t gop = 0;
        for (size_t i = 0; i + 8 < bytes.size() && !gop; ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB8) gop = i;
        ASSERT_NE(0u, gop);
        DWORD timeCode = DWORD(bytes[gop + 4]) << 17 | DWORD(bytes[gop + 5]) << 9 |
                         DWORD(bytes[gop + 6]) << 1 | bytes[gop + 7] >> 7;
        const VIDEOINFOHEADER *v1 = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
        const VIDEOINFOHEADER2 *v2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
        const RECT &src = mpeg2 ? v2->rcSource : v1->rcSource;
        const RECT &dst = mpeg2 ? v2->rcTarget : v1->rcTarget;
        const BITMAPINFOHEADER &bmi = mpeg2 ? v2->bmiHeader : v1->bmiHeader;
        EXPECT_EQ(0, src.left);
        EXPECT_EQ(0, src.top);
        EXPECT_EQ(width, src.right);
        EXPECT_EQ(height, src.bottom);
        EXPECT_TRUE(EqualRect(&src, &dst));
        // MPEG-1 says "variable" with the all-ones value: no bit rate.
        if (mpeg2)
            EXPECT_EQ(DWORD(rateValue * 400), v2->dwBitRate);
        else
            EXPECT_EQ(rateValue == 0x3FFFF ? 0u : DWORD(rateValue * 400), v1->dwBitRate);
        EXPECT_EQ(400000, mpeg2 ? v2->AvgTimePerFrame : v1->AvgTimePerFrame);
        EXPECT_EQ(40u, bmi.biSize);
        EXPECT_EQ(width, bmi.biWidth);
        EXPECT_EQ(height, bmi.biHeight);
        EXPECT_EQ(2000, bmi.biXPelsPerMeter);
        if (mpeg2) {
            const MPEG2VIDEOINFO *m = reinterpret_cast<const MPEG2VIDEOINFO *>(mt.pbFormat);
            static const DWORD kAspect[5][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {2, 1}};
            EXPECT_EQ(kAspect[aspect][0], v2->dwPictAspectRatioX);
            EXPECT_EQ(kAspect[aspect][1], v2->dwPictAspectRatioY);
            EXPECT_EQ(timeCode, m->dwStartTimeCode);
            // The platform's profile and level numbers: Main is 2 for both; ffprobe gives the
            // stream's level code (4 high ... 10 low).
            EXPECT_EQ("Main", info["profile"]);
            EXPECT_EQ(2u, m->dwProfile);
            EXPECT_EQ(DWORD((12 - atoi(info["level"].c_str())) / 2), m->dwLevel);
            ASSERT_GE(m->cbSequenceHeader, 12u + 10u);
            ASSERT_LE(m->cbSequenceHeader, mt.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
            EXPECT_EQ(0, memcmp(m->dwSequenceHeader, bytes.data(), m->cbSequenceHeader));
            const BYTE *ext = reinterpret_cast<const BYTE *>(m->dwSequenceHeader) + 12;
            bool hasExt = false;
            for (DWORD i = 0; i + 4 <= m->cbSequenceHeader - 12 && !hasExt; ++i)
                hasExt = memcmp(ext + i, "\0\0\1\xB5", 4) == 0;
            EXPECT_TRUE(hasExt);
            EXPECT_EQ(0u, mt.cbFormat % 4);
        } else {
            const MPEG1VIDEOINFO *m = reinterpret_cast<const MPEG1VIDEOINFO *>(mt.pbFormat);
            EXPECT_EQ(timeCode, m->dwStartTimeCode);
            ASSERT_GE(m->cbSequenceHeader, 12u);
            EXPECT_EQ(0, memcmp(m->bSequenceHeader, bytes.data(), m->cbSequenceHeader));
            EXPECT_EQ(0u, mt.cbFormat % 4);
        }
        FreeTypes(types);
    }
}

// ---- Unusual and hostile files

namespace {

// Connects `pin` through a new filter of class `decoder` (when not GUID_NULL) to a dump filter
// whose samples go to `sink`; the connection result.
HRESULT DecodeInto(IGraphBuilder *graph, IPin *pin, const CLSID &decoder, CountingSink *sink,
                   DWORD *cookie, IDataObject **data)
{
    IPin *out = pin;
    out->AddRef();
    HRESULT hr = S_OK;
    if (decoder != GUID_NULL) {
        IBaseFilter *d = Create<IBaseFilter>(decoder, IID_IBaseFilter);
        if (!d) return E_FAIL;
        graph->AddFilter(d, L"decoder");
        IPin *in = nullptr, *next = nullptr;
        d->FindPin(L"XForm In", &in);
        d->FindPin(L"XForm Out", &next);
        d->Release();
        hr = in && next ? graph->ConnectDirect(out, in, nullptr) : E_FAIL;
        if (in) in->Release();
        out->Release();
        out = next;
        if (FAILED(hr)) {
            if (out) out->Release();
            return hr;
        }
    }
    IBaseFilter *dump = Create<IBaseFilter>(CLSID_QuorvexDump, IID_IBaseFilter);
    graph->AddFilter(dump, L"sink dump");
    IPin *dumpIn = nullptr;
    dump->FindPin(L"Dump Input", &dumpIn);
    dump->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(data));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    (*data)->DAdvise(&any, 0, sink, cookie);
    dump->Release();
    hr = graph->ConnectDirect(out, dumpIn, nullptr);
    dumpIn->Release();
    out->Release();
    return hr;
}

// Runs the graph until an event that ends it (at most 30 s): EC_COMPLETE, EC_ERRORABORT, or 0
// on a time-out.
long RunUntilEnd(IGraphBuilder *graph, LONG_PTR *param = nullptr)
{
    IMediaControl *c = nullptr;
    IMediaEvent *e = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&c));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&e));
    long code = 0;
    if (SUCCEEDED(c->Run())) {
        DWORD until = GetTickCount() + 30000;
        while (LONG(until - GetTickCount()) > 0) {
            long ev = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (e->GetEvent(&ev, &p1, &p2, 100) != S_OK) continue;
            e->FreeEventParams(ev, p1, p2);
            if (ev == EC_COMPLETE || ev == EC_ERRORABORT) {
                code = ev;
                if (param) *param = p1;
                break;
            }
        }
    }
    c->Stop();
    c->Release();
    e->Release();
    return code;
}

}  // namespace

// Streams whose time codes give no duration play whole (the payload test above) and report
// duration 0, seeking only back to the start; long groups of pictures and padding after the
// stream give the duration from a wider search.
TEST_F(PirelGraph, DurationWhereTheTimeCodesGiveIt)
{
    struct Case {
        const char *fixture;
        bool known;
    } cases[] = {{"ps_gop300.mpg", true}, {"ps_zeros.mpg", true},  {"ps_one_gop.mpg", false},
                 {"ps_head.mpg", false},  {"ps_r23976.mpg", false}, {"ps_r50.mpg", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string file = Fixture(c.fixture);
        SplitGraph g(file, OutFolder("pirel_durations"));
        ASSERT_EQ(S_OK, g.built);
        IMediaPosition *position = nullptr;
        ASSERT_EQ(S_OK, g.splitter->QueryInterface(IID_IMediaPosition,
                                                   reinterpret_cast<void **>(&position)));
        REFTIME duration = -1;
        ASSERT_EQ(S_OK, position->get_Duration(&duration));
        if (c.known) {
            std::string probed = qvtest::FieldOf(
                qvtest::ProbeEntries(UnixPath(file), "stream=duration -select_streams v:0"),
                "duration");
            EXPECT_NEAR(atof(probed.c_str()), duration, 0.3);
            EXPECT_EQ(S_OK, position->put_CurrentPosition(duration / 2));
        } else {
            EXPECT_EQ(0.0, duration);
            EXPECT_EQ(E_INVALIDARG, position->put_CurrentPosition(1.0));
            EXPECT_EQ(S_OK, position->put_CurrentPosition(0.0));
        }
        position->Release();
        EXPECT_EQ(S_OK, g.RunToEnd());
    }
}

// A recording cut short by another process while it plays ends with an error, not as a whole
// file: the graph gets EC_ERRORABORT with the end-of-file error.
TEST_F(PirelGraph, FileCutShortDuringPlaybackAborts)
{
    std::string out = OutFolder("pirel_cut_short");
    std::string file = out + "cut.mpg";
    Bytes all = ReadAll(Fixture("ps_long.mpg"));
    ASSERT_GT(all.size(), 4000000u);
    WriteAll(file, all);
    SplitGraph g(file, out);
    ASSERT_EQ(S_OK, g.built);
    IMediaControl *control = nullptr;
    g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    // Paused, the dumps hold their samples and the pull stops with its ring full, far before
    // the cut.
    ASSERT_NE(E_FAIL, control->Pause());
    Sleep(300);
    ASSERT_TRUE(qvtest::RunHostCommand("truncate -s 3000000 " + qvtest::ShellQuote(UnixPath(file))).Ok());
    control->Release();
    LONG_PTR error = 0;
    EXPECT_EQ(EC_ERRORABORT, RunUntilEnd(g.graph, &error));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), HRESULT(error));
}

// Layer II at 32 kbit/s: a decode round gives only an output sample's frames, many fewer than
// the staging holds. The sound is stamped where it belongs (each sample follows the one
// before) and the tail plays: every frame of the stream comes out.
TEST_F(PirelGraph, LowBitRateAudioIsStampedInTimeAndPlaysToTheEnd)
{
    for (const char *fixture : {"es_low.mp2", "ps_low.mpg"}) {
        SCOPED_TRACE(fixture);
        std::string file = Fixture(fixture);
        SplitGraph g(file, OutFolder(std::string("pirel_low_rate_") + fixture), 0);
        ASSERT_EQ(S_OK, g.built);
        CountingSink sink;
        DWORD cookie = 0;
        IDataObject *data = nullptr;
        ASSERT_EQ(S_OK, DecodeInto(g.graph, g.outputs[0], CLSID_QuorvexMpegAudioDecoder, &sink,
                                   &cookie, &data));
        EXPECT_EQ(EC_COMPLETE, RunUntilEnd(g.graph));
        data->DUnadvise(cookie);
        data->Release();
        // ffprobe's frames times 1152 samples, as 16-bit stereo.
        size_t frames = Rows(file + ".aframes.txt").size();
        ASSERT_GT(frames, 100u);
        EXPECT_EQ(frames * 1152 * 4, sink.data.size());
        ASSERT_GT(sink.times.size(), 2u);
        const double bytesPer100ns = 48000.0 * 4 / 10000000.0;
        LONGLONG played = 0;
        for (size_t i = 0; i < sink.times.size(); ++i) {
            REFERENCE_TIME due = sink.times[0] + REFERENCE_TIME(double(played) / bytesPer100ns);
            // Where the sound before it ends (within a millisecond of rounding).
            ASSERT_NEAR(double(due), double(sink.times[i]), 10000.0) << "sample " << i;
            played += sink.lengths[i];
        }
    }
}

// A sequence header the video decoder cannot decode (4095 x 4095 lines, or no picture at all)
// is refused at the connection instead of playing for ever without a picture.
TEST_F(PirelGraph, UndecodablePictureSizesAreRefused)
{
    std::string out = OutFolder("pirel_bad_sizes");
    Bytes es = ReadAll(Fixture("es.m2v"));
    ASSERT_GT(es.size(), 100u);
    struct Case {
        const char *name;
        BYTE size[3];  // bytes 4..6 of the sequence header: 12 bits width, 12 bits height
        bool refused;
    } cases[] = {{"huge.m2v", {0xFF, 0xFF, 0xFF}, true},
                 {"empty.m2v", {0, 0, 0}, true},
                 {"plain.m2v", {es[4], es[5], es[6]}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes patched = es;
        // Every sequence header of the stream.
        for (size_t i = 0; i + 7 < patched.size(); ++i)
            if (patched[i] == 0 && patched[i + 1] == 0 && patched[i + 2] == 1 &&
                patched[i + 3] == 0xB3)
                memcpy(&patched[i + 4], c.size, 3);
        WriteAll(out + c.name, patched);
        SplitGraph g(out + c.name, out, 0);
        if (FAILED(g.built)) {
            EXPECT_TRUE(c.refused) << std::hex << g.built;
            continue;
        }
        ASSERT_EQ(1u, g.outputs.size());
        CountingSink sink;
        DWORD cookie = 0;
        IDataObject *data = nullptr;
        HRESULT hr = DecodeInto(g.graph, g.outputs[0], CLSID_QuorvexMpegVideoDecoder, &sink,
                                &cookie, &data);
        EXPECT_EQ(c.refused, FAILED(hr)) << std::hex << hr;
        if (data) {
            data->DUnadvise(cookie);
            data->Release();
        }
    }
}

// MPEG-2.5 layer III (8 kHz here) is not MPEG-1 audio: the splitter finds no stream in it, and
// the audio decoder refuses such a stream described as MPEG-1 by another splitter, instead of
// playing silence.
TEST_F(PirelGraph, Mpeg25AudioIsRefused)
{
    std::string file = Fixture("es_lsf25.mp3");
    Bytes bytes = ReadAll(file);
    ASSERT_GT(bytes.size(), 1000u);
    SplitGraph g(file, OutFolder("pirel_mpeg25"));
    EXPECT_TRUE(FAILED(g.built));
    // The stream's own rate, from ffprobe.
    int rate = atoi(qvtest::FieldOf(qvtest::ProbeEntries(UnixPath(file), "stream=sample_rate"),
                                    "sample_rate")
                        .c_str());
    ASSERT_EQ(8000, rate);
    IBaseFilter *decoder = Create<IBaseFilter>(CLSID_QuorvexMpegAudioDecoder, IID_IBaseFilter);
    ASSERT_NE(nullptr, decoder);
    IPin *in = nullptr;
    ASSERT_EQ(S_OK, decoder->FindPin(L"XForm In", &in));
    for (int r : {rate, 48000}) {
        MPEG1WAVEFORMAT w = {};
        w.wfx.wFormatTag = WAVE_FORMAT_MPEG;
        w.wfx.nChannels = 1;
        w.wfx.nSamplesPerSec = DWORD(r);
        w.wfx.nAvgBytesPerSec = 2000;
        w.wfx.nBlockAlign = 1;
        w.wfx.cbSize = 22;
        w.fwHeadLayer = ACM_MPEG_LAYER3;
        w.dwHeadBitrate = 16000;
        w.fwHeadMode = ACM_MPEG_SINGLECHANNEL;
        w.wHeadEmphasis = 1;
        w.fwHeadFlags = ACM_MPEG_ID_MPEG1;
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
        mt.formattype = FORMAT_WaveFormatEx;
        mt.cbFormat = sizeof w;
        mt.pbFormat = reinterpret_cast<BYTE *>(&w);
        EXPECT_EQ(r == 48000 ? S_OK : S_FALSE, in->QueryAccept(&mt)) << r;
    }
    in->Release();
    decoder->Release();
}

// The decoder cores stay loaded while the filters come and go: making and releasing decoders
// leaves no handles behind (each load and free of a core used to leave some), and the current
// directory is the caller's again after each.
TEST_F(PirelGraph, DecodersKeepTheirCoresAndTheCurrentFolder)
{
    typedef DWORD(WINAPI * CountFn)(HANDLE, PDWORD);
    auto count = reinterpret_cast<CountFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessHandleCount")));
    ASSERT_NE(nullptr, count);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    std::string graphFile = Fixture("ps_mp2.mpg");
    auto makeBoth = [&] {
        // The video decoder makes its core when streaming starts: a graph runs it.
        SplitGraph g(graphFile, OutFolder("pirel_core_handles"), SplitGraph::kAllPins);
        ASSERT_EQ(S_OK, g.built);
        CountingSink audio, video;
        DWORD ca = 0, cv = 0;
        IDataObject *da = nullptr, *dv = nullptr;
        ASSERT_EQ(S_OK, DecodeInto(g.graph, g.outputs[0], CLSID_QuorvexMpegAudioDecoder, &audio,
                                   &ca, &da));
        ASSERT_EQ(S_OK, DecodeInto(g.graph, g.outputs[1], CLSID_QuorvexMpegVideoDecoder, &video,
                                   &cv, &dv));
        IMediaControl *c = nullptr;
        g.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&c));
        c->Pause();
        c->Stop();
        c->Release();
        da->DUnadvise(ca);
        dv->DUnadvise(cv);
        da->Release();
        dv->Release();
    };
    makeBoth();  // the first graph loads what stays loaded
    DWORD first = 0, last = 0;
    ASSERT_TRUE(count(GetCurrentProcess(), &first));
    for (int i = 0; i < 40; ++i) makeBoth();
    ASSERT_TRUE(count(GetCurrentProcess(), &last));
    EXPECT_LT(LONG(last) - LONG(first), 40) << first << " then " << last;
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(before, after);
}

// The decoders' output types, field by field from their inputs: packed 4:2:2 (YUY2, then UYVY)
// of the input's picture for the video decoder (VIDEOINFOHEADER2 for UYVY and for MPEG-2 input,
// interlaced unless the sequence is progressive), 16-bit stereo PCM for the audio decoder.
TEST_F(PirelGraph, DecoderOutputTypesFollowTheirInputs)
{
    struct Case {
        const char *fixture;
        bool mpeg2, progressive;
    } cases[] = {{"es.m1v", false, true}, {"es.m2v", true, true}, {"es_tff.m2v", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        SplitGraph g(Fixture(c.fixture), OutFolder("pirel_decoder_types"), SplitGraph::kAllPins);
        ASSERT_EQ(S_OK, g.built);
        ASSERT_EQ(1u, g.outputs.size());
        AM_MEDIA_TYPE *inType = nullptr;
        IEnumMediaTypes *e = nullptr;
        ASSERT_EQ(S_OK, g.outputs[0]->EnumMediaTypes(&e));
        ASSERT_EQ(S_OK, e->Next(1, &inType, nullptr));
        e->Release();
        const BITMAPINFOHEADER &inBmi =
            c.mpeg2 ? reinterpret_cast<VIDEOINFOHEADER2 *>(inType->pbFormat)->bmiHeader
                    : reinterpret_cast<VIDEOINFOHEADER *>(inType->pbFormat)->bmiHeader;
        REFERENCE_TIME frame = c.mpeg2
                                   ? reinterpret_cast<VIDEOINFOHEADER2 *>(inType->pbFormat)->AvgTimePerFrame
                                   : reinterpret_cast<VIDEOINFOHEADER *>(inType->pbFormat)->AvgTimePerFrame;
        IBaseFilter *decoder = Create<IBaseFilter>(CLSID_QuorvexMpegVideoDecoder, IID_IBaseFilter);
        ASSERT_NE(nullptr, decoder);
        g.graph->AddFilter(decoder, L"video decoder");
        IPin *in = nullptr, *out = nullptr;
        decoder->FindPin(L"XForm In", &in);
        decoder->FindPin(L"XForm Out", &out);
        decoder->Release();
        ASSERT_EQ(S_OK, g.graph->ConnectDirect(g.outputs[0], in, nullptr));
        in->Release();
        ASSERT_EQ(S_OK, out->EnumMediaTypes(&e));
        AM_MEDIA_TYPE *t[3] = {};
        ULONG got = 0;
        e->Next(3, t, &got);
        e->Release();
        out->Release();
        ASSERT_EQ(2u, got);
        const LONG width = inBmi.biWidth, height = inBmi.biHeight;
        const DWORD image = DWORD((16 * width + 31) / 32 * 4 * height);
        for (ULONG i = 0; i < got; ++i) {
            SCOPED_TRACE(i == 0 ? "YUY2" : "UYVY");
            const AM_MEDIA_TYPE &mt = *t[i];
            EXPECT_TRUE(mt.majortype == MEDIATYPE_Video);
            EXPECT_TRUE(mt.subtype == (i == 0 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_UYVY));
            EXPECT_FALSE(mt.bTemporalCompression);
            EXPECT_EQ(image, mt.lSampleSize);
            const bool info2 = i == 1 || c.mpeg2;
            ASSERT_TRUE(mt.formattype == (info2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo));
            const BITMAPINFOHEADER &b =
                info2 ? reinterpret_cast<VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader
                      : reinterpret_cast<VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
            EXPECT_EQ(40u, b.biSize);
            EXPECT_EQ(width, b.biWidth);
            EXPECT_EQ(height, b.biHeight);
            EXPECT_EQ(1, b.biPlanes);
            EXPECT_EQ(16, b.biBitCount);
            EXPECT_EQ(i == 0 ? MAKEFOURCC('Y', 'U', 'Y', '2') : MAKEFOURCC('U', 'Y', 'V', 'Y'),
                      b.biCompression);
            EXPECT_EQ(image, b.biSizeImage);
            EXPECT_EQ(inBmi.biXPelsPerMeter, b.biXPelsPerMeter);
            EXPECT_EQ(inBmi.biYPelsPerMeter, b.biYPelsPerMeter);
            const VIDEOINFOHEADER *v = reinterpret_cast<VIDEOINFOHEADER *>(mt.pbFormat);
            EXPECT_EQ(frame, v->AvgTimePerFrame);  // the first 48 bytes are those of VIDEOINFOHEADER
            EXPECT_EQ(DWORD(MulDiv(int(image), 80000000, int(frame))), v->dwBitRate);
            EXPECT_EQ(width, v->rcSource.right);
            EXPECT_EQ(height, v->rcSource.bottom);
            if (info2) {
                const VIDEOINFOHEADER2 *v2 = reinterpret_cast<VIDEOINFOHEADER2 *>(mt.pbFormat);
                EXPECT_EQ(DWORD(width), v2->dwPictAspectRatioX);
                EXPECT_EQ(DWORD(height), v2->dwPictAspectRatioY);
                EXPECT_EQ(c.progressive ? 0u : DWORD(AMINTERLACE_IsInterlaced),
                          v2->dwInterlaceFlags);
            }
        }
        for (ULONG i = 0; i < got; ++i) {
            CoTaskMemFree(t[i]->pbFormat);
            CoTaskMemFree(t[i]);
        }
        CoTaskMemFree(inType->pbFormat);
        CoTaskMemFree(inType);
    }

    // The audio decoder: 16-bit stereo PCM at the input's rate, four frames a sample.
    SplitGraph g(Fixture("es.mp2"), OutFolder("pirel_decoder_types"), SplitGraph::kAllPins);
    ASSERT_EQ(S_OK, g.built);
    ASSERT_EQ(1u, g.outputs.size());
    IBaseFilter *decoder = Create<IBaseFilter>(CLSID_QuorvexMpegAudioDecoder, IID_IBaseFilter);
    g.graph->AddFilter(decoder, L"audio decoder");
    IPin *in = nullptr, *out = nullptr;
    decoder->FindPin(L"XForm In", &in);
    decoder->FindPin(L"XForm Out", &out);
    decoder->Release();
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(g.outputs[0], in, nullptr));
    in->Release();
    IEnumMediaTypes *e = nullptr;
    AM_MEDIA_TYPE *mt = nullptr;
    ASSERT_EQ(S_OK, out->EnumMediaTypes(&e));
    ASSERT_EQ(S_OK, e->Next(1, &mt, nullptr));
    AM_MEDIA_TYPE *more = nullptr;
    EXPECT_EQ(S_FALSE, e->Next(1, &more, nullptr));
    e->Release();
    out->Release();
    int rate = atoi(KeyValues(Fixture("es.mp2") + ".audio.txt")["sample_rate"].c_str());
    EXPECT_TRUE(mt->subtype == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(mt->bFixedSizeSamples);
    EXPECT_EQ(4u * 1152 * 4, mt->lSampleSize);
    ASSERT_EQ(18u, mt->cbFormat);
    const WAVEFORMATEX *w = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
    EXPECT_EQ(WAVE_FORMAT_PCM, w->wFormatTag);
    EXPECT_EQ(2, w->nChannels);
    EXPECT_EQ(DWORD(rate), w->nSamplesPerSec);
    EXPECT_EQ(DWORD(rate) * 4, w->nAvgBytesPerSec);
    EXPECT_EQ(4, w->nBlockAlign);
    EXPECT_EQ(16, w->wBitsPerSample);
    EXPECT_EQ(0, w->cbSize);
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
}
