// Pieces of Pirel tested on their own: the split-file list and the file stream (parts,
// growing recordings, reads), and the sequential allocator's ring.
#include <windows.h>
#include <control.h>
#include <vfwmsgs.h>
#include <mmreg.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DispatchBase.h"
#include "DumpFilter.h"
#include "OutputPin.h"
#include "FileStream.h"
#include "MemAllocator.h"
#include "MpegPosition.h"
#include "MpegSplitter.h"
#include "NullRenderer.h"
#include "FilterTestSupport.h"
#include "SequentialAllocator.h"
#include "SetupReadback.h"
#include "PirelGuids.h"
#include "MpegGuids.h"
#include "SubAllocator.h"

using namespace pireltest;

namespace {

void WriteBytes(const std::string &path, size_t n, unsigned char seed)
{
    std::vector<unsigned char> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (unsigned char)(seed + i * 7);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(h, b.data(), DWORD(n), &done, nullptr);
    CloseHandle(h);
}

unsigned char At(unsigned char seed, size_t i)
{
    return (unsigned char)(seed + i * 7);
}

// A recording of 4096 bytes that a writer holds open: its handle (the caller closes it).
HANDLE StartRecording(const std::string &path)
{
    WriteBytes(path, 4096, 1);
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

struct Folder {
    std::string path;
    explicit Folder(const char *name) : path(OutFolder(name))
    {
        // Start empty: parts a previous run left would join the list.
        WIN32_FIND_DATAA fd;
        HANDLE f = FindFirstFileA((path + "*").c_str(), &fd);
        if (f == INVALID_HANDLE_VALUE) return;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                SetFileAttributesA((path + fd.cFileName).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA((path + fd.cFileName).c_str());
            }
        } while (FindNextFileA(f, &fd));
        FindClose(f);
    }
};

TEST(SplitFiles, PartsReadAsOneStream)
{
    Folder dir("pirel_split");
    std::string a = dir.path + "a.mpg";
    WriteBytes(a, 4096, 1);
    WriteBytes(a + ".000", 8192, 2);
    WriteBytes(a + ".001", 4096, 3);
    WriteBytes(a + ".003", 4096, 4);  // after a gap: not part of the recording
    CFileStream s;
    ASSERT_EQ(S_OK, s.Open(a.c_str()));
    EXPECT_FALSE(s.Growing());
    LONGLONG avail = 0;
    EXPECT_EQ(16384, s.Size(&avail));
    EXPECT_EQ(16384, avail);

    struct Case {
        LONGLONG pos;
        DWORD count;
        DWORD want;
    };
    for (const Case &c : {Case{0, 8192, 8192}, Case{4096, 8192, 8192}, Case{100, 5000, 5000},
                          Case{16000, 8192, 384}, Case{16384, 100, 0}}) {
        // A guard byte behind the asked count: the read never writes past it.
        std::vector<unsigned char> buf(c.count + 1, 0xEE);
        DWORD got = 12345;
        ASSERT_EQ(S_OK, s.SetPointer(c.pos));
        ASSERT_EQ(S_OK, s.Read(buf.data(), c.count, FALSE, &got));
        ASSERT_EQ(c.want, got) << c.pos;
        EXPECT_EQ(0xEE, buf[c.count]);
        for (DWORD i = 0; i < got; ++i) {
            LONGLONG p = c.pos + i;
            unsigned char want = p < 4096    ? At(1, size_t(p))
                                 : p < 12288 ? At(2, size_t(p - 4096))
                                             : At(3, size_t(p - 12288));
            ASSERT_EQ(want, buf[i]) << "byte " << p;
        }
    }
    EXPECT_EQ(E_INVALIDARG, s.SetPointer(16385));
    EXPECT_EQ(E_INVALIDARG, s.SetPointer(-1));
}

// The raw reads of the split-file list, recorded: offset, count and destination of each.
struct RawRead {
    LONGLONG offset;
    DWORD count;
    UINT_PTR to;
};
std::vector<RawRead> g_rawReads;

BOOL RecordRawRead(HANDLE file, LONGLONG offset, void *buffer, DWORD count, DWORD *got)
{
    g_rawReads.push_back({offset, count, UINT_PTR(buffer)});
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    if (ReadFile(file, buffer, count, got, &at)) return TRUE;
    *got = 0;
    return GetLastError() == ERROR_HANDLE_EOF;
}

// Parts are read without system buffering: every read reaching a part is whole 4096-byte blocks
// at a block offset into 4096-aligned memory, whatever the caller asks (odd positions, counts
// and buffers, parts whose sizes are off the block grid), and the caller still gets exactly
// the bytes it asked for and nothing written past them.
TEST(SplitFiles, UnbufferedReadsAreWholeAlignedBlocks)
{
    Folder dir("pirel_split_unbuffered");
    std::string a = dir.path + "u.mpg";
    WriteBytes(a, 5000, 1);
    WriteBytes(a + ".000", 70000, 2);
    WriteBytes(a + ".001", 3000, 3);
    auto want = [](LONGLONG p) {
        return p < 5000    ? At(1, size_t(p))
               : p < 75000 ? At(2, size_t(p - 5000))
                           : At(3, size_t(p - 75000));
    };
    CFileStream s;
    ASSERT_EQ(S_OK, s.Open(a.c_str()));
    struct Reset {
        ~Reset() { CSplitFileList::readAt = saved; }
        CSplitFileList::ReadAtFn saved = CSplitFileList::readAt;
    } reset;
    CSplitFileList::readAt = RecordRawRead;
    // A page-aligned buffer; offset 0 reads straight into it, odd offsets cannot.
    BYTE *page = static_cast<BYTE *>(
        VirtualAlloc(nullptr, 0x30000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(nullptr, page);
    struct Case {
        LONGLONG pos;
        DWORD count;
        DWORD bufferOffset;
        DWORD want;
    };
    for (const Case &c : {Case{0, 4096, 0, 4096}, Case{0, 8192, 0, 8192},
                          Case{4096, 0x10000, 0, 0x10000}, Case{1, 1, 0, 1},
                          Case{4095, 2, 3, 2}, Case{4990, 30, 0, 30},
                          Case{100, 0x20000, 1, 77900}, Case{74999, 10, 5, 10},
                          Case{77990, 100, 0, 10}, Case{78000, 4096, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " count " << c.count);
        BYTE *to = page + c.bufferOffset;
        memset(page, 0xEE, 0x30000);
        g_rawReads.clear();
        DWORD got = 12345;
        ASSERT_EQ(S_OK, s.SetPointer(c.pos));
        ASSERT_EQ(S_OK, s.Read(to, c.count, FALSE, &got));
        ASSERT_EQ(c.want, got);
        EXPECT_EQ(0xEE, to[c.count]) << "written past the count";
        for (DWORD i = 0; i < got; ++i) ASSERT_EQ(want(c.pos + i), to[i]) << "byte " << c.pos + i;
        for (const RawRead &r : g_rawReads) {
            EXPECT_EQ(0, r.offset % 4096) << r.offset;
            EXPECT_EQ(0u, r.count % 4096) << r.count;
            EXPECT_EQ(0u, r.to % 4096);
        }
        EXPECT_FALSE(g_rawReads.empty() && got > 0);
    }
    // A whole-block request into aligned memory is read in place, in one read.
    g_rawReads.clear();
    DWORD got = 0;
    ASSERT_EQ(S_OK, s.SetPointer(5000));
    ASSERT_EQ(S_OK, s.Read(page, 0x10000, FALSE, &got));
    ASSERT_EQ(1u, g_rawReads.size());
    EXPECT_EQ(UINT_PTR(page), g_rawReads[0].to);
    EXPECT_EQ(0, g_rawReads[0].offset);
    VirtualFree(page, 0, MEM_RELEASE);
}

TEST(SplitFiles, MissingBaseFileFails)
{
    Folder dir("pirel_split_missing");
    CFileStream s;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), s.Open((dir.path + "none.mpg").c_str()));
}

// A part held open by a writer makes the recording growing: the length is the bound, the
// available count follows the writer, and a part created later is taken in.
TEST(SplitFiles, GrowingRecordingFollowsItsWriter)
{
    Folder dir("pirel_growing");
    std::string a = dir.path + "live.mpg";
    HANDLE writer = StartRecording(a);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    CFileStream s;
    ASSERT_EQ(S_OK, s.Open(a.c_str()));
    EXPECT_TRUE(s.Growing());
    LONGLONG avail = 0;
    EXPECT_EQ(CFileStream::kGrowingLength, s.Size(&avail));
    EXPECT_EQ(4096, avail);
    std::vector<unsigned char> more(1000, 0x55);
    DWORD done = 0;
    SetFilePointer(writer, 0, nullptr, FILE_END);
    ASSERT_TRUE(WriteFile(writer, more.data(), 1000, &done, nullptr));
    EXPECT_EQ(CFileStream::kGrowingLength, s.Size(&avail));
    EXPECT_EQ(5096, avail);
    WriteBytes(a + ".000", 2000, 9);
    s.Size(&avail);
    EXPECT_EQ(7096, avail);
    std::vector<unsigned char> buf(3000);
    DWORD got = 0;
    ASSERT_EQ(S_OK, s.SetPointer(4500));
    ASSERT_EQ(S_OK, s.Read(buf.data(), 3000, FALSE, &got));
    EXPECT_EQ(2596u, got);
    EXPECT_EQ(0x55, buf[0]);
    EXPECT_EQ(At(9, 0), buf[596]);
    CloseHandle(writer);
}

// Measuring a growing recording takes the stream lock the reads hold: it waits for a read in
// progress, and reads beside a thread that measures while parts appear stay byte-exact.
TEST(SplitFiles, MeasuringWaitsForReadsBesideAWriter)
{
    Folder dir("pirel_growing_measure");
    std::string a = dir.path + "live.mpg";
    HANDLE writer = StartRecording(a);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    CFileStream s;
    ASSERT_EQ(S_OK, s.Open(a.c_str()));
    ASSERT_TRUE(s.Growing());

    struct Measure {
        CFileStream *s;
        LONGLONG avail = 0;
        static DWORD WINAPI Run(void *p)
        {
            Measure *m = static_cast<Measure *>(p);
            m->s->Size(&m->avail);
            return 0;
        }
    } once{&s};
    s.Lock();  // as the reader engine holds it around a pointer move and its read
    HANDLE t = CreateThread(nullptr, 0, Measure::Run, &once, 0, nullptr);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(t, 300));
    s.Unlock();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 5000));
    CloseHandle(t);
    EXPECT_EQ(4096, once.avail);

    // 40 parts of 4096 bytes appear while one thread measures and this one reads them back.
    struct Loop {
        CFileStream *s;
        volatile LONG stop = 0;
        static DWORD WINAPI Run(void *p)
        {
            Loop *l = static_cast<Loop *>(p);
            LONGLONG avail = 0;
            while (!l->stop) l->s->Size(&avail);
            return 0;
        }
    } loop{&s};
    HANDLE measurer = CreateThread(nullptr, 0, Loop::Run, &loop, 0, nullptr);
    const int kParts = 40;
    for (int n = 0; n < kParts; ++n) {
        char name[16];
        wsprintfA(name, ".%03d", n);
        WriteBytes(a + name, 4096, (unsigned char)(n + 2));
        std::vector<unsigned char> buf(4096);
        DWORD got = 0;
        s.Lock();
        HRESULT hr = s.SetPointer(LONGLONG(n + 1) * 4096);
        if (hr == S_OK) hr = s.Read(buf.data(), 4096, FALSE, &got);
        s.Unlock();
        ASSERT_EQ(S_OK, hr) << "part " << n;
        ASSERT_EQ(4096u, got) << "part " << n;
        for (size_t i = 0; i < 4096; i += 511) ASSERT_EQ(At((unsigned char)(n + 2), i), buf[i]);
    }
    InterlockedExchange(&loop.stop, 1);
    WaitForSingleObject(measurer, 5000);
    CloseHandle(measurer);
    LONGLONG avail = 0;
    s.Size(&avail);
    EXPECT_EQ(LONGLONG(kParts + 1) * 4096, avail);
    CloseHandle(writer);
}

