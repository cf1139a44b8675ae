// The still-capture filter fed by a small push source: size queries and errors, the DIB an
// outside tool (ffmpeg) opens with the colours of a known frame for every input format,
// buffers never overrun, and registration of Lumsey.dll.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComKit.h"
#include "DibConvert.h"
#include "OutputPin.h"
#include "FilterTestSupport.h"
#include "SetupReadback.h"
#include "StillCaptureFilter.h"
#include "TransformFilter.h"

using namespace pireltest;

namespace {

using Com = qvtest::ComScope;

// A filter with one output pin offering one video type; the test delivers frames itself.
class CFrameSource : public CBaseFilter {
public:
    class Pin : public CBaseOutputPin {
    public:
        Pin(CFrameSource *f) : CBaseOutputPin("Frame Source Pin", f, &f->lock_, L"Out"), source_(f)
        {}
        HRESULT CheckMediaType(const CMediaType *mt) override
        {
            // The whole type has to match, format block included; S_FALSE is not S_OK and so
            // counts as a refusal.
            return *mt == source_->type_ ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int n, CMediaType *mt) override
        {
            // One type is offered, at index 0; any other index ends the enumeration.
            if (n) return VFW_S_NO_MORE_ITEMS;
            *mt = source_->type_;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator *a, ALLOCATOR_PROPERTIES *) override
        {
            // Two buffers, because the still filter holds on to the last sample: with one, a
            // second frame would wait for a buffer that comes back only when that frame replaces
            // the first.
            ALLOCATOR_PROPERTIES want = {2, LONG(source_->frameBytes_), 1, 0}, got;
            return a->SetProperties(&want, &got);
        }

    private:
        CFrameSource *source_;
    };

    CFrameSource(const CMediaType &type, DWORD frameBytes)
        : CBaseFilter("Frame Source", nullptr, &lock_, GUID_NULL), type_(type),
          frameBytes_(frameBytes), pin_(this)
    {
        // Starts the object with one reference owned by the test, which its final
        // source->Release() gives back.
        NonDelegatingAddRef();
    }
    int GetPinCount() override { return 1; }
    // The pin is a member of the filter, so the pointer is lent without an AddRef and is good only
    // as long as the filter lives.
    CBasePin *GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    // Delivers the first n bytes of frame.
    HRESULT Send(const Bytes &frame, size_t n)
    {
        IMediaSample *s = nullptr;
        HRESULT hr = pin_.GetDeliveryBuffer(&s);
        // A source whose buffers are not available, for example after Stop, returns here before
        // anything is copied; SamplesPassThroughTransform relies on getting this error back.
        if (FAILED(hr)) return hr;
        BYTE *p = nullptr;
        s->GetPointer(&p);
        // n may exceed neither frame.size() nor the buffer size given to the constructor; nothing
        // here checks it.
        memcpy(p, frame.data(), n);
        s->SetActualDataLength(LONG(n));
        hr = pin_.Deliver(s);
        // Gives back only this function's reference. If the still filter kept the sample, its own
        // reference holds the buffer.
        s->Release();
        return hr;
    }
    Pin *OutPin() { return &pin_; }

private:
    // Declared before pin_, so the lock is destroyed after the pin that was given its address.
    CCritSec lock_;
    CMediaType type_;
    DWORD frameBytes_;
    Pin pin_;
};

struct Rgb {
    int r, g, b;
};
// Eight bars of eight pixels each.
const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {16, 32, 48}};
// The width is tied to the bars: 64 / 8 gives indexes 0 to 7 in kBars, and a wider frame would
// read past the array.
constexpr int kWidth = 64, kHeight = 16;

