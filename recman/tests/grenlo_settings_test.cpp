// The manager's options: defaults when absent, and stored values the scheduler shares brought
// into the ranges both programs give them.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>
#include <cstring>
#include <string>
#include <vector>
#include "ManagerSettings.h"
#include "brakel.h"

namespace {

// The index in this list ties a name to its place in the arrays of SavedOptions, so a new name
// needs larger arrays and loop limits there as well.
const char *const kNames[] = {"RecStartMargin", "OverlayMargin", "StandbyMargin", "RetryCount",
                              "PowerState"};

// Keeps the user's own options over a test that changes them, and puts them back when the scope
// ends, also after a failed assertion.
struct SavedOptions {
    DWORD values[5];
    bool present[5];
    SavedOptions()
    {
        for (int i = 0; i < 5; ++i) {
            // ReadOption returns the given default for an absent value, so getting 0xDEADBEEF back
            // is taken to mean absent.
            present[i] = ReadOption(kNames[i], 0xDEADBEEF) != 0xDEADBEEF;
            values[i] = ReadOption(kNames[i], 0);
        }
    }
    ~SavedOptions()
    {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
        for (int i = 0; i < 5; ++i) {
            // A value that was absent is deleted again, not written as 0, because a stored 0 would
            // hide the default.
            if (present[i])
                RegSetValueExA(k, kNames[i], 0, REG_DWORD,
                               reinterpret_cast<const BYTE *>(&values[i]), 4);
            else
                RegDeleteValueA(k, kNames[i]);
        }
        RegCloseKey(k);
    }
};

// A missing key or value needs no handling: the value is absent afterwards in either case.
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
    // Must come before the removal below, or it would save the emptied state.
    SavedOptions saved;
    for (const char *n : kNames) Remove(n);
    ManagerOptions d = ReadManagerOptions();
    EXPECT_EQ(2, d.recStartMargin);
    EXPECT_EQ(30, d.overlayMargin);
    EXPECT_EQ(0, d.standbyMargin);
    EXPECT_EQ(0, d.retryCount);
    EXPECT_EQ(1, d.powerState);
    // The expected ranges are 0 to 20, 0 to 60, 0 to 60 and 0 to 10. Large stored numbers count as
    // negative: 0xFFFFFFF6 is -10 and becomes 0, not the upper limit. Too large ones such as 70 or
    // 99 come down to 60 and 10, and the last row is in range and stays as it is.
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

namespace {

// Tells a missing key from a missing value by two different texts. A null name reads the key's
// default value.
std::string ClassesText(const std::string &key, const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    char buf[512] = {0};
    // One byte of the zeroed buffer is held back, so the text is terminated even if the stored
    // data is not.
    DWORD size = sizeof buf - 1, type = 0;
    std::string s = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf),
                                     &size) == ERROR_SUCCESS
                        ? std::string(buf)
                        : "<absent>";
    RegCloseKey(k);
    return s;
}

}  // namespace

TEST(IepgAssociation, PackedExtensions)
{
    // The characters are packed from the top byte down: "tvpi" is 0x74, 0x76, 0x70, 0x69. A
    // leading dot is not packed, shorter names are filled up with zero bytes, and anything after
    // four characters is dropped, so "abcdef" comes back as ".abcd".
    struct Case {
        const char *text;
        uint32_t packed;
        const char *key;
    } cases[] = {
        {"tvpi", 0x74767069, ".tvpi"},   {".tvpi", 0x74767069, ".tvpi"},
        {".tv", 0x74760000, ".tv"},      {"", 0, "."},
        {"abcdef", 0x61626364, ".abcd"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.packed, PackExtension(c.text)) << c.text;
        EXPECT_EQ(c.key, UnpackExtension(c.packed)) << c.text;
    }
}