// Neither a read-only file nor a finished file that another reader holds open is growing.
TEST(SplitFiles, ReadOnlyOrReaderHeldIsNotGrowing)
{
    Folder dir("pirel_not_growing");
    std::string ro = dir.path + "ro.mpg", held = dir.path + "held.mpg";
    WriteBytes(ro, 4096, 1);
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(held, 4096, 2);
    HANDLE reader = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    for (const std::string &name : {ro, held}) {
        CFileStream s;
        ASSERT_EQ(S_OK, s.Open(name.c_str())) << name;
        EXPECT_FALSE(s.Growing()) << name;
        LONGLONG avail = 0;
        EXPECT_EQ(4096, s.Size(&avail)) << name;
    }
    CloseHandle(reader);
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The ring of a sequential allocator with three 16-byte buffers.
struct Ring {
    CSequentialAllocator *ring = CSequentialAllocator::Create();
    CSubAllocator *sub = CSubAllocator::Create(ring);
    Ring()
    {
        ALLOCATOR_PROPERTIES want = {3, 16, 1, 0}, got;
        ring->SetProperties(&want, &got);
        ring->Commit();
        sub->Commit();
    }
    ~Ring()
    {
        sub->Decommit();
        ring->Decommit();
        sub->Release();
        ring->Release();
    }
    // Pulls one buffer (as the pull pin does) and receives it; null when none is free.
    IMediaSample *Pull(LONG n)
    {
        IMediaSample *s = nullptr;
        if (ring->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) return nullptr;
        s->SetActualDataLength(n);
        EXPECT_EQ(S_OK, ring->Received(s));
        s->Release();  // the ring holds it now
        return s;
    }
};

// Output samples inside a buffer keep it from reuse, in whatever order they are released.
TEST(SequentialAllocator, BuffersReturnOnlyWhenEverySampleIsDone)
{
    Ring r;
    BYTE *p = nullptr;
    LONG n = 0;
    IMediaSample *b0 = r.Pull(16);
    ASSERT_NE(nullptr, b0);
    r.ring->Pending(&p, &n);
    ASSERT_EQ(16, n);
    IMediaSample *s1 = r.sub->CreateSample(p, 6);
    IMediaSample *s2 = r.sub->CreateSample(p + 6, 10);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(S_OK, r.ring->Consume(16));
    ASSERT_NE(nullptr, r.Pull(16));  // buffer 1
    r.ring->ConsumeAll();
    ASSERT_NE(nullptr, r.Pull(16));  // buffer 2
    r.ring->ConsumeAll();
    // Buffer 0 is next in the ring but two samples still point into it.
    EXPECT_EQ(nullptr, r.Pull(16));
    s2->Release();
    EXPECT_EQ(nullptr, r.Pull(16));
    s1->Release();
    IMediaSample *again = r.Pull(16);
    EXPECT_EQ(b0, again);
}

// Bytes left pending at the ring's end move in front of the next buffer, so a packet that
// straddles the end stays one contiguous run.
TEST(SequentialAllocator, PendingBytesAtTheEndWrapContiguously)
{
    Ring r;
    r.Pull(16);
    r.ring->ConsumeAll();
    r.Pull(16);
    r.ring->ConsumeAll();
    IMediaSample *last = r.Pull(16);
    BYTE *data = nullptr;
    last->GetPointer(&data);
    for (int i = 0; i < 16; ++i) data[i] = BYTE(i);
    ASSERT_EQ(S_OK, r.ring->Consume(10));  // 6 bytes stay pending at the ring's end
    BYTE *p = nullptr;
    LONG n = 0;
    r.ring->Pending(&p, &n);
    ASSERT_EQ(6, n);
    EXPECT_EQ(10, p[0]);
    IMediaSample *next = r.Pull(16);
    ASSERT_NE(nullptr, next);
    BYTE *q = nullptr;
    next->GetPointer(&q);
    r.ring->Pending(&p, &n);
    EXPECT_EQ(22, n);
    EXPECT_EQ(q - 6, p);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(10 + i, p[i]);
    r.ring->ConsumeAll();
}

// Every seek and stop decommits the ring; once its buffers are back it is freed and the next
// commit makes a new one. The buffers handed out then are the new ring's, and buffers still out
// at a later decommit (downstream holds the whole ring while paused) stay valid until they come
// back. (The free went through the ring-order choice of GetBuffer, so it deleted none of the
// old samples: they stayed in the free list, were indexed against the new block, and made the
// counts match early, which freed the new block under the buffers still out.)
TEST(SequentialAllocator, EachCommitAfterAFreeMakesOneWholeNewRing)
{
    Ring r;
    for (LONG size : {4096L, 16L, 4096L}) {
        ASSERT_EQ(S_OK, r.ring->Decommit()) << size;  // every buffer back: the ring is freed
        ALLOCATOR_PROPERTIES want = {3, size, 1, 0}, got;
        ASSERT_EQ(S_OK, r.ring->SetProperties(&want, &got)) << size;
        ASSERT_EQ(S_OK, r.ring->Commit()) << size;
        IMediaSample *out[3] = {};
        for (IMediaSample *&s : out) {
            ASSERT_EQ(S_OK, r.ring->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT)) << size;
            BYTE *p = nullptr;
            s->GetPointer(&p);
            EXPECT_EQ(size, s->GetSize());
            EXPECT_EQ(s, static_cast<IMediaSample *>(r.ring->Owner(p))) << size;
        }
        IMediaSample *extra = nullptr;
        EXPECT_EQ(VFW_E_TIMEOUT, r.ring->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT));
        // Decommitted with the whole ring out: written and returned afterwards.
        ASSERT_EQ(S_OK, r.ring->Decommit());
        for (IMediaSample *s : out) {
            BYTE *p = nullptr;
            s->GetPointer(&p);
            memset(p, 0x5A, size_t(s->GetSize()));
            s->Release();
        }
        ASSERT_EQ(S_OK, r.ring->Commit());
    }
}

