// The input General dialog of the settings sheet on the simulated card: after its OK the card
// holds the picture values and the processing block the dialog edited, read back through the
// encoder API's own entry points; Cancel puts the stored values back on the card.
#include "AppState.h"
#include "CardDevice.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "TestKit.h"
#include "pages/SettingsPages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

const char kComposite[] = "Software\\Quorvex\\HALYARD\\Settings\\Dll\\KOV\\Composite";

std::string BinFolder()
{
    std::string bin = "Z:" + std::string(getenv("QV_BIN_DIR"));
    for (char &c : bin)
        if (c == '/') c = '\\';
    return bin;
}

int pluginEncId;
BOOL BLF_CALL TestGetEncId(int *id)
{
    *id = pluginEncId;
    return pluginEncId != 0;
}
BOOL BLF_CALL TestGetCardNumberInfo(int *count, int *card)
{
    *count = 1;
    *card = 1;
    return TRUE;
}

// The encoder API's entry points, looked up in the loaded library.
struct Yarnel {
    HMODULE module = GetModuleHandleA("Yarnel.dll");
    template <typename F>
    F Get(const char *name) const
    {
        return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
    }
    int Picture(int item) const
    {
        auto get = Get<decltype(&ENC_Get_Video_Parameter_Ex)>("ENC_Get_Video_Parameter_Ex");
        int value = -1;
        return get && get(uint32_t(pluginEncId), item, &value) == 0 ? value : -1;
    }
    MN673794_Parameter Processing() const
    {
        MN673794_Parameter block{};
        if (auto get = Get<decltype(&ENC_Get_MN673794_Parameter)>("ENC_Get_MN673794_Parameter"))
            get(uint32_t(pluginEncId), &block);
        return block;
    }
};

class InputDialogOnTheCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8003001");
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", 0, nullptr, 0,
                                                 KEY_WRITE, nullptr, &key, nullptr));
        std::string bin = BinFolder();
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(bin.c_str()), DWORD(bin.size() + 1));
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_CURRENT_USER, kComposite);
        ASSERT_EQ(1, CardApiDevice.Open());
        ASSERT_EQ(0, CardApiDevice.ENC_GET_ID(reinterpret_cast<INT_PTR>(&pluginEncId)));
        CardTable.KOV_GetEncID = TestGetEncId;
        CardTable.KOV_GetCardNumberInfo = TestGetCardNumberInfo;
        ASSERT_EQ(0, CardApiDevice.ENC_Set_Codec_Number(1));
        ASSERT_EQ(0, CardApiDevice.ENC_Initialize()) << std::hex << CardApiDevice.ENC_Get_Last_Error();
        // The board's flags, as the viewer reads them once the plug-in's client is up.
        CardApiDevice.codecConfig = Codec_Config{};
        CardApiDevice.codecConfig.board = 1;
        ASSERT_EQ(0, CardApiDevice.ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&CardApiDevice.codecConfig)));
        ASSERT_TRUE(CardApiDevice.codecConfig.flags & 0x2000) << "the decoder chip";
        Video_Parameter video{};
        ASSERT_EQ(0, CardApiDevice.ENC_Get_Video_Parameter(reinterpret_cast<INT_PTR>(&video)));
        video.input = 0;  // the composite input
        ASSERT_EQ(0, CardApiDevice.ENC_Set_Video_Parameter(reinterpret_cast<INT_PTR>(&video)));
        saved = CurrentDevice;
        CurrentDevice = &CardApiDevice;
        App.videoInput = 0;
    }
    void TearDown() override
    {
        CurrentDevice = saved;
        CardApiDevice.ENC_Terminate();
        CardApiDevice.ENC_RELEASE_ID(pluginEncId);
        while (CardApiDevice.openCount > 0) CardApiDevice.Close();
        CardTable.KOV_GetEncID = nullptr;
        CardTable.KOV_GetCardNumberInfo = nullptr;
        pluginEncId = 0;
        RegDeleteKeyA(HKEY_CURRENT_USER, kComposite);
    }
    CardInterface *saved = nullptr;
};

TEST_F(InputDialogOnTheCard, OkLeavesTheEditedValuesOnTheCardAndCancelTheStoredOnes)
{
    CKeyedDlg &dialog = InputGeneralDialog();
    Yarnel yarnel;
    ASSERT_TRUE(yarnel.module);
    // The hue and saturation items (2 and 8) and noise reduction "Low" as the dialog sets them.
    Video_Parameter_Range_Ex range{};
    ASSERT_EQ(0, CardApiDevice.ENC_Get_Video_Parameter_Range_Ex(8, reinterpret_cast<INT_PTR>(&range)));
    ASSERT_EQ(1, range.supported);
    const int saturation = range.maximum - 5;
    int32_t *picture = Settings.inputPictures[0];
    picture[1] = 90;
    picture[3] = saturation;
    MN673794_Parameter &block = Settings.inputDecoders[0];
    block.word0 = 1;
    block.ycMode = 2;
    block.reg3c = 24840;
    block.reg3d = 2504;
    dialog.OnCommand(kCmdSettingsOk, 0);
    EXPECT_EQ(90, yarnel.Picture(2));
    EXPECT_EQ(saturation, yarnel.Picture(8));
    MN673794_Parameter onCard = yarnel.Processing();
    EXPECT_EQ(2, onCard.ycMode);
    EXPECT_EQ(24840, onCard.reg3c);
    EXPECT_EQ(2504, onCard.reg3d);
    CRegistryKey stored(HKEY_CURRENT_USER, kComposite, KEY_READ, false);
    EXPECT_EQ(90u, stored.GetDword(nullptr, "InputHueMN", 0));

    // A change sent to the card live, then Cancel: the stored values are on the card again.
    picture[1] = 20;
    block.ycMode = 0;
    Settings.SetPictureValue(2, 20);
    ASSERT_EQ(20, yarnel.Picture(2));
    dialog.OnCommand(kCmdSettingsCancel, 0);
    EXPECT_EQ(90, yarnel.Picture(2)) << "Cancel reloaded the stored hue";
    EXPECT_EQ(90, Settings.inputPictures[0][1]);
    EXPECT_EQ(2, yarnel.Processing().ycMode);
}

}  // namespace