// Registering keeps the former file type once (a second registration leaves the backup alone),
// quotes the program path, and restoring gives the former type back.
TEST(IepgAssociation, RegisterAndRestore)
{
    const uint32_t ext = PackExtension("qvt");
    // Removes what an earlier run may have left, so that the test starts without the key.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvt");
    // The three answers are -1 without the key, 0 when the key names another type, and 1 when it
    // names the manager's.
    EXPECT_EQ(-1, IsIepgAssociated(ext));
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ".qvt", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &k, nullptr));
    // The size counts the closing null: 11 characters and 1.
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>("Other.Guide"), 12);
    RegCloseKey(k);
    EXPECT_EQ(0, IsIepgAssociated(ext));

    const std::string program = "C:\\Program Files\\Quorvex\\Grenlo.exe";
    ASSERT_TRUE(SetIepgAssociation(ext, program));
    EXPECT_EQ(1, IsIepgAssociated(ext));
    // The path has a space in it, so without quotes the command line could be split there. The
    // argument is quoted for the same reason.
    EXPECT_EQ("\"C:\\Program Files\\Quorvex\\Grenlo.exe\" \"%1\"",
              ClassesText("Quorvex.IEPGFile\\shell\\open\\command", nullptr));
    EXPECT_EQ("Other.Guide", ClassesText(".qvt", "KOV7200.bak"));
    EXPECT_EQ("application/x-tv-program-info", ClassesText(".qvt", "Content Type"));
    EXPECT_EQ(".qvt", ClassesText("MIME\\Database\\Content Type\\application/x-tv-program-info",
                                  "Extension"));
    // By now the current type is the manager's own. Saving it again would overwrite the only
    // record of the former one.
    ASSERT_TRUE(SetIepgAssociation(ext, program));
    EXPECT_EQ("Other.Guide", ClassesText(".qvt", "KOV7200.bak"));

    RestoreIepgAssociation(ext);
    // The answer is 0 and not -1 because restoring leaves the extension's key in place with its
    // former type.
    EXPECT_EQ(0, IsIepgAssociated(ext));
    EXPECT_EQ("Other.Guide", ClassesText(".qvt", nullptr));
    EXPECT_EQ("<absent>", ClassesText(".qvt", "KOV7200.bak"));
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".qvt");
}

namespace {

// Replaces the user key `to` by a copy of `from` (with its subkeys) and deletes `from`.
void MoveUserKey(const char *from, const char *to)
{
    // The target is emptied first, because copying into a key that exists would mix its old values
    // with the new ones. If the source does not exist, the target ends up as an empty key.
    SHDeleteKeyA(HKEY_CURRENT_USER, to);
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, to, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) == ERROR_SUCCESS) {
        SHCopyKeyA(HKEY_CURRENT_USER, from, k, 0);
        RegCloseKey(k);
    }
    SHDeleteKeyA(HKEY_CURRENT_USER, from);
}

// Moves the manager's current user key aside for the test and puts it back afterwards.
struct CurrentRootAside {
    // A default member initializer, so the path is set before the constructor's body uses it.
    const char *aside = "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO.aside";
    CurrentRootAside() { MoveUserKey(kUserKey, aside); }
    ~CurrentRootAside() { MoveUserKey(aside, kUserKey); }
};

// Any failure to open the key counts as not existing.
bool UserKeyExists(const char *path)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Creates the key and its missing parents as needed. The size is in bytes and for texts includes
// the closing null. A failed ASSERT leaves only this function; the calling test goes on.
void SetValue(const std::string &path, const char *name, DWORD type, const void *data, DWORD size)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &k, nullptr));
    RegSetValueExA(k, name, 0, type, static_cast<const BYTE *>(data), size);
    RegCloseKey(k);
}

}  // namespace

// After an upgrade only the old root holds the values: they are read from it until the manager
// ends, which deletes it and the library's old root.
TEST(ManagerSettings, OldRootReadUntilDeletedAtTheEnd)
{
    // With the current key out of the way, the reads below have only the old root to find values
    // in.
    CurrentRootAside aside;
    // Differs from the default of 2, so reading 7 shows that the value came from the old root.
    const DWORD margin = 7;
    SetValue(kOldUserKey, "RecStartMargin", REG_DWORD, &margin, 4);
    SetValue(kOldUserKey, "Input", REG_SZ, "1", 2);
    SetValue(std::string(kOldUserKey) + "\\Rec", "xpos", REG_SZ, "11", 3);
    SetValue(std::string(kOldUserKey) + "\\TvSite", "Url", REG_SZ, "http://old.example/", 20);
    // Gives the library's old root something to hold, so that its deletion can be checked.
    SetValue(std::string(kOldLibraryKey) + "\\Scheduler", "Old", REG_SZ, "1", 2);

    EXPECT_EQ(7, ReadManagerOptions().recStartMargin);
    // The second argument is the default. The stored text "1" is read as the number 1, and after
    // the deletion the same call gives 2.
    EXPECT_EQ(1, ReadViewValue("Input", 2));
    RECT rc = {0, 0, 0, 0};
    ReadWindowPlacement("Rec", &rc);
    EXPECT_EQ(11, rc.left);
    EXPECT_EQ("http://old.example/", ReadGuideSite(nullptr));

    DeleteOldSettingsRoots();
    EXPECT_FALSE(UserKeyExists(kOldUserKey));
    EXPECT_FALSE(UserKeyExists(kOldLibraryKey));
    // With both roots gone the reads fall back to their defaults.
    EXPECT_EQ(2, ReadManagerOptions().recStartMargin);
    EXPECT_EQ(2, ReadViewValue("Input", 2));
}