// The null renderer: one pass-through for both position interfaces, the pin "In" only, and
// every sample taken in any state.
TEST(NullRenderer, PassThroughPinAndReceive)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    CUnknown *u = CNullRendererFilter::Create(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    IBaseFilter *f = nullptr;
    ASSERT_EQ(S_OK, u->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&f)));
    IUnknown *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&a)));
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&b)));
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&c)));
    EXPECT_EQ(a, b);
    IMediaSeeking *seeking = static_cast<IMediaSeeking *>(static_cast<void *>(a));
    LONGLONG d = 0;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, seeking->GetDuration(&d));  // nothing upstream
    // IMediaPosition's IDispatch answers from the quartz type library.
    IMediaPosition *position = static_cast<IMediaPosition *>(static_cast<void *>(c));
    LPOLESTR name = const_cast<LPOLESTR>(L"Duration");
    DISPID id = 0;
    EXPECT_EQ(S_OK, position->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    ITypeInfo *info = nullptr;
    EXPECT_EQ(S_OK, position->GetTypeInfo(0, 0, &info));
    if (info) info->Release();
    // The same helper serves IBasicAudio.
    CDispatchTypeInfo basicAudio(IID_IBasicAudio);
    LPOLESTR volume = const_cast<LPOLESTR>(L"Volume");
    EXPECT_EQ(S_OK, basicAudio.GetIDsOfNames(IID_NULL, &volume, 1, 0, &id));
    a->Release();
    b->Release();
    c->Release();
    IPin *in = nullptr, *other = nullptr;
    ASSERT_EQ(S_OK, f->FindPin(L"In", &in));
    EXPECT_EQ(VFW_E_NOT_FOUND, f->FindPin(L"Input", &other));
    IEnumPins *pins = nullptr;
    f->EnumPins(&pins);
    IPin *first = nullptr;
    ASSERT_EQ(S_OK, pins->Next(1, &first, nullptr));
    EXPECT_EQ(in, first);
    first->Release();
    pins->Release();
    IMemInputPin *mem = nullptr;
    ASSERT_EQ(S_OK, in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&mem)));
    CMemAllocator *alloc = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES want = {1, 16, 1, 0}, got;
    alloc->SetProperties(&want, &got);
    alloc->Commit();
    IMediaSample *sample = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&sample, nullptr, nullptr, 0));
    EXPECT_EQ(S_OK, mem->Receive(sample));  // stopped
    sample->Release();
    alloc->Decommit();
    alloc->Release();
    mem->Release();
    in->Release();
    f->Release();
    CoUninitialize();
}

}  // namespace

