// Orvane.exe with its Default skin and the recording test plug-in in every plug-in place: the
// panel's capture-info area names the recording format of the mode, and the About command shows
// the description, version and copyright of the viewer's file.
#include "TestKit.h"
#include "ViewerProcessSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <string>

namespace {

using viewertest::SetRegistryDword;
using viewertest::SetRegistryText;
using viewertest::WaitFor;

const char *kSettings = "Software\\Quorvex\\Halyard\\Settings";

// A window's text as its procedure answers it (the panel's displays keep their own).
std::string Text(HWND window)
{
    // The buffer starts empty, so a window that hangs or doesn't answer within 5 seconds reads as
    // an empty text instead of blocking the test.
    char text[512] = "";
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

// Goes through EnumWindows as its LPARAM: process is filled in by the caller, window is set by the
// callback and stays null until a match.
struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindAbout(HWND window, LPARAM lp)
{
    Found *found = reinterpret_cast<Found *>(lp);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The process check keeps out a window titled "About" of another program. Returning FALSE ends
    // the enumeration at the first match, so later windows can't replace it.
    if (process == found->process && IsWindowVisible(window) && Text(window) == "About") {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectStatic(HWND window, LPARAM lp)
{
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    // The texts are joined without a separator, so callers can only search the result for parts.
    // The class name is compared without regard to case.
    if (!lstrcmpiA(name, "Static")) *reinterpret_cast<std::string *>(lp) += Text(window);
    return TRUE;
}

TEST(ViewerInfo, CaptureInfoNamesTheFormatAndAboutNamesTheViewer)
{
    std::string folder = qvtest::FreshDirWindows("viewer_info");
    std::string bin = qvtest::BinaryDirWindows();
    // The trailing backslash goes because the path is joined with its own backslash below and is
    // searched for in PATH as it stands.
    if (!bin.empty() && bin.back() == '\\') bin.pop_back();
    ASSERT_TRUE(CopyFileA((bin + "\\Orvane.exe").c_str(), (folder + "Orvane.exe").c_str(), FALSE));
    for (const char *name : {"Ostrel.dll", "Ustrel.dll", "Ustrel2.dll", "Ketrel.dll"})
        ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("viewer_test_plugin.dll").c_str(),
                              (folder + name).c_str(), FALSE));
    ASSERT_TRUE(viewertest::CopyDefaultSkin(bin, folder));
    char path[8192] = "";
    GetEnvironmentVariableA("PATH", path, sizeof path);
    if (std::string(path).find(bin) == std::string::npos)
        SetEnvironmentVariableA("PATH", (bin + ";" + path).c_str());
    // A process gets its environment when it is created, so PATH and both log variables have to be
    // set before StartViewer.
    SetEnvironmentVariableA("QV_VIEWER_LOG", (folder + "viewer.log").c_str());
    SetEnvironmentVariableA("QV_TESTPLUGIN_LOG", (folder + "plugin.log").c_str());
    // SHDeleteKeyA removes the subkeys too, so it must come before the writes below: CapturePath
    // and both Dll keys lie under kSettings.
    SHDeleteKeyA(HKEY_CURRENT_USER, kSettings);
    SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin);
    SetRegistryText(HKEY_CURRENT_USER, kSettings, "CapturePath", folder);
    SetRegistryDword(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV",
                     "V_CodingMode", 1);
    SetRegistryText(HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS",
                    "VideoCodec", "Codec X");
    qvtest::SimulatedCardEnv card("boards=1;flags=0x8003001");
    HANDLE process = nullptr;
    viewertest::StartViewer(folder, &process);
    // This lookup doesn't wait, so it relies on the control window already existing when
    // StartViewer returns.
    HWND control = FindWindowA("Halyard_CtrlWindowClass", nullptr);
    ASSERT_NE(nullptr, control);
    HWND info = GetDlgItem(control, 1292);
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(WaitFor([&] { return Text(info) == "MPEG1"; }, 5000)) << Text(info);
    // The software encoder's mode names its codec.
    SendMessageA(control, WM_COMMAND, 40155, 0);
    // The control is looked up again after the mode command, so the check doesn't depend on the
    // old handle outliving the change.
    info = GetDlgItem(control, 1292);
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(WaitFor([&] { return Text(info) == "Codec X"; }, 5000)) << Text(info);

    // Posted rather than sent: a sent command would hold the test here for as long as its handler
    // runs a modal dialog.
    PostMessageA(control, WM_COMMAND, 40071, 0);
    Found about = {GetProcessId(process), nullptr};
    ASSERT_TRUE(WaitFor([&] {
        EnumWindows(FindAbout, reinterpret_cast<LPARAM>(&about));
        return about.window != nullptr;
    }));
    std::string shown;
    EnumChildWindows(about.window, CollectStatic, reinterpret_cast<LPARAM>(&shown));
    EXPECT_NE(std::string::npos, shown.find("Orvane TV viewer")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Version 1.0.0.0")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Copyright (C) Quorvex")) << shown;
    // The dialog's end is awaited before EndViewer, so closing it with OK is tested apart from the
    // viewer's own shutdown.
    PostMessageA(about.window, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(about.window); }));
    viewertest::EndViewer(process);
    SHDeleteKeyA(HKEY_CURRENT_USER, kSettings);
}

}  // namespace
