// The scheduler's settings: the options held in range, the account store keeping the password
// protected, and the settings sheet under the display (screenshot in the output folder).
#include <gtest/gtest.h>
#include <prsht.h>
#include <algorithm>
#include <thread>
#include <utility>
#include <vector>
#include "TestKit.h"
#include "settings.h"

using namespace halvik;

namespace {

const char kOptionsKey[] = "Software\\Quorvex\\KOV7200\\GRENLO";
const char kAccountKey[] = "Software\\Quorvex\\KOV7200\\BRAKEL\\Scheduler";

// Puts the key's values the test touches back as they were when it ends.
struct ScopedValues {
    const char *key;
    std::vector<const char *> names;
    // Runs parallel to names: entry i holds the type and data of names[i]. REG_NONE marks a value
    // that was not there.
    std::vector<std::pair<DWORD, std::vector<BYTE>>> saved;
    ScopedValues(const char *k, std::vector<const char *> n) : key(k), names(std::move(n))
    {
        for (const char *name : names) {
            std::vector<BYTE> data(4096);
            DWORD type = REG_NONE, size = (DWORD)data.size();
            // RegGetValueA returns 0 on success, so this branch is the failure and records the
            // value as absent.
            if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, data.data(), &size))
                type = REG_NONE, size = 0;
            data.resize(size);
            saved.emplace_back(type, data);
        }
    }
    // A value that was absent before is deleted and not written empty, because the code under test
    // treats the two differently. If the key cannot be opened there is nothing to put back into.
    ~ScopedValues()
    {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k)) return;
        for (size_t i = 0; i < names.size(); ++i)
            if (saved[i].first == REG_NONE)
                RegDeleteValueA(k, names[i]);
            else
                RegSetValueExA(k, names[i], 0, saved[i].first, saved[i].second.data(),
                               (DWORD)saved[i].second.size());
        RegCloseKey(k);
    }
};

// Returns 0xdeadbeef when the value is missing or is not a DWORD, a number no test expects, so a
// value that was never written cannot pass by chance.
DWORD Stored(const char *name)
{
    DWORD value = 0xdeadbeef, size = sizeof value;
    RegGetValueA(HKEY_CURRENT_USER, kOptionsKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

TEST(SchedulerSettings, OptionsHeldInTheirRangesOnSaving)
{
    // Made before the values are deleted, so that it saves the user's own settings first and puts
    // them back even when an assertion ends the test early.
    ScopedValues cleanup{kOptionsKey, {"RetryCount", "OverlayMargin", "RecStartMargin", "StandbyMargin"}};
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, kOptionsKey, &k));
    for (const char *name : {"RetryCount", "OverlayMargin", "RecStartMargin", "StandbyMargin"})
        RegDeleteValueA(k, name);
    RegCloseKey(k);
    const SchedulerOptions defaults = ReadSchedulerOptions();
    EXPECT_EQ(2u, defaults.retryCount);
    EXPECT_EQ(20u, defaults.overlayMargin);
    EXPECT_EQ(5u, defaults.recStartMargin);
    EXPECT_EQ(20u, defaults.standbyMargin);
    // The ranges show in the pairs: 11 retries become 10, a start margin of 45 becomes 30, and a
    // standby margin is held from 10 to 60. The last row's -1 is the largest DWORD, yet it ends at
    // the lower bounds 0, 0 and 10, so it counts as negative.
    struct Case {
        DWORD retry, start, standby;
        DWORD wantRetry, wantStart, wantStandby;
    } cases[] = {{11, 45, 5, 10, 30, 10}, {0, 0, 61, 0, 0, 60}, {3, 12, 33, 3, 12, 33},
                 {(DWORD)-1, (DWORD)-1, (DWORD)-1, 0, 0, 10}};
    for (const Case &c : cases) {
        SchedulerOptions o;
        o.retryCount = c.retry, o.recStartMargin = c.start, o.standbyMargin = c.standby;
        o.overlayMargin = 40;
        ASSERT_TRUE(WriteSchedulerOptions(o));
        EXPECT_EQ(c.wantRetry, Stored("RetryCount"));
        EXPECT_EQ(c.wantStart, Stored("RecStartMargin"));
        EXPECT_EQ(c.wantStandby, Stored("StandbyMargin"));
        EXPECT_EQ(40u, Stored("OverlayMargin"));
    }
}

