// The rules of the settings pages without their windows: which pages are offered, the display
// mode of the on-screen channel, the margins typed, the area presets and the scan's marks, the
// preset moves, and the encoder parameter files.
#include "ChannelTable.h"
#include "SettingsStore.h"
#include "TestKit.h"
#include "pages/PageVisibility.h"
#include "pages/SettingsPages.h"

#include <gtest/gtest.h>
#include <vector>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

ViewerFacts CardFacts()
{
    ViewerFacts f;
    // With every bit set, no case fails on its mask by accident; a case about groups that were not
    // loaded lowers this value itself.
    f.loaded = 0xFFFFFFFF;
    // Bit 0x4 is the tuner and 0x2 the S-Video input: the cases that drop to 0x3 and 0x5 clear
    // just that one bit and expect the page to go.
    f.deviceFlags = 0x7;
    // Bit 0x1 is the card's encoder. The case without it sets 0x2 rather than 0, so a card is
    // still there and only the encoder is gone.
    f.codecCaps = 0x1;
    f.mode = "MPEG";
    f.plugin = PluginKind::Card;
    f.appMode = 1;
    f.timeShiftFilters = true;
    return f;
}

TEST(PageVisibility, FormsOverMasksFlagsModePluginAndPlatform)
{
    struct Case {
        const char *what;
        PageForm form;
        DWORD mask;
        // Edits the facts for one case. A lambda that captures nothing converts to this plain
        // function pointer, so a case can use only the facts it is handed.
        void (*change)(ViewerFacts &);
        bool visible;
    };
    // Most rows change one fact from the full card, so a wrong result points at one rule. The
    // input forms do not compare their mask with the loaded groups: composite has mask 0x3000000,
    // yet is visible with loaded 0xC0 and hidden with 0x40, and the tuner input has mask
    // 0x70000000 and is visible with loaded 0x1.
    const Case cases[] = {
        {"mask 0 whatever was loaded", PageForm::Masks, 0, [](ViewerFacts &f) { f.loaded = 0; }, true},
        {"a group not loaded", PageForm::Masks, 0x20, [](ViewerFacts &f) { f.loaded = 0x1F; }, false},
        {"all groups loaded", PageForm::Masks, 0xC, [](ViewerFacts &f) { f.loaded = 0xC; }, true},
        {"no card, no DirectShow device", PageForm::MasksCaptureDevice, 0xC,
         [](ViewerFacts &f) { f.codecCaps = 0, f.dshowCaps = 0; }, false},
        {"DirectShow device only", PageForm::MasksCaptureDevice, 0x2000,
         [](ViewerFacts &f) { f.codecCaps = 0, f.dshowCaps = 1; }, true},
        {"card without its encoder", PageForm::MasksHwEncoder, 0x10000,
         [](ViewerFacts &f) { f.codecCaps = 0x2; }, false},
        {"card encoder", PageForm::MasksHwEncoder, 0x10000, [](ViewerFacts &) {}, true},
        {"tuner channel without a tuner", PageForm::TunerChannel, 0x1,
         [](ViewerFacts &f) { f.deviceFlags = 0x3; }, false},
        {"composite with both input groups", PageForm::InputComposite, 0x3000000,
         [](ViewerFacts &f) { f.loaded = 0xC0; }, true},
        {"composite, one input group", PageForm::InputComposite, 0x3000000,
         [](ViewerFacts &f) { f.loaded = 0x40; }, false},
        {"S-Video without the input", PageForm::InputSVideo, 0x3000000,
         [](ViewerFacts &f) { f.deviceFlags = 0x5; }, false},
        {"tuner input, channels loaded", PageForm::TunerInput, 0x70000000,
         [](ViewerFacts &f) { f.loaded = 0x1; }, true},
        {"software encoding in playback mode", PageForm::SoftwareEncoding, 0x100000,
         [](ViewerFacts &f) { f.mode = "PLAYBACK"; }, false},
        {"software encoding on the 98 family", PageForm::SoftwareEncoding, 0x100000,
         [](ViewerFacts &f) { f.ntFamily = false; }, false},
        {"software encoding on NT", PageForm::SoftwareEncoding, 0x100000, [](ViewerFacts &) {}, true},
        {"software MPEG without the filters", PageForm::SoftwareMpeg, 0xF00000,
         [](ViewerFacts &f) { f.timeShiftFilters = false; }, false},
        {"software MPEG in playback mode", PageForm::SoftwareMpeg, 0xF00000,
         [](ViewerFacts &f) { f.mode = "PLAYBACK"; }, false},
        {"filter page switched off", PageForm::FilterPage, 0x8000000, [](ViewerFacts &) {}, false},
        {"filter page switched on", PageForm::FilterPage, 0x8000000,
         [](ViewerFacts &f) { f.filterPageEnable = true; }, true},
        {"OSD dialog in file playback", PageForm::NotInPlayback, 0x20,
         [](ViewerFacts &f) { f.appMode = 3; }, false},
        {"Frequency on the DirectShow plug-in", PageForm::Frequency, 0x40000000,
         [](ViewerFacts &f) { f.plugin = PluginKind::DirectShow; }, false},
        {"Frequency with the tuner unit", PageForm::Frequency, 0x40000000,
         [](ViewerFacts &f) { f.deviceFlags |= 0x4000; }, false},
        {"Frequency, tuner unit switched off", PageForm::Frequency, 0x40000000,
         [](ViewerFacts &f) { f.deviceFlags |= 0x4000, f.hestleSwitch = false; }, true},
        {"PC screen on the DVD plug-in", PageForm::PcScreen, 0xC,
         [](ViewerFacts &f) { f.plugin = PluginKind::Dvd; }, false},
        {"Hestle without the tuner-control object", PageForm::Hestle, 0, [](ViewerFacts &) {}, false},
        {"the tuner's input page", PageForm::Never, 0x3000000, [](ViewerFacts &) {}, false},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that one case's change cannot reach the next.
        ViewerFacts f = CardFacts();
        c.change(f);
        EXPECT_EQ(c.visible, IsPageVisible(c.form, c.mask, 0, f)) << c.what;
    }
}

