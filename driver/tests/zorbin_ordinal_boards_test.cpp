// The library's attach count, shared use of a board and the "HESTLE" switch, through
// Zorbin.dll's ordinals on the simulated card.
#include "DllCard.h"
#include "TestKit.h"
#include "TunerUnitStandIns.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

using namespace zorbin;

namespace {

size_t CountOf(const std::vector<std::string> &lines, const std::string &line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

}  // namespace

TEST(OrdinalBoards, AttachIsCountedAndSharedAttachesAddUp)
{
    DllCard z;
    ASSERT_TRUE(z.Open("attach", "boards=1"));
    ASSERT_EQ(0, z.Attach());
    EXPECT_EQ(1u, CountOf(z.Traffic(), "I 80C")) << "the first attach counts the boards";
    ASSERT_EQ(0, z.Attach());
    EXPECT_EQ(1u, CountOf(z.Traffic(), "I 80C")) << "a second attach only counts";

    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(0, z.OpenSession(1, 1, &a));
    ASSERT_EQ(0, z.OpenSession(1, 1, &b));
    DrvBoardInfo info{};
    ASSERT_EQ(0, z.AttachBoard(a, 1, 0, nullptr));
    ASSERT_EQ(0, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(1u, info.useCount);
    ASSERT_EQ(0, z.AttachBoard(b, 1, 0, nullptr)) << "a shared attach next to a shared one";
    ASSERT_EQ(0, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(2u, info.useCount);

    // The first detach leaves the table to the second attach.
    EXPECT_EQ(0, z.Detach());
    ASSERT_EQ(0, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(2u, info.useCount);
    EXPECT_EQ(0, z.DetachBoard(a));
    ASSERT_EQ(0, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(1u, info.useCount);
    EXPECT_EQ(0, z.DetachBoard(b));
    ASSERT_EQ(0, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(0u, info.useCount);
    z.CloseSession(a, 0);
    z.CloseSession(b, 0);

    // The last detach frees the table; detaches beyond it only answer 0.
    EXPECT_EQ(0, z.Detach());
    EXPECT_EQ(2, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(0, z.Detach());
    ASSERT_EQ(0, z.Attach());
    EXPECT_EQ(2u, CountOf(z.Traffic(), "I 80C")) << "attached anew";
    ASSERT_EQ(0, z.GetBoardInfo(0, 1, &info));
    EXPECT_EQ(0u, info.useCount);
    EXPECT_EQ(0, z.Detach());
}

TEST(OrdinalBoards, HestleZeroTurnsTheTunerUnitOff)
{
    StandIns standIns;
    ASSERT_TRUE(standIns.readLog && standIns.setState && standIns.registerServer &&
                standIns.unregisterServer);
    ASSERT_EQ(S_OK, standIns.registerServer());
    standIns.setState(long(0x88000000u), 3);  // present and powered
    standIns.Log();
    // With the unit there, "HESTLE"=0 reports the driver's flags and leaves the unit untouched;
    // 1 and no value create it.
    struct {
        const char *tag, *hestle;
        uint32_t flags;
        bool touched;
    } cases[] = {{"hestle0", "0", 0x8000000, false},
                 {"hestle1", "1", 0x8015000, true},
                 {"hestle", nullptr, 0x8015000, true}};
    for (auto &c : cases) {
        ASSERT_TRUE(
            WritePrivateProfileStringA("kov.zorbin.conf", "HESTLE", c.hestle, "quorvex.ini"));
        DllCard z;
        ASSERT_TRUE(z.Open(c.tag, "boards=1"));
        ASSERT_EQ(0, z.Attach());
        DrvBoardInfo info{};
        EXPECT_EQ(0, z.GetBoardInfo(0, 1, &info)) << c.tag;
        EXPECT_EQ(c.flags, info.flags) << c.tag;
        EXPECT_EQ(c.touched, !standIns.Log().empty()) << c.tag;
        EXPECT_EQ(0, z.Detach());
    }
    WritePrivateProfileStringA("kov.zorbin.conf", "HESTLE", nullptr, "quorvex.ini");
}
