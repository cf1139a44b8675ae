// The export guard: every exception becomes the error number, and exports on a session's
// codec hold the session's lock, so that a detach on another thread waits for them and an
// export after the detach answers "no codec" instead of reaching a deleted one.
#include "ExportGuard.h"
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace zorbin;

extern "C" {
// Names with C linkage do not carry the full parameter types, so a change to an export's signature
// has to be repeated here by hand; the compiler cannot compare the two.
int32_t WINAPI TunerGetChannelCount(Sess *, uint32_t, uint32_t *);
int32_t WINAPI TunerSelectChannel(Sess *, int32_t, uint32_t, DrvTunerInfo *, const char *);
int32_t WINAPI TunerSetCurrentCountry(Sess *, uint32_t);
int32_t WINAPI TunerGetCurrentCountry(Sess *, uint32_t *);
int32_t WINAPI TunerSetAudioMode(Sess *, uint32_t);
int32_t WINAPI TunerEnumCountry(Sess *, uint32_t, char *, uint32_t);
int32_t WINAPI TunerSetChannelParam(Sess *, const uint32_t *);
int32_t WINAPI TunerGetOverlayFrame(Sess *, const void **);
int32_t WINAPI TunerAttachOverlay(Sess *, uint32_t, uint32_t);
int32_t WINAPI TunerDetachOverlay(Sess *, uint32_t, uint32_t);
int32_t WINAPI TunerSetOverlayFrameSize(Sess *, uint32_t, uint32_t *);
int32_t WINAPI MuxCreate(Sess *, const char *, const void *, void **, uint32_t *);
}

TEST(ExportGuard, EveryExceptionBecomesItsErrorNumber)
{
    // A library error keeps its own number, both kinds of memory exception give kNoMapping, and
    // the rest, even a thrown int, gives kSystemFailure. The lambdas that just throw spell out
    // their return type, since they would otherwise deduce void and not fit the std::function.
    struct Case {
        const char *name;
        std::function<int32_t()> body;
        int32_t result;
    } cases[] = {
        {"no exception", [] { return int32_t(7); }, 7},
        {"library error", []() -> int32_t { throw GeskException(kNoAnswer); }, kNoAnswer},
        {"library memory", []() -> int32_t { throw GeskMemoryException(); }, kNoMapping},
        {"allocation", []() -> int32_t { throw std::bad_alloc(); }, kNoMapping},
        {"standard exception", []() -> int32_t { throw std::runtime_error("x"); }, kSystemFailure},
        {"anything", []() -> int32_t { throw 5; }, kSystemFailure},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, ExportGuard([&] { return c.body(); })) << c.name;
    // Inside the codec frame too, and with the session lock given back afterwards.
    SimCard card("1");
    Attached a(1, 3);
    ASSERT_EQ(0, a.attach);
    // The form with a session answers its second argument when there is no codec. Here one is
    // attached, so kNoAnswer shows that the exception's number is used and not that fallback.
    EXPECT_EQ(kNoAnswer, ExportGuard(a.s, kSystemFailure, [](CVorlCodec &) -> int32_t { throw GeskException(kNoAnswer); }));
    std::atomic<int32_t> detached{-1};
    // The detach runs on another thread because it needs the session lock: on this thread a lock
    // still owned could be entered again and prove nothing.
    std::thread other([&] { detached = DrvDetachBoard(a.s); });
    other.join();
    EXPECT_EQ(0, detached.load()) << "the lock was left held";
}

// Exports on a session without a board answer their "no codec" result, and a null session
// is refused rather than read.
TEST(ExportGuard, WithoutCodec)
{
    SimCard card("1");
    ASSERT_EQ(0, DrvAttach());
    Sess *s = nullptr;
    ASSERT_EQ(0, DrvOpenSession(1, 3, &s));
    // 99 and the non-null `image` below are markers that tell an output left alone from one that
    // was written: country stays 99 although the call answers kOk, while image is set to null.
    uint32_t count = 99, country = 99, previous = 0;
    DrvTunerInfo info{};
    const void *image = &count;
    EXPECT_EQ(kSystemFailure, TunerGetChannelCount(s, 0, &count));
    EXPECT_EQ(kSystemFailure, TunerSelectChannel(s, 4, 0, &info, nullptr));
    EXPECT_EQ(8u, info.header.kind) << "the info block is still stamped";
    EXPECT_EQ(kOk, TunerSetCurrentCountry(s, 2));
    EXPECT_EQ(kOk, TunerGetCurrentCountry(s, &country));
    EXPECT_EQ(99u, country);
    EXPECT_EQ(kSystemFailure, TunerSetAudioMode(s, 0));
    EXPECT_EQ(kSystemFailure, TunerSetOverlayPause(s, 1));
    EXPECT_EQ(kSystemFailure, TunerGetOverlayFrame(s, &image));
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(kOk, TunerSetOverlayFrameSize(s, 1, &previous));
    EXPECT_EQ(2u, previous) << "the fallback answers as the previous value";
    EXPECT_EQ(kSystemFailure, TunerGetChannelCount(nullptr, 0, &count));
    DrvCloseSession(s, 0);
    DrvDetach();
}