int Round(double v)
{
    // The cast truncates toward zero, so the half is added away from zero: 2.5 gives 3 and -2.5
    // gives -3.
    return int(v < 0 ? v - 0.5 : v + 0.5);
}
int Clip(int v)
{
    // Needed even for valid colours: V of pure red is 128 + 127.5 = 255.5, which rounds to 256 and
    // would become 0 as a BYTE.
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The known frame in a source format, rows top first for YUV and bottom-up for RGB DIBs
// (all rows carry the same bars, so row order does not matter for the colours).
Bytes Frame(const GUID &subtype, DWORD *stride)
{
    Bytes f;
    bool yuy2 = subtype == MEDIASUBTYPE_YUY2, uyvy = subtype == MEDIASUBTYPE_UYVY;
    // Everything except RGB24 takes two bytes a pixel here. RGB rows are padded to four bytes: 64
    // pixels give 1536 bits and 192 bytes at 24 bits, or 128 bytes at 16, so no padding arises at
    // this width.
    int bits = yuy2 || uyvy || subtype != MEDIASUBTYPE_RGB24 ? 16 : 24;
    *stride = (yuy2 || uyvy) ? kWidth * 2 : (kWidth * bits + 31) / 32 * 4;
    f.assign(size_t(*stride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        BYTE *row = f.data() + size_t(y) * *stride;
        for (int x = 0; x < kWidth; ++x) {
            const Rgb &c = kBars[x / 8];
            if (yuy2 || uyvy) {
                int Y = Clip(Round(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
                int U = Clip(Round(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b));
                int V = Clip(Round(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b));
                // Two pixels share a four-byte group. Pixel 5 is the second of the group at byte
                // 8, so its Y goes to byte 10 in YUY2 and byte 11 in UYVY. U and V are written by
                // both pixels of a pair with equal values, since a bar is eight pixels wide and
                // never splits a pair.
                BYTE *g = row + (x / 2) * 4;
                if (yuy2) {
                    g[(x & 1) * 2] = BYTE(Y);
                    g[1] = BYTE(U);
                    g[3] = BYTE(V);
                } else {
                    g[1 + (x & 1) * 2] = BYTE(Y);
                    g[0] = BYTE(U);
                    g[2] = BYTE(V);
                }
            } else if (bits == 24) {
                row[x * 3] = BYTE(c.b);
                row[x * 3 + 1] = BYTE(c.g);
                row[x * 3 + 2] = BYTE(c.r);
            } else {
                // The low bits of each channel are dropped before packing. The last bar (16, 32,
                // 48) becomes 2, 8, 6 in RGB565, which packs to 0x1106, and 2, 4, 6 in RGB555,
                // which packs to 0x0886.
                unsigned v =
                    subtype == MEDIASUBTYPE_RGB565
                        ? unsigned(c.r >> 3) << 11 | unsigned(c.g >> 2) << 5 | unsigned(c.b >> 3)
                        : unsigned(c.r >> 3) << 10 | unsigned(c.g >> 3) << 5 | unsigned(c.b >> 3);
                // Low byte first, as a 16-bit pixel lies in memory: 0x1106 is stored as 06 11.
                row[x * 2] = BYTE(v);
                row[x * 2 + 1] = BYTE(v >> 8);
            }
        }
    }
    return f;
}

CMediaType VideoType(const GUID &subtype, LONG width, LONG height, bool info2)
{
    CMediaType mt(MEDIATYPE_Video, subtype);
    BITMAPINFOHEADER bmi = {};
    bmi.biSize = 40;
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bool yuv = subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY;
    // RGB32 also gets 16 here, which does no harm in its one use: the filter refuses that subtype
    // before it looks at the header.
    bmi.biBitCount = subtype == MEDIASUBTYPE_RGB24 ? 24 : 16;
    bmi.biCompression = subtype == MEDIASUBTYPE_YUY2   ? MAKEFOURCC('Y', 'U', 'Y', '2')
                        : subtype == MEDIASUBTYPE_UYVY ? MAKEFOURCC('U', 'Y', 'V', 'Y')
                                                       : BI_RGB;
    (void)yuv;
    bmi.biXPelsPerMeter = 2000;
    // Both blocks carry the same frame header but at different offsets, so running a format with
    // each covers both branches of FrameHeader.
    if (info2) {
        VIDEOINFOHEADER2 v = {};
        v.bmiHeader = bmi;
        mt.SetFormat(FORMAT_VideoInfo2, &v, sizeof v);
    } else {
        VIDEOINFOHEADER v = {};
        v.bmiHeader = bmi;
        mt.SetFormat(FORMAT_VideoInfo, &v, sizeof v);
    }
    return mt;
}

// A source connected to a new still-capture filter, both paused.
struct Rig {
    CFrameSource *source;
    IBaseFilter *still = nullptr;
    IStillCaptureImage *image = nullptr;
    HRESULT connected = E_FAIL;
    // Builds and connects the pair but asserts nothing; a test checks connected before it sends a
    // frame, because a refused type leaves both filters stopped.
    Rig(const CMediaType &mt, DWORD frameBytes) : source(new CFrameSource(mt, frameBytes))
    {
        HRESULT hr = S_OK;
        CUnknown *u = CStillCaptureFilter::Create(nullptr, &hr);
        // The first reference to the new object is taken through this query, so releasing the
        // interfaces obtained from it is enough to destroy it.
        u->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&still));
        still->QueryInterface(IID_IStillCaptureImage, reinterpret_cast<void **>(&image));
        IPin *in = nullptr;
        still->FindPin(L"In", &in);
        connected = source->OutPin()->Connect(in, &mt);
        in->Release();
        if (SUCCEEDED(connected)) {
            // The receiving filter is paused before the source, so it is ready by the time a frame
            // can be sent.
            still->Pause();
            source->Pause();
        }
    }
    ~Rig()
    {
        // The source stops first so that no frame can follow into a stopped filter. This also runs
        // after a refused connection, when there is nothing to disconnect.
        source->Stop();
        still->Stop();
        // Disconnect ends only its own side of a connection, so each pin is told separately before
        // the filters are released.
        source->OutPin()->Disconnect();
        IPin *in = nullptr;
        still->FindPin(L"In", &in);
        in->Disconnect();
        in->Release();
        image->Release();
        still->Release();
        source->Release();
    }
};

const GUID *const kFormats[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_RGB24,
                                &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};

TEST(StillCapture, EveryFormatGivesADibOfTheKnownFrame)
{
    Com com;
    std::string dir = OutFolder("lumsey_still");
    int n = 0;
    for (const GUID *subtype : kFormats) {
        // Five formats with two format blocks each make ten cases, and n numbers both the trace
        // and the output files.
        for (bool info2 : {false, true}) {
            SCOPED_TRACE(n);
            DWORD stride = 0;
            Bytes frame = Frame(*subtype, &stride);
            Rig rig(VideoType(*subtype, kWidth, kHeight, info2), DWORD(frame.size()));
            ASSERT_EQ(S_OK, rig.connected);
            long size = 0;
            ASSERT_EQ(S_OK, rig.image->GetCurrentImage(&size, nullptr));
            // 64 x 3 = 192 bytes a row needs no padding, so 16 rows and the 40-byte header come to
            // 3112.
            ASSERT_EQ(long(kWidth * 3 * kHeight + 40), size);
            // One byte more than the picture, filled with 0xEE: if it changes, the conversion
            // wrote past the size it reported.
            Bytes dib(size_t(size) + 1, 0xEE);
            EXPECT_EQ(E_FAIL, rig.image->GetCurrentImage(&size, dib.data()));  // no frame yet
            ASSERT_EQ(S_OK, rig.source->Send(frame, frame.size()));
            // One byte too few must be refused, and small must keep its value: only the query with
            // a null dib writes the size.
            long small = size - 1;
            EXPECT_EQ(E_OUTOFMEMORY, rig.image->GetCurrentImage(&small, dib.data()));
            EXPECT_EQ(size - 1, small);
            ASSERT_EQ(S_OK, rig.image->GetCurrentImage(&size, dib.data()));
            EXPECT_EQ(0xEE, dib[size]);
            // A BMP file around the DIB, turned into raw RGB by ffmpeg.
            Bytes bmp = {'B', 'M'};
            // The BMP file header is 14 bytes: the two letters, the file size, four reserved bytes
            // and the offset of the pixels. Here the size is 14 + 3112 = 3126 and the pixels start
            // at 14 + 40 = 54, with both numbers stored low byte first.
            DWORD fileSize = DWORD(14 + size), offset = 54;
            for (int i = 0; i < 4; ++i) bmp.push_back(BYTE(fileSize >> (8 * i)));
            bmp.insert(bmp.end(), 4, 0);
            for (int i = 0; i < 4; ++i) bmp.push_back(BYTE(offset >> (8 * i)));
            bmp.insert(bmp.end(), dib.begin(), dib.begin() + size);
            std::string name = dir + "still" + std::to_string(n++);
            WriteAll(name + ".bmp", bmp);
            // A picture left by an earlier run would otherwise pass for the result if the tool
            // wrote nothing.
            DeleteFileA((name + ".rgb").c_str());
            ASSERT_TRUE(RunHost("ffmpeg -nostdin -loglevel error -y -i '" +
                                UnixPath(name + ".bmp") + "' -f rawvideo -pix_fmt rgb24 '" +
                                UnixPath(name + ".rgb") + "'"));
            Bytes rgb = ReadAll(name + ".rgb");
            ASSERT_EQ(size_t(kWidth * kHeight * 3), rgb.size());
            // Rows 0, 5, 10 and 15 take in both edges; as all rows are alike, this checks colours
            // and not the row order, which SizesPixelsAndBounds covers.
            for (int y = 0; y < kHeight; y += 5)
                for (int x = 0; x < kWidth; ++x) {
                    const BYTE *p = rgb.data() + (y * kWidth + x) * 3;
                    const Rgb &c = kBars[x / 8];
                    // The tolerance of 6 allows for the bits lost in 16-bit pixels and the
                    // rounding in YUV, and is still well below the distance between two bars.
                    EXPECT_NEAR(c.r, p[0], 6) << x << "," << y;
                    EXPECT_NEAR(c.g, p[1], 6) << x << "," << y;
                    EXPECT_NEAR(c.b, p[2], 6) << x << "," << y;
                }
            // Stop drops the frame; the size query still works.
            rig.still->Stop();
            // The size comes from the connection, which outlives Stop, while the picture needs the
            // kept sample that Stop released.
            EXPECT_EQ(S_OK, rig.image->GetCurrentImage(&size, nullptr));
            EXPECT_EQ(E_FAIL, rig.image->GetCurrentImage(&size, dib.data()));
        }
    }
}

TEST(StillCapture, UnconnectedFailsAndOtherTypesAreRefused)
{
    Com com;
    HRESULT hr = S_OK;
    CUnknown *u = CStillCaptureFilter::Create(nullptr, &hr);
    IStillCaptureImage *image = nullptr;
    ASSERT_EQ(S_OK, u->NonDelegatingQueryInterface(IID_IStillCaptureImage,
                                                   reinterpret_cast<void **>(&image)));
    long size = 0;
    BYTE b[64];
    EXPECT_EQ(E_FAIL, image->GetCurrentImage(&size, nullptr));
    // The buffer is smaller than any DIB of a real frame, but the missing connection is found
    // first, so the error is E_FAIL and not E_OUTOFMEMORY.
    EXPECT_EQ(E_FAIL, image->GetCurrentImage(&size, b));
    image->Release();
    // The header of this type is complete, so the refusal can come only from the subtype.
    Rig rig(VideoType(MEDIASUBTYPE_RGB32, 8, 8, false), 256);
    EXPECT_FALSE(SUCCEEDED(rig.connected));
}

// Known sizes and pixels, and headers that would make a naive conversion read or write
// outside a buffer: negative and huge heights, short samples, odd 16-bit widths.
TEST(StillConvert, SizesPixelsAndBounds)
{
    struct SizeCase {
        LONG w, h;
        WORD bits;
        DWORD want;
    };
    // The bit count is the source's and does not change the result: 640 x 3 x 480 + 40 is 921640
    // for a 16-bit frame. Width 321 needs 963 bytes and is padded to 964. Height -8 counts as 8.
    // 0x80000000 is the one LONG whose sign cannot be turned, and it has to give 0, not an
    // overflowed size.
    for (const SizeCase &c : {SizeCase{640, 480, 16, 921640}, SizeCase{321, 10, 24, 964 * 10 + 40},
                              SizeCase{16, -8, 24, 48 * 8 + 40}, SizeCase{16, 0x7FFFFFFF, 24, 0},
                              SizeCase{0, 8, 24, 0}, SizeCase{16, LONG(0x80000000), 24, 0}}) {
        BITMAPINFOHEADER h = {};
        h.biWidth = c.w;
        h.biHeight = c.h;
        h.biBitCount = c.bits;
        EXPECT_EQ(c.want, StillImageSize(h)) << c.w << "x" << c.h;
    }
    BYTE px[6];
    // U at 128 is neutral, so blue stays at y0. V at 255 is 127 above neutral: green loses about
    // 0.714 x 127 = 91 and ends at 164, while red would go far beyond 255 and has to be clamped.
    YuvPairToBgr(255, 0, 128, 255, px);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(164, px[1]);
    EXPECT_EQ(255, px[2]);

    // Odd-width RGB565, 3 x 2, bottom-up, rows padded to 8 bytes; then the same frame
    // top-down (negative height) comes out upright too; a short sample leaves rows black.
    BITMAPINFOHEADER h = {};
    h.biWidth = 3;
    h.biHeight = 2;
    h.biBitCount = 16;
    // Three pixels take 6 bytes and the row is padded to 8. The 0xAA bytes would show up as pixels
    // if the padding were left out of the row step. 0xF800 is full red and 0x001F full blue.
    Bytes src = {0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0xAA, 0xAA,   // bottom row: red
                 0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0xAA, 0xAA};  // top row: blue
    DWORD size = StillImageSize(h);
    // The DIB has its own padding: 3 x 3 = 9 bytes a row become 12, so the whole is 64 bytes.
    ASSERT_EQ(DWORD(12 * 2 + 40), size);
    // length is how much of data the converter is given; the last two fields are the red of the
    // first bottom pixel and the blue of the first top pixel that must come out.
    struct Case {
        LONG height;
        const Bytes data;
        size_t length;
        int bottomRed, topBlue;
    };
    // A top-down source stores the blue row first, so the two 8-byte rows change places while the
    // expected picture stays the same.
    Bytes flipped(src.begin() + 8, src.end());
    flipped.insert(flipped.end(), src.begin(), src.begin() + 8);
    // With 15 bytes the second row has all its pixels and lacks just one padding byte. It still
    // counts as incomplete, so the top row must be black while the bottom row is converted.
    for (const Case &c :
         {Case{2, src, 16, 255, 255}, Case{-2, flipped, 16, 255, 255}, Case{2, src, 15, 255, 0}}) {
        h.biHeight = c.height;
        // Filled with 0xEE rather than zeros, so a black row is proof that the converter wrote it
        // and did not merely skip it.
        Bytes dib(size + 1, 0xEE);
        // The copy holds exactly length bytes, so a read beyond them leaves the allocation instead
        // of quietly finding the rest of the frame.
        Bytes sample(c.data.begin(), c.data.begin() + c.length);
        ConvertStill(h, StillSource::kRgb565, sample.data(), DWORD(sample.size()), dib.data());
        EXPECT_EQ(0xEE, dib[size]);
        // Pixels are stored B, G, R, so byte 2 after the header is red; the second row starts 12
        // bytes on with its blue.
        EXPECT_EQ(c.bottomRed, dib[40 + 2])
            << c.height << " " << c.length;  // first row is the bottom
        EXPECT_EQ(c.topBlue, dib[40 + 12 + 0]) << c.height << " " << c.length;
    }
}

// A renderer whose CompleteConnect hook fails refuses the connection.
class CRefusingRenderer : public CRendererBaseFilter {
public:
    CRefusingRenderer(HRESULT *hr) : CRendererBaseFilter("Refusing", nullptr, GUID_NULL, hr)
    {
        // One reference for the test, returned by r->Release() at the end.
        NonDelegatingAddRef();
    }
    HRESULT CheckMediaType(const CMediaType *) override { return S_OK; }
    // CheckMediaType accepts everything, so this late hook is the only reason for a refusal and
    // its own error code can be looked for.
    HRESULT CompleteConnect(IPin *) override { return E_ACCESSDENIED; }
    HRESULT Receive(IMediaSample *) override { return S_OK; }
};

TEST(RendererBase, FailingCompleteConnectRefusesTheConnectionAndFindPinAnswersIn)
{
    Com com;
    HRESULT hr = S_OK;
    CRefusingRenderer *r = new CRefusingRenderer(&hr);
    CMediaType mt = VideoType(MEDIASUBTYPE_RGB24, 8, 8, false);
    CFrameSource *source = new CFrameSource(mt, 256);
    IPin *in = nullptr;
    ASSERT_EQ(S_OK, r->FindPin(L"In", &in));
    // FindPin hands out a reference, released below, whereas GetPin only lends its pointer; the
    // cast makes both the same interface for the comparison.
    EXPECT_EQ(static_cast<IPin *>(r->GetPin(0)), in);
    IPin *none = nullptr;
    // The id must match in full: a longer string that begins with In finds nothing.
    EXPECT_EQ(VFW_E_NOT_FOUND, r->FindPin(L"Input", &none));
    // The hook's error has to reach the caller unchanged, and both pins are then asked, because a
    // refusal this late could leave one of them believing it is connected.
    EXPECT_EQ(E_ACCESSDENIED, source->OutPin()->Connect(in, &mt));
    EXPECT_FALSE(source->OutPin()->IsConnected());
    IPin *peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));
    in->Release();
    source->Release();
    r->Release();
}

