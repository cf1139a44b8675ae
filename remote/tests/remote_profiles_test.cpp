// Action tags, the button table, .rcm files and the slots' registry settings, on real files and
// Wine's real registry.
#include "PathHelpers.h"
#include "Profiles.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <cstring>
#include <set>
#include <string>

namespace {

// Drops one trailing backslash, so that callers can append "\\" and a name without doubling the
// separator; an empty path stays empty.
std::string Unslashed(std::string path)
{
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// Removes the key with its subkeys. The result is ignored, since a key that is already absent
// serves as well.
void DeleteTree(const char *key) { SHDeleteKeyA(HKEY_LOCAL_MACHINE, key); }

// A REG_SZ value of HKLM; false when missing.
bool ReadHklmText(const char *key, const char *name, char *buffer, DWORD size)
{
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h)) return false;
    DWORD type = 0;
    // size is this function's own copy, so the length the call writes back never reaches the
    // caller. A value too long for the buffer returns an error and counts as a failed read.
    LONG r = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS && type == REG_SZ;
}

// Packs a name byte by byte into a big-endian word, independently of the product's packing.
uint32_t Packed(const std::string &letters)
{
    // Starting from zeros pads short names: "REC" gives 52 45 43 00, hence 0x52454300. Longer
    // names are cut after four letters, so "POWER" packs as "POWE".
    unsigned char bytes[4] = {0, 0, 0, 0};
    memcpy(bytes, letters.data(), letters.size() < 4 ? letters.size() : 4);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The list below fixes the order of the action table as well as its spelling, because entry i is
// compared with row i. Inserting or moving a table row therefore needs the same change here.
TEST(RcActionTable, TagsAreTheNamesPackedWithTwoExceptions)
{
    const char *names[] = {
        "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "POWER", "MUTE", "VIDEO", "C", "ENTER",
        "UP", "DOWN", "LEFT", "RIGHT", "L1", "L2", "L3", "R1", "R2", "R3", "P1", "P2", "P3", "P4",
        "P5", "P6", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "S1", "S2", "S3", "BACK", "NEXT", "REC", "PAUSE", "REW", "FF", "STOP", "PLAY", "EXT1",
        "EXT2", "EXT3", "EXT4", "EXT5", "EXT6", "EXT7", "EXT8"};
    // Stops the test on a length mismatch, since the loop runs to kActionCount and would otherwise
    // read past the end of names.
    ASSERT_EQ(size_t(kActionCount), sizeof names / sizeof names[0]);
    for (int i = 0; i < kActionCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(names[i], kActionTable[i].name);
        std::string letters = names[i];
        // Two names carry the tag of another word: BACK is packed as PREV (0x50524556) and F12 as
        // L12 (0x4C313200). The lookups in both directions further down expect the same pairs.
        if (letters == "BACK") letters = "PREV";
        if (letters == "F12") letters = "L12";
        EXPECT_EQ(Packed(letters), kActionTable[i].tag);
    }
    EXPECT_EQ(0x53544F50u, ActionTagFromName("STOP"));
    EXPECT_EQ(0x52454300u, ActionTagFromName("REC"));
    EXPECT_EQ(0x31000000u, ActionTagFromName("1"));
    EXPECT_EQ(0x50524556u, ActionTagFromName("BACK"));
    EXPECT_EQ(0x4C313200u, ActionTagFromName("F12"));
    // Names are found ignoring case; tags name the table's spelling.
    EXPECT_EQ(ActionTagFromName("REC"), ActionTagFromName("rec"));
    // Unknown and empty names both yield 0, the code for no action; in the other direction an
    // unknown tag yields an empty string rather than null.
    EXPECT_EQ(0u, ActionTagFromName("XYZ"));
    EXPECT_EQ(0u, ActionTagFromName(""));
    EXPECT_STREQ("BACK", ActionNameFromTag(0x50524556));
    EXPECT_STREQ("F12", ActionNameFromTag(0x4C313200));
    EXPECT_STREQ("", ActionNameFromTag(0));
    EXPECT_STREQ("", ActionNameFromTag(Packed("XYZ")));
    // The viewer and the manager share the packing (the viewer's "RIGH" is RIGHT's tag).
    EXPECT_EQ(Packed("RIGH"), PackActionName("RIGHT"));
}

// Walks the action table and the button names side by side, skipping P1 to P6, then checks how
// remote codes map to button indices.
TEST(RcButtonTable, ButtonsAreTheActionsWithoutTheProfileButtons)
{
    int b = 0;
    for (const auto &row : kActionTable) {
        // The digit test matters: POWER, PAUSE and PLAY also begin with P but are real buttons and
        // must stay in the sequence.
        if (row.name[0] == 'P' && row.name[1] >= '1' && row.name[1] <= '6') continue;
        // Checked before b is used as an index, so a surplus action ends the test instead of
        // reading past kButtonNames.
        ASSERT_LT(b, kButtonCount);
        EXPECT_STREQ(row.name, kButtonNames[b++]);
    }
    // Catches the opposite case, button names left over after the last action.
    EXPECT_EQ(kButtonCount, b);
    const struct {
        int code, index;
    } codes[] = {{0, -1},  {1, 0},   {11, 10}, {25, 24}, {26, -1}, {31, -1}, {32, -1},
                 {33, 25}, {63, 55}, {64, -1}, {255, -1}, {-1, -1}};
    // Codes 1 to 25 stand for indices 0 to 24 and codes 33 to 63 for 25 to 55, for example 63 - 8
    // = 55. The samples sit on both sides of each range's edges, where the answer must be -1.
    for (const auto &c : codes) EXPECT_EQ(c.index, ButtonIndexFromCode(c.code)) << c.code;
}

// A manager folder of the test's own and a clean settings key.
class RcProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = Unslashed(qvtest::FreshDirWindows("profiles"));
        // Bare file names such as "sample.rcm" are resolved against this folder, so it must be set
        // before a profile is loaded or saved.
        ProgramFolder = folder;
        DeleteTree(TAMSEL_SETTINGS_KEY);
        char old[MAX_PATH] = "";
        DWORD size = sizeof old;
        // The viewer's own setting is remembered before the next step overwrites it; TearDown puts
        // it back, or deletes the value if there was none.
        hadViewerPath = ReadHklmText("Software\\Quorvex\\Halyard", "Path", old, size);
        viewerPath = old;
        SetViewerFolder("");
        // Slots is global and outlives each test, so whatever an earlier test loaded has to be
        // cleared here.
        for (auto &slot : Slots) {
            slot.loaded = false;
            slot.programPath.clear();
            slot.profile.Reset();
        }
    }
    void TearDown() override
    {
        if (hadViewerPath) SetViewerFolder(viewerPath);
        else SHDeleteValueA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path");
        DeleteTree(TAMSEL_SETTINGS_KEY);
    }
    void SetViewerFolder(const std::string &path)
    {
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard",
                                            "Path", path));
    }
    std::string File(const std::string &name) { return folder + "\\" + name; }
    void Write(const std::string &name, const std::string &text)
    {
        ASSERT_TRUE(qvtest::WriteFileText(File(name), text));
    }
    std::string Value(int slot, const char *what)
    {
        // Values are named by two-digit slot and kind: slot 1 with "file" reads "01.file". The
        // text "<missing>" lets a test tell an absent value from an empty one.
        char name[16], buffer[MAX_PATH] = "<missing>";
        snprintf(name, sizeof name, "%02d.%s", slot, what);
        if (!ReadHklmText(TAMSEL_SETTINGS_KEY, name, buffer, sizeof buffer)) return "<missing>";
        return buffer;
    }
    void SetValue(int slot, const char *what, const std::string &value)
    {
        char name[16];
        snprintf(name, sizeof name, "%02d.%s", slot, what);
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, name, value));
    }
    // Reads the file through a test helper instead of TargetProfile::Load, so that what Save wrote
    // is checked apart from the loader.
    std::string Assigned(const std::string &file, const char *key)
    {
        return qvtest::WineProfileString(File(file), "Assign", key);
    }
    std::string folder;
    bool hadViewerPath = false;
    std::string viewerPath;
};

