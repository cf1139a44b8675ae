// The card device objects: defaults of the unserved slots, and the card-API device over the
// encoder API and the recording utility library of the build on the simulated card.
#include "CardDevice.h"
#include "PluginDevice.h"
#include "PluginTable.h"
#include "TestKit.h"
#include "../../driver/tests/TunerUnitStandIns.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// Preloaded into output variables before a call, so that a slot which answers without serving can
// be shown to have written nothing through the pointer it was given.
const int kUntouched = 0x5A5A5A5A;

// Builds the drive path by putting "Z:" before QV_BIN_DIR and turning its slashes round: "/a/b"
// becomes "Z:\a\b". No backslash is added at the end, so callers put one before a file name. The
// variable must be set, because a std::string cannot be built from a null pointer.
std::string BinFolder()
{
    std::string bin = "Z:" + std::string(getenv("QV_BIN_DIR"));
    for (char &c : bin)
        if (c == '/') c = '\\';
    return bin;
}

// Stores the folder the card device loads its libraries from. An empty text deletes the value
// instead of storing an empty string, which gives the "no path" state. The fatal assertion here
// leaves this helper but not the test that called it, and the key lies under HKEY_LOCAL_MACHINE,
// so the tests need the right to write there.
void SetCardPath(const std::string &path)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    // The result of the delete is not looked at, since a value that is already absent is the
    // wanted state. The stored size counts the terminating zero, which belongs to REG_SZ data.
    if (path.empty())
        RegDeleteValueA(key, "Path");
    else
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                       DWORD(path.size() + 1));
    RegCloseKey(key);
}

// The card plug-in's encoder client, held here as the plug-in would hold it.
int pluginEncId;
// Stands in the table's KOV_GetEncID slot. It answers FALSE while pluginEncId is 0, so 0 means "no
// client yet"; the id is written out in both cases.
BOOL BLF_CALL TestGetEncId(int *id)
{
    *id = pluginEncId;
    return pluginEncId != 0;
}
// One card, with number 1: this agrees with the single simulated board and with the codec number
// the decoder test selects.
BOOL BLF_CALL TestGetCardNumberInfo(int *count, int *card)
{
    *count = 1;
    *card = 1;
    return TRUE;
}

// CardApiDevice, CardTable, the environment and the registry path outlive a test. The fixture
// therefore starts without a plug-in client and ends with the device closed and the path back at
// the build folder. A test that needs the client installs the two table functions itself.
class CardDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8003001");
        CardTable.KOV_GetEncID = nullptr;
        CardTable.KOV_GetCardNumberInfo = nullptr;
        pluginEncId = 0;
    }
    // Opens are counted, so a test that stopped at a fatal assertion can leave more than one
    // behind. The loop ends because a Close() on an open device lowers openCount by one.
    void TearDown() override
    {
        while (CardApiDevice.openCount > 0) CardApiDevice.Close();
        CardTable.KOV_GetEncID = nullptr;
        CardTable.KOV_GetCardNumberInfo = nullptr;
        SetCardPath(BinFolder());
    }
};

TEST_F(CardDeviceTest, UnservedSlotsAnswerTheirFamilyDefaults)
{
    // The same variable serves as the output of the status and the tuner-count slot; it must still
    // hold the sentinel after both, whatever the slots return.
    int status = kUntouched;
    CardInterface *devices[] = {&DefaultCardDevice, &NoCardDevice};
    for (CardInterface *device : devices) {
        EXPECT_EQ(1, device->ENC_Get_Status(reinterpret_cast<INT_PTR>(&status)));
        EXPECT_EQ(kUntouched, status);
        EXPECT_EQ(0, device->BRAKEL_GetTunerInfoCount(reinterpret_cast<INT_PTR>(&status), 0));
        EXPECT_EQ(kUntouched, status);
        // A device that cannot ask the card does not refuse the overlay (a refusal would turn
        // picture and sound off at a start with the monitor switch).
        EXPECT_EQ(0, device->ENC_Can_Overlay_Window(0, 160, 120));
        EXPECT_EQ(-1, device->DVDVR_KovCreateInfo(0, 0));
        EXPECT_EQ(-1, device->DVDVR_KovCheckParam(0, 0, 0, 0, 0, 0));
        // A module check that could not run never reads as success.
        SetLastError(0);
        // The last error was just set to 0, so an answer taken straight from GetLastError() would
        // be 0 and read as a passed check. The slot has to give a nonzero value even then.
        EXPECT_NE(0, device->DVDVR_KovCheckModule());
        EXPECT_EQ(1, device->GetInternalTunerDisabled(0));
    }
    // The default device reports success from Open() but does not count it, so there is nothing to
    // close afterwards.
    EXPECT_EQ(1, DefaultCardDevice.Open());
    EXPECT_EQ(0, DefaultCardDevice.openCount);
}