// Collects the events a filter sends to its graph.
struct EventLog : public qvtest::Unowned<IMediaEventSink> {
    EventLog() : Unowned(IID_IMediaEventSink) {}
    std::vector<long> codes;
    HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR, LONG_PTR) override
    {
        // Codes are kept in order of arrival, so a test can check after each step both how many
        // came and which.
        codes.push_back(code);
        return S_OK;
    }
};

// The end of the stream completes the graph: at once while running, at Run while paused.
TEST(StillCapture, EndOfStreamCompletes)
{
    Com com;
    DWORD stride = 0;
    Bytes frame = Frame(MEDIASUBTYPE_RGB24, &stride);
    Rig rig(VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, false), DWORD(frame.size()));
    ASSERT_EQ(S_OK, rig.connected);
    // Declared after rig and so destroyed before it; the filter has to leave the graph at the end
    // of the test or it would keep a pointer to a dead object.
    EventLog log;
    // The sink poses as the graph. This holds only while the filter uses it through IUnknown to
    // ask for the event sink, since the first slot after those three methods is Notify here and a
    // different method in IFilterGraph.
    rig.still->JoinFilterGraph(
        reinterpret_cast<IFilterGraph *>(static_cast<IMediaEventSink *>(&log)), L"still");
    IPin *in = nullptr;
    rig.still->FindPin(L"In", &in);
    // Rig leaves the filter paused, so the end is only remembered and the log stays empty until
    // Run.
    EXPECT_EQ(S_OK, in->EndOfStream());  // paused
    EXPECT_TRUE(log.codes.empty());
    rig.still->Run(0);
    ASSERT_EQ(1u, log.codes.size());
    EXPECT_EQ(EC_COMPLETE, log.codes[0]);
    EXPECT_EQ(S_OK, in->EndOfStream());  // running
    // One more event and not two: the end remembered earlier was used up by Run.
    EXPECT_EQ(2u, log.codes.size());
    in->Release();
    rig.still->JoinFilterGraph(nullptr, nullptr);
}

