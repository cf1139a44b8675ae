// The video parameter sheet and the tuner settings sheet through the library's exports, on the
// simulated card through the encoder library: opened, driven by messages under the test display,
// and read back from outside (the card through the encoder library, the registry, ".zun" files
// through the profile reader, CHANNEL.DAT through a reader of its own).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "ChannelCarriers.h"
#include "TestKit.h"
#include "brakel.h"
#include "channeldlgs.h"
#include "channeltable.h"
#include "dialog_driver.h"
#include "encoderlib.h"
#include "libstate.h"
#include "strings.h"

using namespace brakel;
using namespace brakel_test;

namespace {

const char kRecorder[] = "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV";

bool ChipProcess()
{
    return getenv("QV_CHIP_BOARD_PROCESS") != nullptr;
}

DWORD RegDword(const std::string &key, const char *name)
{
    DWORD v = 0xDEADBEEF;
    RegReadDword(HKEY_CURRENT_USER, key.c_str(), name, &v);
    return v;
}

// The recorder's picture values the sheet stores, taken away before and after each test (other
// tests read the same key).
void ClearRecorderValues()
{
    for (const char *sub : {"\\COMPOSITE", "\\SVIDEO", "\\TUNER"})
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(kRecorder) + sub).c_str());
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecorder, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    for (const char *name : {"OverlayBrightness", "OverlayContrast", "OverlaySaturation",
                             "InputBrightness", "InputHue", "InputContrast", "InputSaturation",
                             "InputSharpness", "InputFilter", "fYcNr", "w0x003c", "w0x003d", "fGR"})
        RegDeleteValueA(k, name);
    RegCloseKey(k);
}

// The simulated card's traffic log (the board is made once per process, with the settings of
// the first test).
const std::string &CardLogPath()
{
    static const std::string path = [] {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        std::string p = std::string(dir) + (ChipProcess() ? "brakel_sheets_chip_card.log"
                                                          : "brakel_sheets_card.log");
        DeleteFileA(p.c_str());
        return p;
    }();
    return path;
}

uint32_t LastTuned()
{
    std::vector<uint32_t> tuned = qvtest::SimulatedCardTunings(CardLogPath());
    return tuned.empty() ? 0 : tuned.back();
}

// The encoder library and one initialised client on the simulated card, as a program holds it.
class CardSheets : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::PutBinOnPath();
        std::string card = ChipProcess() ? "boards=1;flags=0x8002001" : "boards=1;flags=0x8000001";
        card += ";log=" + CardLogPath();
        SetEnvironmentVariableA("KOV72_SIMULATOR", card.c_str());
        yarnel = LoadLibraryA("Yarnel.dll");
        ASSERT_NE(nullptr, yarnel);
        int id = 0;
        ASSERT_EQ(0, Call<decltype(&ENC_GET_ID)>("ENC_GET_ID", &id));
        client = id;
        ASSERT_EQ(0, Call<decltype(&ENC_Initialize_Ex)>("ENC_Initialize_Ex", client, 0, nullptr));
        ClearRecorderValues();
        BRAKEL_InitValue(0x4, "KOV7200", ChipProcess() ? 1 : 0);
    }
    void TearDown() override
    {
        ClearRecorderValues();
        if (!yarnel) return;
        Call<decltype(&ENC_Terminate)>("ENC_Terminate", client);
        Call<decltype(&ENC_RELEASE_ID)>("ENC_RELEASE_ID", client);
        FreeLibrary(yarnel);
    }
    template <typename Fn, typename... A> int Call(const char *name, A... args)
    {
        Fn f = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(yarnel, name)));
        return f ? f(args...) : 1;
    }
    Overlay_Parameter Overlay()
    {
        Overlay_Parameter p{};
        Call<decltype(&ENC_Get_Overlay_Parameter)>("ENC_Get_Overlay_Parameter", client, &p);
        return p;
    }
    int Picture(int type)
    {
        int v = -1;
        Call<decltype(&ENC_Get_Video_Parameter_Ex)>("ENC_Get_Video_Parameter_Ex", client, type, &v);
        return v;
    }
    MN673794_Parameter Chip()
    {
        MN673794_Parameter c{};
        Call<decltype(&ENC_Get_MN673794_Parameter)>("ENC_Get_MN673794_Parameter", client, &c);
        return c;
    }
    HWND Page(HWND sheet, int index)
    {
        SendMessageA(sheet, PSM_SETCURSEL, index, 0);
        return (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    }
    HMODULE yarnel = nullptr;
    int client = 0;
};

