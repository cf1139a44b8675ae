// Tessel.dll loaded by name: a ring of fixed capacity wraps, keeps the last bytes written in ring
// order, and its oldest time moves on with the oldest pack it still holds; 64-bit capacities; its
// ring source filter.
#include "ComKit.h"
#include "TestKit.h"
#include "Tessel.h"
#include "TesselFilters.h"
#include <strmif.h>
#include <uuids.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct TesselLib {
    HMODULE m = LoadLibraryA("Tessel.dll");
    decltype(&tsCreateFile) create = Get<decltype(&tsCreateFile)>("tsCreateFile");
    decltype(&tsWriteFile) write = Get<decltype(&tsWriteFile)>("tsWriteFile");
    decltype(&tsCloseHandle) close = Get<decltype(&tsCloseHandle)>("tsCloseHandle");
    decltype(&tsGetMinAccessibleTime) oldest =
        Get<decltype(&tsGetMinAccessibleTime)>("tsGetMinAccessibleTime");
    decltype(&tsSetErrorMessageWnd) setWnd =
        Get<decltype(&tsSetErrorMessageWnd)>("tsSetErrorMessageWnd");
    template <typename F> F Get(const char *name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
    }
};

// An MPEG-2 program stream of 2048-byte packs, each 0.1 s (SCR + 9000) after the previous,
// starting at SCR 900000 (10 s, which the ring counts from).
std::string PackStream(int packs)
{
    std::string s;
    for (int i = 0; i < packs; ++i) {
        uint64_t scr = 900000 + uint64_t(i) * 9000;
        uint8_t h[14] = {0x00, 0x00, 0x01, 0xBA};
        h[4] = uint8_t(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03));
        h[5] = uint8_t(scr >> 20);
        h[6] = uint8_t(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03));
        h[7] = uint8_t(scr >> 5);
        h[8] = uint8_t(((scr & 0x1F) << 3) | 0x04);
        h[9] = 0x01;
        h[10] = 0x89, h[11] = 0xC3, h[12] = 0xF8, h[13] = 0x00;
        std::string pack(reinterpret_cast<char *>(h), 14);
        for (int j = 14; j < 2048; ++j)
            pack.push_back(char((i * 7 + j) & 0x7F));  // no start codes in the payload
        s += pack;
    }
    return s;
}

}  // namespace

TEST(Tessel, RingWrapsKeepsTheLastBytesAndItsOldestTimeMovesOn)
{
    TesselLib t;
    ASSERT_TRUE(t.m && t.create && t.write && t.close && t.oldest && t.setWnd);
    std::string path = qvtest::FreshDirWindows("tessel_ring") + "ring.tmp";
    const uint64_t capacity = 50000;
    HANDLE ring = t.create(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr, capacity);
    ASSERT_NE(INVALID_HANDLE_VALUE, ring);
    EXPECT_TRUE(t.setWnd(path.c_str(), GetDesktopWindow()));
    std::string stream = PackStream(100);
    // Odd write sizes: pack headers straddle writes.
    size_t at = 0;
    double last = -1;
    std::vector<double> seen;
    while (at < stream.size()) {
        DWORD n = DWORD(std::min<size_t>(777, stream.size() - at)), written = 0;
        ASSERT_TRUE(t.write(ring, stream.data() + at, n, &written, nullptr));
        ASSERT_EQ(n, written);
        at += n;
        double o = t.oldest(ring);
        EXPECT_GE(o, last) << at;
        last = o;
        if ((at >= 61440 && seen.empty()) || at == stream.size()) seen.push_back(o);
    }
    // Past 30 packs (62160 bytes after whole writes): bytes before 12160 are gone, the first pack
    // whole in the ring starts at 6 x 2048. At the end: 204800 - 50000 = 154800 -> pack 76.
    ASSERT_EQ(2u, seen.size());
    EXPECT_NEAR(0.6, seen[0], 1e-9);
    EXPECT_NEAR(7.6, seen[1], 1e-9);

    // A reader sees the writer's header.
    HANDLE reader = t.create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_NEAR(7.6, t.oldest(reader), 1e-9);
    EXPECT_TRUE(t.close(reader));
    EXPECT_TRUE(t.close(ring));
    EXPECT_TRUE(t.setWnd(path.c_str(), nullptr));

    // The file: the header, then exactly the last `capacity` bytes, byte n at n mod capacity.
    std::string file = qvtest::ReadFileText(path);
    ASSERT_EQ(kTesselHeaderBytes + capacity, file.size());
    for (uint64_t n = stream.size() - capacity; n < stream.size(); ++n)
        ASSERT_EQ(stream[n], file[kTesselHeaderBytes + n % capacity]) << n;
    TesselHeader h;
    memcpy(&h, file.data(), sizeof h);
    EXPECT_EQ(stream.size(), h.written);
    EXPECT_NEAR(9.9, h.newestSeconds, 1e-9);
}