// A transform that inverts every byte, between the frame source and the still filter.
class CInvert : public CTransformFilter {
public:
    CInvert() : CTransformFilter("Invert", nullptr, GUID_NULL) { NonDelegatingAddRef(); }
    HRESULT CheckInputType(const CMediaType *mt) override
    {
        return mt->subtype == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE;
    }
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override
    {
        // The bytes change but the layout does not, so the output type must equal the input type.
        return *in == *out ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int n, CMediaType *mt) override
    {
        // The output offers whatever the input was connected with, so it has a meaningful type
        // only once the input is connected.
        if (n) return VFW_S_NO_MORE_ITEMS;
        *mt = Input()->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *a, ALLOCATOR_PROPERTIES *) override
    {
        // One buffer is enough for the single frame this test sends; 0x10000 bytes leave ample
        // room for its 3072.
        ALLOCATOR_PROPERTIES want = {1, 0x10000, 1, 0}, got;
        return a->SetProperties(&want, &got);
    }
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override
    {
        BYTE *p = nullptr, *q = nullptr;
        in->GetPointer(&p);
        out->GetPointer(&q);
        LONG n = in->GetActualDataLength();
        // Writes as many bytes as the input holds without looking at the output's capacity, so
        // DecideBufferSize must have asked for at least a whole frame.
        for (LONG i = 0; i < n; ++i) q[i] = BYTE(~p[i]);
        // The still filter takes the length from the sample, so without this the converter could
        // be told the wrong number of valid bytes.
        out->SetActualDataLength(n);
        return S_OK;
    }
};