// The first slider of the input page whose control the card has.
int FirstEnabledSlider(HWND page)
{
    for (int id : {4001, 4002, 4003, 4004, 4005, 4008})
        if (ItemEnabled(page, id)) return id;
    return 0;
}
int TypeOfSlider(int id)
{
    switch (id) {
    case 4001: return 1;
    case 4002: return 4;
    case 4003: return 2;
    case 4004: return 8;
    case 4005: return 16;
    default: return 256;
    }
}
int TextOfSlider(int id)
{
    return id == 4008 ? 3011 : id == 4001 ? 3006 : id == 4002 ? 3007 : id == 4003 ? 3008 : id == 4004 ? 3009 : 3010;
}

}  // namespace

// Both pages change the card at once; the input page saves a parameter file; OK stores the
// values in the registry. On a board with the chip the processing radios reach the chip, and
// "Defaults" shows what it writes there.
TEST_F(CardSheets, VideoParameterSheetChangesTheCardAndOkStores)
{
    ModalRun run([this] { return BRAKEL_ParameterDialog(client, nullptr, 0x11); });
    HWND sheet = run.WaitForDialog();
    ASSERT_NE(nullptr, sheet);
    HWND overlay = Page(sheet, 0);
    MoveSlider(overlay, 4001, 200);
    EXPECT_EQ(200, Overlay().brightness);
    EXPECT_EQ("200", ItemText(overlay, 3006));
    KeepScreenshot(ChipProcess() ? "video_sheet_overlay_chip" : "video_sheet_overlay");

    HWND input = Page(sheet, 1);
    ASSERT_NE(nullptr, input);
    int slider = FirstEnabledSlider(input);
    ASSERT_NE(0, slider);
    int lo = (int)SendDlgItemMessageA(input, slider, TBM_GETRANGEMIN, 0, 0);
    int value = lo + 3;
    MoveSlider(input, slider, value);
    EXPECT_EQ(value, Picture(TypeOfSlider(slider)));
    EXPECT_EQ(std::to_string(value), ItemText(input, TextOfSlider(slider)));
    if (ChipProcess()) {
        Click(input, 14003);
        MN673794_Parameter chip = Chip();
        EXPECT_EQ(2, chip.ycMode);
        EXPECT_EQ(25096, chip.reg3c);
        EXPECT_EQ(2576, chip.reg3d);
        // Defaults: the page shows what goes to the chip (Y/C separation, no ghost reduction).
        Click(input, 4000);
        chip = Chip();
        EXPECT_EQ(1, chip.ycMode);
        EXPECT_EQ(0, chip.ghostReducer);
        EXPECT_TRUE(ItemChecked(input, 14001));
        EXPECT_FALSE(ItemChecked(input, 14002));
        EXPECT_FALSE(ItemChecked(input, 4075));
        MoveSlider(input, slider, value);
    } else {
        for (int id = 14000; id <= 14003; ++id) EXPECT_FALSE(ItemEnabled(input, id)) << id;
        EXPECT_FALSE(ItemEnabled(input, 4073));
    }
    KeepScreenshot(ChipProcess() ? "video_sheet_input_chip" : "video_sheet_input");

    std::string zun = qvtest::OutputPathWindows("saved.zun");
    DeleteFileA(zun.c_str());
    PostMessageA(input, WM_COMMAND, 3144, 0);
    ASSERT_TRUE(ChooseFileInDialog(run, sheet, zun));
    // The page writes the keys after the file dialog has gone: a sent message is taken only
    // once its command handler has returned.
    DWORD_PTR unused = 0;
    ASSERT_NE(0, SendMessageTimeoutA(input, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &unused));
    ASSERT_TRUE(qvtest::FileExists(zun));
    EXPECT_EQ(ChipProcess() ? "1" : "0", qvtest::WineProfileString(zun, "INPUT", "ParamType"));
    const char *keys[] = {"Brightness", "Hue", "Contrast", "Saturation", "Sharpness", "Filter"};
    const int sliders[] = {4001, 4003, 4002, 4004, 4005, 4008};
    for (int i = 0; i < 6; ++i) {
        std::string v = qvtest::WineProfileString(zun, "INPUT", keys[i]);
        if (ItemEnabled(input, sliders[i]))
            EXPECT_EQ(std::to_string(SendDlgItemMessageA(input, sliders[i], TBM_GETPOS, 0, 0)), v)
                << keys[i];
        else
            EXPECT_EQ("<missing>", v) << keys[i];
    }
    EXPECT_EQ(ChipProcess() ? "1" : "<missing>", qvtest::WineProfileString(zun, "INPUT", "fYcNr"));

    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDOK, run.Result());
    EXPECT_EQ(200u, RegDword(kRecorder, "OverlayBrightness"));
    const char *names[] = {"InputBrightness", "InputHue", "InputContrast", "InputSaturation",
                           "InputSharpness", "InputFilter"};
    for (int i = 0; i < 6; ++i)
        if (sliders[i] == slider) {
            EXPECT_EQ((DWORD)value, RegDword(std::string(kRecorder) + "\\COMPOSITE", names[i]));
            EXPECT_EQ((DWORD)value, RegDword(kRecorder, names[i]));
        }
    if (ChipProcess()) EXPECT_EQ(1u, RegDword(kRecorder, "fYcNr"));
    EXPECT_EQ(zun.substr(0, zun.find_last_of('\\') + 1),
              ReadSettingString("Scheduler", "ParamFolder", false));
}