TEST_F(CardDeviceTest, NoPathLoadsNothingFromTheSearchPath)
{
    // Yarnel.dll lies beside this test: a search by bare name would find it.
    SetCardPath("");
    EXPECT_EQ(0, CardApiDevice.Open());
    EXPECT_EQ(0, CardApiDevice.openCount);
    EXPECT_EQ(nullptr, CardApiDevice.apiModule);
    // GetModuleHandleA looks a module up without loading it. It would find a library that was
    // loaded and then forgotten, which the null apiModule alone would not show.
    EXPECT_EQ(nullptr, GetModuleHandleA("Yarnel.dll"));
}

TEST_F(CardDeviceTest, FailedEncoderApiLoadLeavesNoUtilityLibrary)
{
    // File names are joined to this folder directly, so its text already ends in a separator,
    // unlike that of BinFolder().
    std::string folder = qvtest::FreshDirWindows("viewer_card_brakel_only");
    ASSERT_TRUE(
        CopyFileA((BinFolder() + "\\Brakel.dll").c_str(), (folder + "brakel.dll").c_str(), FALSE));
    // The folder must hold just one of the two libraries, or the open below could succeed. The
    // result is not checked, because the file is normally not there.
    DeleteFileA((folder + "Yarnel.dll").c_str());
    SetCardPath(folder);
    // Open() needs both libraries: when one fails to load, the other must be given back, in the
    // kept handle as well as in the process. The module is looked up by its full path, so that a
    // copy loaded from the build folder would not be taken for this one.
    EXPECT_EQ(0, CardApiDevice.Open());
    EXPECT_EQ(nullptr, CardApiDevice.utilModule);
    EXPECT_EQ(nullptr, GetModuleHandleA((folder + "brakel.dll").c_str()));
}

TEST_F(CardDeviceTest, OpenIsCountedAndTheLastCloseReleases)
{
    // Set explicitly, because the fixture restores the path after a test and not before it.
    SetCardPath(BinFolder());
    ASSERT_EQ(1, CardApiDevice.Open());
    ASSERT_EQ(1, CardApiDevice.Open());
    EXPECT_NE(nullptr, GetModuleHandleA("Yarnel.dll"));
    EXPECT_NE(nullptr, CardApiDevice.utilModule);
    // The count goes from 2 to 1, and the libraries must stay for the open that is left. The next
    // Close() takes it to 0 and unloads them.
    CardApiDevice.Close();
    EXPECT_EQ(1, CardApiDevice.openCount);
    EXPECT_NE(nullptr, CardApiDevice.apiModule);
    CardApiDevice.Close();
    EXPECT_EQ(0, CardApiDevice.openCount);
    EXPECT_EQ(nullptr, CardApiDevice.apiModule);
    EXPECT_EQ(nullptr, GetModuleHandleA("Yarnel.dll"));
    // A surplus Close() must stay at 0. A count of -1 would let the next Open() end at 0 with the
    // libraries loaded.
    CardApiDevice.Close();
    EXPECT_EQ(0, CardApiDevice.openCount);
}