TEST(OsdPage, DisplayModeFromTheChecks)
{
    struct Case {
        bool channel, channelAlways, station, stationAlways;
        int mode;
    };
    // With the channel check off the mode is 1, even when the other three are set. Channel alone
    // gives 2, or 3 when it is always shown, and a leftover "always" of the station does not
    // count. With both on, a channel that is not always shown gives 4 whatever the station's
    // "always" says; both always gives 5, and only the channel always gives 6.
    const Case cases[] = {
        {false, true, true, true, 1}, {true, false, false, false, 2}, {true, true, false, true, 3},
        {true, false, true, false, 4}, {true, false, true, true, 4},  {true, true, true, true, 5},
        {true, true, true, false, 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.mode, OsdModeFromChecks(c.channel, c.channelAlways, c.station, c.stationAlways))
            << c.channel << c.channelAlways << c.station << c.stationAlways;
}

TEST(MarginPage, TypedMarginsInTenthsOfAPercent)
{
    // The value is cut, not rounded: 3.45 % is 34.5 tenths and becomes 34. Anything above 10 % is
    // held at 100, and negative, non-numeric or empty text gives 0.
    const struct {
        const char *text;
        int value;
    } cases[] = {{"3.45", 34}, {"12", 100}, {"10", 100}, {"9.9", 99}, {"0", 0}, {"-2", 0}, {"x", 0}, {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(c.value, ParseMarginText(c.text)) << c.text;
}

// Holds a full set of channel rows and an empty area. The rows start with presets, locks and, for
// the terrestrial ones, names already filled in, so a row that the code forgets to clear shows up
// as a failure.
class AreaPresets : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 62; ++i) {
            terrestrial[i] = ChannelEntry{};
            terrestrial[i].channel = i + 1;
            terrestrial[i].preset = 7;
            terrestrial[i].lock = 1;
            snprintf(terrestrial[i].name, sizeof terrestrial[i].name, "old %d", i + 1);
        }
        // CATV rows start at channel 13, so channel n is at index n - 13 and the 51 rows run from
        // 13 to 63. Band 1 marks them as cable; the terrestrial rows keep the default band.
        for (int i = 0; i < 51; ++i) {
            cable[i] = ChannelEntry{};
            cable[i].channel = i + 13;
            cable[i].band = 1;
            cable[i].preset = 3;
            cable[i].lock = 1;
        }
        area = AreaPreset{};
        snprintf(area.area, sizeof area.area, "Area");
        // An unused slot is marked by channel -1. The zeros left by the initializer are not that
        // mark, so each slot is set by hand.
        for (int j = 0; j < 12; ++j) {
            area.channels[j] = -1;
            area.names[j][0] = 0;
        }
    }
    // The index counts from 0, while the slots in the comments and messages count from 1: Slot(10,
    // ...) fills slot 11.
    void Slot(int j, int channel, const char *name)
    {
        area.channels[j] = channel;
        snprintf(area.names[j], sizeof area.names[j], "%s", name);
    }
    ChannelEntry &Ch(int n) { return terrestrial[n - 1]; }
    ChannelEntry terrestrial[62], cable[51];
    AreaPreset area;
};

