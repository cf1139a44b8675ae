// The viewer's parts that need no running viewer: the mouse ring, aspect sizing, record checks
// of the window protocol, remote codes, the command line and the plug-in entry table.
#include "AppState.h"
#include "Commands.h"
#include "FilterPresence.h"
#include "MainLoop.h"
#include <uuids.h>
#include "MouseRing.h"
#include "PanelState.h"
#include "PluginTable.h"
#include "Protocol.h"
#include "ProtocolRecords.h"
#include "Remote.h"
#include "ScheduledRecording.h"
#include "TestKit.h"
#include "StartUp.h"
#include "ViewerWindows.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

// The wParam of each pushed message is its sequence number, so reading the ring back shows which
// messages were lost and whether the rest kept their order.
TEST(MouseRing, FullRingDropsTheOldestAndCountsIt)
{
    MouseRing ring;
    // The ring has kSize - 1 usable places, so kSize + 10 pushes lose 11 entries: the first wParam
    // read back is 11, the last is kSize + 9, and Dropped() must report 11.
    const unsigned pushed = MouseRing::kSize + 10;
    for (unsigned i = 0; i < pushed; ++i) ring.Push(nullptr, WM_LBUTTONDOWN, i, 0);
    // The ring keeps kSize - 1 entries: the newest ones, in order.
    std::vector<WPARAM> taken;
    MSG entry;
    while (ring.Pop(&entry)) taken.push_back(entry.wParam);
    // A fatal check, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(MouseRing::kSize - 1, taken.size());
    EXPECT_EQ(pushed - (MouseRing::kSize - 1), taken.front());
    EXPECT_EQ(pushed - 1, taken.back());
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(taken[i - 1] + 1, taken[i]);
    EXPECT_EQ(pushed - (MouseRing::kSize - 1), ring.Dropped());
}

TEST(AspectSizing, EdgesAndCornersFollowThePicture)
{
    // The side opposite the dragged one stays where it is. {100, 100, 900, 400} is 300 high, so at
    // 640:480 its width becomes 300 * 640 / 480 = 400: with a left corner dragged, left moves to
    // 900 - 400 = 500, with the top-right corner dragged, right moves to 100 + 400 = 500.
    struct Case {
        int edge;
        RECT in;
        RECT out;
        bool changed;
    } cases[] = {
        // 4:3 picture, no frame. Bottom-right corner dragged wide: height kept, width narrowed.
        {WMSZ_BOTTOMRIGHT, {0, 0, 800, 300}, {0, 0, 400, 300}, true},
        // Tall drag at a corner: width kept, height follows.
        {WMSZ_BOTTOMRIGHT, {0, 0, 400, 600}, {0, 0, 400, 300}, true},
        // Exactly 4:3 at a corner: nothing changes.
        {WMSZ_BOTTOMRIGHT, {0, 0, 640, 480}, {0, 0, 640, 480}, false},
        // Right edge: height follows the width.
        {WMSZ_RIGHT, {0, 0, 320, 100}, {0, 0, 320, 240}, true},
        // Top edge: width follows; the top-left corner moves for the top-left family.
        {WMSZ_TOP, {100, 100, 500, 400}, {100, 100, 500, 400}, false},
        {WMSZ_TOPLEFT, {100, 100, 900, 400}, {500, 100, 900, 400}, true},
        {WMSZ_BOTTOMLEFT, {100, 100, 900, 400}, {500, 100, 900, 400}, true},
        {WMSZ_TOPRIGHT, {100, 100, 900, 400}, {100, 100, 500, 400}, true},
    };
    for (const Case &c : cases) {
        // Works on a copy, since AdjustAspectRect changes the rectangle in place. The two zeros
        // are the frame's width and height, so the whole rectangle counts as picture.
        RECT r = c.in;
        EXPECT_EQ(c.changed, AdjustAspectRect(c.edge, &r, 0, 0, 640, 480)) << c.edge;
        EXPECT_EQ(c.out.left, r.left) << c.edge;
        EXPECT_EQ(c.out.top, r.top) << c.edge;
        EXPECT_EQ(c.out.right, r.right) << c.edge;
        EXPECT_EQ(c.out.bottom, r.bottom) << c.edge;
    }
}

TEST(AspectSizing, RatiosThatDivisionWouldTakeForEqualAreCompared)
{
    // 721 x 480 against a 720 x 479 picture: integer ratios are both 1, the real ones differ.
    RECT r = {0, 0, 721, 480};
    // 721 / 480 is about 1.5021 and 720 / 479 about 1.5031, so the rectangle is slightly too tall.
    // The width stays and the height becomes 721 * 479 / 720 = 479.67, cut to 479.
    EXPECT_TRUE(AdjustAspectRect(WMSZ_BOTTOMRIGHT, &r, 0, 0, 720, 479));
    EXPECT_EQ(721, r.right);
    EXPECT_EQ(479, r.bottom);
    // An empty rectangle has no height to form a ratio with; the expected answer is that nothing
    // changed.
    RECT zero = {0, 0, 0, 0};
    EXPECT_FALSE(AdjustAspectRect(WMSZ_BOTTOMRIGHT, &zero, 0, 0, 720, 480));
}