namespace {

// A PCM source pin pushed by hand: one buffer of 0x20000 bytes.
class PcmPin : public CBaseOutputPin {
public:
    PcmPin(CBaseFilter *f, CCritSec *lock) : CBaseOutputPin("PCM Pin", f, lock, L"Out") {}
    HRESULT CheckMediaType(const CMediaType *mt) override
    {
        return mt->subtype == MEDIASUBTYPE_PCM ? S_OK : E_FAIL;
    }
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *props) override
    {
        ALLOCATOR_PROPERTIES want = {2, 0x20000, 1, 0}, got;
        (void)props;
        return alloc->SetProperties(&want, &got);
    }
    // Delivers n bytes, byte i of the stream being (seed + i * 7).
    HRESULT Push(LONG n, unsigned char seed)
    {
        IMediaSample *s = nullptr;
        HRESULT hr = GetDeliveryBuffer(&s);
        if (FAILED(hr)) return hr;
        BYTE *p = nullptr;
        s->GetPointer(&p);
        for (LONG i = 0; i < n; ++i) p[i] = At(seed, size_t(i));
        s->SetActualDataLength(n);
        hr = Deliver(s);
        s->Release();
        return hr;
    }
};

class PcmSource : public CBaseFilter {
public:
    PcmSource() : CBaseFilter("PCM Source", nullptr, &lock_, GUID_NULL) { NonDelegatingAddRef(); }
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    static CMediaType Type()
    {
        WAVEFORMATEX w = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
        mt.SetFormat(FORMAT_WaveFormatEx, reinterpret_cast<BYTE *>(&w), sizeof w);
        return mt;
    }
    CCritSec lock_;
    PcmPin pin{this, &lock_};
};

