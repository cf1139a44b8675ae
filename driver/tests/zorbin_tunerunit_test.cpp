// The external tuner unit through the library: the board query creates it and reports its
// bits, the codec routes, tunes and sets audio through it, the last detach destroys it; without
// the unit's filters the library runs with the unit absent.
#include "HestleUnit.h"
#include "Kov72Device.h"
#include "SimBoard.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include "ZorbinExports.h"
#include "TestKit.h"
#include "TunerUnitStandIns.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <string>

using namespace zorbin;

extern "C" int32_t WINAPI DrvSetVideoSettings(Sess *, void *);
extern "C" int32_t WINAPI TunerSelectChannel(Sess *, int32_t, uint32_t, DrvTunerInfo *,
                                             const char *);
extern "C" int32_t WINAPI TunerSetAudioMode(Sess *, uint32_t);

namespace {

// Keeps the library attached for its own lifetime. Opening a session is a separate step, so a test
// can query the board and look at the new unit before a codec uses it.
struct Card {
    Sess *s = nullptr;
    explicit Card(const char *settings)
    {
        // Boards left from an earlier card are dropped before the settings change, so that the
        // attach starts from fresh ones.
        kov72::ResetSimBoards();
        SetEnvironmentVariableA(kov72::kSimulatorVariable, settings);
        EXPECT_EQ(0, DrvAttach());
    }
    void Open()
    {
        EXPECT_EQ(0, DrvOpenSession(1, 1, &s));
        EXPECT_EQ(0, DrvAttachBoard(s, 1, 0, nullptr));
    }
    int32_t Input(uint32_t input)
    {
        DrvVideoSettings v{};
        v.mask = 2;
        v.input = input;
        return DrvSetVideoSettings(s, &v);
    }
    ~Card()
    {
        // The session is closed before the library is detached, and the simulated boards go last
        // because both calls may still use them. A card that was never opened has no session to
        // close.
        if (s) DrvCloseSession(s, 0);
        DrvDetach();
        kov72::ResetSimBoards();
    }
};

}  // namespace

TEST(ZorbinTunerUnit, BoardQueryCreatesTheUnitAndTheCodecUsesIt)
{
    StandIns standIns;
    ASSERT_TRUE(standIns.module && standIns.readLog && standIns.setState &&
                standIns.registerServer);
    // The result is ignored, so it does not matter if the key is not there.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\Tuner Control");
    // Without the filters: the unit is absent and the library runs as without it.
    ASSERT_EQ(S_OK, standIns.unregisterServer());
    {
        Card card("1");
        DrvBoardInfo info{};
        ASSERT_EQ(0, DrvGetBoardInfo(0, 1, &info));
        // This is the value without the unit; with it, the query below returns 0x8015000, which
        // adds the bits 0x10000, 0x4000 and 0x1000.
        EXPECT_EQ(0x8000000u, info.flags);
        card.Open();
        EXPECT_EQ(0, card.Input(6));
        EXPECT_EQ(0, card.Input(8));
        // With the unit absent its calls fail softly: tuning returns false and the audio status is
        // -1, which differs from the valid status 0 seen later.
        EXPECT_FALSE(card.s->Codec()->TunerUnit().Tune(25, 2));
        EXPECT_EQ(-1, card.s->Codec()->TunerUnit().AudioStatus());
        EXPECT_EQ("", standIns.Log());
    }
    EXPECT_FALSE(AcquireHestleUnit());

    ASSERT_EQ(S_OK, standIns.registerServer());
    // Has to be set before the board query, which creates the unit and reports it as present and
    // powered.
    standIns.setState(long(0x88000000u), 3);
    // Declared outside the card's scope so that this reference outlives the detach at its end.
    std::shared_ptr<HestleUnit> unit;
    {
        Card card("1");
        DrvBoardInfo info{};
        ASSERT_EQ(0, DrvGetBoardInfo(0, 1, &info));
        EXPECT_EQ(0x8015000u, info.flags) << "present and powered";
        unit = AcquireHestleUnit();
        ASSERT_TRUE(unit);
        EXPECT_TRUE(unit->PresentAndPowered());
        EXPECT_EQ("audio mode 0x03ff0000\n", standIns.Log())
            << "the volume setting of the new unit";

        card.Open();
        CVorlCodec *codec = card.s->Codec();
        ASSERT_TRUE(codec);
        // The rows depend on their order, because the unit keeps its state between them. Selecting
        // input 8 a second time logs nothing since the route is already set, and the mode 1 set by
        // AudioMode(0x40000) replaces the 2 of the first tuning when the channel is selected
        // again.
        struct Case {
            std::function<void()> action;
            const char *log;
        } cases[] = {
            {[&] { EXPECT_EQ(0, card.Input(6)); }, "crossbar route 1 <- 2\n"},
            {[&] { EXPECT_EQ(0, card.Input(8)); },
             "crossbar route 1 <- 0\naudio mode 0x06010000\n"},
            {[&] { EXPECT_EQ(0, card.Input(8)); }, ""},
            {[&] { EXPECT_TRUE(codec->TunerUnit().Tune(25, 2)); },
             "tuner input 1 type 0\ntuner channel 25 -1 -1\naudio mode 0x00000002\ncrossbar route "
             "1 <- 0\n"
             "audio mode 0x06010000\n"},
            {[&] { EXPECT_TRUE(codec->TunerUnit().AudioMode(0x40000)); },
             "audio mode 0x00000001\n"},
            {[&] { EXPECT_EQ(0, codec->TunerUnit().AudioStatus()); }, ""},
            // Channel selection and the audio mode go to the unit when it is there.
            {[&] {
                 const uint32_t tunedBefore = kov72::FindSimBoard(0)->TunedKHz();
                 DrvTunerInfo info{};
                 EXPECT_EQ(0, TunerSelectChannel(card.s, 25, 2, &info, "text"));
                 EXPECT_EQ(0u, info.audioStatus) << "the unit's: stereo available";
                 EXPECT_EQ(tunedBefore, kov72::FindSimBoard(0)->TunedKHz())
                     << "the card's tuner untouched";
             },
             "tuner input 1 type 0\ntuner channel 25 -1 -1\naudio mode 0x00000001\ncrossbar route "
             "1 <- 0\n"
             "audio mode 0x06010000\n"},  // mono, as set above
            {[&] { EXPECT_EQ(0, TunerSetAudioMode(card.s, 0x10000)); }, "audio mode 0x00000010\n"},
        };
        for (size_t row = 0; row < sizeof cases / sizeof cases[0]; ++row) {
            cases[row].action();
            // Reading the log also empties it, so each row sees just the lines of its own action.
            EXPECT_EQ(cases[row].log, standIns.Log()) << "row " << row;
        }
    }
    // Comes back empty although the object itself is still alive through the local pointer.
    EXPECT_FALSE(AcquireHestleUnit()) << "the last detach destroys the process's unit";
    // A user that still holds it (a codec thread inside a call) keeps a working unit.
    EXPECT_TRUE(unit->PresentAndPowered());
    // The same argument gave the same log line through TunerSetAudioMode above, so the unit still
    // translates and passes on modes after the detach.
    unit->SetAudioMode(0x10000);
    EXPECT_EQ("audio mode 0x00000010\n", standIns.Log());
    unit.reset();
}
