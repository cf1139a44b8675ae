// The action table (names and tags) and the table of assignable buttons with the receiver codes.
#pragma once
#include "RcAction.h"

constexpr int kActionCount = 62;
constexpr int kButtonCount = 56;

struct RcActionRow {
    const char *name;
    RcActionTag tag;
};
// In the order the assignment dialog shows them.
extern const RcActionRow kActionTable[kActionCount];
// Display names of buttons 0 to 55 (the action names without P1 to P6); the .rcm key is "B_" + name.
extern const char *const kButtonNames[kButtonCount];

// The first row whose name equals name ignoring case; 0 when none.
RcActionTag ActionTagFromName(const char *name);
// The name of the first row with tag; "" when none (also for 0).
const char *ActionNameFromTag(RcActionTag tag);

// Receiver button codes: 1-25 are buttons 0-24, 26-31 the profile buttons P1-P6, 33-63 buttons
// 25-55; everything else is no button.
constexpr int kCodePower = 11;
constexpr int kCodeFirstProfile = 26;
constexpr int kCodeLastProfile = 31;
// The button index of a receiver code, -1 for codes that name no assignable button.
int ButtonIndexFromCode(int code);
