// The panel state of each mode and substate as a table of control states.
#include "PanelStates.h"
#include "TestKit.h"
#include <gtest/gtest.h>

namespace {

using namespace skin;

// Control numbers used as keys into the state's flags. The preset digits are consecutive, so digit
// 1 is 41001 where Digit3 is 41003.
const int Record = 40020, TimeShift = 40030, Play = 40022, Stop = 40021, Pause = 40023,
          Option = 40033, Still = 40028, Ff = 40024, Rew = 40025, Step = 1289, Prev2 = 40130,
          Remain = 1020, Power = 40001, Sound = 40039, Digit3 = 41003, Menu = 40112, Clear = 40056;
const int U = 0;  // not set by this state

// Each row names a mode and substate, then the expected flag of eleven controls, the button group,
// the status frame and the position slider. Live substates 3 and 4 expect identical panels, and so
// do modes 0 and 4.
TEST(PanelStates, ButtonsPerModeAndSubstate)
{
    struct Row {
        int mode, sub;
        int record, timeShift, play, stop, pause, option, still, ff, remain, power, menu;
        char group;
        int status, slider;
    } rows[] = {
        // live: idle, time shift, time shift paused
        {1, 1, kE, kE, kE, kD, kE, kE, kE, kD, kD, kE, kD, 'M', 0, 0},
        {1, 3, kD, kDOn, kD, kE, kE, kD, kE, kE, kD, kE, kD, 'P', 3, 1},
        {1, 4, kD, kDOn, kD, kE, kE, kD, kE, kE, kD, kE, kD, 'P', 3, 1},
        // recording: plain, with time shift
        {2, 1, kEOn, kD, kD, kE, kD, kD, kD, kD, kE, kD, kD, 'R', 2, 0},
        {2, 2, kEOn, kE, kE, kE, kE, kD, kD, kD, kE, kD, kD, 'R', 2, 0},
        {2, 3, kEOn, kD, kD, kE, kE, kD, kD, kE, kE, kD, kD, 'P', 4, 1},
        // file playback: opened, playing, stopped
        {3, 0, kD, kD, kE, kD, kD, kE, kE, kD, kD, kE, kD, 'P', 1, -1},
        {3, 1, kD, kD, kDOn, kE, kE, kE, kE, kE, kD, kE, kD, 'P', 1, 1},
        {3, 5, kD, kD, kEOn, kD, kD, kE, kE, kD, kD, kE, kD, 'P', 1, 0},
        // DVD: playing; modes 0 and 4
        {5, 1, kD, kE, kDOn, kE, kE, kE, kE, kE, kD, kE, kE, 'M', 1, 1},
        {0, 0, kD, kD, kE, kD, kD, kD, kD, kE, kD, U, kD, 'M', 0, 0},
        {4, 2, kD, kD, kE, kD, kD, kD, kD, kE, kD, U, kD, 'M', 0, 0},
    };
    // One default set of inputs serves all rows, so the differences come from mode and substate
    // alone.
    PanelStateInputs in;
    for (const Row &r : rows) {
        PanelState s = PanelStateFor(r.mode, r.sub, in);
        // Looks before reading, because at() throws for a missing key. A control that the state
        // leaves out then compares equal to U.
        auto at = [&](int id) { return s.flags.count(id) ? s.flags.at(id) : U; };
        std::string where = std::to_string(r.mode) + "," + std::to_string(r.sub);
        EXPECT_EQ(r.record, at(Record)) << where;
        EXPECT_EQ(r.timeShift, at(TimeShift)) << where;
        EXPECT_EQ(r.play, at(Play)) << where;
        EXPECT_EQ(r.stop, at(Stop)) << where;
        EXPECT_EQ(r.pause, at(Pause)) << where;
        EXPECT_EQ(r.option, at(Option)) << where;
        EXPECT_EQ(r.still, at(Still)) << where;
        EXPECT_EQ(r.ff, at(Ff)) << where;
        EXPECT_EQ(r.remain, at(Remain)) << where;
        EXPECT_EQ(r.power, at(Power)) << where;
        EXPECT_EQ(r.menu, at(Menu)) << where;
        EXPECT_EQ(r.group, s.group) << where;
        EXPECT_EQ(r.status, s.statusFrame) << where;
        EXPECT_EQ(r.slider, s.positionSlider) << where;
    }
}

// The inputs build up within a block and are replaced by a fresh PanelStateInputs between blocks.
// A check therefore depends on the assignments before it, and moving one can change what it tests.
TEST(PanelStates, InputsThatChangeTheTable)
{
    PanelStateInputs in;
    in.recordCapable = false;
    in.directShowPlugin = true;
    PanelState s = PanelStateFor(1, 1, in);
    EXPECT_EQ(kD, s.flags[Record]);
    EXPECT_EQ(kD, s.flags[TimeShift]);
    EXPECT_EQ(kD, s.flags[Pause]);
    // Recording with time shift through DirectShow: the time-shift button is only switched off
    // (the on look of a running time shift goes), its enabled state stays.
    s = PanelStateFor(2, 2, in);
    // Checked first because operator[] would add a zero entry for a missing button, and the next
    // line could no longer tell absent from switched off.
    ASSERT_TRUE(s.flags.count(TimeShift));
    EXPECT_EQ(kOff, s.flags[TimeShift]);

    in = PanelStateInputs();
    in.tunerInput = true;
    in.tunerPreset = true;
    // Index 1 belongs to digit button 41001, which is enabled below while the unused 41003 is
    // disabled.
    in.presetUsed[1] = true;
    s = PanelStateFor(1, 1, in);
    EXPECT_EQ(kD, s.flags[Digit3]) << "no channel has preset 3";
    EXPECT_EQ(kE, s.flags[41001]);
    EXPECT_EQ(kD, s.flags[Clear]) << "clear is off with presets";
    EXPECT_EQ(kE, s.flags[Sound]);
    // The other inputs are kept from the checks above, so hiding is the one change.
    in.tunerButtonsShown = false;
    EXPECT_FALSE(PanelStateFor(1, 1, in).shown[Sound]);

    in = PanelStateInputs();
    in.tunerInput = true;
    EXPECT_EQ(kD, PanelStateFor(2, 3, in).flags[Sound]) << "channels stay while time shift plays";
    // From here each flag is added to the earlier ones: by the last checks the tuner, recording,
    // lumioUsable and fastMotion inputs are all set.
    in.recordingOrHeld = true;
    EXPECT_FALSE(PanelStateFor(2, 1, in).powerWindowEnabled);
    in.lumioUsable = true;
    EXPECT_EQ(kD, PanelStateFor(3, 1, in).flags[Rew]);
    in.fastMotion = true;
    // Without fast motion the table above expects kDOn for Play in the same mode and substate.
    EXPECT_EQ(kE, PanelStateFor(5, 1, in).flags[Play])
        << "fast motion in DVD mode: play returns to normal speed";
    EXPECT_EQ(kE, PanelStateFor(5, 1, in).flags[Step]);
    EXPECT_EQ(kD, PanelStateFor(5, 0, in).flags[Prev2]);

    // Fresh inputs again, free of what the block above collected.
    s = PanelStateFor(1, 3, PanelStateInputs());
    EXPECT_FALSE(s.shown[1014]) << "the first previous/next pair is always hidden";
    EXPECT_TRUE(s.shown[Prev2]);
    EXPECT_EQ(kD, s.flags[1014]) << "time shift: the first pair is off";
    EXPECT_FALSE(PanelStateFor(0, 0, PanelStateInputs()).shown[Ff]);
    EXPECT_EQ(2u, PanelStateFor(7, 0, PanelStateInputs()).flags.size())
        << "modes above 5: option and menu only";
}

// A cable channel gets a C before its number. Without a name a plain channel reads "TV Ch 4", with
// one the "TV" goes and the name follows. noPrefix removes the words before the number but keeps
// the C, as in "C13".
TEST(PanelStates, ChannelLabels)
{
    const struct {
        bool cable;
        int display;
        const char *name;
        bool noPrefix;
        const char *label;
    } cases[] = {
        {true, 13, "", false, "Ch C13"},     {true, 13, "", true, "C13"},
        {true, 25, "NEWS", false, "Ch C25 NEWS"}, {false, 4, "", false, "TV Ch 4"},
        {false, 4, "NEWS", false, "Ch 4 NEWS"}, {false, 12, "", true, "12"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.label, ChannelLabelText(c.cable, c.display, c.name, c.noPrefix)) << c.label;
}

}  // namespace
