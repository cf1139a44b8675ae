// Pieces of Pirel tested on their own: the split-file list and the file stream (parts,
// growing recordings, reads), and the sequential allocator's ring.
#include <windows.h>
#include <control.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatchBase.h"
#include "FileStream.h"
#include "MemAllocator.h"
#include "NullRenderer.h"
#include "FilterTestSupport.h"
#include "SequentialAllocator.h"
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
    WriteBytes(a, 4096, 1);
    HANDLE writer = CreateFileA(a.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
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