// The dump filter fed by the PCM source, without a graph, writing `file` (Windows path).
struct DumpRig {
    PcmSource source;
    CDumpFilter *dump = nullptr;
    IBaseFilter *filter = nullptr;
    IPin *in = nullptr;
    explicit DumpRig(const std::string &file)
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = S_OK;
        dump = static_cast<CDumpFilter *>(CDumpFilter::Create(nullptr, &hr));
        dump->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter));
        IFileSinkFilter *sink = nullptr;
        filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink));
        CMediaType mt = PcmSource::Type();
        std::wstring name(file.begin(), file.end());
        sink->SetFileName(name.c_str(), &mt);
        sink->Release();
        filter->FindPin(L"Dump Input", &in);
    }
    HRESULT Start()
    {
        CMediaType mt = PcmSource::Type();
        HRESULT hr = source.pin.Connect(in, &mt);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = filter->Pause()) || FAILED(hr = source.Pause())) return hr;
        if (FAILED(hr = filter->Run(0))) return hr;
        return source.Run(0);
    }
    ~DumpRig()
    {
        source.Stop();
        filter->Stop();
        source.pin.Disconnect();
        in->Disconnect();
        in->Release();
        filter->Release();
        CoUninitialize();
    }
};

LONGLONG SizeOnDisk(const std::string &file)
{
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    CloseHandle(h);
    return size.QuadPart;
}

}  // namespace

// The dump file is written in whole 64 KiB blocks: a segment's WAV header and 0x18000 bytes
// give one block on disk while running and the rest staged; Stop writes the tail and the
// RIFF sizes, every byte in its place.
TEST(DumpFilter, WritesWholeBlocksAndTheTailAtTheEnd)
{
    Folder dir("pirel_dump_blocks");
    std::string file = dir.path + "tone.wav";
    const LONG kData = 0x18000;
    {
        DumpRig rig(file);
        ASSERT_EQ(S_OK, rig.Start());
        ASSERT_EQ(S_OK, rig.source.pin.DeliverNewSegment(0, MAXLONGLONG, 1.0));
        ASSERT_EQ(S_OK, rig.source.pin.Push(kData, 3));
        EXPECT_EQ(0x10000, SizeOnDisk(file));
    }
    Bytes wav = ReadAll(file);
    ASSERT_EQ(size_t(46 + kData), wav.size());
    EXPECT_EQ(0, memcmp(wav.data(), "RIFF", 4));
    EXPECT_EQ(0, memcmp(wav.data() + 38, "data", 4));
    DWORD riff = 0, data = 0;
    memcpy(&riff, wav.data() + 4, 4);
    memcpy(&data, wav.data() + 42, 4);
    EXPECT_EQ(DWORD(38 + kData), riff);
    EXPECT_EQ(DWORD(kData), data);
    WAVEFORMATEX w = {};
    memcpy(&w, wav.data() + 20, 18);
    EXPECT_EQ(48000u, w.nSamplesPerSec);
    for (LONG i = 0; i < kData; ++i) ASSERT_EQ(At(3, size_t(i)), wav[46 + i]) << "byte " << i;
}