TEST_F(AreaPresets, SlotsGiveEachNumberOnceAndClearTheOtherRows)
{
    // Slots 1 to 9 hold channels 1, 3, 5, ... 17; slot 10 channel 19; slots 11 and 12 channels
    // 21 and 23.
    for (int j = 0; j < 12; ++j) Slot(j, 1 + 2 * j, ("station " + std::to_string(j + 1)).c_str());
    // There are ten numbers, 0 to 9. Slots 1 to 9 take their own number and slot 10 takes 0, so
    // slots 11 and 12 find none free. Their channels get preset -1 but are still locked in and
    // named, which is why channel 21 is checked for all three.
    AllocateAreaPresets(area, terrestrial, 62, cable, 51);
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(j + 1, Ch(1 + 2 * j).preset) << "slot " << j + 1;
        EXPECT_EQ(1, Ch(1 + 2 * j).lock);
    }
    EXPECT_EQ(0, Ch(19).preset) << "slot 10";
    EXPECT_EQ(-1, Ch(21).preset) << "slots 11 and 12: no number left";
    EXPECT_EQ(1, Ch(21).lock);
    EXPECT_STREQ("station 11", Ch(21).name);
    EXPECT_EQ(-1, Ch(2).preset);
    EXPECT_EQ(0, Ch(2).lock);
    EXPECT_STREQ("", Ch(2).name);
    // The area's channels 13 to 23 exist as CATV numbers too. Those rows must still be cleared,
    // since an area lists terrestrial channels only.
    for (const ChannelEntry &c : cable) {
        EXPECT_EQ(-1, c.preset) << "CATV " << c.channel;
        EXPECT_EQ(0, c.lock) << "CATV " << c.channel;
    }
}

TEST_F(AreaPresets, ATwiceListedChannelKeepsTheSecondSlotAndTheFirstNumberStaysTaken)
{
    Slot(0, 4, "first");
    // Index 2 is slot 3, so channel 4 ends with preset 3 and this name instead of preset 1 and
    // "first".
    Slot(2, 4, "second");
    Slot(10, 8, "late");  // slot 11: the lowest number still free
    AllocateAreaPresets(area, terrestrial, 62, cable, 51);
    EXPECT_EQ(3, Ch(4).preset);
    EXPECT_STREQ("second", Ch(4).name);
    EXPECT_EQ(0, Ch(8).preset) << "1 and 3 are taken, 0 is the lowest free";
}