// Cancel puts the card back as it was when the pages opened.
TEST_F(CardSheets, VideoParameterSheetCancelRestoresTheCard)
{
    Overlay_Parameter before = Overlay();
    ModalRun run([this] { return BRAKEL_ParameterDialog(client, nullptr, 0x11); });
    HWND sheet = run.WaitForDialog();
    ASSERT_NE(nullptr, sheet);
    MoveSlider(Page(sheet, 0), 4004, before.saturation == 10 ? 11 : 10);
    HWND input = Page(sheet, 1);
    int slider = FirstEnabledSlider(input);
    int type = TypeOfSlider(slider), was = Picture(type);
    int lo = (int)SendDlgItemMessageA(input, slider, TBM_GETRANGEMIN, 0, 0);
    MoveSlider(input, slider, was == lo ? lo + 1 : lo);
    EXPECT_NE(was, Picture(type));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
    EXPECT_EQ(before.saturation, Overlay().saturation);
    EXPECT_EQ(was, Picture(type));
}

// Another program switches the card to S-video while the sheet is open: activating the sheet
// turns Y/C separation off on the chip and takes its radio away, and ghost reduction with it.
TEST_F(CardSheets, ActivationFollowsAnInputChangedMeanwhile)
{
    if (!ChipProcess()) GTEST_SKIP() << "a board with the decoder chip";
    ModalRun run([this] { return BRAKEL_ParameterDialog(client, nullptr, 0x10); });
    HWND sheet = run.WaitForDialog();
    ASSERT_NE(nullptr, sheet);
    HWND input = (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    Click(input, 14001);
    EXPECT_EQ(1, Chip().ycMode);
    Video_Parameter vp{};
    ASSERT_EQ(0, Call<decltype(&ENC_Get_Video_Parameter)>("ENC_Get_Video_Parameter", client, &vp));
    const int before = vp.input;
    vp.input = 1;
    ASSERT_EQ(0, Call<decltype(&ENC_Set_Video_Parameter)>("ENC_Set_Video_Parameter", client, &vp));
    SendMessageA(sheet, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(0, Chip().ycMode);
    EXPECT_TRUE(ItemChecked(input, 14000));
    EXPECT_FALSE(ItemEnabled(input, 14001));
    EXPECT_FALSE(ItemEnabled(input, 4075));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    vp.input = before;
    Call<decltype(&ENC_Set_Video_Parameter)>("ENC_Set_Video_Parameter", client, &vp);
}

namespace {

// CHANNEL.DAT as its layout gives it: per band the tag, the preset slots and the records.
struct BandFile {
    std::string tag, group;
    std::vector<uint8_t> presets;
    std::vector<ChannelRecord> records;
};
bool ReadChannelDat(const std::string &path, BandFile bands[2])
{
    std::string b = qvtest::ReadFileText(path);
    size_t at = 0;
    auto u32 = [&](uint32_t *v) {
        if (at + 4 > b.size()) return false;
        memcpy(v, b.data() + at, 4);
        at += 4;
        return true;
    };
    if (b.size() < 64 || b.compare(0, 27, "CHANNEL TABLE  Version 1.00") != 0) return false;
    at = 64;
    for (int i = 0; i < 2; ++i) {
        uint32_t n;
        if (!u32(&n) || n != 128) return false;
        at += 128;
        bands[i].tag = b.substr(at, 4);
        at += 4;
        for (int t = 0; t < 3; ++t) {
            if (!u32(&n)) return false;
            if (t == 0 && n) bands[i].group = b.substr(at, n - 1);
            at += n;
        }
        if (!u32(&n) || n != 12) return false;
        bands[i].presets.assign(b.begin() + at, b.begin() + at + 12);
        at += 12;
        uint32_t size, count;
        if (!u32(&size) || size != 176 || !u32(&count)) return false;
        for (uint32_t r = 0; r < count; ++r) {
            ChannelRecord rec;
            memcpy(&rec, b.data() + at, 176);
            at += 176;
            bands[i].records.push_back(rec);
        }
    }
    return true;
}

}  // namespace

// The TV page scans the simulated tuner, a channel is locked with the space key and given to
// preset 1, the display page takes a mode; OK stores CHANNEL.DAT and the display settings.
TEST_F(CardSheets, TunerSheetScansAndOkStoresTheTables)
{
    if (ChipProcess()) GTEST_SKIP() << "the board without the chip covers the tuner sheet";
    TvTable().Clear();
    CatvTable().Clear();
    TvTable().group = TvTable().prefecture = TvTable().receive = "";
    RegDeleteKeyA(HKEY_CURRENT_USER, (Lib().settingsRoot + "\\GuideSite").c_str());
    BRAKEL_SerializeTunerInfo(1, 0);
    // The channel-search component and its table beside the library.
    ASSERT_TRUE(qvtest::CopyFromBin({"Tunvisk.dll", "PresetTbl.ini"}, LibraryFolder()));
    int count = 0;
    Call<decltype(&TUNER_GET_ChannelCount)>("TUNER_GET_ChannelCount", client, 1, &count);
    ModalRun run([this] { return BRAKEL_TunerSettingDialog(0, client, nullptr); });
    HWND sheet = run.WaitForDialog();
    ASSERT_NE(nullptr, sheet);
    HWND tv = (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    HWND list = GetDlgItem(tv, 3010);
    EXPECT_FALSE(ItemEnabled(tv, 3115)) << "no records: the presets wait for a scan";
    EXPECT_FALSE(ItemEnabled(tv, 3003));
    Click(tv, 2998);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return ItemEnabled(tv, 3115); }, 60000));
    EXPECT_EQ(count, ListView_GetItemCount(list));
    ASSERT_GT(count, 3);
    // The reception area from the channel-search component: its names and presets.
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(tv, 3122)));
    Click(tv, 3122);
    EXPECT_EQ("Kanto", ItemText(tv, 3123));
    EXPECT_EQ("Tokyo", ItemText(tv, 3125));
    EXPECT_EQ("Tokyo Tower", ItemText(tv, 3124));
    char name0[64] = "";
    ListView_GetItemText(list, 0, 0, name0, sizeof name0);
    EXPECT_STREQ("NHK General", name0);
    HWND preset2 = GetDlgItem(tv, 3127);
    char chosen[64] = "";
    SendMessageA(preset2, CB_GETLBTEXT, SendMessageA(preset2, CB_GETCURSEL, 0, 0), (LPARAM)chosen);
    EXPECT_STREQ("[3] NHK Education", chosen);
    char freq[32] = "";
    ListView_GetItemText(list, 0, 2, freq, sizeof freq);
    EXPECT_STREQ("91.25", freq);
    // The second channel named in place.
    static char edited[] = "Local";
    static NMLVDISPINFOA edit{};
    edit.hdr.hwndFrom = list;
    edit.hdr.idFrom = 3010;
    edit.hdr.code = LVN_ENDLABELEDITA;
    edit.item.iItem = 1;
    edit.item.pszText = edited;
    SendMessageA(tv, WM_NOTIFY, 3010, (LPARAM)&edit);
    char name1[64] = "";
    ListView_GetItemText(list, 1, 0, name1, sizeof name1);
    EXPECT_STREQ("Local", name1);
    // The third channel: selected, locked with the space key, chosen for preset 1.
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(qvtest::WaitUntil([] { return LastTuned() == CarrierKHz(1, 3); }, 5000))
        << "selecting the channel tunes the card to it: " << LastTuned();
    NMLVKEYDOWN key{};
    key.hdr.hwndFrom = list;
    key.hdr.idFrom = 3010;
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = VK_SPACE;
    bool wasLocked = ItemChecked(tv, 3003);
    SendMessageA(tv, WM_NOTIFY, 3010, (LPARAM)&key);
    EXPECT_NE(wasLocked, ItemChecked(tv, 3003));
    HWND preset1 = GetDlgItem(tv, 3115);
    int entry = (int)SendMessageA(preset1, CB_FINDSTRING, (WPARAM)-1, (LPARAM)"[3]");
    if (!wasLocked) {
        ASSERT_GT(entry, 0) << "a locked channel is offered to the presets";
        SendMessageA(preset1, CB_SETCURSEL, entry, 0);
    }
    KeepScreenshot("tuner_sheet_tv");
    // A double click opens the channel's detail: its name, and a fine tuning of +5.
    static NMITEMACTIVATE dbl{};
    dbl.hdr.hwndFrom = list;
    dbl.hdr.idFrom = 3010;
    dbl.hdr.code = NM_DBLCLK;
    dbl.iItem = 2;
    PostMessageA(tv, WM_NOTIFY, 3010, (LPARAM)&dbl);
    HWND detail = run.WaitForDialog(sheet);
    ASSERT_NE(nullptr, detail);
    SetDlgItemTextA(detail, 3118, "Gamma TV");
    MoveSlider(detail, 3011, 25);
    // The fine tuning moves the card's tuner off the channel's carrier, but not to another channel.
    EXPECT_TRUE(qvtest::WaitUntil([] { return LastTuned() != CarrierKHz(1, 3); }, 5000));
    EXPECT_LT(std::abs(int(LastTuned()) - int(CarrierKHz(1, 3))), 3000) << LastTuned();
    KeepScreenshot("channel_detail");
    Click(detail, IDOK);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(detail); }, 5000));
    char name[64] = "";
    ListView_GetItemText(list, 2, 0, name, sizeof name);
    EXPECT_STREQ("Gamma TV", name);
    // The CATV page: a list of its own, empty until that band is scanned.
    HWND catv = Page(sheet, 1);
    ASSERT_NE(nullptr, catv);
    EXPECT_NE(tv, catv);
    EXPECT_EQ(0, ListView_GetItemCount(GetDlgItem(catv, 3010)));
    EXPECT_EQ(count, ListView_GetItemCount(list)) << "the TV list stays as scanned";
    KeepScreenshot("tuner_sheet_catv");
    HWND display = Page(sheet, 2);
    Click(display, 3097);
    KeepScreenshot("tuner_sheet_display");
    RECT placed;
    GetWindowRect(sheet, &placed);
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDOK, run.Result());
    EXPECT_EQ(placed.left, ReadSettingInt("TunerSetDlg", "xpos"));
    EXPECT_EQ(placed.top, ReadSettingInt("TunerSetDlg", "ypos"));

    BandFile bands[2];
    ASSERT_TRUE(ReadChannelDat(ChannelFilePath(), bands));
    EXPECT_EQ("TV  ", bands[0].tag);
    EXPECT_EQ("Kanto", bands[0].group);
    ASSERT_EQ((size_t)count, bands[0].records.size());
    EXPECT_EQ(3, bands[0].records[2].channel);
    EXPECT_EQ(wasLocked ? 0 : 1, bands[0].records[2].enabled);
    if (!wasLocked) EXPECT_EQ(3, bands[0].presets[0]);
    EXPECT_EQ(176u, bands[0].records[0].size);
    EXPECT_STREQ("Gamma TV", bands[0].records[2].name);
    EXPECT_STREQ("Local", bands[0].records[1].name);
    EXPECT_EQ(5, bands[0].records[2].fineTune);
    EXPECT_EQ(3, ReadSettingInt("Option", "Disp") & 0xFFFF);
    int current = 0;
    Call<decltype(&TUNER_SET_OverlayFrameDisp)>("TUNER_SET_OverlayFrameDisp", client, 0, &current);
    EXPECT_EQ(3, current & 0xFFFF);
    EXPECT_EQ("https://www.tvguide.or.jp/", ReadSettingString("GuideSite", "directory"));
}