TEST(CopyDataRecords, EachCodeTakesOnlyItsLayout)
{
    // Larger than the biggest size in the table, 1320, and all zero, so the cases differ in
    // nothing but code, size and whether a data pointer is given.
    char buffer[2048] = {};
    // Some codes take one exact size: 3, 7 and 9 want 296 bytes, where 295 or 297 already fails
    // for code 3. Code 5 takes a length from 1 to 260. Code 6 takes either no data at all or at
    // least 8 bytes, so 4 is refused while 9 and 12 pass. A fitting size with a null pointer is
    // refused too, as 3, 5 and 6 show.
    struct Case {
        ULONG_PTR code;
        DWORD size;
        bool withData;
        bool accepted;
    } cases[] = {
        {3, 296, true, true},    {3, 295, true, false},  {3, 297, true, false},
        {3, 296, false, false},  {7, 296, true, true},   {7, 4, true, false},
        {8, 0, true, false},     {9, 296, true, true},   {9, 1320, true, false},
        {5, 260, true, true},    {5, 1, true, true},     {5, 0, true, false},
        {5, 261, true, false},   {5, 260, false, false}, {6, 0, false, true},
        {6, 8, true, true},      {6, 4, true, false},    {6, 9, true, true},
        {6, 12, true, true},
        {6, 8, false, false},    {10, 1320, true, true}, {10, 1319, true, false},
        {777, 1032, true, true}, {777, 8, true, false},  {201, 4, true, true},
        {201, 0, false, true},   {202, 0, false, true},  {4, 3, true, true},
    };
    // CheckCopyDataRecord returns null for a record it accepts and something else for one it
    // refuses, so comparing with nullptr gives the bool of the table.
    for (const Case &c : cases)
        EXPECT_EQ(c.accepted,
                  CheckCopyDataRecord(c.code, c.size, c.withData ? buffer : nullptr) == nullptr)
            << "code " << c.code << " size " << c.size;
}

TEST(CopyDataRecords, FixedTextStopsAtItsField)
{
    char field[8];
    // Fills the field to its last byte without a terminator: FixedText has to stop at the given
    // size, where strlen would read on past the array.
    memset(field, 'x', sizeof field);
    EXPECT_EQ(std::string(8, 'x'), FixedText(field, sizeof field));
    field[3] = 0;
    EXPECT_EQ("xxx", FixedText(field, sizeof field));
}

TEST(CopyDataRecords, WritablePathsStayInsideTheirFolder)
{
    // The comparison ignores case, refuses a path that climbs out through "..", and needs a
    // separator after the folder's name, so Schedule2 does not pass as Schedule. The folder itself
    // does not count as being inside itself.
    struct Case {
        const char *path;
        bool inside;
    } cases[] = {
        {"C:\\Suite\\Schedule\\_$000001.pra", true},
        {"c:\\suite\\schedule\\_$000001.pra", true},
        {"C:\\Suite\\Schedule\\..\\Orvane.exe", false},
        {"C:\\Suite\\Schedule2\\x.pra", false},
        {"C:\\Suite\\Schedule", false},
        {"D:\\Suite\\Schedule\\x.pra", false},
        {"\\\\server\\share\\x.pra", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.inside, IsPathInsideFolder(c.path, "C:\\Suite\\Schedule")) << c.path;
        // The same answers are expected when the folder is given with its trailing backslash.
        EXPECT_EQ(c.inside, IsPathInsideFolder(c.path, "C:\\Suite\\Schedule\\")) << c.path;
    }
}

