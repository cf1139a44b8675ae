// Sessions, request blocks, completion objects and the dispatcher.
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

namespace {
// Queues a request of `type` without a waiter and takes it from the completed list.
RequestBlock *QueueAndTake(Sess *s, uint32_t stream, uint32_t type)
{
    RequestBlock *r, *got = nullptr;
    DrvCreateRequest(s, stream, &r, nullptr);
    r->type = type;
    EXPECT_EQ(0, DrvQueueRequest(s, r));
    EXPECT_EQ(0, DrvGetCompletedRequest(s, stream, &got, nullptr));  // waits for it when not yet done
    EXPECT_EQ(r, got);
    return r;
}
} // namespace

TEST(Sessions, LimitSerialsAndCancelledAttach)
{
    SimCard card("1");
    ASSERT_EQ(0, DrvAttach());
    std::vector<Sess *> open(32);
    for (auto &s : open)
        ASSERT_EQ(0, DrvOpenSession(1, 3, &s));
    Sess *extra;
    EXPECT_EQ(9, DrvOpenSession(1, 3, &extra));
    DrvCloseSession(open.back(), 0);
    open.pop_back();
    ASSERT_EQ(0, DrvOpenSession(1, 3, &extra));
    open.push_back(extra);

    RequestBlock *r1, *r2;
    DrvCreateRequest(open[0], 4, &r1, nullptr);
    DrvCreateRequest(open[0], 4, &r2, nullptr);
    uint32_t last = 0;
    DrvGetLastRequestSerial(open[0], &last);
    EXPECT_EQ(1u, r1->serial);
    EXPECT_EQ(2u, r2->serial);
    EXPECT_EQ(2u, last);
    DrvFreeRequest(open[0], r1);
    DrvFreeRequest(open[0], r2);

    // An exclusive holder; a cancelled waiting attach is not attached by the later release.
    ASSERT_EQ(0, DrvAttachBoard(open[0], 1, 0x20, nullptr));
    CompletionObject *c;
    DrvCreateCompletion(open[1], 0, &c);
    EXPECT_EQ(1, DrvAttachBoard(open[1], 1, 0, c));
    EXPECT_EQ(0, DrvCancelCompletion(open[1], c));
    EXPECT_EQ(3, DrvCancelCompletion(open[1], c));
    DrvDetachBoard(open[0]);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c->event, 300));
    DrvBoardInfo info{};
    DrvGetBoardInfo(0, 1, &info);
    EXPECT_EQ(0u, info.useCount);
    DrvFreeCompletion(open[1], c);
    for (Sess *s : open)
        DrvCloseSession(s, 0);
    DrvDetach();
}

TEST(Requests, DispatchResultsMatchingAndRegisterOffsets)
{
    SimCard card("1");
    Attached a(1, 3);
    ASSERT_EQ(0, a.attach);
    struct { uint32_t type; int32_t expected; } cases[] = {{0x1D, 5}, {0x30, 13}, {6, 0}};
    for (auto &c : cases) {
        RequestBlock *r;
        DrvCreateRequest(a.s, 4, &r, nullptr);
        r->type = c.type;
        EXPECT_EQ(c.expected, DrvSubmitRequest(a.s, r, nullptr)) << c.type;
        DrvFreeRequest(a.s, r);
    }
    // Two async requests: each completion receives its own request.
    CompletionObject *c1, *c2;
    RequestBlock *r1, *r2;
    DrvCreateCompletion(a.s, 0, &c1);
    DrvCreateCompletion(a.s, 0, &c2);
    DrvCreateRequest(a.s, 4, &r1, nullptr);
    DrvCreateRequest(a.s, 4, &r2, nullptr);
    RequestBlock *got1 = nullptr, *got2 = nullptr;
    c1->slot = &got1;
    c2->slot = &got2;
    r1->type = 6;
    r2->type = 0x30;
    EXPECT_EQ(1, DrvSubmitRequest(a.s, r2, c2));
    EXPECT_EQ(1, DrvSubmitRequest(a.s, r1, c1));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c1->event, 5000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c2->event, 5000));
    EXPECT_EQ(r1, got1);
    EXPECT_EQ(r2, got2);
    EXPECT_EQ(13, r2->result);
    DrvFreeRequest(a.s, r1);
    DrvFreeRequest(a.s, r2);
    DrvFreeCompletion(a.s, c1);
    DrvFreeCompletion(a.s, c2);

    uint32_t pairs[4] = {0x104, 0x1234, 0x200, 0};
    uint32_t n = 0;
    EXPECT_EQ(0, DrvGetCodecBuffer(a.s, 1, pairs, &n));
    EXPECT_EQ(1u, n);
    pairs[1] = 0;
    EXPECT_EQ(0, DrvSetCodecBuffer(a.s, 1, pairs, &n));
    EXPECT_EQ(0x1234u, pairs[1]);
    EXPECT_EQ(18, DrvSetCodecBuffer(a.s, 2, pairs, &n));   // offset 0x200 is outside the window
    EXPECT_EQ(18, DrvGetCodecBuffer(a.s, 2, pairs, &n));
}

TEST(Requests, CloseWakesWaiters)
{
    SimCard card("1");
    ASSERT_EQ(0, DrvAttach());
    Sess *s;
    ASSERT_EQ(0, DrvOpenSession(1, 3, &s));
    ASSERT_EQ(0, DrvAttachBoard(s, 1, 0, nullptr));
    EventWaiter any(s, 1, -1);
    EXPECT_EQ(1, any.Submit());
    EXPECT_FALSE(any.Wait(100));
    HANDLE event = any.c->event;
    HANDLE copy;
    DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    DrvCloseSession(s, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 0));
    CloseHandle(copy);
    DrvDetach();
}