// The segment's WAV header waits for a Receive in progress (the receive lock that Stop takes
// to finish and close the file).
TEST(DumpFilter, NewSegmentWaitsForTheReceiveLock)
{
    Folder dir("pirel_dump_segment");
    std::string file = dir.path + "held.wav";
    struct HoldingSink : public IAdviseSink {
        HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ~HoldingSink()
        {
            CloseHandle(entered);
            CloseHandle(release);
        }
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
        {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        void STDMETHODCALLTYPE OnDataChange(FORMATETC *, STGMEDIUM *) override
        {
            SetEvent(entered);
            WaitForSingleObject(release, 10000);
        }
        void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override {}
        void STDMETHODCALLTYPE OnRename(IMoniker *) override {}
        void STDMETHODCALLTYPE OnSave() override {}
        void STDMETHODCALLTYPE OnClose() override {}
    } sink;
    DumpRig rig(file);
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK, rig.filter->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    FORMATETC any = {0, nullptr, DWORD(-1), -1, DWORD(-1)};
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, data->DAdvise(&any, 0, &sink, &cookie));
    ASSERT_EQ(S_OK, rig.Start());
    struct Call {
        DumpRig *rig;
        static DWORD WINAPI Push(void *p)
        {
            static_cast<Call *>(p)->rig->source.pin.Push(100, 1);
            return 0;
        }
        static DWORD WINAPI Segment(void *p)
        {
            static_cast<Call *>(p)->rig->source.pin.DeliverNewSegment(0, MAXLONGLONG, 1.0);
            return 0;
        }
    } call{&rig};
    HANDLE receiving = CreateThread(nullptr, 0, Call::Push, &call, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.entered, 5000));
    HANDLE segment = CreateThread(nullptr, 0, Call::Segment, &call, 0, nullptr);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(segment, 300));
    SetEvent(sink.release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(segment, 5000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(receiving, 5000));
    CloseHandle(segment);
    CloseHandle(receiving);
    data->DUnadvise(cookie);
    data->Release();
}

// After a seek the pull reads from the 4096-byte boundary below the restart byte; a pause from
// running then resumes exactly where the pulled bytes end (not the seek's remainder further
// on), and later pauses count on from there.
TEST(SplitterResume, PauseAfterASeekResumesAtThePausedByte)
{
    struct Case {
        LONGLONG seekByte;
        LONGLONG pulled;  // bytes consumed before the pause, counted from the pull's start
        LONGLONG want;
    };
    for (const Case &c : {Case{6000, 10000, 4096 + 10000}, Case{4096, 100, 4196},
                          Case{8191, 1, 4097}, Case{0, 50000, 50000}}) {
        CResumePoint r;
        r.SeekTo(c.seekByte);
        LONG skip = -1;
        LONGLONG from = r.PullStart(&skip);
        EXPECT_EQ(0, from % 4096);
        EXPECT_EQ(c.seekByte, from + skip);
        r.Advance(c.pulled, false, 0);
        EXPECT_EQ(c.want, r.Byte()) << c.seekByte;
        // Restarted there, the pull drops what lies before the paused byte; what it consumes
        // then counts from its rounded start again.
        from = r.PullStart(&skip);
        EXPECT_EQ(c.want, from + skip);
        r.Advance(skip + 300, false, 0);
        EXPECT_EQ(c.want + 300, r.Byte());
    }
    // VideoCD: a whole sector after the head margin.
    CResumePoint v;
    v.SeekTo(44 + 2352 * 3);
    LONG skip = 0;
    v.PullStart(&skip);
    v.Advance(10000, true, 44);  // the pull began at 4096: byte 14096 lies in sector 5
    EXPECT_EQ(44 + 2352 * 5, v.Byte());
}