TEST(CopyDataRecords, ItemFilesLieInTheViewersOrTheCardSoftwaresFolder)
{
    char kept[MAX_PATH];
    // IsSuiteItemFile reads the viewer's folder from the global App, so the real value is kept
    // aside and put back at the end. The checks in between are non-fatal, so the restoring line is
    // reached even when a case fails.
    strcpy(kept, App.appFolder);
    strcpy(App.appFolder, "C:\\Suite\\Viewer");
    const char *card = "Software\\Quorvex\\KOV7200";
    // Supplies the second permitted folder through the registry value for the lifetime of this
    // object.
    qvtest::ScopedRegistryText cardPath(HKEY_LOCAL_MACHINE, card, "Path", "C:\\Suite\\Card");
    // Both folders are accepted with their subfolders. Card2 shares only the first letters of the
    // card folder's name, and Card\.. resolves to C:\Suite, which is neither folder.
    const struct {
        const char *path;
        bool accepted;
    } cases[] = {
        {"C:\\Suite\\Viewer\\Schedule\\_$000001.pra", true},
        {"C:\\Suite\\Viewer\\item.pra", true},
        {"C:\\Suite\\Card\\TempPara\\0001.pra", true},
        {"C:\\Suite\\Other\\item.pra", false},
        {"C:\\Suite\\Card2\\item.pra", false},
        {"C:\\Suite\\Card\\..\\item.pra", false},
        {"C:\\Windows\\win.ini", false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.accepted, IsSuiteItemFile(c.path)) << c.path;
    strcpy(App.appFolder, kept);
}

// The channel is added to 50099 or 50199 and posted as a command: only the tables' channels
// pass (a channel of -10079 would be the manual recording command).
TEST(CopyDataRecords, TunerRequestsNeedABandAndAChannelOfItsTable)
{
    // Band and channel matter for input 2 alone: inputs 0 and 1 pass even with channel -10079 or
    // band 9. Band 1 ends at channel 62 and band 2 at 63, and channels start at 1. The refused
    // -10079 shows why the range counts: 50099 - 10079 = 40020, the recording command.
    const struct {
        int32_t input, band, channel;
        bool accepted;
    } cases[] = {
        {2, 0, 1, true},    {2, 1, 62, true},   {2, 2, 63, true},   {2, 2, 1, true},
        {2, 1, 63, false},  {2, 2, 64, false},  {2, 0, 0, false},   {2, 0, -10079, false},
        {2, 3, 5, false},   {2, -1, 5, false},  {0, 0, -10079, true}, {1, 9, 0, true},
    };
    for (const auto &c : cases) {
        // Value-initialised, so the fields that the case does not set are zero instead of stack
        // contents.
        ViewerRecordingRequest r{};
        r.input = c.input;
        r.tunerBand = c.band;
        r.channel = c.channel;
        EXPECT_EQ(c.accepted, CheckRequestTuning(r) == nullptr)
            << c.input << " " << c.band << " " << c.channel;
    }
}

TEST(RemoteButtons, ActionCodesGiveTheirCommands)
{
    // The ten digit codes run from 0x30000000 to 0x39000000 and give 41000 to 41009; the table
    // checks both ends. 0x31310000 starts with the same kind of byte but has a second one set, so
    // it must not be taken for a digit. The result 0 means that the code has no command.
    struct Case {
        DWORD code;
        UINT command;
    } cases[] = {
        {0x30000000, 41000},
        {0x39000000, 41009},
        {0x43000000, 40056},
        {0x454E5445, 41010},
        {0x55500000, 40110},
        {0x444F574E, 40111},
        {0x52494748, 40031},
        {0x4C454654, 40032},
        {0x504C4159, 40022},
        {0x50415553, 40023},
        {0x53544F50, 40021},
        {0x52454300, 40020},
        {0x46460000, 40024},
        {0x52455700, 40025},
        {0x4E455854, 40131},
        {0x50524556, 40130},
        {0x45585431, 1014},
        {0x45585432, 1015},
        {0x45585438, 40026},
        {0x4D555445, 40045},
        {0x56494445, 40018},
        {0x504F5745, 40001},
        {0x53310000, 40033},
        {0x4C310000, 40012},
        {0x4C320000, 40028},
        {0x4C330000, 40112},
        {0x52310000, 40122},
        {0x52320000, 40157},
        {0x52330000, 40002},
        // unknown codes, and a digit with trailing characters
        {0x58595A00, 0},
        {0x31310000, 0},
        {0, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.command, RemoteCommand(c.code)) << std::hex << c.code;
}

TEST(CommandLine, QuotedFieldsAreRejoined)
{
    // Fields are cut at spaces outside quotes and keep their quote marks. A run of spaces gives no
    // empty field, and a quote that is never closed takes the rest of the line with it.
    struct Case {
        const char *line;
        std::vector<std::string> fields;
    } cases[] = {
        {"/TV", {"/TV"}},
        {"/monitor:off \"C:\\My Videos\\a b.mpg\" /DVD",
         {"/monitor:off", "\"C:\\My Videos\\a b.mpg\"", "/DVD"}},
        {"\"C:\\open ended", {"\"C:\\open ended"}},
        {"a  b", {"a", "b"}},
        {"", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(c.fields, SplitCommandLine(c.line)) << c.line;
    // A null line is legal and gives the same empty list as an empty one.
    EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST(CommandLine, SwitchesAndFilesSetTheStartOptions)
{
    // The parser is given one file that exists and one that does not, so a real file is made
    // first. The spaces in its name make the quotes on the command line necessary.
    char file[MAX_PATH];
    GetTempPathA(sizeof file, file);
    // GetTempPathA returns the folder with its trailing backslash, so the name can be appended
    // directly.
    strcat(file, "viewer unit file.mpg");
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    // ParseCommandLine writes its results into the global App. Starting from default values makes
    // sure that the flags checked below come from this line and not from an earlier test.
    App = AppStateData();
    // One switch is in upper case and the other in lower case, as matching must not depend on
    // case. The missing file comes after the real one, so it would show if it replaced the path
    // already found.
    std::string line = std::string("/MONITOR:OFF \"") + file + "\" C:\\missing\\nothing.mpg /tv";
    ParseCommandLine(line.c_str());
    EXPECT_TRUE(App.monitorSwitchGiven);
    EXPECT_FALSE(App.monitorPictureOn);
    EXPECT_FALSE(App.monitorSoundOn);
    EXPECT_TRUE(App.startInTv);
    EXPECT_FALSE(App.startInDvd);
    EXPECT_NE(std::string::npos, App.pendingMediaPath.find("viewer unit file.mpg"))
        << App.pendingMediaPath;
    DeleteFileA(file);
    // Puts the defaults back, so that the switches parsed here do not reach the tests that follow.
    App = AppStateData();
}

TEST(NamedEvents, AnEventLeftSignalledIsResetWhenTaken)
{
    // Created as manual-reset and already signalled, like an event left over from an earlier run.
    // Holding this handle keeps the named object alive, so the next call finds it instead of
    // making a new one.
    HANDLE stale = CreateEventA(nullptr, TRUE, TRUE, "QV_VIEWER_UNIT_STALE");
    ASSERT_NE(nullptr, stale);
    // For a name that already exists, CreateEvent returns the existing object and ignores the
    // requested initial state. Without an explicit reset the taken event would still be signalled.
    HANDLE taken = CreateFreshEvent("QV_VIEWER_UNIT_STALE");
    ASSERT_NE(nullptr, taken);
    // Both handles name the same object, so the old one shows its state. A zero timeout only
    // polls, and WAIT_TIMEOUT means not signalled.
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(stale, 0));
    CloseHandle(taken);
    CloseHandle(stale);
}

TEST(PluginTable, HoldsTheFullNameListAndFillsItByName)
{
    CPluginEntryTable table;
    // A fatal check, since the calls below index the table up to kBlfEntryCount - 1.
    ASSERT_EQ(kBlfEntryCount, table.Count());
    EXPECT_STREQ("BLF_CanInitialize", table.ExportName(0));
    EXPECT_STREQ("KOV_Stop_Decode", table.ExportName(kBlfCoreEntryCount - 1));
    EXPECT_STREQ("IV_GetConfig", table.ExportName(kBlfEntryCount - 1));
    // Name and pointer are paired by position: index 45 has to be BLF_Play in the name list and
    // among the members. An entry inserted in one of them alone would put addresses into the wrong
    // members.
    EXPECT_EQ(reinterpret_cast<void *const *>(&table.BLF_Play), table.Slot(45));
    EXPECT_STREQ("BLF_Play", table.ExportName(45));

    // An export that the library lacks leaves its pointer null and does not make the load fail, so
    // a caller has to test an optional entry before calling it.
    ASSERT_TRUE(table.Load("viewer_test_plugin.dll"));
    HMODULE first = table.module;
    EXPECT_NE(nullptr, table.BLF_Initialize);
    EXPECT_NE(nullptr, table.KOV_SetTunerChannel);
    EXPECT_EQ(nullptr, table.DVD_SetAngle);  // not exported by the test plug-in
    EXPECT_EQ(nullptr, table.IV_GetConfig);
    // A second load frees the first library before it loads again.
    ASSERT_TRUE(table.Load("viewer_test_plugin.dll"));
    EXPECT_EQ(first, table.module);
    // Unload clears the entry pointers as well as freeing the library, because they would
    // otherwise point into unmapped code.
    table.Unload();
    EXPECT_EQ(nullptr, table.BLF_Initialize);
    // Windows counts the loads of a library. It is gone after a single Unload only if the second
    // Load had given back the first reference.
    EXPECT_EQ(nullptr, GetModuleHandleA("viewer_test_plugin.dll"));
    EXPECT_FALSE(table.Load("no_such_plugin.dll"));
    EXPECT_EQ(nullptr, table.BLF_Initialize);
}

TEST(LumioDecoder, RegistryListThenThePluginFolder)
{
    // A fatal assertion needs a function returning void, and here it leaves only the lambda, not
    // the test.
    auto setString = [](const char *key, const char *name, const char *value) {
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE,
                                                 nullptr, &k, nullptr));
        // The length of a REG_SZ value includes the terminating null, hence the + 1.
        RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                       DWORD(strlen(value) + 1));
        RegCloseKey(k);
    };
    const char *list = "Software\\Quorvex\\Media Control\\VideoPlayBack\\MPEG";
    // Two different base folders are set up so that the expected path shows which one is used: the
    // relative Dec\Drovek.dll must be joined to C:\Suite from the PAVILO key, not to C:\Lumio.
    setString("Software\\Quorvex\\Lumio7300", "Path", "C:\\Lumio");
    setString("Software\\Quorvex\\PAVILO", "Path", "C:\\Suite");
    setString(list, "00.Description", "LUMIO7300");
    setString(list, "00", "Dec\\Drovek.dll");
    setString(list, "01.Description", "Other");
    setString(list, "01", "other.dll");
    // A gap at 02 ends the list: entry 03 is never read.
    setString(list, "03.Description", "Lumio7300(DirectShow)");
    setString(list, "03", "Dec\\Wimsel.dll");
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    strcat(folder, "viewer_lumio");
    // The result is not checked, as the folder may remain from an earlier run and that is fine.
    CreateDirectoryA(folder, nullptr);
    setString("Software\\Quorvex\\Halyard", "Path", folder);
    std::string pluginFolder = std::string(folder) + "\\Plug-in";
    CreateDirectoryA(pluginFolder.c_str(), nullptr);
    // A copy left by an interrupted run would take the place of the listed decoder and spoil the
    // first half of the test.
    DeleteFileA((pluginFolder + "\\Drovek.dll").c_str());

    EXPECT_TRUE(FindLumioDecoder());
    EXPECT_TRUE(LumioDecoderFound);
    EXPECT_STREQ("C:\\Suite\\Dec\\Drovek.dll", LumioDecoderPath);
    // The DirectShow entry sits at 03, behind the gap, so it must stay unfound although its
    // description and file are in the registry.
    EXPECT_FALSE(LumioDsDecoderFound);

    // A Drovek.dll in the viewer's plug-in folder replaces the listed one.
    HANDLE h = CreateFileA((pluginFolder + "\\Drovek.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    // The file is empty, so its presence in the folder is enough to override the list. The second
    // call also shows that the search runs afresh and does not keep its first result.
    EXPECT_TRUE(FindLumioDecoder());
    EXPECT_EQ(pluginFolder + "\\Drovek.dll", std::string(LumioDecoderPath));

    DeleteFileA((pluginFolder + "\\Drovek.dll").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, list);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Lumio7300");
    HKEY k;
    // Removes the one value set here and leaves the key, unlike the two keys above, which are
    // deleted whole.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", 0, KEY_WRITE, &k) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(k, "Path");
        RegCloseKey(k);
    }
}

TEST(FilterPresence, EncoderNamesAreExact)
{
    // Names are compared with regard to case, so a lower-case first letter already fails. A null
    // name counts as no match, and the pair and the triple need every one of their names to match.
    EXPECT_EQ(1, IsVideoEncoderName("Ivarel MPEG Video Encoder"));
    EXPECT_EQ(0, IsVideoEncoderName("ivarel MPEG Video Encoder"));
    EXPECT_EQ(0, IsVideoEncoderName(nullptr));
    EXPECT_EQ(1, IsSoftwareEncoderPair("Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder"));
    EXPECT_EQ(0, IsSoftwareEncoderPair("Ivarel MPEG Video Encoder", nullptr));
    EXPECT_EQ(1, IsSoftwareEncoderTriple("Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder",
                                         "Ivarel Multiplexer"));
    EXPECT_EQ(0, IsSoftwareEncoderTriple("Ivarel MPEG Video Encoder", "Ivarel MPEG Audio Encoder",
                                         "Multiplexer"));
    // Bits are counted from zero: 8 is 1 << 3, so bit 3 is set and bit 4 is not.
    EXPECT_EQ(1, FlagBit3(8));
    EXPECT_EQ(0, FlagBit4(8));
}

TEST(FilterPresence, FindsAnInstalledFilterByItsExactName)
{
    // COM has to be initialised on this thread before the enumerator can be created.
    CoInitialize(nullptr);
    // A name the system's filter list holds, read here without the code under test.
    std::string existing;
    ICreateDevEnum *devices = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))));
    IEnumMoniker *monikers = nullptr;
    // Compared with S_OK and not through SUCCEEDED, because an empty category answers S_FALSE, a
    // success code, with a null enumerator.
    if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0) == S_OK) {
        IMoniker *moniker = nullptr;
        while (existing.empty() && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void **>(&bag)))) {
                // The property comes back as a VARIANT that owns its string, so it is cleared
                // after the text has been copied out, whatever type was read.
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) {
                    char name[1024] = "";
                    WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, name, sizeof name, nullptr,
                                        nullptr);
                    bool hasLetter = false;
                    // A name with at least one lower-case ASCII letter is needed, as the
                    // upper-case form made from it below must differ from the original. The search
                    // goes on past names without one.
                    for (char *c = name; *c; ++c) hasLetter = hasLetter || (*c >= 'a' && *c <= 'z');
                    if (hasLetter) existing = name;
                }
                VariantClear(&v);
                bag->Release();
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    ASSERT_FALSE(existing.empty()) << "no DirectShow filter is registered";
    IBaseFilter *filter = nullptr;
    // With a null output pointer the call only reports whether the filter is there.
    EXPECT_EQ(1, FindDirectShowFilter(CLSID_LegacyAmFilterCategory, existing.c_str(), nullptr));
    std::string upper = existing;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // Only the case differs from a name that was just found, so the answer 0 proves an exact
    // comparison. The output pointer must stay null when nothing matches.
    EXPECT_EQ(0, FindDirectShowFilter(CLSID_LegacyAmFilterCategory, upper.c_str(), &filter))
        << upper;
    EXPECT_EQ(nullptr, filter);
    EXPECT_EQ(
        0, FindDirectShowFilter(CLSID_LegacyAmFilterCategory, "No Such Filter Anywhere", nullptr));
    CoUninitialize();
}