// A second-series card gets the display options alone: a station mode of the card shows as mode 2
// at its position, the station modes are hidden, a PAL system shows the PAL sizes, a stored size
// the page does not offer shows as free size and is stored as such.
TEST_F(CardSheets, DisplayOptionsOfASecondSeriesCard)
{
    if (ChipProcess()) GTEST_SKIP();
    BRAKEL_InitValue(0, "KOV7200", 0);
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kRecorder, "TV_System", 1));
    WriteSettingInt("Option", "OverlaySize", 4);
    int previous = 0;
    Call<decltype(&TUNER_SET_OverlayFrameDisp)>("TUNER_SET_OverlayFrameDisp", client, 0x20005,
                                                &previous);
    ModalRun run([this] { return BRAKEL_TunerSettingDialog(0, client, nullptr); });
    HWND sheet = run.WaitForDialog();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(1, SendMessageA((HWND)SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0), TCM_GETITEMCOUNT,
                              0, 0));
    HWND page = (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    EXPECT_TRUE(ItemChecked(page, 3096));
    EXPECT_EQ(1, SendDlgItemMessageA(page, 3107, CB_GETCURSEL, 0, 0));  // Left - Bottom
    for (int id : {3098, 3099, 3100}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, id))) << id;
    EXPECT_NE(std::string::npos, ItemText(page, 3134).find("720 x 576"));
    EXPECT_NE(std::string::npos, ItemText(page, 3135).find("720 x 288"));
    EXPECT_FALSE(ItemChecked(page, 3129));
    EXPECT_FALSE(ItemEnabled(page, 3134));
    KeepScreenshot("tuner_sheet_display_compact");
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(0x20002, ReadSettingInt("Option", "Disp"));
    EXPECT_EQ(1, ReadSettingInt("Option", "OverlaySize"));
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecorder, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
        RegDeleteValueA(k, "TV_System");
        RegCloseKey(k);
    }
}

