// The runtime installer helper run from a folder with blanks: the installers run in order, the
// decoder's "DXVA" is 0 after each, and the installers are gone.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <string>

namespace {
const char kDecoderKey[] = "Software\\Ivarel\\Common\\VideoDec";

bool DecoderKeyExists()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDecoderKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

DWORD Dxva()
{
    HKEY k;
    DWORD value = 0xFFFF, size = sizeof value;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDecoderKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0xFFFF;
    RegQueryValueExA(k, "DXVA", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(k);
    return value;
}

class PerdixTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDecoderKey);
        folder = qvtest::FreshDirWindows("setup folder");
        ASSERT_TRUE(qvtest::CopyFromBin({"Perdix.exe"}, folder));
    }
    void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDecoderKey); }
    qvtest::ProgramResult Run()
    {
        return qvtest::RunProgram("\"" + folder + "Perdix.exe\"", 60000);
    }
    std::string folder;
};
}  // namespace

TEST_F(PerdixTest, RunsBothInstallersInOrderAndRemovesThem)
{
    ASSERT_TRUE(qvtest::CopyFromBin({"DVDFilterSDK_Runtime.exe", "DVRFilterSDK_Runtime.exe"},
                                    folder));
    // Where an unquoted command line would lead: "setup.exe" beside the folder with the blank.
    std::string parent = qvtest::UnixToWindowsPath(qvtest::OutputDir());
    ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows("DVRFilterSDK_Runtime.exe").c_str(),
                          (parent + "setup.exe").c_str(), FALSE));
    DeleteFileA((parent + "runtime_install.log").c_str());
    qvtest::ProgramResult r = Run();
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(0u, r.exitCode);
    // The second installer saw the 0 written after the first one had set 1.
    EXPECT_EQ("DVDFilterSDK_Runtime DXVA=none\nDVRFilterSDK_Runtime DXVA=0\n",
              qvtest::ReadFileText(folder + "runtime_install.log"));
    EXPECT_EQ(0u, Dxva());
    EXPECT_FALSE(qvtest::FileExists(parent + "runtime_install.log")) << "setup.exe was started";
    EXPECT_FALSE(qvtest::FileExists(folder + "DVDFilterSDK_Runtime.exe"));
    EXPECT_FALSE(qvtest::FileExists(folder + "DVRFilterSDK_Runtime.exe"));
}

TEST_F(PerdixTest, WithoutInstallersItOnlyWaits)
{
    DWORD start = GetTickCount();
    qvtest::ProgramResult r = Run();
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_GE(GetTickCount() - start, 3000u) << "the dialog shows for about three seconds";
    EXPECT_FALSE(DecoderKeyExists()) << "the decoder's key is not created";
    EXPECT_FALSE(qvtest::FileExists(folder + "runtime_install.log"));
}