namespace {
// A compressor that has its own dialogs: it answers ShowDialog with `answer` and keeps the call.
class DialogCompressor : public IAMVfwCompressDialogs {
public:
    // With hasDialogs false, QueryInterface refuses the dialog interface, which gives a compressor
    // without dialogs of its own.
    explicit DialogCompressor(HRESULT answer, bool hasDialogs = true) : answer_(answer), has_(hasDialogs) {}
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        *out = nullptr;
        // Handing out the object adds a reference, as COM requires, so a caller that forgets to
        // release leaves refs above its starting value.
        if (iid == IID_IUnknown || (has_ && iid == IID_IAMVfwCompressDialogs)) *out = this;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    // Counts without deleting, because the tests keep these objects on the stack. The count can
    // therefore still be read after the call under test.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    STDMETHODIMP ShowDialog(int kind, HWND window) override
    {
        kinds.push_back(kind);
        windows.push_back(window);
        return answer_;
    }
    STDMETHODIMP GetState(LPVOID, int *) override { return E_NOTIMPL; }
    STDMETHODIMP SetState(LPVOID, int) override { return E_NOTIMPL; }
    STDMETHODIMP SendDriverMessage(int, LONG, LONG) override { return E_NOTIMPL; }
    // Only its IUnknown side is reached through the filter pointer.
    IBaseFilter *AsFilter() { return reinterpret_cast<IBaseFilter *>(static_cast<IUnknown *>(this)); }