TEST(Requests, FailedGetZeroFillsAndCounters)
{
    SimCard card("1");
    {
        Attached a(2, 0x3);  // mode 2 has no encoder
        ASSERT_EQ(0, a.attach);
        uint8_t block[56];
        memset(block, 0xEE, sizeof block);
        EXPECT_EQ(5, DrvGetVideoEncodeParams(a.s, block));
        for (uint8_t b : block)
            ASSERT_EQ(0, b);
        EXPECT_EQ(5, DrvReserved91(a.s, 1, 2, 3));
    }
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    DrvCounterRecord records[2] = {{{6, 1, 16}, 0xFFFFFFFF, 9, 9}, {{6, 1, 16}, 0, 9, 9}};
    uint32_t done = 0, largest = 0;
    EXPECT_EQ(0, DrvGetCounters(a.s, records, 2, &done, &largest));  // codec not started
    EXPECT_EQ(2u, done);
    EXPECT_EQ(4u, largest);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(i + 1, records[i].selector);
        EXPECT_EQ(2u, records[i].status);
        EXPECT_EQ(0u, records[i].value);
    }
    ASSERT_EQ(0, DrvStart(a.s, 0, 0, 0));
    EXPECT_EQ(5, DrvGetCounters(a.s, records, 2, &done, &largest));  // selector 2 is not served
}

TEST(Requests, DetachFailsRequestsThatCanNoLongerRun)
{
    SimCard card("speed=4");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    ASSERT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    ASSERT_EQ(0, DrvStreamControl(a.s, 7, 2, 0));
    // Without client buffers stream 6 never ends, so the stop of stream 7 stays in progress.
    EventWaiter unused(a.s, 1, 1);
    RequestBlock *stop;
    DrvCreateRequest(a.s, 7, &stop, nullptr);
    stop->type = 8;
    stop->args[0] = 7;
    stop->args[1] = 1;
    EXPECT_EQ(1, DrvSubmitRequest(a.s, stop, unused.c));
    EXPECT_FALSE(unused.Wait(300));
    // Another request on the same stream finishes without waking the stop's waiter.
    RequestBlock *other = QueueAndTake(a.s, 7, 6);
    EXPECT_EQ(0, other->result);
    EXPECT_FALSE(unused.Wait(0));
    DrvFreeRequest(a.s, other);
    EXPECT_EQ(0, DrvDetachBoard(a.s));
    ASSERT_TRUE(unused.Wait(0));
    EXPECT_EQ(2, stop->result);
    DrvFreeRequest(a.s, stop);
    unused.Free();
}

// A waiter armed while its request runs on the codec thread still gets it (the audio-level
// request spends about 12 ms there: five samples 3 ms apart).
TEST(Requests, WaiterArmedWhileRequestRunsIsWoken)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    CompletionObject *c;
    DrvCreateCompletion(a.s, 0x1, &c);
    for (int i = 0; i < 10; ++i) {
        RequestBlock *r, *got = nullptr;
        DrvCreateRequest(a.s, 5, &r, nullptr);
        r->type = kReqAudioLevels;
        ASSERT_EQ(0, DrvQueueRequest(a.s, r));
        Sleep(2);  // lets the codec thread take it
        int32_t armed = DrvGetCompletedRequest(a.s, 5, &got, c);
        ASSERT_TRUE(armed == 0 || armed == 1);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c->event, 5000)) << "round " << i;
        EXPECT_EQ(r, got);
        EXPECT_EQ(0, r->result);
        ResetEvent(c->event);
        DrvFreeRequest(a.s, r);
    }
    DrvFreeCompletion(a.s, c);
}

TEST(Requests, QueuedPostedAndCompleted)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    // A queued request without a waiter lands in the completed list.
    RequestBlock *q = QueueAndTake(a.s, 5, 0x30), *got = nullptr;
    EXPECT_EQ(13, q->result);
    EXPECT_EQ(3, DrvCancelRequest(a.s, 5, q->serial));  // finished and taken
    DrvFreeRequest(a.s, q);

    // A waiter armed without a serial takes the next request that has no waiter of its own.
    CompletionObject *any;
    DrvCreateCompletion(a.s, 0x1, &any);
    got = nullptr;
    EXPECT_EQ(1, DrvGetCompletedRequest(a.s, 5, &got, any));
    RequestBlock *p, *slot = nullptr;
    DrvCreateRequest(a.s, 5, &p, nullptr);
    p->type = 6;
    EXPECT_EQ(0, DrvPostRequest(a.s, p, &slot, nullptr));  // its own (temporary) waiter
    EXPECT_EQ(p, slot);
    EXPECT_FALSE(WaitForSingleObject(any->event, 100) == WAIT_OBJECT_0);
    RequestBlock *late;
    DrvCreateRequest(a.s, 5, &late, nullptr);
    late->type = 6;
    EXPECT_EQ(0, DrvQueueRequest(a.s, late));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(any->event, 5000));
    EXPECT_EQ(late, got);
    EXPECT_EQ(0, any->result);
    DrvFreeRequest(a.s, p);
    DrvFreeRequest(a.s, late);
    DrvFreeCompletion(a.s, any);
}
