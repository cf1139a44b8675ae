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
    IGraphBuilder *graph = nullptr;
    IBaseFilter *splitter = nullptr;
    std::vector<std::string> dumps;  // file per output pin, in pin order
    std::vector<std::wstring> pinNames;
    std::vector<IPin *> outputs;
    HRESULT built = E_FAIL;

    // skipPin: an output pin left unconnected (-1 none).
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
            if (int(pinNames.size()) - 1 == skipPin) {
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
    Bytes data;                         // the payload, in order
    ~CountingSink() override { CloseHandle(ended); }
    void STDMETHODCALLTYPE OnDataChange(FORMATETC *, STGMEDIUM *m) override
    {
        IMediaSample *s = reinterpret_cast<IMediaSample *>(m->hGlobal);
        LONG n = s->GetActualDataLength();
        REFERENCE_TIME t0, t1;
        if (n > 0 && s->GetTime(&t0, &t1) == S_OK) times.push_back(t0);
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
        EXPECT_EQ(w->nChannels * w->wBitsPerSample / 8, w->nBlockAlign);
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
    EXPECT_EQ(400000, frame);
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
        StreamCase{"ps_mp2.mpg", L"MPEG Audio Payload", &CLSID_QuorvexFileSource, true}));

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