    // Starts at 1 for the test's own hold; balanced calls bring it back to 1.
    int refs = 1;
    std::vector<int> kinds;
    std::vector<HWND> windows;

private:
    HRESULT answer_;
    bool has_;
};
}  // namespace

TEST(FilterPresence, CompressorDialogGoesThroughTheCompressorsOwnInterface)
{
    HWND owner = GetDesktopWindow();
    DialogCompressor shown(S_OK);
    // True means that the compressor's ShowDialog succeeded. The kind and the owner window have to
    // arrive unchanged, which the two recorded lists confirm.
    EXPECT_TRUE(ShowCompressorDialog(owner, shown.AsFilter(), 1));
    EXPECT_TRUE(ShowCompressorDialog(owner, shown.AsFilter(), 8));
    EXPECT_EQ((std::vector<int>{1, 8}), shown.kinds);
    EXPECT_EQ((std::vector<HWND>{owner, owner}), shown.windows);
    EXPECT_EQ(1, shown.refs) << "the interface it asked for is released";
    // This compressor has the interface but its dialog fails; the next one lacks the interface, so
    // ShowDialog must not be reached at all. Both give false, as does a null filter.
    DialogCompressor refused(E_FAIL);
    EXPECT_FALSE(ShowCompressorDialog(owner, refused.AsFilter(), 2));
    DialogCompressor without(S_OK, false);
    EXPECT_FALSE(ShowCompressorDialog(owner, without.AsFilter(), 1));
    EXPECT_TRUE(without.kinds.empty());
    EXPECT_FALSE(ShowCompressorDialog(owner, nullptr, 1));
}

namespace {
// Gives a calendar time as one 64-bit count of 100-ns units, so that times can be subtracted and
// compared. Seconds stay zero, and the arguments must form a valid date.
long long FileTimeAt(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME t{};
    t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour, t.wMinute = minute;
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    // The cast comes before the shift, which needs 64 bits, and the unsigned low half is then
    // added without sign extension.
    return (long long)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
}
}

// The item's hour and minute name its start: across midnight either way, at any hour, across
// the end of a month and a year; an item later the same day starts that day however far ahead
// (not the day before's, which ended long ago), one that ended today is elapsed.
TEST(ScheduledTimes, StartIsTheDayOfItsTimeOfDayThatFitsNow)
{
    // The day before counts only while its run is still going: at 0:03 an item from 23:55 for 30
    // minutes ends at 0:25 and belongs to yesterday, but for 5 minutes it ended at 0:00 and
    // tonight's is meant. Likewise at 0:30, 23:00 for 30 minutes ended an hour ago, so today's
    // start is chosen although it is 22.5 hours ahead.
    struct Case {
        WORD year, month, day, hour, minute;  // now
        WORD startHour, startMinute, duration;
        WORD year2, month2, day2;  // the start's date
    } cases[] = {
        {2026, 12, 18, 23, 58, 0, 5, 30, 2026, 12, 19},    // just before midnight, start after it
        {2026, 12, 18, 22, 50, 1, 0, 30, 2026, 12, 19},    // not only hour 23 to hour 0
        {2026, 12, 19, 0, 3, 23, 55, 30, 2026, 12, 18},    // started before midnight, still running
        {2026, 12, 19, 0, 3, 23, 55, 5, 2026, 12, 19},     // ended before midnight: tonight's
        {2026, 12, 31, 23, 59, 0, 1, 30, 2027, 1, 1},      // the year's end
        {2026, 2, 28, 23, 50, 0, 10, 30, 2026, 3, 1},      // the month's end
        {2026, 12, 18, 12, 0, 12, 30, 30, 2026, 12, 18},   // the same day
        {2026, 12, 18, 12, 40, 12, 30, 30, 2026, 12, 18},  // started earlier today, running
        {2026, 12, 18, 12, 40, 12, 30, 5, 2026, 12, 18},   // ended earlier today: elapsed
        {2026, 12, 18, 8, 0, 21, 0, 60, 2026, 12, 18},     // 13 hours ahead
        {2026, 12, 18, 0, 30, 23, 0, 30, 2026, 12, 18},    // 22.5 hours ahead
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << " -> " << c.startHour
                                        << ":" << c.startMinute << " for " << c.duration);
        long long now = FileTimeAt(c.year, c.month, c.day, c.hour, c.minute);
        // The start's time of day on the current date is the candidate that NearestStart moves by
        // a day or leaves as it is.
        long long today = FileTimeAt(c.year, c.month, c.day, c.startHour, c.startMinute);
        // Minutes to 100-ns units in 64 bits: 30 minutes are 30 * 60 * 10,000,000 =
        // 18,000,000,000, too much for 32 bits.
        long long length = c.duration * 60LL * 10000000;
        EXPECT_EQ(FileTimeAt(c.year2, c.month2, c.day2, c.startHour, c.startMinute),
                  NearestStart(now, today, length));
    }
}

