// The card device objects: defaults of the unserved slots, and the card-API device over the
// encoder API and the recording utility library of the build on the simulated card.
#include "CardDevice.h"
#include "PluginTable.h"
#include "TestOutput.h"
#include <gtest/gtest.h>
#include <string>

namespace {
const int kUntouched = 0x5A5A5A5A;

std::string BinFolder()
{
    std::string bin = "Z:" + std::string(getenv("QV_BIN_DIR"));
    for (char &c : bin)
        if (c == '/')
            c = '\\';
    return bin;
}

void SetCardPath(const std::string &path)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    if (path.empty())
        RegDeleteValueA(key, "Path");
    else
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), DWORD(path.size() + 1));
    RegCloseKey(key);
}

// The card plug-in's encoder client, held here as the plug-in would hold it.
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

class CardDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=1;flags=0x8003001");
        CardTable.KOV_GetEncID = nullptr;
        CardTable.KOV_GetCardNumberInfo = nullptr;
        pluginEncId = 0;
    }
    void TearDown() override
    {
        while (CardApiDevice.openCount > 0)
            CardApiDevice.Close();
        CardTable.KOV_GetEncID = nullptr;
        CardTable.KOV_GetCardNumberInfo = nullptr;
        SetCardPath(BinFolder());
    }
};

TEST_F(CardDeviceTest, UnservedSlotsAnswerTheirFamilyDefaults)
{
    int status = kUntouched;
    CardInterface *devices[] = {&DefaultCardDevice, &NoCardDevice};
    for (CardInterface *device : devices) {
        EXPECT_EQ(1, device->ENC_Get_Status(reinterpret_cast<INT_PTR>(&status)));
        EXPECT_EQ(kUntouched, status);
        EXPECT_EQ(0, device->BRAKEL_GetTunerInfoCount(reinterpret_cast<INT_PTR>(&status), 0));
        EXPECT_EQ(kUntouched, status);
        // No overlay can be promised by a device that cannot ask the card.
        EXPECT_EQ(1, device->ENC_Can_Overlay_Window(0, 160, 120));
        EXPECT_EQ(-1, device->DVDVR_KovCreateInfo(0, 0));
        EXPECT_EQ(-1, device->DVDVR_KovCheckParam(0, 0, 0, 0, 0, 0));
        // A module check that could not run never reads as success.
        SetLastError(0);
        EXPECT_NE(0, device->DVDVR_KovCheckModule());
        EXPECT_EQ(1, device->GetInternalTunerDisabled(0));
    }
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
    EXPECT_EQ(nullptr, GetModuleHandleA("Yarnel.dll"));
}

TEST_F(CardDeviceTest, FailedEncoderApiLoadLeavesNoUtilityLibrary)
{
    std::string folder = TestOutputFolder("viewer_card_brakel_only");
    ASSERT_TRUE(CopyFileA((BinFolder() + "\\Brakel.dll").c_str(), (folder + "brakel.dll").c_str(), FALSE));
    DeleteFileA((folder + "Yarnel.dll").c_str());
    SetCardPath(folder);
    EXPECT_EQ(0, CardApiDevice.Open());
    EXPECT_EQ(nullptr, CardApiDevice.utilModule);
    EXPECT_EQ(nullptr, GetModuleHandleA((folder + "brakel.dll").c_str()));
}

TEST_F(CardDeviceTest, OpenIsCountedAndTheLastCloseReleases)
{
    SetCardPath(BinFolder());
    ASSERT_EQ(1, CardApiDevice.Open());
    ASSERT_EQ(1, CardApiDevice.Open());
    EXPECT_NE(nullptr, GetModuleHandleA("Yarnel.dll"));
    EXPECT_NE(nullptr, CardApiDevice.utilModule);
    CardApiDevice.Close();
    EXPECT_EQ(1, CardApiDevice.openCount);
    EXPECT_NE(nullptr, CardApiDevice.apiModule);
    CardApiDevice.Close();
    EXPECT_EQ(0, CardApiDevice.openCount);
    EXPECT_EQ(nullptr, CardApiDevice.apiModule);
    EXPECT_EQ(nullptr, GetModuleHandleA("Yarnel.dll"));
    CardApiDevice.Close();
    EXPECT_EQ(0, CardApiDevice.openCount);
}

TEST_F(CardDeviceTest, WithoutThePluginsClientOnlyTheIdCallsWork)
{
    SetCardPath(BinFolder());
    ASSERT_EQ(1, CardApiDevice.Open());
    int status = kUntouched;
    EXPECT_EQ(1, CardApiDevice.ENC_Get_Status(reinterpret_cast<INT_PTR>(&status)));
    EXPECT_EQ(kUntouched, status);
    int id = 0;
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
    CardTable.KOV_GetEncID = TestGetEncId;
    CardTable.KOV_GetCardNumberInfo = TestGetCardNumberInfo;
    ASSERT_EQ(0, CardApiDevice.ENC_Set_Codec_Number(1));
    ASSERT_EQ(0, CardApiDevice.ENC_Initialize()) << std::hex << CardApiDevice.ENC_Get_Last_Error();

    Codec_Config config{};
    config.board = 1;
    EXPECT_EQ(0, CardApiDevice.ENC_Get_Codec_Config(reinterpret_cast<INT_PTR>(&config)));
    EXPECT_EQ(1, config.boardCount);
    int inputs = 0;
    EXPECT_EQ(0, CardApiDevice.ENC_Get_Video_Input_Source_Ex(reinterpret_cast<INT_PTR>(&inputs), 0, 0));
    EXPECT_EQ(7, inputs);  // composite, S-video and the tuner unit

    // Noise reduction (mode), the two register values and ghost reduction, as the viewer sets them.
    const struct {
        int inUse, mode, regs, switch16, ghost;
    } cases[] = {{1, 2, 0x09C86108, 0, 1}, {1, 0, 0x0A106208, 0, 0}, {1, 1, 0x09C86108, 0, 1}};
    for (const auto &c : cases) {
        ASSERT_EQ(0, CardApiDevice.ENC_Set_MN673794_Parameter(c.inUse, c.mode, c.regs, c.switch16, c.ghost, 0, 0, 0))
            << std::hex << CardApiDevice.ENC_Get_Last_Error();
        MN673794_Parameter back{};
        ASSERT_EQ(0, CardApiDevice.ENC_Get_MN673794_Parameter(reinterpret_cast<INT_PTR>(&back)));
        EXPECT_EQ(c.inUse, back.word0);
        EXPECT_EQ(c.mode, back.ycMode);
        EXPECT_EQ(c.regs & 0xFFFF, back.reg3c);
        EXPECT_EQ(unsigned(c.regs) >> 16, back.reg3d);
        EXPECT_EQ(c.switch16, back.word12);
        EXPECT_EQ(c.ghost, back.ghostReducer);
    }
    EXPECT_EQ(0, CardApiDevice.ENC_Terminate());
    EXPECT_EQ(0, CardApiDevice.ENC_RELEASE_ID(pluginEncId));
}
}
