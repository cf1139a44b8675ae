// With two cards and the first one in use by another client, the card plug-in takes the free one,
// and its probe (BLF_CanInitialize) leaves the other client's engine running.
#include "EncApi.h"
#include "PluginHost.h"
#include <gtest/gtest.h>

namespace {
template <typename F> F EncProc(HMODULE m, const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}
}  // namespace

TEST(UstrelCardChoice, TakesTheCardNoOneUses)
{
    SetEnvironmentVariableA("KOV72_SIMULATOR", "boards=2;flags=0x8000001");
    HMODULE yarnel = LoadLibraryA("Yarnel.dll");
    ASSERT_TRUE(yarnel);
    // A client on card 1: its use count is 1. (Use counts above 1, which an in-use test of
    // state 1 would take for free, are covered by the card choice table of ustrel_core_test.)
    int other = 0;
    ASSERT_EQ(0, EncProc<decltype(&ENC_GET_ID)>(yarnel, "ENC_GET_ID")(&other));
    ASSERT_EQ(0, EncProc<decltype(&ENC_Set_Codec_Number)>(yarnel, "ENC_Set_Codec_Number")(
                     uint32_t(other), 1));
    ASSERT_EQ(0, EncProc<decltype(&ENC_Initialize)>(yarnel, "ENC_Initialize")(uint32_t(other)));
    Codec_Config c{};
    c.board = 1;
    ASSERT_EQ(0, EncProc<decltype(&ENC_Get_Codec_Config)>(yarnel, "ENC_Get_Codec_Config")(
                     uint32_t(other), &c));
    EXPECT_EQ(1, c.useCount);
    auto status = EncProc<decltype(&ENC_Get_Status)>(yarnel, "ENC_Get_Status");

    PluginTable plugin;
    ASSERT_TRUE(plugin.Load("Ustrel.dll"));
    HWND host = CreateHostWindow();
    EXPECT_TRUE(plugin.BLF_CanInitialize(7));
    int state = 0;
    EXPECT_EQ(0, status(uint32_t(other), &state));
    EXPECT_EQ(3, state) << "the probe ended only its own client";

    ASSERT_TRUE(plugin.BLF_Initialize(host, 7));
    int count = 0, card = 0;
    EXPECT_TRUE(plugin.KOV_GetCardNumberInfo(&count, &card));
    EXPECT_EQ(2, count);
    EXPECT_EQ(2, card);
    EXPECT_FALSE(plugin.BLF_CanInitialize(7)) << "an engine exists";
    EXPECT_EQ(0, status(uint32_t(other), &state));
    EXPECT_EQ(3, state);
    EXPECT_TRUE(plugin.BLF_Terminate());

    // Unloaded and loaded again (its window class goes with it): a new engine starts and shows.
    FreeLibrary(plugin.module);
    PluginTable again;
    ASSERT_TRUE(again.Load("Ustrel.dll"));
    ASSERT_TRUE(again.BLF_Initialize(host, 7));
    EXPECT_TRUE(again.BLF_CreateOverlayWindow(host, 0, 0, 320, 240));
    EXPECT_TRUE(again.BLF_DestroyOverlayWindow());
    EXPECT_TRUE(again.BLF_Terminate());
    FreeLibrary(again.module);

    EncProc<decltype(&ENC_Terminate)>(yarnel, "ENC_Terminate")(uint32_t(other));
    EncProc<decltype(&ENC_RELEASE_ID)>(yarnel, "ENC_RELEASE_ID")(uint32_t(other));
    DestroyWindow(host);
}
