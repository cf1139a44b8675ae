// Interface constants, attach to the driver and the board table.
#include "ZorbinTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zorbin;

TEST(Interface, ReservedOrdinalsAndDefaultPicture)
{
    EXPECT_EQ(5, DrvReserved29(1, 2, 3));
    EXPECT_EQ(5, DrvReserved44(1, 2, 3, 4, 5));
    EXPECT_EQ(5, DrvReserved74(1, 2));
    EXPECT_EQ(5, DrvReserved104(1, 2, 3, 4, 5));
    EXPECT_EQ(0, TunerSetVideoConfirmInfo(1, 2, 3));
    uint32_t w[15];
    // The 0xEE fill makes untouched words visible: with w[0] = 3 the call succeeds and leaves w[3]
    // alone, while with w[0] = 0x3F it writes 128 there.
    memset(w, 0xEE, sizeof w);
    w[0] = 3;
    EXPECT_EQ(0, DrvGetDefaultPictureParams(0, w));
    EXPECT_EQ(0xEEEEEEEEu, w[3]);
    w[0] = 0x3F;
    w[1] = 1;
    w[2] = 8;
    EXPECT_EQ(0, DrvGetDefaultPictureParams(0, w));
    EXPECT_EQ(128u, w[3]);
    EXPECT_EQ(68u, w[4]);
    EXPECT_EQ(63u, w[6]);
    // The array still holds what the previous call left; only w[0] goes from 0x3F to 1, and the
    // answer must turn from 0 to 18.
    w[0] = 1;
    EXPECT_EQ(18, DrvGetDefaultPictureParams(0, w));
}

TEST(Boards, NoCardAndAttachFaults)
{
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    EXPECT_EQ(42, DrvAttach());
    struct { const char *settings; int32_t expected; } cases[] = {
        {"fault=nodevice", 42}, {"fault=count", 2}, {"fault=flags", 2}};
    // The card lives for one turn of the loop, so each fault meets fresh boards and nothing
    // carries over from the case before.
    for (auto &c : cases) {
        SimCard card(c.settings);
        EXPECT_EQ(c.expected, DrvAttach()) << c.settings;
    }
}

TEST(Boards, ValidateSwitchAttachesWithoutTable)
{
    SetEnvironmentVariableA(kov72::kSimulatorVariable, nullptr);
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // The ini file is named after the running program: the path is cut after its last backslash
    // and the extension replaced, so C:\t\a.exe gives a.ini. Without a directory, Windows looks
    // for it in its own directory.
    std::string ini = path;
    ini = ini.substr(ini.rfind('\\') + 1);
    ini = ini.substr(0, ini.rfind('.') + 1) + "ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Options", "Validate", "1", ini.c_str()));
    // The switch lets the attach succeed with no card present, but there is no board behind it:
    // the info call answers 2 and attaching board 1 answers 18.
    EXPECT_EQ(0, DrvAttach());
    DrvBoardInfo info{};
    EXPECT_EQ(2, DrvGetBoardInfo(0, 1, &info));
    Sess *s;
    ASSERT_EQ(0, DrvOpenSession(1, 1, &s));
    EXPECT_EQ(18, DrvAttachBoard(s, 1, 0, nullptr));
    DrvCloseSession(s, 0);
    EXPECT_EQ(0, DrvDetach());
    // A null value deletes the key. The next attach must fail with 42 again, so the switch has to
    // be read anew after a full detach.
    WritePrivateProfileStringA("Options", "Validate", nullptr, ini.c_str());
    EXPECT_EQ(42, DrvAttach());
}

TEST(Boards, TableCountsInfoAndExclusiveUse)
{
    SimCard card("boards=2;flags=0x8004000");
    ASSERT_EQ(0, DrvAttach());
    DrvBoardCount count{{7, 1, 8}, 0};
    EXPECT_EQ(0, DrvGetBoardCount(0, &count));
    EXPECT_EQ(2u, count.count);
    DrvBoardInfo info{};
    EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
    EXPECT_EQ(0x8000000u, info.flags);  // 0x4000 hides the tuner-unit bits
    EXPECT_EQ(1u, info.one);
    // Board numbers start at 1, so with two boards 0 and 3 are the nearest numbers outside the
    // range.
    for (uint32_t bad : {0u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(18, DrvGetBoardInfo(0, bad, &info)) << bad;

    Sess *a, *b;
    ASSERT_EQ(0, DrvOpenSession(1, 1, &a));
    ASSERT_EQ(0, DrvOpenSession(1, 1, &b));
    EXPECT_EQ(18, DrvAttachBoard(a, 0, 0, nullptr));
    EXPECT_EQ(18, DrvAttachBoard(a, 3, 0, nullptr));
    // Flag 0x20 takes the board exclusively. The attach of b below therefore stays pending (result
    // 1) and its event is signalled only after a detaches.
    EXPECT_EQ(0, DrvAttachBoard(a, 1, 0x20, nullptr));
    EXPECT_EQ(9, DrvAttachBoard(a, 2, 0, nullptr));  // the session already has a board
    CompletionObject *c;
    ASSERT_EQ(0, DrvCreateCompletion(b, 0, &c));
    EXPECT_EQ(1, DrvAttachBoard(b, 1, 0, c));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c->event, 200));
    EXPECT_EQ(0, DrvDetachBoard(a));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c->event, 5000));
    EXPECT_EQ(0, c->result);
    EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
    // The count is 1 and not 2: the use by a is gone and the one left belongs to b.
    EXPECT_EQ(1u, info.useCount);
    DrvFreeCompletion(b, c);
    DrvCloseSession(a, 0);
    DrvCloseSession(b, 0);
    EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
    EXPECT_EQ(0u, info.useCount);
    DrvDetach();
}

// Every attach after full detaches builds the table anew from the card it finds (board 2's
// flags: board 1 may also carry the external tuner unit's bits when its stand-ins are registered).
TEST(Boards, ReattachReadsFreshTable)
{
    const char *configs[] = {"boards=2;flags=0x8000000", "boards=3;flags=0x8002000", "boards=2;flags=0x8010000",
                             "boards=3;flags=0x8002000"};
    const uint32_t flags[] = {0x8000000, 0x8002000, 0x8010000, 0x8002000};
    for (uint32_t i = 0; i < 4; ++i) {
        SimCard card(configs[i]);
        // Declared after the card, so it is destroyed first: the session closes and the library
        // detaches before the boards are reset.
        Attached a(1, 0x1, 0x20);
        ASSERT_EQ(0, a.attach) << "attach " << i;
        DrvBoardInfo info{};
        EXPECT_EQ(0, DrvGetBoardInfo(0, 2, &info));
        EXPECT_EQ(flags[i], info.flags) << "attach " << i;
        EXPECT_EQ(0u, info.useCount) << "attach " << i;
        EXPECT_EQ(0, DrvGetBoardInfo(0, 1, &info));
        EXPECT_EQ(1u, info.useCount) << "attach " << i;
        DrvBoardCount count{{7, 1, 8}, 0};
        EXPECT_EQ(0, DrvGetBoardCount(0, &count));
        // Configurations at odd positions have three boards and the others two, so i = 1 gives 2 +
        // 1 = 3.
        EXPECT_EQ(2 + i % 2, count.count) << "attach " << i;
    }
}