// SetUp() cleared the table's entries, so the device cannot learn of a client. The status slot
// then falls back to its default answer 1 and leaves the output alone, while taking and releasing
// an id needs no client.
TEST_F(CardDeviceTest, WithoutThePluginsClientOnlyTheIdCallsWork)
{
    SetCardPath(BinFolder());
    ASSERT_EQ(1, CardApiDevice.Open());
    int status = kUntouched;
    EXPECT_EQ(1, CardApiDevice.ENC_Get_Status(reinterpret_cast<INT_PTR>(&status)));
    EXPECT_EQ(kUntouched, status);
    int id = 0;
    // Fatal on failure, so that the release below is given a real id. Ids start at 1, which keeps
    // 0 free for "no client" in TestGetEncId.
    ASSERT_EQ(0, CardApiDevice.ENC_GET_ID(reinterpret_cast<INT_PTR>(&id)));
    EXPECT_GE(id, 1);
    EXPECT_EQ(0, CardApiDevice.ENC_RELEASE_ID(id));
    // The utility library answers without an encoder client; it has no still-picture dialog.
    EXPECT_EQ(0, CardApiDevice.BRAKEL_StillPictureDialog(0, 0));
}

TEST_F(CardDeviceTest, DecoderRecordReadsBackWhatWasSet)
{
    SetCardPath(BinFolder());
    ASSERT_EQ(1, CardApiDevice.Open());
    // Take and initialise the client that the card plug-in would hold.
    ASSERT_EQ(0, CardApiDevice.ENC_GET_ID(reinterpret_cast<INT_PTR>(&pluginEncId)));
    // From here the device can find the client, as TestGetEncId passes on the id just taken. The
    // entries must be in place before the codec number is set and the encoder initialised, since
    // those calls act for that client.
    CardTable.KOV_GetEncID = TestGetEncId;
    CardTable.KOV_GetCardNumberInfo = TestGetCardNumberInfo;
    ASSERT_EQ(0, CardApiDevice.ENC_Set_Codec_Number(1));
    ASSERT_EQ(0, CardApiDevice.ENC_Initialize()) << std::hex << CardApiDevice.ENC_Get_Last_Error();

    // Cleared first, so that a boardCount of 1 can come only from the call; the board number is
    // filled in beforehand to say which board is asked about.
    Codec_Config config{};
    config.board = 1;
    EXPECT_EQ(0, CardApiDevice.ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&config)));
    EXPECT_EQ(1, config.boardCount);
    int inputs = 0;
    EXPECT_EQ(
        0, CardApiDevice.ENC_Get_Video_Input_Source_Ex(reinterpret_cast<INT_PTR>(&inputs), 0, 0));
    EXPECT_EQ(7, inputs);  // composite, S-video and the tuner unit

    // Noise reduction (mode), the two register values and ghost reduction, as the viewer sets them.
    const struct {
        int inUse, mode, regs, switch16, ghost;
    } cases[] = {{1, 2, 0x09C86108, 0, 1}, {1, 0, 0x0A106208, 0, 0}, {1, 1, 0x09C86108, 0, 1}};
    // The mode changes from 2 to 0 to 1 and neighbouring cases differ in registers and ghost
    // reduction too, so a set that did nothing would read back the previous case and fail.
    for (const auto &c : cases) {
        ASSERT_EQ(0, CardApiDevice.ENC_Set_MN673794_Parameter(c.inUse, c.mode, c.regs, c.switch16,
                                                              c.ghost, 0, 0, 0))
            << std::hex << CardApiDevice.ENC_Get_Last_Error();
        MN673794_Parameter back{};
        ASSERT_EQ(0, CardApiDevice.ENC_Get_MN673794_Parameter(reinterpret_cast<INT_PTR>(&back)));
        EXPECT_EQ(c.inUse, back.word0);
        EXPECT_EQ(c.mode, back.ycMode);
        // One argument carries both register values. For 0x09C86108 the low half 0x6108 must come
        // back in reg3c and the high half 0x09C8 in reg3d.
        EXPECT_EQ(c.regs & 0xFFFF, back.reg3c);
        // Shifted as unsigned, so that a value with its top bit set would not be filled with sign
        // bits.
        EXPECT_EQ(unsigned(c.regs) >> 16, back.reg3d);
        EXPECT_EQ(c.switch16, back.word12);
        EXPECT_EQ(c.ghost, back.ghostReducer);
    }
    // Undone in the reverse order of the start: the encoder is terminated while its client id is
    // still held, then the id is released.
    EXPECT_EQ(0, CardApiDevice.ENC_Terminate());
    EXPECT_EQ(0, CardApiDevice.ENC_RELEASE_ID(pluginEncId));
}
}