// This run's outcome replaces a code an earlier run left; two items of the same minute keep
// their own dated copies.
TEST(ScheduledResult, CodeIsThisRunsAndCopiesOfOneMinuteAreKept)
{
    // The folder is used as a prefix below, so it ends with its separator.
    std::string folder = qvtest::FreshDirWindows("scheduled_result");
    std::string results = folder + "Results";
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL",
                                        "ResultPath", results));
    std::string first = folder + "_$000001.pra", second = folder + "_$000002.pra";
    // The first file carries the code 14 of an earlier run, which the 0 written below has to
    // replace. The second has no RESULT section yet, so there the entry must be created.
    WritePrivateProfileStringA("RESULT", "KOVCODE", "14", first.c_str());
    WritePrivateProfileStringA("TV", "ProgramTitle", "second", second.c_str());
    WriteResultCode(first.c_str(), 0);
    WriteResultCode(second.c_str(), 14);
    // The default of 99 separates a missing entry from a stored 0, which is the value expected
    // here.
    EXPECT_EQ(0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", 99, first.c_str())));
    EXPECT_EQ(14, int(GetPrivateProfileIntA("RESULT", "KOVCODE", 99, second.c_str())));
    SYSTEMTIME start{};
    // Both backups get the same start, so both ask for the name 20261218-2105.par. The first takes
    // it and the second has to move on to the suffix _01 instead of overwriting.
    start.wYear = 2026, start.wMonth = 12, start.wDay = 18, start.wHour = 21, start.wMinute = 5;
    ASSERT_TRUE(BackupResultFile(first.c_str(), start));
    ASSERT_TRUE(BackupResultFile(second.c_str(), start));
    EXPECT_EQ(0, int(GetPrivateProfileIntA("RESULT", "KOVCODE", 99,
                                           (results + "\\20261218-2105.par").c_str())));
    EXPECT_EQ(14, int(GetPrivateProfileIntA("RESULT", "KOVCODE", 99,
                                            (results + "\\20261218-2105_01.par").c_str())));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL");
}

// The subclass on a plug-in's video window: mouse input that arrives on the plug-in's own thread
// reaches the viewer's video window by posting, so that thread never waits on a viewer thread that
// is itself waiting for the plug-in.
namespace {
// Filled by the window procedure, which runs on the thread that created the window. As long as
// that thread pumps no messages, posted input does not show up here.
std::vector<UINT> VideoMouse;

LRESULT CALLBACK MouseRecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Keeps only the three messages the test sends, as creating and destroying the window brings
    // others.
    if (m == WM_LBUTTONDOWN || m == WM_MOUSEMOVE || m == WM_RBUTTONUP) VideoMouse.push_back(m);
    return DefWindowProcA(w, m, wp, lp);
}

struct PluginThreadWork {
    CPluginEntryTable *table;
    // Starts at a value that is not zero, so that 0 afterwards proves the thread has run and its
    // messages were answered with 0.
    LRESULT answers = -1;
};

// Plays the plug-in: the window belongs to this thread, so the SendMessage calls run the subclass
// procedure here directly, just as real input for a plug-in window would.
DWORD WINAPI MouseOnPluginThread(void *p)
{
    auto *work = static_cast<PluginThreadWork *>(p);
    HWND window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    // SetWindowLongPtr returns the procedure it replaces. It is kept in the table that
    // App.panelPlugin points to, and is put back before the window is destroyed.
    work->table->savedProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OverlayWndSubclassProc)));
    work->answers = SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    // The answers are combined with OR, so the result is 0 only if all three messages were
    // answered with 0.
    work->answers |= SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    work->answers |= SendMessageA(window, WM_RBUTTONUP, 0, MAKELPARAM(7, 8));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(work->table->savedProc));
    DestroyWindow(window);
    return 0;
}
}  // namespace