// A second-series card has no channel pages: selector -2 shows the refusal, not an empty sheet.
TEST_F(CardSheets, TunerSheetWithoutPagesSaysSo)
{
    if (ChipProcess()) GTEST_SKIP();
    BRAKEL_InitValue(0, "KOV7200", 0);
    SeenMessages seen;
    ModalRun run([this] { return BRAKEL_TunerSettingDialog(-2, client, nullptr); });
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(IDCANCEL, run.Result());
    ASSERT_EQ(1u, seen.Texts().size());
    EXPECT_EQ(LoadLibString(32971), seen.Texts()[0]);
}

// A tuner whose channel count fails and that never reports the end of its band: the scan stops
// at the page's limit.
TEST(ChannelScan, ATunerWithoutEndIsBounded)
{
    BRAKEL_InitValue(0x4, "KOV7200", 0);
    SetEncoderLibraryName(qvtest::TestPathWindows("brakel_fake_encoder.dll").c_str());
    TvTable().Clear();
    BRAKEL_SerializeTunerInfo(1, 0);
    ModalRun run([] { return BRAKEL_TunerSettingDialog(0, 1, nullptr); });
    HWND sheet = run.WaitForDialog();
    ASSERT_NE(nullptr, sheet);
    HWND tv = (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    PostMessageA(tv, WM_COMMAND, 2998, 0);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return ItemEnabled(tv, 3115); }, 60000));
    EXPECT_EQ(255, ListView_GetItemCount(GetDlgItem(tv, 3010)));
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd());
    SetEncoderLibraryName(nullptr);
    EXPECT_TRUE(TvTable().records.empty()) << "Cancel reloads CHANNEL.DAT";
}