namespace {
// Runs PluginCardDevice over a test plug-in loaded into the global DirectShowTable. The plug-in
// exports counters of its own, so a test can compare what the device believes it holds with what
// the plug-in handed out.
class PluginDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DirectShowTable.Load("viewer_test_plugin.dll"));
        live = reinterpret_cast<long(__cdecl *)()>(
            GetProcAddress(DirectShowTable.module, "TestPlugin_LiveLists"));
        bad = reinterpret_cast<long(__cdecl *)()>(
            GetProcAddress(DirectShowTable.module, "TestPlugin_BadReleases"));
        refs = reinterpret_cast<long(__cdecl *)()>(
            GetProcAddress(DirectShowTable.module, "TestPlugin_PropertyRefs"));
        // A fatal failure in SetUp() makes the test framework skip the test body, so no test calls
        // through a null counter.
        ASSERT_TRUE(live && bad && refs);
    }
    // The device must be closed before the table is unloaded, because the last Close() gives the
    // device lists back to the plug-in, whose code has to be there to take them.
    void TearDown() override
    {
        while (PluginCardDevice.openCount > 0) PluginCardDevice.Close();
        DirectShowTable.Unload();
    }
    // These point into the plug-in's module and are valid only until Unload().
    long (*live)() = nullptr;
    long (*bad)() = nullptr;
    long (*refs)() = nullptr;
};

TEST_F(PluginDeviceTest, NestedOpenAndCloseKeepTheDeviceLists)
{
    ASSERT_EQ(1, PluginCardDevice.Open());
    // The plug-in's count of lists still out: one for each category after the first open.
    EXPECT_EQ(CPluginCardDevice::kCategories, live());
    ASSERT_EQ(1, PluginCardDevice.Open());
    EXPECT_EQ(CPluginCardDevice::kCategories, live());  // no second set handed out and lost
    PluginCardDevice.Close();
    EXPECT_EQ(CPluginCardDevice::kCategories, live());  // still open: the lists stay
    for (int i = 0; i < CPluginCardDevice::kCategories; ++i)
        EXPECT_NE(nullptr, PluginCardDevice.deviceLists[i]);
    PluginCardDevice.Close();
    EXPECT_EQ(0, live());
    // Closing a closed device must not hand the lists back a second time; the plug-in's count of
    // bad releases has to stay at 0.
    PluginCardDevice.Close();
    EXPECT_EQ(0, bad());
}

TEST_F(PluginDeviceTest, CapabilityWordAndChannelCounts)
{
    ASSERT_EQ(1, PluginCardDevice.Open());
    // "KOV Capture" adds 0x101, the decoder chip's bit adds 0x2000.
    EXPECT_EQ(0x8008004u | 0x101u | 0x2000u, PluginCardDevice.codecConfig.flags);
    int count = 0;
    EXPECT_EQ(0, PluginCardDevice.TUNER_GET_ChannelCount(1, reinterpret_cast<INT_PTR>(&count)));
    EXPECT_EQ(62, count);
    // The device's word carries the external tuner unit's bit: 113 cable channels read as 63.
    EXPECT_EQ(0, PluginCardDevice.TUNER_GET_ChannelCount(2, reinterpret_cast<INT_PTR>(&count)));
    EXPECT_EQ(63, count);
    // Set after Open(), yet it shows in the record asked for below, so the tuner's part is joined
    // in when the record is read. The base word changes from 0x8008004 to 0x801C004, and the whole
    // becomes 0x801E105.
    TunerCaps = 0x8000000;
    Codec_Config config{};
    EXPECT_EQ(0, PluginCardDevice.ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&config)));
    EXPECT_EQ(0x801C004u | 0x101u | 0x2000u, config.flags);
    // The word is global, and other tests compare capability bits that it would change.
    TunerCaps = 0;
}

