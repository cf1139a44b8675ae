// The card session's tuning on the simulated card, in a process of its own: the card's traffic
// log is set when the process first makes the board.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "CardSession.h"
#include "TestKit.h"

// The channel record's fine tune reaches the tuner before the channel is tuned: each step moves
// the carrier 62.5 kHz from the table's, on the TV and the CATV band alike, and 0 brings it back.
TEST(Monitor, ChannelFineTuneReachesTheTuner)
{
    const std::string log = qvtest::FreshDirWindows("monitor_fine_tune") + "card.log";
    qvtest::SimulatedCardEnv card(("boards=1;flags=0x8001001;log=" + log).c_str());
    CCardSession session;
    session.SetCardFlags(7);
    session.SetCardNumber(1);
    ASSERT_GT(session.OpenCaptureCard(false), 0) << session.LastError();
    struct Case {
        int band;
        uint32_t channel;
        int fine;
    } cases[] = {{1, 13, 0}, {1, 13, 3}, {1, 13, -2}, {1, 13, 0}, {2, 30, 0}, {2, 30, 5}};
    std::map<int, long> table;  // the carrier without fine tune, by band
    for (const Case &c : cases) {
        const size_t before = qvtest::SimulatedCardTunings(log).size();
        ASSERT_TRUE(session.Tune(c.band, c.channel, c.fine)) << c.band << " " << c.fine;
        std::vector<uint32_t> tuned;
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                tuned = qvtest::SimulatedCardTunings(log);
                return tuned.size() > before;
            },
            3000))
            << "no tuner message for band " << c.band << " fine " << c.fine;
        const long carrier = static_cast<long>(tuned.back());
        if (c.fine == 0) {
            if (!table.count(c.band)) table[c.band] = carrier;
            EXPECT_EQ(table[c.band], carrier) << "fine 0 is the table's carrier, band " << c.band;
            continue;
        }
        // Whole kHz: a half step rounds either way.
        const long offset = carrier - table[c.band], want = c.fine * 625L / 10;
        EXPECT_LE(std::labs(offset - want), 1) << "band " << c.band << " fine " << c.fine
                                               << ": " << offset << " kHz off the table";
    }
    session.CloseCaptureCard();
}
