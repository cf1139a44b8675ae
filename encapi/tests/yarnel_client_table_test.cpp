/*
 * Drives the encoder entry points inside the test process, with the fixture's fake board in place
 * of a card, and checks what each call leaves behind. A refused call answers only 1, so the tests
 * take the reason from ENC_Get_Last_Error or straight from the client's slot in the table, read
 * under the table lock. Error numbers, handles, the client life cycle and board choice are covered
 * this way, and the last test checks how a time limit becomes milliseconds.
 */
#include "ClientTable.h"
#include "ZunEncode.h"
#include "ZunSession.h"
#include "YarnelFixture.h"

namespace {

// Scans the slots for the handle; when no slot holds it the result is 0xDEADBEEF, which matches no
// status expected here.
uint32_t SlotStatus(uint32_t h)
{
    ClientTable::Lock lock(Table());
    for (int i = 0; i < kClientSlots; ++i)
        if (Table().Slot(i)->handle == h) return Table().Slot(i)->status;
    return 0xDEADBEEF;
}

uint32_t ClientCount()
{
    ClientTable::Lock lock(Table());
    return Table().Slot(0)->clientCount;
}

}  // namespace

TEST(ErrorMapping, ErrorNumbersToExtendedStatus)
{
    // 1, 2, 14, 26 and 52 keep their number in the low byte, as 26 = 0x1A gives 0xA001501A; 53,
    // 60, 0 and -1 share the catch-all 0x900000FF.
    struct Case {
        int error;
        uint32_t status;
    } cases[] = {{1, 0xA0015001},  {2, 0xA0015002},  {14, 0xA001500E}, {18, 0x90000005},
                 {19, 0xA0014013}, {22, 0x90000003}, {26, 0xA001501A}, {52, 0xA0015034},
                 {53, 0x900000FF}, {60, 0x900000FF}, {0, 0x900000FF},  {-1, 0x900000FF}};
    for (const Case &c : cases)
        EXPECT_EQ(c.status, MapErrorToStatus(c.error)) << "error " << c.error;
}

TEST_F(YarnelTest, HandlesAreTheSmallestFreeNumbers)
{
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(0, ENC_GET_ID(&a));
    ASSERT_EQ(0, ENC_GET_ID(&b));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(0, ENC_RELEASE_ID(1));
    ASSERT_EQ(0, ENC_GET_ID(&c));
    EXPECT_EQ(1, c);
    EXPECT_EQ(0, ENC_RELEASE_ID(77));  // unknown handle
}

TEST_F(YarnelTest, SixtyFourHandlesFillTheTable)
{
    int id = 0;
    for (int i = 0; i < kClientSlots; ++i) ASSERT_EQ(0, ENC_GET_ID(&id));
    // A marker that must survive the refused call: a full table leaves the output untouched.
    id = -5;
    EXPECT_EQ(1, ENC_GET_ID(&id));
    EXPECT_EQ(-5, id);
}

TEST_F(YarnelTest, ClientLifecycleAndItsRefusals)
{
    uint32_t h = NewClient();
    EXPECT_EQ(1u, ClientCount());
    int state = -1;
    EXPECT_EQ(0, ENC_Get_Status(h, &state));
    EXPECT_EQ(3, state);
    EXPECT_EQ(0, ENC_Can_Record(h));
    EXPECT_EQ(1, ENC_Can_Initialize(h));

    EXPECT_EQ(1, ENC_Initialize(h));
    EXPECT_EQ(0xA0005006u, SlotStatus(h));
    // The slot holds 0xA0005006 but the caller gets 2. This is not MapErrorToStatus reversed: that
    // turns 22 into 0x90000003, which reads back as 14 below.
    EXPECT_EQ(2, ENC_Get_Last_Error(h));
    EXPECT_EQ(0, ENC_Get_Last_Error(h));  // read once

    EXPECT_EQ(1, ENC_Set_Codec_Number(h, 1));
    EXPECT_EQ(2, ENC_Get_Last_Error(h));

    ASSERT_EQ(0, ENC_Init_Movie(h));
    EXPECT_EQ(1, ENC_Set_Media(h, 1));
    EXPECT_EQ(0x90000003u, SlotStatus(h));
    EXPECT_EQ(14, ENC_Get_Last_Error(h));

    EXPECT_EQ(0, ENC_Terminate(h));
    // Terminating ends the client but keeps its slot and handle, so the calls on h below still
    // find them.
    EXPECT_EQ(0u, ClientCount());
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 1}), StatusLog::Codes(3));
    // Terminate of a handle never initialised: 1 and nothing stored.
    EXPECT_EQ(0, ENC_Set_Codec_Number(h, 0));
    EXPECT_EQ(1, ENC_Terminate(h));
    EXPECT_EQ(0u, SlotStatus(h));
}