TEST_F(PluginDeviceTest, DecoderRecordRoundTripsThroughThePropertySet)
{
    ASSERT_EQ(1, PluginCardDevice.Open());
    const struct {
        int mode;
        const int *pair;
        int ghost;
    } cases[] = {{0, kNoiseLowPair, 1},
                 {1, kNoiseLowPair, 0},
                 {2, kNoiseLowPair, 1},
                 {2, kNoiseHighPair, 0}};
    for (const auto &c : cases) {
        // Packs the two register values as the slot expects them: the first in the low 16 bits,
        // the second in the high 16 bits.
        int pair = c.pair[0] | (c.pair[1] << 16);
        ASSERT_EQ(
            0, PluginCardDevice.ENC_Set_MN673794_Parameter(0, c.mode, pair, 0, c.ghost, 0, 0, 0));
        MN673794_Parameter back{};
        ASSERT_EQ(0, PluginCardDevice.ENC_Get_MN673794_Parameter(reinterpret_cast<INT_PTR>(&back)));
        EXPECT_EQ(c.mode, back.ycMode) << c.mode;
        EXPECT_EQ(c.ghost, back.ghostReducer) << c.mode;
        // The pair is passed in all cases but compared for mode 2 alone; in the other modes the
        // test relies on nothing but the mode and ghost reduction.
        if (c.mode == 2) {
            EXPECT_EQ(c.pair[0], back.reg3c);
            EXPECT_EQ(c.pair[1], back.reg3d);
        }
    }
    // Every use of the interface gave back its reference.
    EXPECT_EQ(1, refs());
    int value = -1;
    EXPECT_EQ(0, PluginCardDevice.SetInternalTunerDisabled(1));
    EXPECT_EQ(0, PluginCardDevice.GetInternalTunerDisabled(reinterpret_cast<INT_PTR>(&value)));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(PluginCardDevice.SetCaptureFlag16(true));
}

// Picture items reach the plug-in's parameter numbers; on a board with the decoder chip the
// brightness and contrast stay at the device's defaults.
TEST_F(PluginDeviceTest, PictureItemsMapToThePluginsParameters)
{
    ASSERT_EQ(1, PluginCardDevice.Open());
    // A precondition of the table below: items 1 and 4 have their expected values only on a board
    // with this bit.
    ASSERT_TRUE(PluginCardDevice.codecConfig.flags & 0x2000);
    const struct {
        // A written item reads back 50 + item, so item 16 gives 66. Items 1 and 4 are not passed
        // on and read their defaults 100 and 101, not 51 and 54.
        int item, parameter, readBack;
    } items[] = {{1, 0, 100}, {2, 2, 52}, {4, 1, 101}, {8, 3, 58},
                 {16, 4, 66}, {32, 6, 82}, {64, 5, 114}, {128, 7, 178}};
    for (const auto &c : items) {
        SCOPED_TRACE(c.item);
        // The set answers 0, which is success, even for the two items whose value the device
        // leaves alone.
        EXPECT_EQ(0, PluginCardDevice.ENC_Set_Video_Parameter_Ex(c.item, 50 + c.item));
        int value = -1;
        EXPECT_EQ(0, PluginCardDevice.ENC_Get_Video_Parameter_Ex(c.item, reinterpret_cast<INT_PTR>(&value)));
        EXPECT_EQ(c.readBack, value);
        Video_Parameter_Range_Ex range{};
        EXPECT_EQ(0, PluginCardDevice.ENC_Get_Video_Parameter_Range_Ex(c.item, reinterpret_cast<INT_PTR>(&range)));
        EXPECT_EQ(1, range.supported);
        EXPECT_EQ(255, range.maximum);
        // The test plug-in's default for parameter n is 100 + n, so the default tells which
        // parameter was asked. The numbers do not follow the order of the item bits: item 32 must
        // give 106 and item 64 must give 105.
        EXPECT_EQ(100 + c.parameter, range.defaultValue);
    }
    // Item 256 reads 0 and answers failure; an item without a parameter is not set, and its
    // range is parameter 0's.
    int value = -1;
    EXPECT_EQ(1, PluginCardDevice.ENC_Get_Video_Parameter_Ex(256, reinterpret_cast<INT_PTR>(&value)));
    EXPECT_EQ(0, value);
    EXPECT_EQ(1, PluginCardDevice.ENC_Set_Video_Parameter_Ex(256, 5));
    Video_Parameter_Range_Ex range{};
    // A default of 100 is 100 + 0, which shows that parameter 0 answered for the unknown item.
    EXPECT_EQ(0, PluginCardDevice.ENC_Get_Video_Parameter_Range_Ex(512, reinterpret_cast<INT_PTR>(&range)));
    EXPECT_EQ(100, range.defaultValue);
}