namespace {

// An IAsyncReader over bytes in memory whose reads fail with `failure` from byte `failAt` on.
class MemoryReader : public IAsyncReader {
public:
    MemoryReader(Bytes bytes, LONGLONG failAt, HRESULT failure)
        : bytes_(std::move(bytes)), failAt_(failAt), failure_(failure)
    {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IAsyncReader ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator *, ALLOCATOR_PROPERTIES *,
                                               IMemAllocator **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Request(IMediaSample *, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD, IMediaSample **, DWORD_PTR *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG pos, LONG n, BYTE *buffer) override
    {
        if (pos + n > failAt_) return failure_;
        LONGLONG size = LONGLONG(bytes_.size());
        LONG got = pos >= size ? 0 : LONG(std::min<LONGLONG>(n, size - pos));
        if (got > 0) memcpy(buffer, bytes_.data() + pos, size_t(got));
        return got == n ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Length(LONGLONG *total, LONGLONG *available) override
    {
        *total = *available = LONGLONG(bytes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }

private:
    Bytes bytes_;
    LONGLONG failAt_;
    HRESULT failure_;
};

// The splitter's stream list opened over `reader`: its result, and the read size it asks.
HRESULT OpenList(IAsyncReader *reader, LONG *count)
{
    HRESULT hr = S_OK;
    CMpegSplitterFilter *splitter =
        static_cast<CMpegSplitterFilter *>(CMpegSplitterFilter::Create(nullptr, &hr));
    splitter->NonDelegatingAddRef();
    CStreamList *list = splitter->CreateStreamList();
    hr = list->Open(reader);
    LONG size = 0;
    *count = 0;
    if (SUCCEEDED(hr)) list->GetReadSize(&size, count);
    delete list;
    splitter->NonDelegatingRelease();
    return hr;
}

}  // namespace

// The stream list's connection step: a failing read fails it with the reader's own error
// (here a CRC error), wherever the read was; the read buffers are 16 of 32 KiB, and 16 more
// for each 512 KiB the description had to read to find the streams.
TEST(SplitterOpen, ReaderErrorsAndReadSize)
{
    Bytes ps = ReadAll(Fixture("ps_mp2.mpg"));
    ASSERT_GT(ps.size(), 200000u);
    LONG count = 0;
    MemoryReader whole(ps, LONGLONG(1) << 40, S_OK);
    ASSERT_EQ(S_OK, OpenList(&whole, &count));
    EXPECT_EQ(16, count);
    const HRESULT crc = HRESULT_FROM_WIN32(ERROR_CRC);
    for (LONGLONG failAt : {LONGLONG(0), LONGLONG(ps.size()) - 1000}) {
        MemoryReader failing(ps, failAt, crc);
        EXPECT_EQ(crc, OpenList(&failing, &count)) << failAt;
    }
    // The first pack header, then about 0.9 MiB of padding packets before the stream.
    Bytes padded(ps.begin(), ps.begin() + 14 + (ps[13] & 7));
    ASSERT_EQ(0xBA, padded[3]);
    while (padded.size() < 0xE0000) {
        Bytes pad(6 + 0xFFFF, 0xFF);
        pad[0] = pad[1] = 0;
        pad[2] = 1;
        pad[3] = 0xBE;
        padded.insert(padded.end(), pad.begin(), pad.end());
    }
    padded.insert(padded.end(), ps.begin(), ps.end());
    MemoryReader late(padded, LONGLONG(1) << 40, S_OK);
    ASSERT_EQ(S_OK, OpenList(&late, &count));
    // The streams are found in one of the blocks just after the padding, at 0xE0000 to
    // 0xF8000: two spans of 512 KiB.
    EXPECT_EQ(16 * 3, count);
}

// The class table's rows and their setup records (merits, pins, media types), and the same
// records read back through the filter mapper.
namespace {
struct ExpectedPin {
    const wchar_t *name;
    bool output, zero;
    const wchar_t *toPin;
    std::vector<std::pair<GUID, GUID>> types;
};
struct ExpectedRow {
    const wchar_t *name;
    const CLSID *clsid;
    DWORD merit;  // 0: a property page, no record
    std::vector<ExpectedPin> pins;
};
}  // namespace

TEST(ClassTable, RowsAndSetupRecords)
{
    const GUID S = MEDIATYPE_Stream, A = MEDIATYPE_Audio, V = MEDIATYPE_Video, N = GUID_NULL;
    const std::vector<ExpectedRow> rows = {
        {L"Quorvex File Source Filter", &CLSID_QuorvexFileSource, 0x00400000,
         {{L"File Source Filter Output Pin", true, false, nullptr, {{S, N}}}}},
        {L"Quorvex MPEG Splitter Filter", &CLSID_QuorvexMpegSplitter, 0x00600000,
         {{L"MPEG Splitter Input Pin", false, false, nullptr,
           {{S, MEDIASUBTYPE_MPEG1System}, {S, MEDIASUBTYPE_MPEG1VideoCD},
            {S, QV_MEDIASUBTYPE_MPEG2_PROGRAM}, {S, MEDIASUBTYPE_MPEG1Video},
            {S, MEDIASUBTYPE_MPEG1Audio}, {S, QV_MEDIASUBTYPE_MPEG2_VIDEO},
            {S, QV_MEDIASUBTYPE_MPEG2_AUDIO}, {S, QV_MEDIASUBTYPE_DOLBY_AC3}}},
          {L"MPEG Splitter Audio Output Pin", true, true, nullptr,
           {{A, MEDIASUBTYPE_MPEG1AudioPayload}, {A, QV_MEDIASUBTYPE_DOLBY_AC3},
            {A, QV_MEDIASUBTYPE_DVD_LPCM_AUDIO}}},
          {L"MPEG Splitter Video Output Pin", true, true, nullptr,
           {{V, MEDIASUBTYPE_MPEG1Payload}, {V, QV_MEDIASUBTYPE_MPEG2_VIDEO}}}}},
        {L"Quorvex Dump Filter", &CLSID_QuorvexDump, 0x00200000,
         {{L"Dump Filter Input Pin", false, false, nullptr, {{N, N}}}}},
        {L"Quorvex MPEG Audio Decoder Filter", &CLSID_QuorvexMpegAudioDecoder, 0x00680000,
         {{L"MPEG Audio Decoder Input Pin", false, false, L"MPEG Audio Decoder Output Pin",
           {{A, MEDIASUBTYPE_MPEG1Payload}, {A, MEDIASUBTYPE_MPEG1AudioPayload},
            {A, QV_MEDIASUBTYPE_MPEG2_AUDIO}}},
          {L"MPEG Audio Decoder Output Pin", true, false, L"MPEG Audio Decoder Input Pin",
           {{A, MEDIASUBTYPE_PCM}}}}},
        {L"Quorvex MPEG Video Decoder Filter", &CLSID_QuorvexMpegVideoDecoder, 0x00680000,
         {{L"MPEG Video Decoder Input Pin", false, false, L"MPEG Video Decoder Output Pin",
           {{V, MEDIASUBTYPE_MPEG1Payload}, {V, QV_MEDIASUBTYPE_MPEG2_VIDEO}}},
          {L"MPEG Video Decoder Output Pin", true, false, L"MPEG Video Decoder Input Pin",
           {{V, N}}}}},
        {L"Quorvex Audio Renderer Filter", &CLSID_QuorvexAudioRenderer, 0x00600000,
         {{L"Audio Renderer Input Pin", false, false, nullptr, {{A, MEDIASUBTYPE_PCM}}}}},
        {L"Quorvex Video Renderer Filter", &CLSID_QuorvexVideoRenderer, 0x00600000,
         {{L"Video Renderer Input Pin", false, false, nullptr,
           {{V, MEDIASUBTYPE_YUY2}, {V, MEDIASUBTYPE_UYVY}}}}},
        {L"Quorvex Null Renderer Filter", &CLSID_QuorvexNullRenderer, 0x00600000,
         {{L"Null Renderer Input Pin", false, false, nullptr, {{N, N}}}}},
        {L"Quorvex MPEG Audio Decoder Page", &CLSID_QuorvexAudioDecoderPage, 0, {}},
        {L"Quorvex Video Renderer Page", &CLSID_QuorvexVideoRendererPage, 0, {}},
    };
    ASSERT_EQ(int(rows.size()), g_classTemplateCount);
    for (int i = 0; i < g_classTemplateCount; ++i) {
        const ClassTemplate &row = g_classTemplates[i];
        const ExpectedRow &want = rows[i];
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(want.name, row.name);
        EXPECT_EQ(*want.clsid, *row.clsid);
        EXPECT_NE(nullptr, row.create);
        if (!want.merit) {
            EXPECT_EQ(nullptr, row.setup);
            continue;
        }
        ASSERT_NE(nullptr, row.setup);
        const FilterSetup &rec = *row.setup;
        EXPECT_EQ(*want.clsid, *rec.clsid);
        EXPECT_STREQ(want.name, rec.name);
        EXPECT_EQ(want.merit, rec.merit);
        ASSERT_EQ(want.pins.size(), rec.pinCount);
        for (UINT p = 0; p < rec.pinCount; ++p) {
            const REGFILTERPINS &pin = rec.pins[p];
            const ExpectedPin &wp = want.pins[p];
            EXPECT_STREQ(wp.name, pin.strName);
            EXPECT_EQ(FALSE, pin.bRendered);
            EXPECT_EQ(FALSE, pin.bMany);
            EXPECT_EQ(wp.output, pin.bOutput != FALSE) << p;
            EXPECT_EQ(wp.zero, pin.bZero != FALSE) << p;
            EXPECT_EQ(GUID_NULL, *pin.clsConnectsToFilter);
            if (wp.toPin)
                EXPECT_STREQ(wp.toPin, pin.strConnectsToPin);
            else
                EXPECT_EQ(nullptr, pin.strConnectsToPin);
            ASSERT_EQ(wp.types.size(), pin.nMediaTypes);
            for (UINT t = 0; t < pin.nMediaTypes; ++t) {
                EXPECT_EQ(wp.types[t].first, *pin.lpMediaType[t].clsMajorType) << p << "/" << t;
                EXPECT_EQ(wp.types[t].second, *pin.lpMediaType[t].clsMinorType) << p << "/" << t;
            }
        }
    }
}

TEST(ClassTable, SetupRecordsReadBackThroughTheFilterMapper)
{
    qvtest::ComScope com;
    for (int i = 0; i < g_classTemplateCount; ++i) {
        const FilterSetup *rec = g_classTemplates[i].setup;
        if (!rec) continue;
        SCOPED_TRACE(i + 1);
        MapperView view = ReadBackThroughMapper(*rec);
        ASSERT_EQ(S_OK, view.registered);
        EXPECT_EQ(view.typesAsked, view.typesMatched);
        EXPECT_EQ(rec->merit, view.merit);
        EXPECT_EQ(rec->pinCount, view.pins);
    }
}