// Reads the bytes as stored, past ReadAccount, so the test can see what lies in the registry. An
// empty result means that the value could not be read.
std::vector<BYTE> RawValue(const char *name, DWORD *type)
{
    std::vector<BYTE> data(4096);
    DWORD size = (DWORD)data.size();
    if (RegGetValueA(HKEY_CURRENT_USER, kAccountKey, name, RRF_RT_ANY, type, data.data(), &size))
        return {};
    data.resize(size);
    return data;
}

TEST(SchedulerSettings, AccountPasswordStoredProtected)
{
    ScopedValues cleanup{kAccountKey, {"account", "uape", "uaps"}};
    const std::string secret = "s3cret-Pass";
    ASSERT_TRUE(WriteAccount("HOME\\user", secret, true));
    DWORD type = 0;
    const std::vector<BYTE> raw = RawValue("uaps", &type);
    EXPECT_EQ((DWORD)REG_BINARY, type);
    ASSERT_FALSE(raw.empty());
    // The plain password must not occur anywhere in the stored bytes, not just differ from them as
    // a whole.
    EXPECT_EQ(raw.end(), std::search(raw.begin(), raw.end(), secret.begin(), secret.end()))
        << "the password is stored in the clear";
    std::string account, password;
    // The result tells whether a password is stored, not whether an account is: further down the
    // name "user" is read while the answer is false.
    EXPECT_TRUE(ReadAccount(&account, &password));
    EXPECT_EQ("HOME\\user", account);
    EXPECT_EQ(secret, password);

    // "uape" 1 without "uaps": a stored, empty password.
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kAccountKey, 0, KEY_ALL_ACCESS, &k));
    RegDeleteValueA(k, "uaps");
    // The password string still holds the secret from the call before, so the empty result shows
    // that ReadAccount clears it.
    EXPECT_TRUE(ReadAccount(&account, &password));
    EXPECT_EQ("", password);
    // A value that is not this user's protected data gives no password, and no crash.
    const BYTE junk[] = {1, 2, 3, 4, 5};
    RegSetValueExA(k, "uaps", 0, REG_BINARY, junk, sizeof junk);
    RegCloseKey(k);
    EXPECT_TRUE(ReadAccount(&account, &password));
    EXPECT_EQ("", password);

    // No password: "uape" 0 and "uaps" deleted.
    ASSERT_TRUE(WriteAccount("user", "", false));
    EXPECT_FALSE(ReadAccount(&account, &password));
    EXPECT_EQ("user", account);
    EXPECT_TRUE(RawValue("uaps", &type).empty());

    // No account stored: the Windows user's name.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kAccountKey, 0, KEY_ALL_ACCESS, &k));
    RegDeleteValueA(k, "account");
    RegCloseKey(k);
    char user[256] = {};
    DWORD size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    // "uape" is still 0 from the last WriteAccount, so the answer stays false while the name now
    // comes from Windows.
    EXPECT_FALSE(ReadAccount(&account, &password));
    EXPECT_EQ(std::string(user), account);
}

TEST(SchedulerSettings, SheetSavesTheOptionsOnOk)
{
    ScopedValues cleanup{kOptionsKey, {"RetryCount", "OverlayMargin", "RecStartMargin", "StandbyMargin"}};
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CURRENT_USER, kOptionsKey, &k));
    // With the value gone the page has to show the default, which is the "5" expected in its
    // field.
    RegDeleteValueA(k, "RecStartMargin");
    RegCloseKey(k);
    bool confirmed = false;
    // RunSettingsSheet does not return until the sheet closes, so it runs on a thread of its own
    // while this one plays the user.
    std::thread run([&] { confirmed = RunSettingsSheet(nullptr); });
    HWND sheet = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (sheet = FindWindowW(L"#32770", L"設定")) != nullptr; },
                                  10000, 50));
    // The fields are children of the page and not of the sheet, so the page's window is needed to
    // reach them.
    HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    ASSERT_NE(nullptr, page);
    char shown[8] = {};
    GetDlgItemTextA(page, 1308, shown, sizeof shown);
    EXPECT_STREQ("5", shown);
    // Both entries lie outside their ranges, so OK must store 30 and 10 and not what was typed.
    SetDlgItemTextA(page, 1308, "45");
    SetDlgItemTextA(page, 1313, "5");
    qvtest::PumpMessagesFor(300);
    qvtest::MakeDirs(qvtest::OutputDir());
    EXPECT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("settings_sheet.png")));
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    PostMessageW(sheet, WM_NULL, 0, 0);  // wakes the sheet's loop to see that it ended
    // The other thread writes confirmed, so it may be read only after the join.
    run.join();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(30u, Stored("RecStartMargin"));
    EXPECT_EQ(10u, Stored("StandbyMargin"));
}

}  // namespace