const char kTunerControl[] = "Software\\Quorvex\\Tuner Control";

// Gives 7 when the key or the value is missing, since the variable then keeps its starting value.
// The test stores 0 or 1, so 7 can't be mistaken for a stored setting.
DWORD StoredGhost()
{
    DWORD value = 7, size = sizeof value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTunerControl, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    RegQueryValueExA(key, "HESTLE_GHOST", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return value;
}

// A capture device that does not keep the decoder word leaves ghost reduction to the external
// tuner unit: "HESTLE_GHOST" and the unit's TV-audio mode; without the unit both slots fail.
TEST_F(PluginDeviceTest, GhostReductionFallsToTheExternalTunerUnit)
{
    auto unkept = reinterpret_cast<long(__cdecl *)()>(
        GetProcAddress(DirectShowTable.module, "TestPlugin_DecoderUnkept"));
    ASSERT_TRUE(unkept);
    // Switched before Open(), so the device meets a capture device of this kind from the start.
    unkept();
    ASSERT_EQ(1, PluginCardDevice.Open());
    MN673794_Parameter back{};
    EXPECT_EQ(1, PluginCardDevice.ENC_Set_MN673794_Parameter(0, 1, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(1, PluginCardDevice.ENC_Get_MN673794_Parameter(reinterpret_cast<INT_PTR>(&back)));

    CoInitialize(nullptr);
    StandIns unit;
    ASSERT_EQ(S_OK, unit.registerServer());
    FindTunerUnit();
    ASSERT_NE(nullptr, TunerTvAudio);
    EXPECT_EQ(0x8000000u, TunerCaps & 0x8000000u);
    EXPECT_EQ(0u, TunerCaps & 0xFFFFu);
    for (int ghost : {0, 1}) {
        SCOPED_TRACE(ghost);
        EXPECT_EQ(0, PluginCardDevice.ENC_Set_MN673794_Parameter(0, 1, 0, 0, ghost, 0, 0, 0));
        EXPECT_EQ(DWORD(ghost), StoredGhost());
        char line[32];
        // Ghost reduction sits in bit 16 of the unit's word: off is expected as 0x06000000, on as
        // 0x06010000.
        snprintf(line, sizeof line, "audio mode 0x%08x", 0x6000000 + (ghost << 16));
        EXPECT_NE(std::string::npos, unit.Log().find(line)) << unit.Log();
        // Cleared for each pass, so a value left from the one before cannot satisfy the
        // comparison.
        back = MN673794_Parameter{};
        EXPECT_EQ(0, PluginCardDevice.ENC_Get_MN673794_Parameter(reinterpret_cast<INT_PTR>(&back)));
        EXPECT_EQ(ghost, back.ghostReducer);
    }
    ReleaseTunerUnit();
    CoUninitialize();
    TunerCaps = 0;
    HKEY key;
    // Takes the value away again, so that the next run does not start with a stored setting. The
    // key itself stays.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kTunerControl, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "HESTLE_GHOST");
        RegCloseKey(key);
    }
}
}