TEST_F(AreaPresets, TheScanMarksByTheAreaOnlyTerrestrialRows)
{
    Slot(0, 20, "twenty");
    // Index 7, the row of CATV 20. It shares its number with the area's channel, so only the band
    // can tell the two apart.
    ChannelEntry catv20 = cable[20 - 13];
    EXPECT_FALSE(IsReceivable(catv20, false, &area)) << "CATV 20 is not the area's channel 20";
    EXPECT_TRUE(IsReceivable(catv20, true, &area)) << "its own signal";
    EXPECT_TRUE(IsReceivable(Ch(20), false, &area));
    EXPECT_FALSE(IsReceivable(Ch(21), false, &area));
    // A zeroed preset would hold channel 0 in its slots, so they are set to the -1 that means
    // unused.
    AreaPreset none{};
    for (int &c : none.channels) c = -1;
    EXPECT_FALSE(IsReceivable(Ch(20), false, &none)) << "no area chosen";
}

TEST_F(AreaPresets, APresetMovesToTheChosenRowAndNoneIsOneValue)
{
    // MovePreset addresses rows by their index in this list, not by channel number: index 2 is
    // channel 3.
    ChannelEntry *rows[4] = {&Ch(1), &Ch(2), &Ch(3), &Ch(4)};
    Ch(1).preset = 5;
    Ch(2).preset = 6;
    MovePreset(rows, 4, 2, 5);
    EXPECT_EQ(-1, Ch(1).preset) << "taken away from the row that held it";
    EXPECT_EQ(5, Ch(3).preset);
    // Channel 2 gives up its 6. Choosing none takes nothing from the other rows, so channel 3
    // still has its 5.
    MovePreset(rows, 4, 1, -1);
    EXPECT_EQ(-1, Ch(2).preset) << "none is stored as -1, as Select Location stores it";
    EXPECT_EQ(5, Ch(3).preset);
}

// Keeps a copy of the global video settings, which saving and loading a parameter file work on.
// TearDown puts it back even when a failed ASSERT ends the test early.
class ParamFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = qvtest::FreshDirWindows("viewer_pages_zun");
        saved = Settings.videoEncode;
    }
    void TearDown() override { Settings.videoEncode = saved; }
    std::string folder;
    Video_Encode_Parameter_Ex saved;
};

TEST_F(ParamFiles, SavedValuesReadBackAndVideoCdIsAProgramStream)
{
    Settings.videoEncode.V_CodingMode = 2;
    Settings.videoCdMode = 0;
    Settings.captureMode = 16;
    Settings.videoEncode.ProfileAndLevel = 88;
    Settings.videoEncode.ConvertType = 2;
    Settings.cropping = 0;
    Settings.videoEncode.Bitrate = 4000000;
    Settings.videoEncode.VbrPeak = 6000000;
    Settings.videoEncode.EncodeType = 1;
    Settings.videoEncode.GopPattern = 1;
    Settings.videoEncode.PicturePerGop = 12;
    Settings.videoEncode.PictureInterval = 2;
    Settings.videoEncode.AspectRatio = 3;
    Settings.audioEncode.Channel_Num = 3;
    Settings.audioParameter.SamplingFrequency = 44100;
    std::string path = folder + "user.zun";
    ASSERT_TRUE(SaveParamFile(path.c_str()));
    // The file uses codes of its own: ConvertType 2 and Channel_Num 3 are both written as 1.
    // Reading the raw text pins the file format, which a round trip alone would not do if saving
    // and loading changed together.
    char text[32] = "";
    GetPrivateProfileStringA("VIDEO", "Size", "", text, sizeof text, path.c_str());
    EXPECT_STREQ("1", text) << "half size is written as 1";
    GetPrivateProfileStringA("AUDIO", "Channel", "", text, sizeof text, path.c_str());
    EXPECT_STREQ("1", text) << "joint is written as 1";

    // Wiped so that the values compared below can only have come from the file.
    Settings.videoEncode = Video_Encode_Parameter_Ex{};
    Settings.audioEncode.Channel_Num = 0;
    ASSERT_TRUE(LoadParamFile(path.c_str()));
    EXPECT_EQ(88, Settings.videoEncode.ProfileAndLevel);
    EXPECT_EQ(2, Settings.videoEncode.ConvertType);
    EXPECT_EQ(4000000, Settings.videoEncode.Bitrate);
    EXPECT_EQ(6000000, Settings.videoEncode.VbrPeak);
    EXPECT_EQ(12, Settings.videoEncode.PicturePerGop);
    EXPECT_EQ(3, Settings.videoEncode.AspectRatio);
    EXPECT_EQ(3, Settings.audioEncode.Channel_Num);
    EXPECT_EQ(44100, Settings.audioParameter.SamplingFrequency);
    EXPECT_EQ(16, Settings.captureMode);
    EXPECT_EQ(5, Settings.timeShiftQuality) << "a loaded file is the user's preset";

    // Only these two keys are rewritten; the rest of the saved file stays. Kind 4 is Video CD, and
    // it sets both videoCdMode and V_CodingMode to 1.
    WritePrivateProfileStringA("MPEG", "Kind", "4", path.c_str());
    WritePrivateProfileStringA("MPEG", "Stream", "1", path.c_str());
    ASSERT_TRUE(LoadParamFile(path.c_str()));
    EXPECT_EQ(1, Settings.videoCdMode);
    EXPECT_EQ(1, Settings.videoEncode.V_CodingMode);
    EXPECT_EQ(16, Settings.captureMode) << "Video CD is a program stream";
    EXPECT_FALSE(LoadParamFile((folder + "missing.zun").c_str()));
}