TEST(Tessel, CapacitiesPastFourGigabytesAndLargeWrites)
{
    TesselLib t;
    std::string folder = qvtest::FreshDirWindows("tessel_sizes");
    // 120 minutes at 8,224,000 bit/s: 7,581,599,744 bytes, kept whole (no 32-bit wrap).
    const uint64_t big = 7581599744ULL;
    HANDLE ring = t.create((folder + "big.tmp").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, big);
    ASSERT_NE(INVALID_HANDLE_VALUE, ring);
    std::string stream = PackStream(4);
    DWORD written = 0;
    EXPECT_TRUE(t.write(ring, stream.data(), DWORD(stream.size()), &written, nullptr));
    EXPECT_TRUE(t.close(ring));
    std::string file = qvtest::ReadFileText(folder + "big.tmp");
    TesselHeader h;
    ASSERT_GE(file.size(), sizeof h);
    memcpy(&h, file.data(), sizeof h);
    EXPECT_EQ(big, h.capacity);
    EXPECT_EQ(stream.size(), h.written);

    // One write larger than the ring: only its last `capacity` bytes stay.
    ring = t.create((folder + "small.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                    nullptr, 3000);
    ASSERT_NE(INVALID_HANDLE_VALUE, ring);
    EXPECT_TRUE(t.write(ring, stream.data(), DWORD(stream.size()), &written, nullptr));
    EXPECT_EQ(stream.size(), written);
    EXPECT_TRUE(t.close(ring));
    file = qvtest::ReadFileText(folder + "small.tmp");
    ASSERT_EQ(kTesselHeaderBytes + 3000, file.size());
    for (uint64_t n = stream.size() - 3000; n < stream.size(); ++n)
        ASSERT_EQ(stream[n], file[kTesselHeaderBytes + n % 3000]) << n;

    EXPECT_EQ(INVALID_HANDLE_VALUE, t.create((folder + "zero.tmp").c_str(), GENERIC_WRITE, 0,
                                             nullptr, CREATE_ALWAYS, 0, nullptr, 0));
    EXPECT_EQ(0.0, t.oldest(INVALID_HANDLE_VALUE));
}

// The ring source filter, made through Tessel.dll's class factory: the ring in stream offsets,
// what it still holds, zeros and a notice (0xC00, wParam 1) for bytes already overwritten, and a
// length that stops growing once the writer closes the ring.
TEST(Tessel, RingSourceReadsTheStreamTheRingStillHolds)
{
    TesselLib t;
    CoInitialize(nullptr);
    std::string path = qvtest::FreshDirWindows("tessel_source") + "ring.tmp";
    const uint64_t capacity = 50000;
    HANDLE ring = t.create(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr, capacity);
    ASSERT_NE(INVALID_HANDLE_VALUE, ring);
    std::string stream = PackStream(100);
    DWORD written = 0;
    ASSERT_TRUE(t.write(ring, stream.data(), DWORD(stream.size()), &written, nullptr));
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(t.setWnd(path.c_str(), window));

    typedef HRESULT(STDAPICALLTYPE * GetClassFn)(REFCLSID, REFIID, void **);
    auto get = t.Get<GetClassFn>("DllGetClassObject");
    ASSERT_TRUE(get);
    IClassFactory *factory = nullptr;
    ASSERT_EQ(S_OK, get(CLSID_TesselRingSource, IID_IClassFactory,
                        reinterpret_cast<void **>(&factory)));
    IBaseFilter *source = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void **>(&source)));
    factory->Release();
    IFileSourceFilter *load = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void **>(&load)));
    std::wstring wide(path.begin(), path.end());
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    ASSERT_EQ(S_OK, load->Load(wide.c_str(), &type));
    load->Release();
    IPin *pin = qvtest::Pin(source, PINDIR_OUTPUT);
    ASSERT_NE(nullptr, pin);
    IAsyncReader *reader = nullptr;
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader)));
    pin->Release();

    LONGLONG total = 0, available = 0;
    ASSERT_EQ(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(LONGLONG(stream.size()), available);
    EXPECT_GT(total, available) << "grows while the writer has it";
    ITesselRange *range = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_ITesselRange, reinterpret_cast<void **>(&range)));
    LONGLONG first = 0, oldestPack = 0, clock = 0;
    ASSERT_EQ(S_OK, range->GetRange(&first, &oldestPack, &clock));
    range->Release();
    EXPECT_EQ(LONGLONG(stream.size() - capacity), first);
    EXPECT_EQ((first + 2047) / 2048 * 2048, oldestPack) << "packs are 2048 bytes";
    EXPECT_EQ(900000, clock);

    // What the ring holds, across its wrap point.
    std::string got(4096, '\0');
    ASSERT_EQ(S_OK, reader->SyncRead(first + 100, 4096, reinterpret_cast<BYTE *>(&got[0])));
    EXPECT_EQ(stream.substr(size_t(first) + 100, 4096), got);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, window, 0xC00, 0xC00, PM_REMOVE));
    // Overwritten bytes read as zeros, and the registered window hears of it.
    ASSERT_EQ(S_OK, reader->SyncRead(first - 50, 100, reinterpret_cast<BYTE *>(&got[0])));
    EXPECT_EQ(std::string(50, '\0'), got.substr(0, 50));
    EXPECT_EQ(stream.substr(size_t(first), 50), got.substr(50, 50));
    ASSERT_TRUE(PeekMessageA(&m, window, 0xC00, 0xC00, PM_REMOVE));
    EXPECT_EQ(1u, m.wParam);
    // Past the end: short.
    EXPECT_EQ(S_FALSE, reader->SyncRead(available - 10, 100, reinterpret_cast<BYTE *>(&got[0])));

    EXPECT_TRUE(t.close(ring));
    ASSERT_EQ(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(available, total) << "closed: the ring grows no more";
    reader->Release();
    source->Release();
    t.setWnd(path.c_str(), nullptr);
    DestroyWindow(window);
}
