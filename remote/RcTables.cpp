/*
 * Holds the action table and the button names and translates between names, tags and receiver
 * codes. The lookups are linear and return the first match. Positions matter in both tables:
 * button indexes select entries of kButtonNames and of a profile's arrays, while the assignment
 * dialog uses its list position as a row of kActionTable.
 */
#include "RcTables.h"
#include "TextHelpers.h"
#include <windows.h>

// Uses one string for both the shown name and the packed tag, so the two cannot drift apart; rows
// whose tag differs are written out in full.
#define ROW(name) {name, PackActionName(name)}
const RcActionRow kActionTable[kActionCount] = {
    ROW("1"),     ROW("2"),     ROW("3"),    ROW("4"),     ROW("5"),     ROW("6"),
    ROW("7"),     ROW("8"),     ROW("9"),    ROW("0"),     ROW("POWER"), ROW("MUTE"),
    ROW("VIDEO"), ROW("C"),     ROW("ENTER"), ROW("UP"),   ROW("DOWN"),  ROW("LEFT"),
    ROW("RIGHT"), ROW("L1"),    ROW("L2"),   ROW("L3"),    ROW("R1"),    ROW("R2"),
    ROW("R3"),    ROW("P1"),    ROW("P2"),   ROW("P3"),    ROW("P4"),    ROW("P5"),
    ROW("P6"),    ROW("F1"),    ROW("F2"),   ROW("F3"),    ROW("F4"),    ROW("F5"),
    ROW("F6"),    ROW("F7"),    ROW("F8"),   ROW("F9"),    ROW("F10"),   ROW("F11"),
    // F12 carries the tag of "L12", BACK that of "PREV": the players know them by these.
    {"F12", PackActionName("L12")},
    ROW("S1"),    ROW("S2"),    ROW("S3"),
    {"BACK", PackActionName("PREV")},
    ROW("NEXT"),  ROW("REC"),   ROW("PAUSE"), ROW("REW"),  ROW("FF"),    ROW("STOP"),
    ROW("PLAY"),  ROW("EXT1"),  ROW("EXT2"), ROW("EXT3"),  ROW("EXT4"),  ROW("EXT5"),
    ROW("EXT6"),  ROW("EXT7"),  ROW("EXT8"),
};
#undef ROW

const char *const kButtonNames[kButtonCount] = {
    "1",   "2",   "3",    "4",    "5",     "6",    "7",    "8",    "9",    "0",    "POWER",
    "MUTE", "VIDEO", "C", "ENTER", "UP",   "DOWN", "LEFT", "RIGHT", "L1",  "L2",   "L3",
    "R1",  "R2",  "R3",   "F1",   "F2",    "F3",   "F4",   "F5",   "F6",   "F7",   "F8",
    "F9",  "F10", "F11",  "F12",  "S1",    "S2",   "S3",   "BACK", "NEXT", "REC",  "PAUSE",
    "REW", "FF",  "STOP", "PLAY", "EXT1",  "EXT2", "EXT3", "EXT4", "EXT5", "EXT6", "EXT7",
    "EXT8",
};

// Searches names, not tags: "F12" and "BACK" are found, but "L12" and "PREV" are no row names and
// give 0.
RcActionTag ActionTagFromName(const char *name)
{
    if (!name) return 0;
    for (const auto &row : kActionTable)
        if (EqualNoCase(row.name, name)) return row.tag;
    return 0;
}

const char *ActionNameFromTag(RcActionTag tag)
{
    if (tag)
        for (const auto &row : kActionTable)
            if (row.tag == tag) return row.name;
    return "";
}

int ButtonIndexFromCode(int code)
{
    // Codes 26 to 31 are left out because the profile buttons have no entry in kButtonNames. The
    // second range therefore closes the gap: code 25 is index 24 ("R3"), code 33 is index 25
    // ("F1") and code 63 is index 55.
    if (code >= 1 && code <= 25) return code - 1;
    if (code >= 33 && code <= 63) return code - 8;
    return -1;
}
