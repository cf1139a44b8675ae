// The manager's options: defaults when absent, and stored values the scheduler shares brought
// into the ranges both programs give them.
#include <gtest/gtest.h>
#include <windows.h>
#include "ManagerSettings.h"

namespace {

const char *const kNames[] = {"RecStartMargin", "OverlayMargin", "StandbyMargin", "RetryCount",
                              "PowerState"};

struct SavedOptions {
    DWORD values[5];
    bool present[5];
    SavedOptions()
    {
        for (int i = 0; i < 5; ++i) {
            present[i] = ReadOption(kNames[i], 0xDEADBEEF) != 0xDEADBEEF;
            values[i] = ReadOption(kNames[i], 0);
        }
    }
    ~SavedOptions()
    {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
        for (int i = 0; i < 5; ++i) {
            if (present[i])
                RegSetValueExA(k, kNames[i], 0, REG_DWORD,
                               reinterpret_cast<const BYTE *>(&values[i]), 4);
            else
                RegDeleteValueA(k, kNames[i]);
        }
        RegCloseKey(k);
    }
};

void Remove(const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
    RegDeleteValueA(k, name);
    RegCloseKey(k);
}

}  // namespace

TEST(ManagerOptions, DefaultsAndSharedValuesInRange)
{
    SavedOptions saved;
    for (const char *n : kNames) Remove(n);
    ManagerOptions d = ReadManagerOptions();
    EXPECT_EQ(2, d.recStartMargin);
    EXPECT_EQ(30, d.overlayMargin);
    EXPECT_EQ(0, d.standbyMargin);
    EXPECT_EQ(0, d.retryCount);
    EXPECT_EQ(1, d.powerState);
    struct Case {
        DWORD recStart, overlay, standby, retry;
        int wantRecStart, wantOverlay, wantStandby, wantRetry;
    } cases[] = {
        {0xFFFFFFFF, 70, 65, 0xFFFFFFFE, 0, 60, 60, 0},
        {25, 0xFFFFFFF6, 0xFFFFFFFF, 99, 20, 0, 0, 10},
        {5, 40, 30, 2, 5, 40, 30, 2},
    };
    for (const Case &c : cases) {
        WriteOption("RecStartMargin", c.recStart);
        WriteOption("OverlayMargin", c.overlay);
        WriteOption("StandbyMargin", c.standby);
        WriteOption("RetryCount", c.retry);
        ManagerOptions o = ReadManagerOptions();
        EXPECT_EQ(c.wantRecStart, o.recStartMargin);
        EXPECT_EQ(c.wantOverlay, o.overlayMargin);
        EXPECT_EQ(c.wantStandby, o.standbyMargin);
        EXPECT_EQ(c.wantRetry, o.retryCount);
    }
}
