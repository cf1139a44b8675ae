// Data stream states, information and buffer lists.
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

// Drives stream 6 through its states and then through its buffer lists on the simulated card.
// DrvStreamControl requests a state and answers with a code when the change is refused,
// DrvGetStreamStatus reads the state back, and a waiter armed beforehand receives the change as an
// event. The buffer test needs a started codec and a running stream before DrvReadStream hands
// descriptors in and DrvGetData takes them back.
TEST(Streams, StateTableInfoAndStateEvents)
{
    SimCard card("1");
    Attached a(1, 0x9);
    ASSERT_EQ(0, a.attach);
    uint32_t info[4] = {};
    EXPECT_EQ(0, DrvGetStreamInfo(a.s, 6, info));
    EXPECT_EQ(7u, info[0]);
    EXPECT_EQ(16u, info[2]);
    EXPECT_EQ(0x8000u, info[3]);
    EXPECT_EQ(0, DrvGetStreamInfo(a.s, 7, info));
    EXPECT_EQ(5u, info[0]);
    EXPECT_EQ(0u, info[2]);

    EXPECT_EQ(27, DrvStreamControl(a.s, 6, 2, 0));  // the codec is not started
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 4, 0));   // pause without hardware
    uint32_t state = 0;
    EXPECT_EQ(0, DrvGetStreamStatus(a.s, 6, &state));
    EXPECT_EQ(4u, state);
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));   // mode 1: a paused stream stops directly
    EXPECT_EQ(0, DrvGetStreamStatus(a.s, 6, &state));
    EXPECT_EQ(1u, state);
    EXPECT_EQ(23, DrvStreamControl(a.s, 6, 1, 0));
    // Command 9 is refused with 22 while the codec is not started and with 5 once it runs, so the
    // code depends on the codec too.
    EXPECT_EQ(22, DrvStreamControl(a.s, 6, 9, 0));

    ASSERT_EQ(0, DrvStart(a.s, 0, 0, 0));
    EXPECT_EQ(0, DrvSetStreamEvent(a.s, 1, 1));
    EventWaiter changed(a.s, 1, 1);
    EXPECT_EQ(1, changed.Submit());
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    ASSERT_TRUE(changed.Wait(5000));
    EXPECT_EQ(1u, changed.Word(0));    // event 1
    EXPECT_EQ(6u, changed.Word(8));    // data word 0: the stream
    EXPECT_EQ(2u, changed.Word(264));  // text word 0: its new state
    EXPECT_EQ(23, DrvStreamControl(a.s, 6, 2, 0));
    EXPECT_EQ(5, DrvStreamControl(a.s, 6, 9, 0));
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));
    changed.Free();
}

TEST(Streams, FlushOncePerRunLeavesClientBuffersInNoList)
{
    SimCard card("1");
    Started a(1, 0x9);
    ASSERT_EQ(0, a.start);
    ASSERT_EQ(0, DrvStreamControl(a.s, 6, 2, 0));
    std::vector<uint8_t> memory(3 * 0x8000);
    BufferDescriptor d[3]{};
    for (int i = 0; i < 3; ++i) {
        d[i].data = memory.data() + i * 0x8000;
        d[i].capacity = 0x8000;
    }
    DrvReadStream(a.s, 6, &d[0]);
    DrvReadStream(a.s, 6, &d[1]);
    BufferDescriptor init{};
    EXPECT_EQ(0, DrvInitBufferDescriptor(a.s, 6, &init));  // flushes: d[0], d[1] are dropped
    EXPECT_EQ(129, init.header.kind);
    EXPECT_EQ(kNoTimeStamp, init.pts);
    DrvReadStream(a.s, 6, &d[2]);
    // d[2] was handed in after the first flush. A second flush here would drop it as well, and
    // DrvGetData below could not return it.
    EXPECT_EQ(0, DrvInitBufferDescriptor(a.s, 6, &init));  // the second one in this run does nothing
    CompletionObject *c;
    DrvCreateCompletion(a.s, 0, &c);
    void *got = nullptr;
    EXPECT_EQ(0, DrvGetData(a.s, 6, &got, c));
    EXPECT_EQ(&d[2], got);
    // The answer 1 leaves the completion waiting, so it is cancelled before it is freed and then
    // carries the result 14.
    EXPECT_EQ(1, DrvGetData(a.s, 6, &got, c));  // nothing else is there
    EXPECT_EQ(0, DrvCancelCompletion(a.s, c));
    EXPECT_EQ(14, c->result);
    DrvFreeCompletion(a.s, c);
    EXPECT_EQ(0, DrvStreamControl(a.s, 6, 1, 0));
}