TEST_F(YarnelTest, CallbackRulesOfTheDvdMode)
{
    int id = 0;
    ASSERT_EQ(0, ENC_GET_ID(&id));
    ASSERT_EQ(0, ENC_Set_Media(id, 1));
    EXPECT_EQ(1, ENC_Set_Callback(id, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0xA0000002u, SlotStatus(id));
    int other = 0;
    ASSERT_EQ(0, ENC_GET_ID(&other));
    EXPECT_EQ(0, ENC_Set_Callback(other, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(YarnelTest, LastErrorWithoutSlotIsTold)
{
    // Only a table of 64 initialised clients leaves no slot to take.
    fake->boardFlags.assign(kClientSlots, zorbin::kBoardEncoder);
    for (int i = 0; i < kClientSlots; ++i) NewClient();
    // Cleared first so that ERROR_INVALID_HANDLE must come from the call; the returned 1 alone
    // could be taken for error number 1.
    SetLastError(0);
    EXPECT_EQ(1, ENC_Get_Last_Error(99));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(0, ENC_Get_Last_Error(1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
}

TEST_F(YarnelTest, BoardChoice)
{
    uint32_t first = NewClient();
    int second = 0;
    ASSERT_EQ(0, ENC_GET_ID(&second));
    EXPECT_EQ(1, ENC_Initialize(second));  // one board, two clients
    EXPECT_EQ(2, ENC_Get_Last_Error(second));
    EXPECT_EQ(1u, ClientCount());
    ENC_Terminate(first);

    fake->boardFlags = {zorbin::kBoardFallback, zorbin::kBoardEncoder};
    ASSERT_EQ(0, ENC_Set_Codec_Number(second, 1));
    ASSERT_EQ(0, ENC_Initialize(second));  // fallback board without encoder
    EXPECT_EQ(1, ENC_Can_Record(second));
    EXPECT_EQ(2, ENC_Get_Last_Error(second));
    int third = 0;
    ASSERT_EQ(0, ENC_GET_ID(&third));
    ASSERT_EQ(0, ENC_Set_Codec_Number(third, 1));
    // The clash over an explicitly chosen number reads as 14, where the one on the default number
    // above gave 2.
    EXPECT_EQ(1, ENC_Initialize(third));  // board 1 in use
    EXPECT_EQ(14, ENC_Get_Last_Error(third));
}

TEST_F(YarnelTest, TimeLimitInMillisecondsDoesNotOverflow)
{
    CZunSession session(60);
    CZunEncode engine(session, 0, nullptr);
    // 4294967 s is 4294967000 ms and still fits 32 bits; 4294968 s would wrap to 704 ms, so it is
    // capped at INFINITE - 1. INFINITE itself means no limit and is kept for the disabled case.
    struct Case {
        uint32_t seconds;
        bool enabled;
        DWORD ms;
    } cases[] = {{180, true, 180000},           {4294967, true, 4294967000u},
                 {4294968, true, INFINITE - 1}, {0xFFFFFFFFu, true, INFINITE - 1},
                 {10, false, INFINITE},         {0, true, 0}};
    for (const Case &c : cases) {
        engine.timeLimitSeconds = c.seconds;
        engine.timeLimitEnabled = c.enabled;
        EXPECT_EQ(c.ms, engine.TimeLimitMs()) << c.seconds << " s";
    }
}