TEST(MpegKinds, VideoCdThenMpeg2RaisesTheBitRate)
{
    Settings.videoEncode.Bitrate = 5000000;
    Settings.captureMode = 3;
    // 1059 is Video CD, which forces its fixed values over the 5000000 and capture mode 3 set
    // above.
    ChooseMpegKind(1059);
    EXPECT_EQ(1150000, Settings.videoEncode.Bitrate);
    EXPECT_EQ(1, Settings.videoEncode.ConvertType) << "quarter size";
    EXPECT_EQ(16, Settings.captureMode);
    EXPECT_EQ(44100, Settings.audioParameter.SamplingFrequency);
    // 1058 is MPEG-2. It starts from the 1150000 that Video CD left and lifts it to 2000000; the
    // next choice, MPEG-1, then cuts that to its limit. The three calls therefore depend on their
    // order.
    ChooseMpegKind(1058);
    EXPECT_EQ(2000000, Settings.videoEncode.Bitrate);
    EXPECT_EQ(0, Settings.videoCdMode);
    ChooseMpegKind(1057);
    EXPECT_EQ(1800000, Settings.videoEncode.Bitrate) << "MPEG-1 at most 1800000";
    // Rounds down to a multiple of 400: 1234567 / 400 is 3086 and a rest, and 3086 x 400 =
    // 1234400.
    EXPECT_EQ(1234400, CutTo400(1234567));
}

}  // namespace

namespace {
// The page objects may be built before the settings store has opened its root: building one
// opens no registry key.
TEST(PageObjects, AreBuiltWithoutOpeningTheirKey)
{
    CTimeShiftingPage timeShifting;
    CChannelDlg general(327);
    COverscanDlg overscan(ParamMonitorClip, PageForm::NotInPlayback);
    EXPECT_EQ(nullptr, timeShifting.key.Handle());
    EXPECT_EQ(nullptr, general.key.Handle());
    EXPECT_EQ(nullptr, overscan.key.Handle());
}
}  // namespace