// The fields of an assignment are action, virtual key, Shift, Ctrl and Alt. Thus ",112,0,1,1"
// names no action and means key 112 with Ctrl and Alt.
const char kSample[] = "[Application]\r\napp=halyard\r\nclass=PeerClass\r\ncaption=\r\n"
                       "[Assign]\r\n"
                       "B_1=REC,88,1,0,0\r\n"   // an action: the numbers are ignored
                       "B_2=,88,1,0,0\r\n"      // a key: X with Shift
                       "B_3=XYZ,88,1,0,0\r\n"   // no such action: nothing at all
                       "B_4=rec\r\n"            // names ignore case
                       "B_5=,65\r\n"            // missing fields are 0
                       "B_BACK=BACK,0,0,0,0\r\n"
                       "B_F12=F12,0,0,0,0\r\n"
                       "B_EXT8=,112,0,1,1\r\n";

TEST_F(RcProfiles, LoadReadsActionsKeysAndKinds)
{
    Write("sample.rcm", kSample);
    // With false a bare name is looked up in the program folder; the calls with true pass a full
    // path.
    TargetProfile p;
    ASSERT_TRUE(p.Load("sample.rcm", false));
    EXPECT_EQ("halyard", p.appName);
    EXPECT_EQ(kKindOther, p.kind);  // the app name is compared case-sensitively
    EXPECT_EQ("PeerClass", p.windowClass);
    const struct {
        // Indices follow kButtonNames, in which P1 to P6 are left out: BACK is 40, F12 is 36 and
        // EXT8 is 55. Row 10, POWER, has no line in the sample and must come out all zero.
        int button;
        uint32_t tag;
        int vk, shift, ctrl, alt;
    } rows[] = {
        {0, 0x52454300, 0, 0, 0, 0}, {1, 0, 88, 1, 0, 0},          {2, 0, 0, 0, 0, 0},
        {3, 0x52454300, 0, 0, 0, 0}, {4, 0, 65, 0, 0, 0},          {40, 0x50524556, 0, 0, 0, 0},
        {36, 0x4C313200, 0, 0, 0, 0}, {55, 0, 112, 0, 1, 1},       {10, 0, 0, 0, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(kButtonNames[r.button]);
        EXPECT_EQ(r.tag, uint32_t(p.tag[r.button]));
        EXPECT_EQ(r.vk, p.vkey[r.button]);
        EXPECT_EQ(r.shift, p.shift[r.button]);
        EXPECT_EQ(r.ctrl, p.ctrl[r.button]);
        EXPECT_EQ(r.alt, p.alt[r.button]);
    }
    // The kind names: exact spelling only.
    for (auto [app, kind] : {std::pair<const char *, int>{"HALYARD", 1}, {"IvarelDVD4", 2},
                             {"IvarelDVD", 3}, {"IvarelDVR", 4}, {"ivareldvd", 5}, {"", 5}}) {
        Write("kind.rcm", std::string("[Application]\r\napp=") + app + "\r\n");
        // A new profile for each name, so that no kind can be carried over from the round before.
        TargetProfile k;
        ASSERT_TRUE(k.Load(File("kind.rcm").c_str(), true));
        EXPECT_EQ(kind, k.kind) << app;
    }
    // A missing file fails and leaves the profile as it was.
    EXPECT_FALSE(p.Load("missing.rcm", false));
    EXPECT_EQ("halyard", p.appName);
    // B_2's key, still there after the failed load.
    EXPECT_EQ(88, p.vkey[1]);
}

TEST_F(RcProfiles, SaveWritesTheTableNamesAndReadsBack)
{
    Write("sample.rcm", kSample);
    TargetProfile p, back;
    ASSERT_TRUE(p.Load("sample.rcm", false));
    // Changed in memory after loading, so the later check on "app" shows that Save writes the
    // profile's current name and not the sample's.
    p.appName = "Peer";
    ASSERT_TRUE(p.Save(File("out.rcm").c_str()));
    // The sample's 88,1 for this button is gone: loading an action drops its key fields, and
    // saving writes zeros for them.
    EXPECT_EQ("REC,0,0,0,0", Assigned("out.rcm", "B_1"));
    EXPECT_EQ(",88,1,0,0", Assigned("out.rcm", "B_2"));
    // The unknown action XYZ was loaded as nothing, and such a button is still written, as an
    // empty name with zeros.
    EXPECT_EQ(",0,0,0,0", Assigned("out.rcm", "B_3"));
    // Only the tag is kept, not the text read, so "rec" comes back in the table's spelling.
    EXPECT_EQ("REC,0,0,0,0", Assigned("out.rcm", "B_4"));
    EXPECT_EQ("BACK,0,0,0,0", Assigned("out.rcm", "B_BACK"));
    EXPECT_EQ("F12,0,0,0,0", Assigned("out.rcm", "B_F12"));
    EXPECT_EQ("Peer", qvtest::WineProfileString(File("out.rcm"), "Application", "app"));
    ASSERT_TRUE(back.Load(File("out.rcm").c_str(), true));
    EXPECT_EQ(0, memcmp(p.tag, back.tag, sizeof p.tag));
    EXPECT_EQ(0, memcmp(p.vkey, back.vkey, sizeof p.vkey));
    EXPECT_EQ(0, memcmp(p.alt, back.alt, sizeof p.alt));
}

TEST_F(RcProfiles, SaveThatCannotWriteReportsItAndKeepsTheSlotsFile)
{
    // Slot 1's profile cannot be written: a folder has its file's name.
    ASSERT_TRUE(CreateDirectoryA(File("App02.rcm").c_str(), nullptr));
    TargetProfile p;
    p.appName = "Peer";
    EXPECT_FALSE(p.Save(File("App02.rcm").c_str()));
    // Second way to fail: the folder meant to hold the file does not exist.
    EXPECT_FALSE(p.Save(File("no such folder\\x.rcm").c_str()));

    // Old values go straight into the registry while the slot in memory gets a new path, so the
    // checks can tell whether a failed save touched them.
    SetValue(1, "file", "Old.rcm");
    SetValue(1, "path", "C:\\old.exe");
    Slots[1].loaded = true;
    Slots[1].profile.appName = "Peer";
    Slots[1].profile.kind = kKindOther;
    Slots[1].programPath = "C:\\new.exe";
    Slots[2].loaded = true;
    Slots[2].profile.appName = "Other";
    Slots[2].profile.kind = kKindOther;
    // One slot that cannot be written makes the whole result false, even though slot 2 succeeds.
    EXPECT_FALSE(SaveAllProfiles());
    EXPECT_EQ("Old.rcm", Value(1, "file"));
    // The path is held back together with the file name; otherwise the registry would pair the new
    // program with the old profile.
    EXPECT_EQ("C:\\old.exe", Value(1, "path"));
    EXPECT_EQ("App03.rcm", Value(2, "file"));  // the others are still saved
    EXPECT_EQ("Other", qvtest::WineProfileString(File("App03.rcm"), "Application", "app"));
}

TEST_F(RcProfiles, SlotsLoadFromTheRegistryWithTheViewersDefault)
{
    Write("halyard.rcm", "[Application]\r\napp=HALYARD\r\nclass=Halyard_VideoWindowClass\r\n"
                         "[Assign]\r\nB_UP=UP,0,0,0,0\r\n");
    Write("peer.rcm", "[Application]\r\napp=Peer\r\n[Assign]\r\nB_2=,88,1,0,0\r\n");
    std::string other = Unslashed(qvtest::FreshDirWindows("elsewhere"));
    ASSERT_TRUE(qvtest::WriteFileText(other + "\\far.rcm", "[Application]\r\napp=Far\r\n"));
    // Four cases are set up: slot 1 has a name relative to the program folder, slot 2 a full path,
    // slot 3 no values at all and slot 4 a file that does not exist.
    SetValue(1, "file", "peer.rcm");
    SetValue(1, "path", "C:\\peer.exe");
    SetValue(2, "file", other + "\\far.rcm");
    SetValue(4, "file", "gone.rcm");
    // Slot 3 is filled in memory beforehand, to show that loading clears a slot without a file
    // instead of leaving old data in it.
    Slots[3].loaded = true;
    Slots[3].profile.appName = "Stale";
    Slots[3].profile.kind = kKindOther;

    // The viewer is not installed: slot 0 stays empty.
    EXPECT_EQ(kSlotCount, LoadAllProfiles());
    EXPECT_EQ(kKindNone, Slots[0].profile.kind);
    EXPECT_EQ("<missing>", Value(0, "path"));
    EXPECT_TRUE(Slots[1].loaded);
    EXPECT_EQ("Peer", Slots[1].profile.appName);
    EXPECT_EQ(88, Slots[1].profile.vkey[1]);
    EXPECT_EQ("C:\\peer.exe", Slots[1].programPath);
    EXPECT_EQ("Far", Slots[2].profile.appName);  // a full path
    EXPECT_EQ("", Slots[3].profile.appName);     // an empty file name resets the slot
    EXPECT_EQ(kKindNone, Slots[3].profile.kind);
    EXPECT_FALSE(Slots[4].loaded);

    // Installed (the program file is there), slot 0 takes the viewer's profile and path.
    std::string viewer = Unslashed(qvtest::FreshDirWindows("viewer"));
    ASSERT_TRUE(qvtest::WriteFileText(viewer + "\\Orvane.exe", "MZ"));
    SetViewerFolder(viewer);
    char path[MAX_PATH];
    ASSERT_TRUE(GetOwnAppPath(path));
    EXPECT_EQ(viewer + "\\Orvane.exe", path);
    // Having the viewer installed must not make the lookup of the other program succeed.
    EXPECT_FALSE(GetIvarelDVDPath(path));
    // Slot 0 still has no file value, so its profile can only come from the default, the
    // halyard.rcm written above.
    LoadAllProfiles();
    EXPECT_TRUE(Slots[0].loaded);
    EXPECT_EQ(kKindViewer, Slots[0].profile.kind);
    // Index 15 is UP: ten digits and POWER, MUTE, VIDEO, C and ENTER come before it.
    EXPECT_EQ(PackActionName("UP"), uint32_t(Slots[0].profile.tag[15]));
    // Loading also stores the path it found in the registry, which was "<missing>" after the first
    // load.
    EXPECT_EQ(viewer + "\\Orvane.exe", Value(0, "path"));
    EXPECT_EQ(viewer + "\\Orvane.exe", Slots[0].programPath);

    // Saving: loaded slots go to App%02d.rcm, the others get an empty file and keep their path.
    SetValue(5, "path", "C:\\kept.exe");
    ASSERT_TRUE(SaveAllProfiles());
    // File numbers count from one and slots from zero: slot 0 is saved as App01.rcm and slot 1 as
    // App02.rcm, whatever file they were loaded from.
    EXPECT_EQ("App01.rcm", Value(0, "file"));
    EXPECT_EQ("App02.rcm", Value(1, "file"));
    EXPECT_EQ("", Value(3, "file"));
    EXPECT_EQ("", Value(5, "file"));
    EXPECT_EQ("C:\\kept.exe", Value(5, "path"));
    EXPECT_EQ(",88,1,0,0", Assigned("App02.rcm", "B_2"));
    EXPECT_EQ("UP,0,0,0,0", Assigned("App01.rcm", "B_UP"));
}

}  // namespace
