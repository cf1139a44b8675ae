// The simulated card keeps its front end and its traffic for every process that opens a board:
// what one opener writes is in the board's named mapping, what is in the mapping is what the
// board answers, and the state lasts exactly while some process holds the board.
#include "Kov72Device.h"
#include "SimBoard.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using Device = std::unique_ptr<kov72::IDevice>;

// The board's mapping as another process opens it.
class OtherHolder {
public:
    explicit OtherHolder(unsigned board)
        : mapping_(OpenFileMappingA(FILE_MAP_WRITE, FALSE, kov72::SimSharedName(board).c_str()))
    {
        if (mapping_)
            state_ = static_cast<kov72::SimSharedState *>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0));
    }
    ~OtherHolder()
    {
        if (state_) UnmapViewOfFile(state_);
        if (mapping_) CloseHandle(mapping_);
    }
    kov72::SimSharedState *state() const { return state_; }

private:
    HANDLE mapping_;
    kov72::SimSharedState *state_ = nullptr;
};

void WriteLocal(kov72::IDevice &d, uint32_t reg, uint16_t value)
{
    d.Write32(0, 0x88, value);
    d.Write32(0, 0x80, reg);
}

uint16_t ReadLocal(kov72::IDevice &d, uint32_t reg)
{
    d.Write32(0, 0x80, 0x10000 | reg);
    return uint16_t(d.Read32(0, 0x88));
}

class SharedBoard : public ::testing::Test {
protected:
    void SetUp() override { kov72::ResetSimBoards(); }
    void TearDown() override { kov72::ResetSimBoards(); }
    qvtest::SimulatedCardEnv card{"boards=2"};
};

TEST_F(SharedBoard, WritesReachTheMappingAndTheMappingIsWhatTheBoardAnswers)
{
    Device board(kov72::OpenSimulatedDevice(0));
    ASSERT_TRUE(board);
    // The tuner's five-byte message over the serial bus (start, data, data; data, stop), and
    // the MN673794's hue register over the local bus.
    board->Write32(0, 0x8C, 0xC2085200u | 3 << 6 | 2 << 4 | 2 << 2);
    board->Write32(0, 0x8C, 0x8E010000u | 2 << 6 | 1 << 4);
    WriteLocal(*board, 0x118, 0x000A);

    OtherHolder other(0);
    ASSERT_TRUE(other.state());
    const uint8_t pll[4] = {0x08, 0x52, 0x8E, 0x01};
    EXPECT_EQ(0, memcmp(pll, other.state()->tunerPll, 4));
    EXPECT_EQ(0x000A, other.state()->decoderMn[0x0C]);
    const std::vector<std::string> traffic = kov72::SimTraffic(0);
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ("S C2 08 52 8E 01", traffic.back());

    // Written by the other process's board: this one answers it.
    other.state()->decoderMn[0x0B] = 0x1900;
    EXPECT_EQ(0x1900, ReadLocal(*board, 0x116));
    EXPECT_EQ(uint32_t((0x0852 * 625 - 457500) / 10), kov72::FindSimBoard(0)->TunedKHz());

    // Boards keep apart: board 1 has no holder yet, then a fresh state of its own.
    EXPECT_TRUE(kov72::SimTraffic(1).empty());
    Device second(kov72::OpenSimulatedDevice(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(0, ReadLocal(*second, 0x116));
}

TEST_F(SharedBoard, StateLastsWhileAnyProcessHoldsTheBoard)
{
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by another process" : "no other holder");
        kov72::ResetSimBoards();
        Device board(kov72::OpenSimulatedDevice(0));
        ASSERT_TRUE(board);
        WriteLocal(*board, 0x118, 0x0015);
        board->Write32(0, 0x8C, 0);  // one traffic line, no bus cycle
        std::unique_ptr<OtherHolder> other(held ? new OtherHolder(0) : nullptr);
        board.reset();
        kov72::ResetSimBoards();  // this process lets go of the board
        EXPECT_EQ(held, !kov72::SimTraffic(0).empty());
        board.reset(kov72::OpenSimulatedDevice(0));
        ASSERT_TRUE(board);
        EXPECT_EQ(held ? 0x0015 : 0, ReadLocal(*board, 0x118)) << "power-on state only when nobody held it";
        board.reset();
    }
}

TEST_F(SharedBoard, TrafficKeepsTheLastLinesInOrder)
{
    Device board(kov72::OpenSimulatedDevice(0));
    ASSERT_TRUE(board);
    const unsigned total = kov72::kSimTrafficLines + 10;
    for (unsigned i = 0; i < total; ++i) board->Write32(0, 0x8C, (i & 0xFFFF) << 8);  // no bus cycle
    const std::vector<std::string> traffic = kov72::SimTraffic(0);
    ASSERT_EQ(size_t(kov72::kSimTrafficLines), traffic.size());
    char first[16], last[16];
    snprintf(first, sizeof first, "W %08X", ((total - kov72::kSimTrafficLines) & 0xFFFF) << 8);
    snprintf(last, sizeof last, "W %08X", ((total - 1) & 0xFFFF) << 8);
    EXPECT_EQ(first, traffic.front());
    EXPECT_EQ(last, traffic.back());
}

}  // namespace