namespace {
TEST(ExtensionsPage, TypedExtensionsGetTheirDotAndAnEmptiedOneIsRefused)
{
    // Blanks around the text are dropped and a missing dot is put in front. Empty text or a dot
    // alone names no extension, so the second argument, the old extension, is kept.
    const struct {
        const char *typed, *stored;
    } cases[] = {{"mpg", ".mpg"}, {".ts", ".ts"}, {" m2p ", ".m2p"}, {"", ".old"}, {".", ".old"}};
    for (const auto &c : cases) EXPECT_EQ(c.stored, NormalizeExtension(c.typed, ".old")) << "'" << c.typed << "'";
}

// Reads a string value of a class key; a null name means the key's default value. A missing key
// and a missing value come back as different texts, so a test can tell "never created" from
// "created but not set".
std::string ClassValue(const char *key, const char *name)
{
    char text[512] = "";
    // Carries the buffer's size in and the value's size out, so it has to be set before the query.
    DWORD size = sizeof text;
    HKEY handle;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return "(no key)";
    LONG got = RegQueryValueExA(handle, name, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(handle);
    return got == ERROR_SUCCESS ? text : "(none)";
}

// Returns void because a failing ASSERT leaves the function with a plain return. Such a failure
// ends only this helper; the calling test goes on.
void SetClassValue(const char *key, const char *name, const char *value)
{
    HKEY handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                                             nullptr));
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), DWORD(strlen(value) + 1));
    RegCloseKey(handle);
}

// Rows 0 ".mpg" and 6 "DVD" of the association table.
TEST(AssociationPage, TakesOverKeepsTheOldHandlerAndGivesItBack)
{
    // Row 1 is ".mpeg". Its key is removed first, so that finding it afterwards would mean that
    // IsAssociated had created it.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".mpeg");
    EXPECT_FALSE(IsAssociated(1));
    EXPECT_EQ("(no key)", ClassValue(".mpeg", nullptr)) << "showing the page creates no key";

    SetClassValue(".mpg", nullptr, "Other.Player");
    ASSERT_TRUE(SetAssociation(0, true));
    EXPECT_EQ("Quorvex.MPEGFile", ClassValue(".mpg", nullptr));
    EXPECT_EQ("Other.Player", ClassValue(".mpg", "Halyard.bak"));
    EXPECT_TRUE(IsAssociated(0));
    // Taking over a second time must not back up our own name, or the backup would become
    // "Quorvex.MPEGFile" and the old handler could no longer be given back.
    ASSERT_TRUE(SetAssociation(0, true));
    EXPECT_EQ("Other.Player", ClassValue(".mpg", "Halyard.bak")) << "already ours: nothing written";
    ASSERT_TRUE(SetAssociation(0, false));
    EXPECT_EQ("Other.Player", ClassValue(".mpg", nullptr));
    EXPECT_EQ("(none)", ClassValue(".mpg", "Halyard.bak"));

    // The DVD player: the program path quoted; a command differing in case is ours.
    std::string command = DvdPlayCommand();
    EXPECT_EQ('"', command[0]);
    // The closing quote stands before the switch, so a program path with blanks stays one
    // argument.
    EXPECT_NE(std::string::npos, command.find("orvane.exe\" /DVD")) << command;
    std::string upper = command;
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can have.
    for (char &c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    // Written directly and not through SetAssociation, so there is no backup value, and giving the
    // association up below leaves an empty command.
    SetClassValue("DVD\\shell\\play\\command", nullptr, upper.c_str());
    EXPECT_TRUE(IsAssociated(6));
    ASSERT_TRUE(SetAssociation(6, false));
    EXPECT_EQ("", ClassValue("DVD\\shell\\play\\command", nullptr)) << "no backup: left empty";
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ".mpg");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "DVD\\shell\\play\\command");
}
}  // namespace

#include "AppState.h"
#include "CardDevice.h"