TEST(VideoSubclass, MouseOnAPluginThreadIsPostedNotSent)
{
    // Created without WS_VISIBLE, so the real mouse does not reach it and the record holds nothing
    // but the test's messages.
    HWND video =
        CreateWindowA(qvtest::RegisterWindowClass("SubclassTestVideo", MouseRecordingProc), "",
                      WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(video);
    CPluginEntryTable table;
    HWND keptVideo = Viewer.videoWindow;
    CPluginEntryTable *keptPanel = App.panelPlugin;
    int keptMode = App.appMode, keptSubstate = App.appSubstate;
    Viewer.videoWindow = video;
    App.panelPlugin = &table;
    App.appMode = 1, App.appSubstate = 1;  // live view
    // Names this thread as the viewer's, so that the subclass sees the plug-in's thread as a
    // different one.
    SetViewerThread(GetCurrentThreadId());
    VideoMouse.clear();

    PluginThreadWork work{&table};
    HANDLE thread = CreateThread(nullptr, 0, MouseOnPluginThread, &work, 0, nullptr);
    // This thread serves no messages while it waits: a sent message would never return.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000)) << "the plug-in's thread hangs";
    CloseHandle(thread);
    EXPECT_EQ(0, work.answers);
    // Checked before pumping: the messages are still in this thread's queue, so an entry found now
    // could only have come from a direct call.
    EXPECT_TRUE(VideoMouse.empty()) << "nothing ran on the plug-in's thread";
    // Delivers the queued messages to the video window, on the thread that owns it.
    qvtest::PumpMessagesFor(100);
    EXPECT_EQ((std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_RBUTTONUP}), VideoMouse)
        << "posted to the viewer's video window, in order";

    Viewer.videoWindow = keptVideo;
    App.panelPlugin = keptPanel;
    App.appMode = keptMode, App.appSubstate = keptSubstate;
    // Withdraws this thread as the viewer's along with the other globals, before the window they
    // referred to is destroyed.
    SetViewerThread(0);
    DestroyWindow(video);
}

// Due times in 100-ns units take 64 bits: a due time past 214 s must not wrap into the past.
TEST(WaitableTimers, LongDueTimesStayInTheFuture)
{
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    ASSERT_TRUE(timer);
    // 300,000 ms are 3,000,000,000 units of 100 ns, more than the 2,147,483,647 of a signed 32-bit
    // value. Relative due times are passed as negative numbers; a wrapped one would turn positive,
    // be read as an absolute time long past, and fire at once.
    ArmTimerMs(timer, 300000, 0);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(timer, 300)) << "300 s is not yet due";
    // Arming the timer again replaces the 300-second setting. This also shows that the timer does
    // fire, so the timeout above was not due to one that was never armed.
    ArmTimerMs(timer, 30, 0);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(timer, 5000));
    CloseHandle(timer);
}

// The plug-in's progress callback runs on the plug-in's thread: it writes the recording time by
// a posted copy of the text, never by a SetWindowText that would wait for the viewer's thread.
namespace {
std::string PostedText;

// Stands in for the control window's handling of WM_APP_SETTEXT: wParam is the window to write to
// and lParam a text allocated with new[]. The receiver owns that text and frees it, since the
// sender has gone on by the time it arrives.
LRESULT CALLBACK SetTextControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_APP_SETTEXT) {
        char *text = reinterpret_cast<char *>(lp);
        PostedText = text;
        SetWindowTextA(reinterpret_cast<HWND>(wp), text);
        delete[] text;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

DWORD WINAPI ProgressOnPluginThread(void *)
{
    PluginEventInfo info{};
    // 3,723,000 ms are 3723 s = 1 * 3600 + 2 * 60 + 3. The hour is padded to two places with a
    // space, hence the leading blank in the expected text.
    info.elapsedMs = 3723000;  // 1:02:03
    OnPluginEvent(kBlfEventProgress, info, nullptr);
    return 0;
}
}  // namespace

TEST(PluginCallback, ProgressTextIsPostedToTheViewersThread)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND control =
        CreateWindowA(qvtest::RegisterWindowClass("CallbackTestControl", SetTextControlProc), "",
                      WS_POPUP, 0, 0, 200, 40, nullptr, nullptr, instance, nullptr);
    ASSERT_TRUE(control);
    // The display is a child of the control window and carries the identifier kRecordTimeDisplay,
    // by which it can be found from its parent.
    HWND display =
        CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 100, 20, control,
                      reinterpret_cast<HMENU>(INT_PTR(kRecordTimeDisplay)), instance, nullptr);
    HWND kept = Viewer.controlWindow;
    Viewer.controlWindow = control;
    PostedText.clear();

    HANDLE thread = CreateThread(nullptr, 0, ProgressOnPluginThread, nullptr, 0, nullptr);
    // This thread pumps nothing while it waits, so a callback that set the text directly would
    // block on it and run into the timeout.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000)) << "the plug-in's thread hangs";
    CloseHandle(thread);
    qvtest::PumpMessagesFor(100);
    EXPECT_EQ(" 1:02:03", PostedText);
    char text[32] = "";
    GetWindowTextA(display, text, sizeof text);
    EXPECT_STREQ(" 1:02:03", text);

    Viewer.controlWindow = kept;
    // Destroys the display too, as it is a child window.
    DestroyWindow(control);
}

// Message boxes show under the application's caption: formatted into a bounded buffer (an
// over-long text is cut, never overflows), as warnings, or from the string table as information.
namespace {
struct BoxCase {
    int kind;  // 0 ShowMessage, 1 ShowWarningMessage, 2 ShowInfoMessageId
    const char *text;
};

// A message box does not return until it is closed, so it runs on its own thread while the test
// looks for it and closes it.
DWORD WINAPI ShowBox(void *param)
{
    const BoxCase &c = *static_cast<const BoxCase *>(param);
    if (c.kind == 0) ShowMessage(nullptr, MB_OK, "%s and more", c.text);
    if (c.kind == 1) ShowWarningMessage(nullptr, "%s and more", c.text);
    if (c.kind == 2) ShowInfoMessageId(nullptr, 119);
    return 0;
}

// Called for each top-level window: TRUE continues the enumeration, FALSE ends it with the window
// stored through `found`. The process is compared as well as the caption, so that another running
// program with the same title is not taken.
BOOL CALLBACK FindCaptioned(HWND w, LPARAM found)
{
    char title[64] = "";
    GetWindowTextA(w, title, sizeof title);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != GetCurrentProcessId() || strcmp(title, App.caption) || !IsWindowVisible(w))
        return TRUE;
    *reinterpret_cast<HWND *>(found) = w;
    return FALSE;
}
}  // namespace