// Every export on a session's codec waits while another thread holds the session (as a detach
// does), and one let go after that thread detached the board answers "no codec".
TEST(ExportGuard, CodecExportsWaitForTheSession)
{
    struct Case {
        const char *name;
        std::function<int32_t(Sess *)> call;
        int32_t absent;  // the answer once the board is gone
    } cases[] = {
        {"TunerGetChannelCount", [](Sess *s) { uint32_t n; return TunerGetChannelCount(s, 0, &n); }, kSystemFailure},
        {"TunerSelectChannel", [](Sess *s) { return TunerSelectChannel(s, 4, 0, nullptr, nullptr); }, kSystemFailure},
        {"TunerEnumCountry", [](Sess *s) { char b[64]; return TunerEnumCountry(s, 0, b, sizeof b); }, kSystemFailure},
        {"TunerSetCurrentCountry", [](Sess *s) { return TunerSetCurrentCountry(s, 1); }, kOk},
        {"TunerGetCurrentCountry",
         [](Sess *s) {
             // The return code is kOk without a codec too, so it cannot show that the codec was
             // gone; the marker 77, left unwritten, does.
             uint32_t index = 77;
             TunerGetCurrentCountry(s, &index);
             return int32_t(index);
         },
         77},
        {"TunerSetChannelParam", [](Sess *s) { const uint32_t b[4] = {16, 4, 0, 0}; return TunerSetChannelParam(s, b); }, kOk},
        {"TunerSetAudioMode", [](Sess *s) { return TunerSetAudioMode(s, 0); }, kSystemFailure},
        {"TunerSetOverlayPause", [](Sess *s) { return TunerSetOverlayPause(s, 0); }, kSystemFailure},
        {"TunerGetOverlayFrame", [](Sess *s) { const void *i; return TunerGetOverlayFrame(s, &i); }, kSystemFailure},
        {"TunerAttachOverlay", [](Sess *s) { return TunerAttachOverlay(s, 0, 0); }, kOk},
        {"TunerDetachOverlay", [](Sess *s) { return TunerDetachOverlay(s, 0, 0); }, kOk},
        {"TunerSetOverlayFrameSize",
         [](Sess *s) {
             // The previous value is returned in place of the return code for the same reason: 2
             // is the fallback written without a codec.
             uint32_t previous = 0;
             TunerSetOverlayFrameSize(s, 1, &previous);
             return int32_t(previous);
         },
         2},
        {"DrvStart", [](Sess *s) { return DrvStart(s, 0, 0, 0); }, kSystemFailure},
        {"DrvStop", [](Sess *s) { return DrvStop(s, 0); }, kSystemFailure},
        {"MuxCreate",
         [](Sess *s) {
             const uint32_t options[64] = {};  // zeroed multiplexer options, never read here
             void *mux = nullptr;
             return MuxCreate(s, "unused.mpg", options, &mux, nullptr);
         },
         kSystemFailure},
    };
    SimCard card("1");
    Attached a(1, 3);
    ASSERT_EQ(0, a.attach);
    for (const Case &c : cases) {
        // The holder of each round detaches the board, so the next round has to attach it again.
        if (!a.s->Codec())
            ASSERT_EQ(0, DrvAttachBoard(a.s, 1, 0, nullptr)) << c.name;
        // These are manual-reset events: once set they stay set, whoever waits and however often.
        HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr), release = CreateEventA(nullptr, TRUE, FALSE, nullptr),
               done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread holder([&] {
            // The lock is held across the detach, so the waiting caller gets in only after the
            // codec is gone. The detach takes the lock again on the same thread, which needs a
            // lock that its owner may enter twice.
            Lock hold(a.s->lock_);
            SetEvent(held);
            WaitForSingleObject(release, INFINITE);
            DrvDetachBoard(a.s);
        });
        // The caller starts after the lock is known to be taken; otherwise it could run through
        // ahead of the holder and the test would fail by chance.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 10000));
        int32_t result = -1;
        std::thread caller([&] {
            result = c.call(a.s);
            SetEvent(done);
        });
        // The call must still be blocked after 200 ms, so the 15 cases spend about 3 s here.
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done, 200)) << c.name << " ran beside the session's holder";
        SetEvent(release);
        holder.join();
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000)) << c.name;
        caller.join();
        // `result` is read after the join, which orders it after the caller's write. An export
        // that fetched the codec before waiting for the lock would hold a deleted one by now
        // instead of giving this answer.
        EXPECT_EQ(c.absent, result) << c.name;
        for (HANDLE h : {held, release, done})
            CloseHandle(h);
    }
}