namespace {
// A device that keeps the tuner calls it receives.
class TunerLog : public CDefaultCardDevice {
public:
    int TUNER_SET_ChannelParam(INT_PTR band, INT_PTR channel, INT_PTR fine) override
    {
        // Band and channel arrive as plain numbers, but the fine value arrives as an address. It
        // is read during the call, as the caller's variable may not outlive it.
        setBand = int(band), setChannel = int(channel), setFine = *reinterpret_cast<int *>(fine);
        return 0;
    }
    int TUNER_SELECT_Channel(INT_PTR channel, INT_PTR flags, INT_PTR, INT_PTR) override
    {
        selectChannel = int(channel), selectFlags = int(flags);
        return 0;
    }
    int setBand = 0, setChannel = 0, setFine = 0, selectChannel = 0, selectFlags = 0;
};

// Applying the fine-tune group hands the encoder API the band first, then the channel.
TEST(FineTune, ReachesTheTunerAsBandChannelAndValue)
{
    TunerLog device;
    // Presents the log as a device that is already open, without a call to Open.
    device.openCount = 1;
    device.inputSources = 0x7;
    CardInterface *saved = CurrentDevice;
    CurrentDevice = &device;
    int channel = App.channel;
    bool cable = App.cable;
    App.channel = 21;
    App.cable = true;
    ChannelEntry *entry = Settings.channels.Find(true, 21);
    ASSERT_TRUE(entry);
    // The fine-tune value is kept in the row's frequency field. A negative one shows that the sign
    // survives the way to the device.
    entry->frequency = -7;
    // The bit of the fine-tune group, the same one the Frequency page has as its mask. The values
    // come from the row of App.channel and App.cable and go to CurrentDevice, so all three are set
    // before this call.
    Settings.ApplyParameters(0x40000000);
    // The global must not keep pointing at the local device once the test ends. The checks below
    // read the log itself.
    CurrentDevice = saved;
    App.channel = channel;
    App.cable = cable;
    // The tuner call numbers CATV as band 2, while a cable row in the channel table has band 1.
    EXPECT_EQ(2, device.setBand) << "CATV";
    EXPECT_EQ(21, device.setChannel);
    EXPECT_EQ(-7, device.setFine);
    EXPECT_EQ(21, device.selectChannel);
    EXPECT_EQ(0x42, device.selectFlags);
}

// A device with the audio parameters of a card: the third word is the mute switch.
class AudioDevice : public CDefaultCardDevice {
public:
    int ENC_Get_Audio_Parameter(INT_PTR out) override
    {
        *reinterpret_cast<Audio_Parameter *>(out) = audio;
        return 0;
    }
    int ENC_Set_Audio_Parameter(INT_PTR in) override
    {
        // Takes over the whole block, so a caller that changes only the mute word has to send the
        // other words back as it read them. The leftLevel of 200 checks this.
        audio = *reinterpret_cast<const Audio_Parameter *>(in);
        mutes.push_back(audio.inputSelect);
        return 0;
    }
    Audio_Parameter audio{};
    std::vector<int> mutes;  // the mute word of every write
};

// The scan mutes a sounding card and unmutes it at its end; a card muted before the scan is
// left muted and never written. The other audio words stay as they were.
TEST(ScanMute, MutesOnlyASoundingCardAndUnmutesOnlyWhatItMuted)
{
    const struct {
        int before;
        std::vector<int> writes;
    } cases[] = {{0, {1, 0}}, {1, {}}};
    for (const auto &c : cases) {
        AudioDevice device;
        device.audio.inputSelect = c.before;
        device.audio.leftLevel = 200;
        {
            // The inner braces bound the scan: the constructor mutes, and the destructor at the
            // closing brace unmutes, before the checks that follow.
            CScanMute mute(&device);
            EXPECT_EQ(1, device.audio.inputSelect) << "muted during the scan, from " << c.before;
            // Tells whether this object did the muting, not whether the card is mute: for a card
            // that was muted before it is false.
            EXPECT_EQ(c.before == 0, mute.Muted());
        }
        EXPECT_EQ(c.before, device.audio.inputSelect) << "after the scan";
        // Comparing the list of writes catches what the final state cannot, such as a needless
        // write of 1 to a card that was already muted.
        EXPECT_EQ(c.writes, device.mutes) << "from " << c.before;
        EXPECT_EQ(200, device.audio.leftLevel);
    }
    // Without a device there is nothing to mute, and both the constructor and the destructor have
    // to cope with the null pointer.
    CScanMute none(nullptr);
    EXPECT_FALSE(none.Muted());
}
}  // namespace