TEST(MessageBoxes, BoundedTextWarningsAndStringTableTexts)
{
    // Mapped as a data file, the program gives access to its string table without any of its code
    // running.
    HMODULE exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(exe);
    HINSTANCE kept = Viewer.instance;
    // The string table is looked up through Viewer.instance, so ShowInfoMessageId finds text 119
    // in the mapped program.
    Viewer.instance = exe;
    char done[256] = "";
    ASSERT_GT(LoadStringA(exe, 119, done, sizeof done), 0);
    // The 6000 characters must be cut to 2047 plus the terminator, so " and more" is lost as well.
    // A null icon in the table means that the icon is not checked.
    std::string text(6000, 'x');
    const struct {
        BoxCase box;
        std::string shown;
        LPCSTR icon;
    } cases[] = {{{0, text.c_str()}, std::string(2047, 'x'), nullptr},
                 {{1, text.c_str()}, std::string(2047, 'x'), IDI_WARNING},
                 {{2, nullptr}, done, IDI_INFORMATION}};
    for (const auto &c : cases) {
        HANDLE thread = CreateThread(nullptr, 0, ShowBox, const_cast<BoxCase *>(&c.box), 0, nullptr);
        // The lambda below fills this in, and it is reset for each case so that a box already
        // closed is not taken for the new one.
        HWND box = nullptr;
        EXPECT_TRUE(qvtest::PumpUntil(
            [&] {
                EnumWindows(FindCaptioned, reinterpret_cast<LPARAM>(&box));
                return box != nullptr;
            },
            10000))
            << "kind " << c.box.kind;
        if (box) {
            char shown[8192] = "";
            // 0xFFFF is the identifier of the box's text control.
            GetDlgItemTextA(box, 0xFFFF, shown, sizeof shown);
            EXPECT_EQ(c.shown, shown) << "kind " << c.box.kind;
            if (c.icon)
                EXPECT_EQ(LoadIconA(nullptr, c.icon),
                          reinterpret_cast<HICON>(SendDlgItemMessageA(box, 1088, STM_GETICON, 0, 0)))
                    << "kind " << c.box.kind;
            // Presses OK by posting, so this thread does not wait for the box. Without it the
            // worker would never end and the wait below would time out.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
        CloseHandle(thread);
    }
    Viewer.instance = kept;
    FreeLibrary(exe);
}

// A window is the same as or a child of another: itself, its children and their children, not
// its parent, a sibling or no window.
TEST(WindowTests, SameOrChildWindow)
{
    HWND top = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
    HWND grandchild =
        CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 2, 2, child, nullptr, nullptr, nullptr);
    HWND other = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && child && grandchild && other);
    // The first window is the possible ancestor and the second the one asked about, so swapping
    // them turns true into false: {top, child} holds and {child, top} does not. A null on either
    // side gives false.
    const struct {
        HWND a, b;
        bool expected;
    } cases[] = {{top, top, true},       {top, child, true},   {top, grandchild, true},
                 {child, top, false},    {top, other, false},  {other, child, false},
                 {top, nullptr, false},  {nullptr, top, false}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].expected, IsSameOrChildWindow(cases[i].a, cases[i].b)) << "case " << i;
    // Takes the child and the grandchild with it; the separate popup has to be destroyed on its
    // own.
    DestroyWindow(top);
    DestroyWindow(other);
}

// The control window's command of each input.
TEST(InputCommands, EachInputHasItsCommand)
{
    // Inputs 3 and -1 share 40196, so an input without a command of its own falls back to that
    // one.
    const struct {
        int input;
        UINT command;
    } cases[] = {{0, 40014}, {1, 40015}, {2, 40016}, {9, 40197}, {15, 40195}, {3, 40196}, {-1, 40196}};
    for (const auto &c : cases) EXPECT_EQ(c.command, InputCommandOf(c.input)) << c.input;
}

// The panel's tooltips come from the string table by the viewer's state, in the user
// interface's language.
TEST(PanelTips, TextFollowsTheStateAndTheMode)
{
    HMODULE exe = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(exe);
    HINSTANCE kept = Viewer.instance;
    // PanelTipText takes its texts from the module in Viewer.instance, here the program mapped for
    // its resources.
    Viewer.instance = exe;
    // The same button gets its text from mode and substate together: 40021 reads "Stop recording"
    // at 2,1, "Stop playing" at 2,3 and "Stop timeshifting" at 1,3. An empty text stands for no
    // tip, either because the state offers none, as 40030 at 3,1, or because the control has none,
    // as 9999.
    const struct {
        int mode, substate, control;
        const char *text, *japanese;
    } cases[] = {
        {1, 1, 40022, "Play", "再生"},
        {2, 2, 40022, "Play with recording", "追っかけ再生"},
        {1, 1, 40030, "Start timeshifting", "タイムシフト開始"},
        {3, 1, 40030, "", ""},
        {3, 1, 40021, "Stop", "停止"},
        {2, 3, 40021, "Stop playing", "再生停止"},
        {2, 1, 40021, "Stop recording", "録画停止"},
        {1, 3, 40021, "Stop timeshifting", "タイムシフト停止"},
        {2, 1, 40020, "REC remaining time", "録画残り時間"},
        {1, 1, 40020, "Start recording", "録画開始"},
        {1, 1, 40023, "Pause and timeshifting", "一時停止（タイムシフト）"},
        {2, 2, 40023, "Pause and play with recording", "一時停止（追っかけ再生）"},
        {3, 1, 40023, "Pause", "一時停止"},
        {1, 1, 40031, "Channel Up", "チャンネル＋"},
        {1, 1, 40035, "Show Media Library", "メディアライブラリを表示"},
        {1, 1, 40157, "DVD Play", "DVD再生"},
        {1, 1, 40056, "", ""},
        {1, 1, 9999, "", ""},
    };
    for (const auto &c : cases) {
        App.appMode = c.mode;
        App.appSubstate = c.substate;
        // UiText picks the English or the Japanese text by the language of the user interface, so
        // the test holds on systems of either language.
        EXPECT_EQ(qvtest::UiText(c.text, c.japanese), PanelTipText(c.control))
            << c.mode << "," << c.substate << " " << c.control;
    }
    // Resets the mode and substate left by the last case.
    App = AppStateData();
    Viewer.instance = kept;
    FreeLibrary(exe);
}