// The progress window of a scan under the test display: its bar and share at half the range,
// and Cancel raising the flag the scan reads.
TEST(ChannelScan, ProgressDialogShowsTheShareAndTakesCancel)
{
    ModalRun run([] {
        CScanProgressDialog dialog;
        if (!dialog.Open(nullptr, 0, 62)) return -1;
        dialog.SetPos(31);
        for (int i = 0; i < 1000; ++i) {
            qvtest::PumpMessagesFor(10);
            if (dialog.TakeCancel()) {
                dialog.Close();
                return 1;
            }
        }
        dialog.Close();
        return 0;
    });
    HWND dlg = run.WaitForDialog();
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("50%", ItemText(dlg, 1004));
    EXPECT_EQ(31, SendDlgItemMessageA(dlg, 1003, PBM_GETPOS, 0, 0));
    KeepScreenshot("scan_progress");
    PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(run.WaitForEnd(15000));
    EXPECT_EQ(1, run.Result());
}

// The scan's progress text: the share of the range done, 100 only when it is all done.
TEST(ChannelScan, ProgressPercent)
{
    const struct {
        int p, lower, upper, shown;
    } cases[] = {{0, 0, 62, 0}, {31, 0, 62, 50}, {61, 0, 62, 98}, {62, 0, 62, 100},
                 {5, 0, 0, 0},  {70, 0, 62, 12}, {15, 10, 20, 50}};
    for (const auto &c : cases)
        EXPECT_EQ(c.shown, CScanProgressDialog::Percent(c.p, c.lower, c.upper))
            << c.p << " of " << c.lower << ".." << c.upper;
}