TEST(TransformFilter, SamplesPassThroughTransform)
{
    Com com;
    CMediaType mt = VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, false);
    DWORD stride = 0;
    Bytes frame = Frame(MEDIASUBTYPE_RGB24, &stride);
    CFrameSource *source = new CFrameSource(mt, DWORD(frame.size()));
    CInvert *invert = new CInvert();
    HRESULT hr = S_OK;
    CUnknown *u = CStillCaptureFilter::Create(nullptr, &hr);
    IBaseFilter *still = nullptr;
    u->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&still));
    IPin *stillIn = nullptr;
    still->FindPin(L"In", &stillIn);
    // The transform has no type to pass on before its input is connected, so the same call that
    // succeeds two lines below must fail here.
    EXPECT_EQ(E_UNEXPECTED, invert->Output()->Connect(stillIn, nullptr));  // input first
    ASSERT_EQ(S_OK, source->OutPin()->Connect(invert->Input(), &mt));
    ASSERT_EQ(S_OK, invert->Output()->Connect(stillIn, nullptr));
    IMediaSeeking *seeking = nullptr;
    EXPECT_EQ(S_OK, invert->Output()->QueryInterface(IID_IMediaSeeking,
                                                     reinterpret_cast<void **>(&seeking)));
    if (seeking) seeking->Release();
    // Pausing goes from the end of the chain to its start, so each filter can take a sample before
    // the one ahead of it can send.
    still->Pause();
    invert->Pause();
    source->Pause();
    ASSERT_EQ(S_OK, source->Send(frame, frame.size()));
    IStillCaptureImage *image = nullptr;
    still->QueryInterface(IID_IStillCaptureImage, reinterpret_cast<void **>(&image));
    long size = 0;
    ASSERT_EQ(S_OK, image->GetCurrentImage(&size, nullptr));
    Bytes dib(size);
    ASSERT_EQ(S_OK, image->GetCurrentImage(&size, dib.data()));
    // A direct byte comparison works because source and DIB agree in layout: 24 bits, 192-byte
    // rows and bottom row first. Only the 40-byte header shifts the positions.
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(BYTE(~frame[i]), dib[40 + i]) << i;
    source->Stop();
    invert->Stop();
    still->Stop();
    // Stopping takes back the buffers, so Send fails when it asks for one and never reaches the
    // still filter.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, source->Send(frame, frame.size()));  // stopped
    image->Release();
    // All four ends of the two connections are undone before the filters are released, because
    // connected pins hold references to each other.
    source->OutPin()->Disconnect();
    invert->Input()->Disconnect();
    invert->Output()->Disconnect();
    stillIn->Disconnect();
    stillIn->Release();
    still->Release();
    invert->Release();
    source->Release();
}

