// What the tests that run Tamsel.exe as a process share: a folder with the program and the peer
// program, the settings key, the simulated receiver's feed, and starting and ending the manager.
#pragma once
#include "Profiles.h"
#include "TestKit.h"
#include "VeltSim.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tamseltest {

constexpr unsigned kStartMs = 20000;
constexpr UINT kButtonCommand = 40002;

inline std::string Unslashed(std::string path)
{
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// The text of a window of another process (WM_GETTEXT, which is carried across processes).
inline std::string WindowText(HWND window)
{
    char text[512] = "";
    SendMessageA(window, WM_GETTEXT, sizeof text, LPARAM(text));
    return text;
}

// A list view cell of another process: the request and its text in that process's memory.
inline std::string ListViewText(HWND list, int row, int column)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE owner = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!owner) return "<no process>";
    const SIZE_T textSize = 256;
    BYTE *remote = static_cast<BYTE *>(
        VirtualAllocEx(owner, nullptr, sizeof(LVITEMA) + textSize, MEM_COMMIT, PAGE_READWRITE));
    std::string result = "<no memory>";
    if (remote) {
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<char *>(remote + sizeof(LVITEMA));
        item.cchTextMax = int(textSize);
        char text[256] = "";
        SIZE_T done = 0;
        WriteProcessMemory(owner, remote, &item, sizeof item, &done);
        WriteProcessMemory(owner, remote + sizeof(LVITEMA), text, 1, &done);
        SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), LPARAM(remote));
        ReadProcessMemory(owner, remote + sizeof(LVITEMA), text, sizeof text - 1, &done);
        result = text;
        VirtualFreeEx(owner, remote, 0, MEM_RELEASE);
    }
    CloseHandle(owner);
    return result;
}

// Selects and focuses a list view row of another process (LVM_SETITEMSTATE reads its LVITEM in
// the list's own process).
inline bool SelectListViewRow(HWND list, int row)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE owner = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!owner) return false;
    void *remote = VirtualAllocEx(owner, nullptr, sizeof(LVITEMA), MEM_COMMIT, PAGE_READWRITE);
    bool ok = false;
    if (remote) {
        LVITEMA item = {};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SIZE_T done = 0;
        ok = WriteProcessMemory(owner, remote, &item, sizeof item, &done) &&
             SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(remote));
        VirtualFreeEx(owner, remote, 0, MEM_RELEASE);
    }
    CloseHandle(owner);
    return ok;
}

class TamselProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = Unslashed(qvtest::FreshDirWindows(info->name()));
        ASSERT_TRUE(qvtest::CopyFromBin({"Tamsel.exe"}, folder + "\\"));
        ASSERT_TRUE(qvtest::CopyTestModuleAs("rc_peer.exe", folder + "\\", {"rc_peer.exe"}));
        peerLog = folder + "\\peer.log";
        SetEnvironmentVariableA("RC_PEER_LOG", peerLog.c_str());
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY);
        pipe = std::string("TamselTest_") + info->name();
        SetEnvironmentVariableA("VELT_SIMULATOR", ("pipe=" + pipe).c_str());
        feed.reset(new VeltReportFeed(pipe));
    }
    void TearDown() override
    {
        Stop();
        for (HANDLE peer : peers) {
            TerminateProcess(peer, 0);
            CloseHandle(peer);
        }
        for (const char *cls : {"RcPeerWindow", "RcPeerKeys", "RcPeerDvd", "Halyard_VideoWindowClass"})
            while (HWND w = FindWindowA(cls, nullptr)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
                if (!p) break;
                TerminateProcess(p, 0);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        feed.reset();
        SetEnvironmentVariableA("VELT_SIMULATOR", nullptr);
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY);
    }

    // Starts the manager and waits for its window (and, with the simulated receiver, its reader).
    void Start(const std::string &arguments = "", bool expectReceiver = true)
    {
        std::string commandLine = "\"" + folder + "\\Tamsel.exe\"" +
                                  (arguments.empty() ? "" : " " + arguments);
        process = qvtest::StartProgram(commandLine, folder);
        ASSERT_NE(nullptr, process);
        ASSERT_TRUE(qvtest::WaitUntil([&] { return (window = FindWindowA("TAMSEL_WindowClass", nullptr)) != nullptr; },
                                      kStartMs));
        if (expectReceiver) {
            ASSERT_TRUE(feed->WaitForReader(kStartMs));
        }
    }
    // Ends the manager through its exit command; it saves the profiles on the way.
    void Stop()
    {
        if (!process) return;
        if (window) PostMessageA(window, WM_COMMAND, 40001, 0);
        if (WaitForSingleObject(process, 15000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "Tamsel did not end on its exit command";
            TerminateProcess(process, 1);
        }
        CloseHandle(process);
        process = nullptr;
        window = nullptr;
    }
    // A button of the remote control: its report through the simulated receiver, then the
    // manager's queue worked off (a sent message returns once the command before it is done).
    void Press(BYTE code)
    {
        ASSERT_EQ(1, feed->SendButton(code));
        Settle();
    }
    void Settle()
    {
        DWORD_PTR unused;
        // The read thread posts the command; give it a moment to get there, then wait for the
        // main thread to come by.
        qvtest::WaitUntil([] { return false; }, 100);
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &unused);
    }
    void SetSlot(int slot, const std::string &file, const std::string &path)
    {
        char name[16];
        snprintf(name, sizeof name, "%02d.file", slot);
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, name, file));
        snprintf(name, sizeof name, "%02d.path", slot);
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, name, path));
    }
    std::string SlotValue(int slot, const char *what)
    {
        char name[16], buffer[MAX_PATH] = "";
        snprintf(name, sizeof name, "%02d.%s", slot, what);
        DWORD size = sizeof buffer, type = 0;
        if (SHGetValueA(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, name, &type, buffer, &size))
            return "<missing>";
        return buffer;
    }
    // A profile file in the manager's folder: app name, window class and "B_..." assignments.
    void WriteProfile(const std::string &file, const std::string &app, const std::string &cls,
                      const std::vector<std::pair<std::string, std::string>> &assign)
    {
        std::string text = "[Application]\r\napp=" + app + "\r\nclass=" + cls + "\r\ncaption=\r\n[Assign]\r\n";
        for (const auto &a : assign) text += "B_" + a.first + "=" + a.second + "\r\n";
        ASSERT_TRUE(qvtest::WriteFileText(folder + "\\" + file, text));
    }
    std::string PeerCommand(const std::string &cls, const std::string &extra = "")
    {
        return "\"" + folder + "\\rc_peer.exe\" --class " + cls + (extra.empty() ? "" : " " + extra);
    }
    HANDLE StartPeer(const std::string &cls)
    {
        HANDLE peer = qvtest::StartProgram(PeerCommand(cls), folder);
        if (peer) peers.push_back(peer);
        qvtest::WaitUntil([&] { return FindWindowA(cls.c_str(), nullptr) != nullptr; }, kStartMs);
        return peer;
    }
    std::string PeerLog() { return qvtest::ReadFileText(peerLog); }
    bool PeerLogHas(const std::string &line)
    {
        return PeerLog().find(line) != std::string::npos;
    }
    bool WaitForPeerLog(const std::string &line, unsigned ms = 5000)
    {
        // This thread's messages are served meanwhile: a window of its own may hold the
        // foreground, and switching it away sends to it.
        return qvtest::PumpUntil([&] { return PeerLogHas(line); }, ms);
    }

    std::string folder, peerLog, pipe;
    std::unique_ptr<VeltReportFeed> feed;
    HANDLE process = nullptr;
    HWND window = nullptr;
    std::vector<HANDLE> peers;
};

}  // namespace tamseltest