// CardNumber, RetryCount and PreWrite count only as REG_DWORD; the running recording's record
// only as a REG_BINARY of its exact length.
// The recording information is volatile, the settings key it lies under is not: on a machine
// without the key, storing the information leaves lasting keys possible beside it.
TEST(ManagerSettings, RecordingInfoLeavesTheSettingsKeyLasting)
{
    // Removes the whole branch, so that WriteRecordingInfo has to create the settings key itself.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kMachineKey);
    ScheduleItemSummary stored;
    memset(&stored, 0x42, sizeof stored);
    // Set after the memset, which would otherwise overwrite it.
    stored.size = sizeof stored;
    WriteRecordingInfo(&stored, sizeof stored);
    ScheduleItemSummary read;
    EXPECT_EQ(sizeof read, ReadRecordingInfo(&read, sizeof read));
    HKEY k;
    // Windows refuses a lasting key under a volatile one, so this succeeds only if the settings
    // key itself was created as lasting.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Source", 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k,
                                             nullptr));
    RegCloseKey(k);
    WriteRecordingInfo(nullptr, 0);
    // This key is not volatile and would outlast a restart, so it is deleted here.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kMachineKey "\\Source");
}

TEST(ManagerSettings, ValuesOfAnotherTypeOrLengthCountAsAbsent)
{
    CurrentRootAside aside;
    const DWORD five = 5;
    for (const char *name : {"CardNumber", "RetryCount", "PreWrite"}) {
        SetValue(kUserKey, name, REG_SZ, "5", 2);
        EXPECT_EQ(0u, ReadCheckedOption(name, 0)) << name;
        // The same four bytes as the valid value below, so the type alone makes the difference.
        SetValue(kUserKey, name, REG_BINARY, &five, 4);
        EXPECT_EQ(0u, ReadCheckedOption(name, 0)) << name;
        SetValue(kUserKey, name, REG_DWORD, &five, 4);
        EXPECT_EQ(5u, ReadCheckedOption(name, 0)) << name;
    }
    // The last write in the loop left each of the three names as a REG_DWORD of 5. These checks
    // and those on ManagerOptions further down rely on that.
    EXPECT_EQ(5, ReadCardNumber());
    EXPECT_EQ(5, ReadRetryCount());
    EXPECT_EQ(5, ReadPreWrite());
    // Zoomed: a text whose first character is "1".
    struct Zoom {
        DWORD type;
        const char *data;
        DWORD size;
        int read;
    } zooms[] = {{REG_SZ, "1", 2, 1}, {REG_SZ, "0", 2, 0}, {REG_SZ, "12", 3, 1},
                 {REG_SZ, "", 0, 0},  {REG_BINARY, "1", 2, 0}};
    // "12" reads as 1 because only the first character counts. A text of length 0 has no such
    // character and reads as 0, and the binary value reads as 0 although its bytes are those of
    // the text "1".
    for (const Zoom &z : zooms) {
        SetValue(kUserKey, "Zoomed", z.type, z.data, z.size);
        EXPECT_EQ(z.read, ReadZoomed()) << z.data << " " << z.type;
    }
    // The last case left a binary value under this name. Reading 1 afterwards shows that the
    // writer replaces the type too.
    WriteZoomed(1);
    EXPECT_EQ(1, ReadZoomed());
    ManagerOptions o = ReadManagerOptions();
    EXPECT_EQ(5, o.cardNumber);
    EXPECT_EQ(5, o.retryCount);
    EXPECT_EQ(5, o.preWrite);

    ScheduleItemSummary stored;
    memset(&stored, 0x41, sizeof stored);
    stored.size = sizeof stored;
    // Beside the right record stand one byte too few, one byte too many, and the right length
    // under the wrong type.
    struct Case {
        DWORD type, size;
        bool present;
    } cases[] = {{REG_BINARY, sizeof stored, true},
                 {REG_BINARY, sizeof stored - 1, false},
                 {REG_BINARY, sizeof stored + 1, false},
                 {REG_SZ, sizeof stored, false}};
    // One byte longer than the record, because the third case stores sizeof stored + 1 bytes from
    // it.
    std::vector<BYTE> bytes(sizeof stored + 1, 0x41);
    memcpy(bytes.data(), &stored, sizeof stored);
    WriteRecordingInfo(&stored, sizeof stored);  // makes the lasting key the volatile one below goes under
    for (const Case &c : cases) {
        HKEY k;
        // If the key is already there, the call opens it, so each case overwrites the value of the
        // one before.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, nullptr,
                                  REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &k, nullptr));
        RegSetValueExA(k, "Info", 0, c.type, bytes.data(), c.size);
        RegCloseKey(k);
        ScheduleItemSummary read;
        // Cleared in each round, so that equal bytes below come from this read.
        memset(&read, 0, sizeof read);
        // A refused record gives 0, not the length that was stored.
        EXPECT_EQ(c.present ? sizeof read : 0u, ReadRecordingInfo(&read, sizeof read))
            << c.type << " " << c.size;
        if (c.present) {
            EXPECT_EQ(0, memcmp(&stored, &read, sizeof read));
        }
    }
    WriteRecordingInfo(nullptr, 0);
}