TEST(Lumsey, RegistersAndCreatesByClassIdOnly)
{
    Com com;
    HMODULE m = LoadLibraryA("Lumsey.dll");
    ASSERT_NE(nullptr, m);
    typedef HRESULT(STDAPICALLTYPE * Call)();
    Call reg = reinterpret_cast<Call>(GetProcAddress(m, "DllRegisterServer"));
    Call unreg = reinterpret_cast<Call>(GetProcAddress(m, "DllUnregisterServer"));
    // Creation by class id below reads what this call registers, so the order of register, create
    // and unregister matters.
    ASSERT_EQ(S_OK, reg());
    IBaseFilter *f = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuorvexStillCapture, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void **>(&f)));
    IStillCaptureImage *image = nullptr;
    EXPECT_EQ(S_OK, f->QueryInterface(IID_IStillCaptureImage, reinterpret_cast<void **>(&image)));
    image->Release();
    // The last reference goes before FreeLibrary, since the code that destroys the object lives in
    // the DLL.
    f->Release();
    ASSERT_EQ(S_OK, unreg());
    // The DLL is still loaded here, so the failure shows that the registration itself is gone.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_QuorvexStillCapture, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void **>(&f)));
    FreeLibrary(m);
}

// The one row's setup record, and the record read back through the filter mapper.
TEST(Lumsey, SetupRecordOfTheStillFilter)
{
    // Row 0 is read below, so the count is asserted first.
    ASSERT_EQ(1, g_classTemplateCount);
    const ClassTemplate &row = g_classTemplates[0];
    EXPECT_STREQ(L"Quorvex Still Picture Filter", row.name);
    EXPECT_EQ(CLSID_QuorvexStillCapture, *row.clsid);
    ASSERT_NE(nullptr, row.setup);
    const FilterSetup &rec = *row.setup;
    EXPECT_STREQ(L"Quorvex Still Capture Filter", rec.name);
    // Written as a number rather than as MERIT_UNLIKELY, so the test does not simply repeat the
    // table.
    EXPECT_EQ(DWORD(0x00400000), rec.merit);
    ASSERT_EQ(1u, rec.pinCount);
    const REGFILTERPINS &pin = rec.pins[0];
    EXPECT_STREQ(L"Still Capture Input Pin", pin.strName);
    EXPECT_FALSE(pin.bRendered || pin.bOutput || pin.bZero || pin.bMany);
    EXPECT_EQ(GUID_NULL, *pin.clsConnectsToFilter);
    EXPECT_STREQ(L"Still Capture Output Pin", pin.strConnectsToPin);
    // Compared by position, so reordering the table fails as well as changing it.
    const GUID subtypes[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB24,
                             MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555};
    ASSERT_EQ(5u, pin.nMediaTypes);
    for (UINT t = 0; t < 5; ++t) {
        EXPECT_EQ(MEDIATYPE_Video, *pin.lpMediaType[t].clsMajorType) << t;
        EXPECT_EQ(subtypes[t], *pin.lpMediaType[t].clsMinorType) << t;
    }

    Com com;
    pireltest::MapperView view = pireltest::ReadBackThroughMapper(rec);
    ASSERT_EQ(S_OK, view.registered);
    // All five types have to survive the trip through the mapper; a lost one would show as fewer
    // matched than asked.
    EXPECT_EQ(5, view.typesAsked);
    EXPECT_EQ(5, view.typesMatched);
    EXPECT_EQ(rec.merit, view.merit);
    EXPECT_EQ(1u, view.pins);
}

}  // namespace
